// Test tool: reads one live output sender the way another program on the machine would.
//   harmolux_shm_reader <sender name> <png file> [--timeout ms] [--pixel x y]...
// It opens "/" + the sanitised name, refuses an object that is not mode 0600 or not owned by this
// user (exit 3), waits for a whole frame newer than the one it found (reopening the name when the
// header says closed), saves it as PNG and prints one line of header facts, then one line per
// pixel asked for: "pixel x y B G R A". Exit 2 when no frame came in time.

#include "capture/SharedFrameLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
struct Mapping
{
    int fd = -1;
    void* data = nullptr;
    size_t size = 0;
    struct stat info {};

    ~Mapping() { reset(); }
    void reset()
    {
        if (data != nullptr)
            munmap (data, size);
        if (fd >= 0)
            close (fd);
        data = nullptr;
        fd = -1;
    }
    const sharedframe::Header& header() const { return *static_cast<const sharedframe::Header*> (data); }
};

bool openSender (const std::string& object, Mapping& m)
{
    m.reset();
    m.fd = shm_open (object.c_str(), O_RDONLY, 0);
    if (m.fd < 0 || fstat (m.fd, &m.info) != 0 || m.info.st_size < (off_t) sizeof (sharedframe::Header))
        return false;
    m.size = (size_t) m.info.st_size;
    m.data = mmap (nullptr, m.size, PROT_READ, MAP_SHARED, m.fd, 0);
    if (m.data == MAP_FAILED)
    {
        m.data = nullptr;
        return false;
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s <sender name> <png file> [--timeout ms] [--pixel x y]...\n", argv[0]);
        return 1;
    }
    const std::string object = sharedframe::objectName (argv[1]);
    const juce::File png (juce::String::fromUTF8 (argv[2]));
    int timeoutMs = 5000;
    std::vector<std::pair<int, int>> pixels;
    for (int i = 3; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--timeout") == 0 && i + 1 < argc)
            timeoutMs = std::atoi (argv[++i]);
        else if (std::strcmp (argv[i], "--pixel") == 0 && i + 2 < argc)
        {
            const int x = std::atoi (argv[i + 1]), y = std::atoi (argv[i + 2]);
            pixels.emplace_back (x, y);
            i += 2;
        }
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    Mapping m;
    uint64_t firstSeen = 0;
    bool haveFirst = false;
    std::vector<uint8_t> frame;
    uint32_t width = 0, height = 0, stride = 0, premultiplied = 0;
    uint64_t sequence = 0;

    while (std::chrono::steady_clock::now() < deadline)
    {
        if (m.data == nullptr)
        {
            if (! openSender (object, m))
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
                continue;
            }
            const unsigned mode = (unsigned) (m.info.st_mode & 07777);
            if (mode != 0600 || m.info.st_uid != getuid())
            {
                std::printf ("refused %s: mode %04o owner %u\n", object.c_str(), mode, (unsigned) m.info.st_uid);
                return 3;
            }
        }
        const auto& h = m.header();
        if (h.magic != sharedframe::magic || h.version != sharedframe::version)
        {
            std::printf ("refused %s: not a live output sender\n", object.c_str());
            return 3;
        }
        if (h.pixelFormat.load (std::memory_order_acquire) != sharedframe::formatBGRA8)
        {
            m.reset(); // closed: the sender made a fresh object under the name
            continue;
        }
        const uint64_t before = h.sequence.load (std::memory_order_acquire);
        if (! haveFirst)
        {
            firstSeen = before;
            haveFirst = true;
        }
        const size_t bytes = (size_t) h.stride * h.height;
        if ((before & 1u) != 0 || before == firstSeen || sizeof (sharedframe::Header) + bytes > m.size)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            continue;
        }
        width = h.width;
        height = h.height;
        stride = h.stride;
        premultiplied = h.premultiplied;
        frame.resize (bytes);
        std::memcpy (frame.data(), static_cast<const uint8_t*> (m.data) + sizeof (sharedframe::Header), bytes);
        std::atomic_thread_fence (std::memory_order_acquire);
        if (h.sequence.load (std::memory_order_acquire) != before
            || h.pixelFormat.load (std::memory_order_acquire) != sharedframe::formatBGRA8)
            continue; // torn: written meanwhile
        sequence = before;
        break;
    }
    if (sequence == 0)
    {
        std::printf ("timeout %s\n", object.c_str());
        return 2;
    }

    juce::Image image (juce::Image::ARGB, (int) width, (int) height, true);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            const uint8_t* p = frame.data() + (size_t) y * stride + (size_t) x * 4;
            auto colour = juce::Colour (p[2], p[1], p[0], p[3]);
            if (premultiplied != 0 && p[3] > 0) // stored premultiplied: back to straight for the image
                colour = juce::Colour ((uint8_t) juce::jmin (255, p[2] * 255 / p[3]), (uint8_t) juce::jmin (255, p[1] * 255 / p[3]),
                                       (uint8_t) juce::jmin (255, p[0] * 255 / p[3]), p[3]);
            image.setPixelAt ((int) x, (int) y, colour);
        }
    png.deleteFile();
    juce::FileOutputStream out (png);
    juce::PNGImageFormat format;
    const bool saved = out.openedOk() && format.writeImageToStream (image, out);

    std::printf ("header %s magic 0x%08x version %u width %u height %u stride %u format %u premultiplied %u sequence %llu "
                 "mode %04o owner %u png %s\n",
                 object.c_str(), sharedframe::magic, sharedframe::version, width, height, stride, sharedframe::formatBGRA8,
                 premultiplied, (unsigned long long) sequence, (unsigned) (m.info.st_mode & 07777),
                 (unsigned) m.info.st_uid, saved ? "saved" : "failed");
    for (const auto& [x, y] : pixels)
    {
        if (x < 0 || y < 0 || x >= (int) width || y >= (int) height)
            continue;
        const uint8_t* p = frame.data() + (size_t) y * stride + (size_t) x * 4;
        std::printf ("pixel %d %d %u %u %u %u\n", x, y, p[0], p[1], p[2], p[3]);
    }
    return 0;
}
