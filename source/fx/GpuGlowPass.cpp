/*
 * Turns the parameters of a path glow into one device pass and returns the image it drew. The
 * device is initialised first, then the cached targets and textures are brought up to date, and
 * only then is the pass drawn; a failure at any of these steps gives a null image. The result is
 * the pass's own target, which is kept while the size stays the same, so the next render of that
 * size draws into it again. Finished renders can also be written out as PNG files.
 */
#include "fx/GpuGlowPass.h"

#include "fx/GpuFxDevice.h"
#include "fx/GpuFxTesting.h"
#include "fx/GpuTextures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int maxPassImageSide = 8192;
constexpr int maxDumpedImages = 60;

// A once_flag cannot be set back, so the state lives behind a pointer and a reset replaces the
// whole object: new flag, empty folder, count 0.
struct DumpState
{
    std::once_flag read;
    juce::String folder;
    int dumped = 0;
};

std::unique_ptr<DumpState>& dumpState()
{
    static auto s = std::make_unique<DumpState>();
    return s;
}

float clamp01 (float v)
{
    // Written so that NaN fails the first comparison and becomes 0.
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}
} // namespace

void resetGpuGlowDumpForTesting()
{
    dumpState() = std::make_unique<DumpState>();
}

GpuGlowPass::GpuGlowPass() = default;
GpuGlowPass::~GpuGlowPass() = default;

std::unique_ptr<GpuGlowPass> createGpuGlowPass()
{
    return std::make_unique<GpuGlowPass>();
}

juce::Image gpuApplyGlow (GpuGlowPass& pass, const GpuGlowParams& params, const juce::Path& path,
                          const juce::AffineTransform& transform, const juce::Image& colourImage)
{
    auto& device = GpuFxDevice::instance();
    const int w = params.width, h = params.height;
    if (device.initialise() == 0 || w < 1 || h < 1 || w > maxPassImageSide || h > maxPassImageSide)
        return {};
    // The mask target may be larger than w x h, because its sides are rounded up and kept, while
    // the returned image has exactly the requested size.
    if (! pass.maskTarget.ensureTarget (device, w, h) || ! pass.target.ensureSize (w, h))
        return {};

    GpuPathGlowPass draw;
    draw.target = &pass.target.image;
    draw.maskTarget = pass.maskTarget.bitmap.get();
    draw.path = &path;
    draw.transform = transform;
    // 0xFFFF5050, for example, gives red 1.0 and green and blue 80 / 255 = 0.314; the alpha byte
    // is not read.
    draw.red = (float) ((params.colour >> 16) & 0xff) / 255.0f;
    draw.green = (float) ((params.colour >> 8) & 0xff) / 255.0f;
    draw.blue = (float) (params.colour & 0xff) / 255.0f;
    const float sigmas[] = { params.sigma0, params.sigma1, params.sigma2 };
    const float alphas[] = { params.alpha0, params.alpha1, params.alpha2 };
    for (int i = 0; i < 3; ++i)
    {
        // An infinite or NaN sigma becomes 0 as a negative one does, which keeps the pass's rule
        // that sigmas are not below 0.
        draw.sigma[i] = std::isfinite (sigmas[i]) ? juce::jmax (sigmas[i], 0.0f) : 0.0f;
        draw.alpha[i] = clamp01 (alphas[i]);
    }

    if (colourImage.isValid())
    {
        // The upload reads 32-bit premultiplied pixels, so another format fails the whole render
        // instead of being misread.
        if (colourImage.getFormat() != juce::Image::ARGB)
            return {};
        const juce::Image::BitmapData data (colourImage, juce::Image::BitmapData::readOnly);
        // A new bitmap is made at each render, so a colour image whose pixels changed at the same
        // size is picked up.
        if (! pass.colourImage.upload (device, data.width, data.height, reinterpret_cast<const juce::uint32*> (data.data),
                                       data.lineStride))
            return {};
        draw.colourImage = pass.colourImage.bitmap.get();
        draw.colourScale = juce::jmax (params.colourImageScale, 1.0f);
    }

    if (params.feather > 0.0f)
    {
        // The mask depends on the size, the feather and the device generation; a bitmap from an
        // older generation is stale even when all the other values match.
        const bool reuse = pass.edgeMask.bitmap != nullptr && pass.edgeMask.width == (juce::uint32) w
                           && pass.edgeMask.height == (juce::uint32) h && pass.edgeMask.generation == device.generation()
                           && sameFeather (pass.feather, params.feather);
        if (! reuse)
        {
            const auto mask = buildEdgeMask (w, h, params.feather);
            if (! pass.edgeMask.upload (device, w, h, mask.data(), 4 * w))
                return {};
            pass.edgeMask.feather = params.feather;
            pass.feather = params.feather;
        }
        draw.edgeMask = pass.edgeMask.bitmap.get();
    }

    if (! device.drawPathGlowPass (draw))
        return {};

    auto& dump = *dumpState();
    std::call_once (dump.read, [&dump] { dump.folder = juce::SystemStats::getEnvironmentVariable ("HARMOLUX_GPUFX_DUMP", {}); });
    if (dump.folder.isNotEmpty() && dump.dumped < maxDumpedImages)
    {
        // Counted before the write, so the first file is out1.png and a failed write still uses up
        // its number.
        ++dump.dumped;
        writePngFile (pass.target.image, juce::File (dump.folder + "/out" + juce::String (dump.dumped) + ".png"));
    }
    return pass.target.image;
}

void writePngFile (const juce::Image& image, const juce::File& file)
{
    if (! image.isValid())
        return;

    // A readable copy of the source (GPU-backed images included).
    juce::Image copy (juce::Image::ARGB, image.getWidth(), image.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (copy);
        if (! g.getClipBounds().isEmpty())
            g.drawImageAt (image, 0, 0);
    }

    // The PNG is encoded completely in memory before the disk is touched, so a failed encoding
    // leaves an existing file as it was.
    juce::MemoryOutputStream encoded (16384);
    juce::PNGImageFormat png;
    if (! png.writeImageToStream (copy, encoded))
        return;

    // Only a regular file of this name is replaced; a link or anything else stays as it is, and
    // the file is opened so that a link put in its place meanwhile is not followed.
    const auto path = file.getFullPathName();
    struct stat info {};
    if (::lstat (path.toRawUTF8(), &info) == 0)
    {
        if (! S_ISREG (info.st_mode) || ::unlink (path.toRawUTF8()) != 0)
            return;
    }
    // O_EXCL makes the open fail if the name was taken again after the unlink.
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const auto* bytes = static_cast<const char*> (encoded.getData());
    size_t left = encoded.getDataSize();
    bool ok = true;
    while (left > 0)
    {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const auto n = ::write (fd, bytes, left);
        if (n <= 0)
        {
            ok = false;
            break;
        }
        bytes += n;
        left -= (size_t) n;
    }
    ::close (fd);
    // A partly written file is removed, so no truncated PNG stays behind; the file it replaced is
    // already gone by then.
    if (! ok)
        ::unlink (path.toRawUTF8());
}
