/*
 * Stands in for a GPU device by painting simplified passes into JUCE images on the CPU, while
 * counting calls and keeping the last pass of each kind for tests to inspect. Initialising comes
 * first, then setting the sprites, then drawing; each draw goes through one shared start step that
 * also plays out the failures a test has armed. Dropping the resources empties the sprite list, so
 * after a loss the device must be initialised and its sprites set again before anything shows.
 */
#include "fx/FakeGpuFxDevice.h"

#include "fx/GpuTextures.h"

#include <cmath>
#include <cstring>

namespace harmolux::test
{
// Returns 0 without a device, 1 when already built and 2 when built by this call. The generation
// number rises only in the last case, so a caller can tell a fresh build from a repeated call.
int FakeGpuFxDevice::initialise()
{
    ++initialiseCalls;
    if (! deviceExists)
        return 0;
    if (built)
        return 1;
    built = true;
    ++gen;
    return 2;
}

void FakeGpuFxDevice::dropResources()
{
    built = false;
    sprites.clear();
}

// Null pixels make a render target, which gets no pixel storage and doesn't count as an upload.
std::shared_ptr<GpuFxBitmap> FakeGpuFxDevice::createBitmap (int width, int height, const juce::uint32* pixels, int pitchBytes)
{
    if (! built || width < 1 || height < 1)
        return {};
    auto bitmap = std::make_shared<FakeGpuBitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->renderTarget = pixels == nullptr;
    ++bitmapsCreated;
    if (pixels != nullptr)
    {
        ++uploads;
        bitmap->pixels.resize ((size_t) (width * height));
        for (int y = 0; y < height; ++y)
        {
            // The pitch is in bytes, so rows are stepped through a char pointer. With width 3 and
            // pitch 16, row 2 is read 32 bytes in and stored from element 6.
            const auto* row = reinterpret_cast<const juce::uint32*> (reinterpret_cast<const char*> (pixels) + (size_t) y * (size_t) pitchBytes);
            std::copy (row, row + width, bitmap->pixels.begin() + (ptrdiff_t) (y * width));
        }
    }
    return bitmap;
}

// The call and its count are recorded even when it is refused. With five sprites held, setting
// three leaves the old fourth and fifth in place, so each pass has to limit itself by its own
// count.
bool FakeGpuFxDevice::setSprites (int count, const GpuRectF* destinations, const GpuRectU* sources,
                                  const GpuColourF* colours, const GpuMatrix* transforms)
{
    ++setSpritesCalls;
    lastSetSpritesCount = count;
    if (! hasSpriteBatch())
        return false;
    // The first entries are replaced, the rest appended; surplus sprites stay.
    for (int i = 0; i < count; ++i)
    {
        const Sprite s { destinations[i], sources[i], colours[i], transforms[i] };
        if ((size_t) i < sprites.size())
            sprites[(size_t) i] = s;
        else
            sprites.push_back (s);
    }
    return true;
}

bool FakeGpuFxDevice::copyToTarget (juce::Image& target, int x, int y, int width, int height, const juce::uint32* pixels,
                                    int pitchBytes)
{
    ++copies;
    // A rectangle reaching outside the target is refused whole, not clipped.
    if (! built || ! target.getBounds().contains (juce::Rectangle<int> (x, y, width, height)))
        return false;
    juce::Image::BitmapData out (target, x, y, width, height, juce::Image::BitmapData::writeOnly);
    // Copied row by row because source and target may pad their lines differently; both sides must
    // use four bytes per pixel.
    for (int row = 0; row < height; ++row)
        std::memcpy (out.getLinePointer (row), reinterpret_cast<const char*> (pixels) + (size_t) row * (size_t) pitchBytes,
                     (size_t) width * 4);
    return true;
}

// Each armed failure is cleared as it fires and ends the call, so two armed together fail two
// successive draws. A reset and a lost device both drop the resources, but only the reset is
// counted as one; a plain failure leaves everything built.
bool FakeGpuFxDevice::startDraw()
{
    ++drawCalls;
    forgetReset();
    if (resetDuringNextDraw)
    {
        resetDuringNextDraw = false;
        dropResources();
        countReset();
        return false;
    }
    if (failNextDraw)
    {
        failNextDraw = false;
        return false;
    }
    if (loseDeviceOnNextDraw)
    {
        loseDeviceOnNextDraw = false;
        dropResources();
        return false;
    }
    if (built)
        countDrawnPass();
    return built;
}

// Paints plain rectangles, ignoring each sprite's source and transform. The range stops at the end
// of the held list, and grow is added on every side: a 10 by 4 sprite grown by 2 covers 14 by 8.
void FakeGpuFxDevice::fillSprites (juce::Image& target, int first, int count, float alphaScale, float grow) const
{
    juce::Graphics g (target);
    for (int i = first; i < first + count && (size_t) i < sprites.size(); ++i)
    {
        const auto& s = sprites[(size_t) i];
        g.setColour (juce::Colour::fromFloatRGBA (s.colour.r, s.colour.g, s.colour.b, s.colour.a * alphaScale));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (s.destination.left, s.destination.top, s.destination.right,
                                                                 s.destination.bottom)
                        .expanded (grow));
    }
}

bool FakeGpuFxDevice::drawMeterPass (const GpuMeterPass& pass)
{
    // Stored before the start step, so a test can also inspect a pass whose draw failed.
    lastMeterPass = pass;
    if (! startDraw() || pass.target == nullptr)
        return false;
    pass.target->clear (pass.target->getBounds());
    if (pass.glowTarget != nullptr)
        fillSprites (*pass.target, 0, pass.glowCount, pass.layers.alpha0, pass.layers.sigma0);
    // Glow sprites lead the list and bodies follow. With a glow count of 4 and a body count of 10,
    // entries 0 to 3 are glow and 4 to 13 are bodies, painted on top.
    fillSprites (*pass.target, pass.glowCount, pass.bodyCount, 1.0f, 0.0f);
    return true;
}

bool FakeGpuFxDevice::drawDotPass (const GpuDotPass& pass)
{
    lastDotPass = pass;
    if (! startDraw() || pass.target == nullptr)
        return false;
    pass.target->clear (pass.target->getBounds());
    // Dots have no separate glow entries: the same sprites are painted twice, first grown and at
    // the layer's alpha, then at their own size.
    if (pass.glowTarget != nullptr)
        fillSprites (*pass.target, 0, pass.count, pass.layers.alpha0, pass.layers.sigma0);
    fillSprites (*pass.target, 0, pass.count, 1.0f, 0.0f);
    return true;
}

bool FakeGpuFxDevice::drawSpritePass (const GpuSpritePass& pass)
{
    lastSpritePass = pass;
    if (! startDraw() || pass.target == nullptr)
        return false;
    auto& target = *pass.target;
    target.clear (target.getBounds());

    // Each sprite stamped from the atlas, added (no bloom in this stand-in).
    static const auto atlas = buildSpriteAtlas();
    juce::Image::BitmapData out (target, juce::Image::BitmapData::readWrite);
    for (int i = 0; i < pass.count && (size_t) i < sprites.size(); ++i)
    {
        const auto& s = sprites[(size_t) i];
        const auto& m = s.transform;
        // A zero determinant means the transform flattens the sprite and can't be inverted for the
        // lookup below.
        const float det = m.m11 * m.m22 - m.m12 * m.m21;
        if (det == 0.0f)
            continue;
        const float w = s.destination.right - s.destination.left, h = s.destination.bottom - s.destination.top;
        // Written as a negated test so that NaN sizes are skipped along with empty and reversed
        // ones.
        if (! (w > 0.0f && h > 0.0f))
            continue;
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
            {
                // Back through the sprite's transform into its destination rectangle.
                const float px = (float) x + 0.5f - m.dx, py = (float) y + 0.5f - m.dy;
                // Inverse of the 2 by 2 part, taken at the pixel's centre. With a scale of 2 and
                // dx of 10, column 13 gives 13.5 - 10 = 3.5, which maps back to 1.75.
                const float ux = (m.m22 * px - m.m21 * py) / det, uy = (-m.m12 * px + m.m11 * py) / det;
                const float fu = (ux - s.destination.left) / w, fv = (uy - s.destination.top) / h;
                if (fu < 0.0f || fu >= 1.0f || fv < 0.0f || fv >= 1.0f)
                    continue;
                // The cap at 63 keeps rounding near the far edge from stepping out of a 64-texel
                // cell into its neighbour.
                const int ax = (int) s.source.left + juce::jmin ((int) (fu * (float) (s.source.right - s.source.left)), 63);
                const int ay = (int) s.source.top + juce::jmin ((int) (fv * (float) (s.source.bottom - s.source.top)), 63);
                const float cover = atlas[(size_t) (ay * spriteAtlasWidth + ax)] * s.colour.a;
                auto* p = reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y));
                // Adds and saturates: 200 plus a colour of 0.5 at cover 0.5 is 200 + 64, held at
                // 255. Alpha grows by the full cover, whatever the colour.
                auto add = [cover] (juce::uint8 v, float c) { return (juce::uint8) juce::jmin (255, (int) v + juce::roundToInt (255.0f * c * cover)); };
                p->setARGB (add (p->getAlpha(), 1.0f), add (p->getRed(), s.colour.r), add (p->getGreen(), s.colour.g),
                            add (p->getBlue(), s.colour.b));
            }
    }
    return true;
}

bool FakeGpuFxDevice::drawPathGlowPass (const GpuPathGlowPass& pass)
{
    lastGlowPass = pass;
    // The path is copied and the stored pass pointed at the copy, so a test can read it after the
    // caller's own path is gone.
    if (pass.path != nullptr)
        lastGlowPath = *pass.path;
    lastGlowPass->path = &lastGlowPath;
    if (! startDraw() || pass.target == nullptr || pass.path == nullptr)
        return false;
    ++glowPasses;
    auto& target = *pass.target;
    target.clear (target.getBounds());

    // The path's mask at the strongest layer's alpha, in the tint.
    const float a = juce::jmax (pass.alpha[0], pass.alpha[1], pass.alpha[2]);
    juce::Image mask (juce::Image::SingleChannel, target.getWidth(), target.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (mask);
        g.setColour (juce::Colours::white);
        g.fillPath (*pass.path, pass.transform);
    }
    // Either cast gives null for a missing bitmap, and the loop then uses the plain tint or leaves
    // the coverage uncut.
    const auto* colours = dynamic_cast<const FakeGpuBitmap*> (pass.colourImage);
    const auto* edge = dynamic_cast<const FakeGpuBitmap*> (pass.edgeMask);
    const juce::Image::BitmapData in (mask, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (target, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
        {
            float cover = (float) *in.getPixelPointer (x, y) / 255.0f * a;
            // Only the mask's top byte, its alpha, cuts the coverage, and it is read at the
            // target's own resolution.
            if (edge != nullptr)
                cover *= (float) (edge->pixel (x, y) >> 24) / 255.0f;
            if (cover <= 0.0f)
                continue;
            float r = pass.red, gr = pass.green, b = pass.blue;
            if (colours != nullptr)
            {
                // The colour image is looked up at reduced size: with a scale of 4, column 9 reads
                // column 2.
                const auto c = juce::Colour ((juce::uint32) colours->pixel ((int) ((float) x / pass.colourScale), (int) ((float) y / pass.colourScale)));
                r *= (float) c.getRed() / 255.0f;
                gr *= (float) c.getGreen() / 255.0f;
                b *= (float) c.getBlue() / 255.0f;
            }
            auto* p = reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y));
            // Overwrites the cleared pixel with premultiplied values: cover 0.4 and red 0.5 store
            // alpha 102 and red 51.
            p->setARGB ((juce::uint8) juce::roundToInt (255.0f * cover), (juce::uint8) juce::roundToInt (255.0f * r * cover),
                        (juce::uint8) juce::roundToInt (255.0f * gr * cover), (juce::uint8) juce::roundToInt (255.0f * b * cover));
        }
    return true;
}
} // namespace harmolux::test
