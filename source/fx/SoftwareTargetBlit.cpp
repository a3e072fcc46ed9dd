/*
 * Draws straight into the pixels of JUCE's software renderer, going round its general image and
 * fill code where the drawing state is simple enough. The SoftwareTargetBlit constructor inspects
 * the Graphics state once and keeps the target, the clip and a whole-pixel offset; its drawing
 * methods then cut their area to each clip rectangle and hand rows to a blend, a copy or a fill.
 * The free functions at the end set the colour or opacity first, build a blit, and go back to
 * JUCE's own call when it isn't available. The row blends come in several vector widths that share
 * one arithmetic, so the processor doesn't change the picture.
 */
#include "fx/SoftwareTargetBlit.h"

#include "fx/ImageInk.h"
#include "fx/WideVectors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <limits>
#include <vector>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
 #include <immintrin.h>
 #define HARMOLUX_BLEND_AVX2 1
#endif

namespace
{
using SoftwareTargetState = juce::RenderingHelpers::SoftwareRendererSavedState;
using SoftwareTargetRectangles = juce::RenderingHelpers::ClipRegions<SoftwareTargetState>::RectangleListRegion;

// The renderer keeps its current state (target image, transform, clip) in a protected member; a
// pointer to that member taken through a derived class reads it without copying anything.
struct SoftwareTargetAccess : juce::LowLevelGraphicsSoftwareRenderer
{
    // The pointer leads into the renderer's own live state and passes no ownership; the
    // SoftwareTargetBlit constructor copies what it needs out of it.
    static SoftwareTargetState* currentState (juce::LowLevelGraphicsSoftwareRenderer& renderer) noexcept
    {
        auto member = &SoftwareTargetAccess::stack;
        return (renderer.*member).operator->();
    }
};
#if HARMOLUX_BLEND_AVX2
// Eight pixels at a time where the processor has AVX2 (checked when running); returns how many
// pixels it did.
__attribute__ ((target ("avx2"))) int blendPremultipliedRowAvx2 (const juce::uint32* source, const juce::uint32* below,
                                                                  juce::uint32* row, int width) noexcept
{
    int x = 0;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16 (256);
    const __m256i alphas = _mm256_set1_epi32 ((int) 0xFF000000u);
    for (; x + 8 <= width; x += 8)
    {
        const __m256i sp = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (source + x));
        // The whole pixel is tested, not just its alpha: a pixel with alpha 0 but colour in it
        // still adds light to what is below.
        if (_mm256_movemask_epi8 (_mm256_cmpeq_epi32 (sp, zero)) == -1)
        {
            // When blending in place the row already holds these pixels, so a clear stretch costs
            // a load and a test and no store.
            if (row != below)
                _mm256_storeu_si256 (reinterpret_cast<__m256i*> (row + x), _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (below + x)));
            continue;
        }
        // At alpha 255 the pixel below would be multiplied by 1 and shifted down to 0, so storing
        // the source gives the same result without reading `below`.
        if (_mm256_movemask_epi8 (_mm256_cmpeq_epi32 (_mm256_and_si256 (sp, alphas), alphas)) == -1)
        {
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (row + x), sp);
            continue;
        }
        const __m256i d = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (below + x));
        // The unpacks and the pack work within each 128-bit half, so the pixels keep their order.
        const __m256i slo = _mm256_unpacklo_epi8 (sp, zero), shi = _mm256_unpackhi_epi8 (sp, zero);
        const __m256i alo = _mm256_shufflehi_epi16 (_mm256_shufflelo_epi16 (slo, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
        const __m256i ahi = _mm256_shufflehi_epi16 (_mm256_shufflelo_epi16 (shi, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
        // Source plus what shows through: a channel of 128 at alpha 128 over 255 gives 128 + (255
        // * 128 >> 8) = 128 + 127 = 255.
        const __m256i lo = _mm256_add_epi16 (slo, _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpacklo_epi8 (d, zero), _mm256_sub_epi16 (full, alo)), 8));
        const __m256i hi = _mm256_add_epi16 (shi, _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpackhi_epi8 (d, zero), _mm256_sub_epi16 (full, ahi)), 8));
        // The pack saturates, so a channel sum above 255 is stored as 255; clampComponents does
        // the same for single pixels.
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (row + x), _mm256_packus_epi16 (lo, hi));
    }
    return x;
}


// Sixteen pixels at a time in AVX-512, the eight-pixel step's arithmetic in four 128-bit lanes;
// the row's last pixels are one more step with the pixels past its end masked off (neither read
// nor written). Does the whole row.
__attribute__ ((target ("avx512f,avx512bw,avx512vl"), always_inline)) inline void blendSixteenPremultiplied (
    const juce::uint32* source, const juce::uint32* below, juce::uint32* row, __mmask16 mask) noexcept
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i full = _mm512_set1_epi16 (256);
    const __m512i alphas = _mm512_set1_epi32 ((int) 0xFF000000u);
    // Pixels outside the mask come in as zero, so the clear test below needs no masking of its
    // own.
    const __m512i sp = _mm512_maskz_loadu_epi32 (mask, source);
    if (_mm512_test_epi32_mask (sp, sp) == 0)
    {
        if (row != below)
            _mm512_mask_storeu_epi32 (row, mask, _mm512_maskz_loadu_epi32 (mask, below));
        return;
    }
    // Compared with the mask and not with all sixteen bits, so that a short last step of opaque
    // pixels also takes this way out.
    if ((_mm512_cmpeq_epi32_mask (_mm512_and_si512 (sp, alphas), alphas) & mask) == mask)
    {
        _mm512_mask_storeu_epi32 (row, mask, sp);
        return;
    }
    const __m512i d = _mm512_maskz_loadu_epi32 (mask, below);
    const __m512i slo = _mm512_unpacklo_epi8 (sp, zero), shi = _mm512_unpackhi_epi8 (sp, zero);
    const __m512i alo = _mm512_shufflehi_epi16 (_mm512_shufflelo_epi16 (slo, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
    const __m512i ahi = _mm512_shufflehi_epi16 (_mm512_shufflelo_epi16 (shi, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
    const __m512i lo = _mm512_add_epi16 (slo, _mm512_srli_epi16 (_mm512_mullo_epi16 (_mm512_unpacklo_epi8 (d, zero), _mm512_sub_epi16 (full, alo)), 8));
    const __m512i hi = _mm512_add_epi16 (shi, _mm512_srli_epi16 (_mm512_mullo_epi16 (_mm512_unpackhi_epi8 (d, zero), _mm512_sub_epi16 (full, ahi)), 8));
    _mm512_mask_storeu_epi32 (row, mask, _mm512_packus_epi16 (lo, hi));
}

__attribute__ ((target ("avx512f,avx512bw,avx512vl"))) void blendPremultipliedRowAvx512Steps (
    const juce::uint32* source, const juce::uint32* below, juce::uint32* row, int width) noexcept
{
    int x = 0;
    for (; x + 16 <= width; x += 16)
        blendSixteenPremultiplied (source + x, below + x, row + x, (__mmask16) 0xFFFFu);
    // Here 1 to 15 pixels are left. With a width of 35, two full steps do 32 and the mask for the
    // last three is (1 << 3) - 1 = 7.
    if (x < width)
        blendSixteenPremultiplied (source + x, below + x, row + x, (__mmask16) ((1u << (width - x)) - 1u));
}

// Set during static initialization. A blend that another file's initializer runs before then reads
// false and takes the narrow path, which gives the same pixels.
const bool processorHasAvx512 = []
{
    __builtin_cpu_init();
    // All three are required because the functions above are compiled for all three; one missing
    // would make their instructions illegal.
    return __builtin_cpu_supports ("avx512f") != 0 && __builtin_cpu_supports ("avx512bw") != 0
           && __builtin_cpu_supports ("avx512vl") != 0;
}();
#endif

/** One row of pixels set to one value. A chord change at a large window size fills over a
    million pixels of background a frame, more than the caches hold, so the store width counts:
    the C library's wmemset stores a vector register's width at a time where the processor has
    it (the plain loop compiles to 16-byte stores), and wchar_t is 32 bits here. */
void fillPixelRow (juce::uint32* row, int width, juce::uint32 value) noexcept
{
    // Stops the build where wchar_t is 16 bits, as on Windows, since wmemset would then fill only
    // half the row and with half the value.
    static_assert (sizeof (wchar_t) == sizeof (juce::uint32), "a pixel row is filled as wide characters");
    wchar_t pattern;
    // The bits are copied and not converted, as wchar_t may be signed and an opaque colour has its
    // top bit set.
    std::memcpy (&pattern, &value, sizeof pattern);
    // The width must not be negative, or the cast turns it into a huge count; fill() skips empty
    // parts before it gets here.
    std::wmemset (reinterpret_cast<wchar_t*> (row), pattern, (size_t) width);
}
} // namespace

// `row` may be the same pointer as `below`, which is how the blit blends in place; each step loads
// its pixels before it stores them.
void blendPremultipliedRow (const juce::uint32* source, const juce::uint32* below, juce::uint32* row, int width) noexcept
{
#if HARMOLUX_BLEND_AVX2
    if (processorHasAvx512)
    {
        blendPremultipliedRowAvx512Steps (source, below, row, width);
        return;
    }
#endif
    blendPremultipliedRowNarrow (source, below, row, width);
}

bool blendRowHasAvx512() noexcept
{
#if HARMOLUX_BLEND_AVX2
    return processorHasAvx512;
#else
    return false;
#endif
}

// Doesn't ask the processor: where the AVX-512 steps are compiled in, call it only if
// blendRowHasAvx512() returns true. Other builds fall back to the narrow blend.
void blendPremultipliedRowAvx512 (const juce::uint32* source, const juce::uint32* below, juce::uint32* row, int width) noexcept
{
#if HARMOLUX_BLEND_AVX2
    blendPremultipliedRowAvx512Steps (source, below, row, width);
#else
    blendPremultipliedRowNarrow (source, below, row, width);
#endif
}

// Four pixels at a time in 16-bit lanes where SSE2 is there; runs of four clear source pixels
// leave the row as it was below, runs of four opaque ones replace it.
void blendPremultipliedRowNarrow (const juce::uint32* source, const juce::uint32* below, juce::uint32* row, int width) noexcept
{
    // The three stages share x, each starting where the last one stopped: with AVX2, a width of 15
    // goes as 8 + 4 + 3 pixels.
    int x = 0;
#if HARMOLUX_BLEND_AVX2
    if (processorHasAvx2)
        x = blendPremultipliedRowAvx2 (source, below, row, width);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16 (256);
    const __m128i alphas = _mm_set1_epi32 ((int) 0xFF000000u);
    for (; x + 4 <= width; x += 4)
    {
        const __m128i sp = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source + x));
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (sp, zero)) == 0xFFFF)
        {
            if (row != below)
                _mm_storeu_si128 (reinterpret_cast<__m128i*> (row + x), _mm_loadu_si128 (reinterpret_cast<const __m128i*> (below + x)));
            continue;
        }
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (_mm_and_si128 (sp, alphas), alphas)) == 0xFFFF)
        {
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (row + x), sp);
            continue;
        }
        const __m128i d = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (below + x));
        auto half = [&] (__m128i s16, __m128i d16)
        {
            // Each pixel's alpha in all four of its lanes.
            const __m128i alpha = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (s16, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
            const __m128i keep = _mm_sub_epi16 (full, alpha);
            return _mm_add_epi16 (s16, _mm_srli_epi16 (_mm_mullo_epi16 (d16, keep), 8));
        };
        const __m128i lo = half (_mm_unpacklo_epi8 (sp, zero), _mm_unpacklo_epi8 (d, zero));
        const __m128i hi = half (_mm_unpackhi_epi8 (sp, zero), _mm_unpackhi_epi8 (d, zero));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (row + x), _mm_packus_epi16 (lo, hi));
    }
#endif
    constexpr juce::uint32 mask = 0x00ff00ff;
    // Caps two 16-bit fields at 255 without a branch. A field of 300 (0x12C) has 1 above its low
    // byte, 0x100 - 1 = 0xFF is ORed in and it becomes 255; a field below 256 only gets bit 8 set,
    // which the mask removes.
    auto clampComponents = [] (juce::uint32 v) { return (v | (0x01000100u - ((v >> 8) & mask))) & mask; };
    for (; x < width; ++x)
    {
        const juce::uint32 sp = source[x], d = below[x];
        // Runs from 1 for an opaque pixel to 256 for a clear one; 255 * 256 stays below 65536, so
        // the two channels in one multiply can't run into each other.
        const juce::uint32 keep = 0x100u - (sp >> 24);
        const juce::uint32 rb = (sp & mask) + ((((d & mask) * keep) >> 8) & mask);
        const juce::uint32 ag = ((sp >> 8) & mask) + (((((d >> 8) & mask) * keep) >> 8) & mask);
        row[x] = clampComponents (rb) | (clampComponents (ag) << 8);
    }
}

static bool softwareTargetBlitEnabled = true;

// Read only in the constructor, so a blit that already exists keeps its answer.
void SoftwareTargetBlit::setEnabledForTesting (bool enabled) noexcept
{
    softwareTargetBlitEnabled = enabled;
}

// Every early return that leaves `available` unset means the caller has to draw through JUCE; only
// state that plain row writes reproduce exactly gets to the end.
SoftwareTargetBlit::SoftwareTargetBlit (juce::Graphics& g)
{
    if (! softwareTargetBlitEnabled)
        return;
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    if (renderer == nullptr)
        return;
    auto* state = SoftwareTargetAccess::currentState (*renderer);
    // JUCE keeps the opacity for images in the fill colour's alpha, and the row writers apply
    // none. Callers therefore set the colour or the opacity before they build a blit.
    if (state == nullptr || state->fillType.colour.getAlpha() != 255)
        return;
    juce::Point<int> translation = state->transform.offset;
    if (! state->transform.isOnlyTranslated)
    {
        // A scale undone by its inverse (a picture of device pixels drawn at a display scale of
        // 2) leaves JUCE's transform marked complex; a whole-pixel translation is still one.
        const auto& t = state->transform.complexTransform;
        // Compared exactly on purpose: an offset of 12.0 can be done by moving whole pixels, one
        // of 12.5 would need resampling.
        if (t.mat00 != 1.0f || t.mat11 != 1.0f || t.mat01 != 0.0f || t.mat10 != 0.0f || t.mat02 != std::floor (t.mat02)
            || t.mat12 != std::floor (t.mat12))
            return;
        translation = { (int) t.mat02, (int) t.mat12 };
    }
    if (state->clip == nullptr)
    {
        // Available but without a target: the drawing methods then return at once, and the caller
        // doesn't repeat the work through JUCE.
        available = true; // nothing is visible
        return;
    }
    // A clip of another kind, such as an edge table with partly covered pixels, can't be followed
    // by whole-pixel runs, so the cast fails and JUCE draws.
    const auto* rectangles = dynamic_cast<const SoftwareTargetRectangles*> (state->clip.get());
    if (rectangles == nullptr || ! state->image.isValid() || state->image.getFormat() != juce::Image::ARGB)
        return;
    // The image handle is kept as a member beside the BitmapData, so the pixels live as long as
    // the pointers into them.
    targetImage = state->image;
    target.emplace (targetImage, juce::Image::BitmapData::readWrite);
    // Rows are written as consecutive 32-bit pixels. Dropping the target again keeps its presence
    // a sign that it can be drawn to.
    if (target->pixelStride != 4)
    {
        target.reset();
        return;
    }
    offset = translation;
    clip = rectangles->clip;
    // The later writes have no bounds check of their own: they stay inside the target because each
    // one is cut to this clip.
    clip.clipTo (juce::Rectangle<int> (0, 0, target->width, target->height));
    available = true;
}

namespace
{
/** Writes the ARGB image's part `area`, its top left placed at `at` (logical pixels), into the
    target inside the clip: in each image row over the column runs that runsOfRow (imageRow,
    writeRun) hands to writeRun (start, end), each run by writePixels (source, target, width).
    Nothing when there is no target or the image is of another format. */
template <typename RunsOfRow, typename WritePixels>
void drawClipped (const std::optional<juce::Image::BitmapData>& target, const juce::RectangleList<int>& clip, juce::Point<int> offset,
                  const juce::Image::BitmapData& image, juce::Point<int> at, juce::Rectangle<int> area, RunsOfRow&& runsOfRow,
                  WritePixels&& writePixels) noexcept
{
    if (! target.has_value() || image.pixelStride != 4 || image.pixelFormat != juce::Image::ARGB)
        return;
    // Where the image's pixel (0, 0) lands in the target. With an offset of (10, 20) and `at` (5,
    // 5) it is (15, 25); a clip rectangle starting at x = 18 then begins at image column 3.
    const auto origin = offset + at;
    // Cutting to the image's bounds first keeps the reads inside it, whatever area the caller
    // gave.
    const auto placed = area.getIntersection ({ 0, 0, image.width, image.height }) + origin;
    // The blend counts on the clip's rectangles not overlapping; a pixel in two of them would be
    // blended twice.
    for (const auto& r : clip)
    {
        const auto part = r.getIntersection (placed);
        if (part.isEmpty())
            continue;
        // The part's columns in the image's pixels.
        const int from = part.getX() - origin.x, to = part.getRight() - origin.x;
        for (int row = part.getY(); row < part.getBottom(); ++row)
            runsOfRow (row - origin.y, [&] (int start, int end)
            {
                // Runs may reach beyond the visible columns or miss them altogether, so each is
                // cut here and dropped when nothing remains.
                const int a = juce::jmax (from, start), b = juce::jmin (to, end);
                if (b <= a)
                    return;
                writePixels (reinterpret_cast<const juce::uint32*> (image.getPixelPointer (a, row - origin.y)),
                             reinterpret_cast<juce::uint32*> (target->getPixelPointer (a + origin.x, row)), b - a);
            });
    }
}

// One run to the largest int stands for the full width; drawClipped only compares the end with the
// part's edge, so nothing is added to it that could overflow.
constexpr auto wholeRows = [] (int, auto&& writeRun) { writeRun (0, std::numeric_limits<int>::max()); };

constexpr auto blendPixels = [] (const juce::uint32* source, juce::uint32* pixels, int width) noexcept
{
    blendPremultipliedRow (source, pixels, pixels, width);
};

// Replaces the pixels, alpha included, so it matches a blend only where the source is opaque.
constexpr auto copyPixels = [] (const juce::uint32* source, juce::uint32* pixels, int width) noexcept
{
    std::memcpy (pixels, source, (size_t) width * sizeof (juce::uint32));
};
} // namespace

void SoftwareTargetBlit::blend (const juce::Image::BitmapData& image, int x, int y, juce::Rectangle<int> area) const noexcept
{
    drawClipped (target, clip, offset, image, { x, y }, area, wholeRows, blendPixels);
}

// Visits just the column runs the ink lists for each row and leaves the pixels between them alone.
// The ink has to belong to this image; drawImageOpaqueAt checks that with describes() before
// calling.
void SoftwareTargetBlit::blend (const juce::Image::BitmapData& image, const ImageInk& ink, int x, int y,
                                juce::Rectangle<int> area) const noexcept
{
    drawClipped (target, clip, offset, image, { x, y }, area, [&] (int imageRow, auto&& writeRun)
    {
        const juce::Range<int>* run = nullptr;
        const juce::Range<int>* end = nullptr;
        ink.runsOfRow (imageRow, run, end);
        for (; run != end; ++run)
            writeRun (run->getStart(), run->getEnd());
    }, blendPixels);
}

void SoftwareTargetBlit::copy (const juce::Image::BitmapData& image, int x, int y, juce::Rectangle<int> area) const noexcept
{
    drawClipped (target, clip, offset, image, { x, y }, area, wholeRows, copyPixels);
}

// Blends pixels that makeRun produces on demand: it gets a row, a start and an exclusive end
// counted from the area's top left, and a buffer for end - start pixels. Clip rectangles side by
// side ask for the same row more than once, each with its own columns.
void SoftwareTargetBlit::blendMade (juce::Rectangle<int> area,
                                    const std::function<void (int, int, int, juce::uint32*)>& makeRun) const
{
    if (! target.has_value() || area.isEmpty())
        return;
    const auto placed = area + offset;
    std::vector<juce::uint32> made;
    for (const auto& r : clip)
    {
        const auto part = r.getIntersection (placed);
        if (part.isEmpty())
            continue;
        // The buffer only grows and isn't cleared between rows, so makeRun has to write every
        // pixel of its run or older ones are blended in.
        made.resize (juce::jmax (made.size(), (size_t) part.getWidth()));
        // For an area at x = 100 and a clip from 110 to 125, with no offset, makeRun is asked for
        // columns 10 to 25 and writes 15 pixels.
        const int start = part.getX() - placed.getX(), end = part.getRight() - placed.getX();
        for (int row = part.getY(); row < part.getBottom(); ++row)
        {
            makeRun (row - placed.getY(), start, end, made.data());
            auto* pixels = reinterpret_cast<juce::uint32*> (target->getPixelPointer (part.getX(), row));
            blendPremultipliedRow (made.data(), pixels, pixels, part.getWidth());
        }
    }
}

// Stores the colour without blending, so it must be opaque; fillRectOpaque makes sure of that
// first.
void SoftwareTargetBlit::fill (juce::Rectangle<int> area, juce::PixelARGB opaqueColour) const noexcept
{
    if (! target.has_value())
        return;
    const auto value = opaqueColour.getNativeARGB();
    const auto placed = area + offset;
    for (const auto& r : clip)
    {
        const auto part = r.getIntersection (placed);
        if (part.isEmpty())
            continue;
        for (int row = part.getY(); row < part.getBottom(); ++row)
            fillPixelRow (reinterpret_cast<juce::uint32*> (target->getPixelPointer (part.getX(), row)), part.getWidth(), value);
    }
}

juce::RectangleList<int> SoftwareTargetBlit::logicalClip() const
{
    auto logical = target.has_value() ? clip : juce::RectangleList<int>();
    // Takes the translation off a copy, giving the clip in the coordinates callers draw in;
    // without a target the list is empty.
    logical.offsetAll (-offset);
    return logical;
}

void fillRectOpaque (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour)
{
    // Set before anything else: the blit's constructor looks at this colour's alpha, and g is left
    // with the same colour whichever way the fill goes.
    g.setColour (colour);
    if (colour.isTransparent())
        return; // changes no pixel, and JUCE's fill would still visit every one
    if (colour.isOpaque())
    {
        const SoftwareTargetBlit direct (g);
        if (direct.isAvailable())
        {
            direct.fill (area, colour.getPixelARGB());
            return;
        }
    }
    g.fillRect (area);
}

void drawImageOpaqueAt (juce::Graphics& g, const juce::Image& image, int x, int y)
{
    // An empty opaque area makes the call below blend the whole image.
    drawImageOpaqueAt (g, image, juce::Rectangle<int>(), x, y);
}

void drawImageOpaqueAt (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> opaqueArea, int x, int y)
{
    // Has to come before the blit is built, which refuses any opacity below full; g keeps this
    // opacity afterwards.
    g.setOpacity (1.0f);
    const SoftwareTargetBlit direct (g);
    if (! direct.isAvailable())
    {
        g.drawImageAt (image, x, y);
        return;
    }
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    // Without this cut, an area reaching past the image would give the bands below wrong edges.
    opaqueArea = opaqueArea.getIntersection (image.getBounds());
    if (opaqueArea.isEmpty())
    {
        direct.blend (pixels, x, y, image.getBounds());
        return;
    }
    direct.copy (pixels, x, y, opaqueArea);
    // The rest: the bands above and below the opaque part, and the pieces left and right of it.
    using Box = juce::Rectangle<int>;
    const auto whole = image.getBounds();
    const auto o = opaqueArea;
    // The four boxes and the opaque part tile the image without overlap, so no pixel is drawn
    // twice. For a 100 x 60 image with an opaque 80 x 40 at (10, 10) they are two bands of 100 x
    // 10 and two pieces of 10 x 40.
    const Box rest[] = { Box::leftTopRightBottom (whole.getX(), whole.getY(), whole.getRight(), o.getY()),
                         Box::leftTopRightBottom (whole.getX(), o.getBottom(), whole.getRight(), whole.getBottom()),
                         Box::leftTopRightBottom (whole.getX(), o.getY(), o.getX(), o.getBottom()),
                         Box::leftTopRightBottom (o.getRight(), o.getY(), whole.getRight(), o.getBottom()) };
    for (const auto& r : rest)
        if (! r.isEmpty())
            direct.blend (pixels, x, y, r);
}

void drawImageOpaqueAt (juce::Graphics& g, const juce::Image& image, const ImageInk& ink, int x, int y)
{
    // Ink that doesn't match this image could leave out pixels that should show, so the whole
    // image is blended instead.
    if (! ink.describes (image))
    {
        drawImageOpaqueAt (g, image, x, y);
        return;
    }
    g.setOpacity (1.0f);
    const SoftwareTargetBlit direct (g);
    if (direct.isAvailable())
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        direct.blend (pixels, ink, x, y, image.getBounds());
        return;
    }
    g.drawImageAt (image, x, y);
}

#undef HARMOLUX_BLEND_AVX2
