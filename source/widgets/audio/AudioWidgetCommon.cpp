/*
 * Stateless helpers that turn tap audio, band shares and saved attributes into values the audio
 * widgets can use directly. The hash functions fold everything through mixKey, and each result can
 * seed the next call, so one key can cover several arrays and numbers. The attribute readers take
 * the current value and hand it back when the stored text is unusable, so a damaged attribute
 * leaves its setting as it was.
 */
#include "widgets/audio/AudioWidgetCommon.h"

#include "engine/AudioRing.h"
#include "engine/SafeXml.h"
#include "look/ColourMaps.h"
#include "look/ThemePalette.h"
#include "widgets/audio/AnalysisFilters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

bool readTapWithMid (const AnalysisTap& tap, std::vector<float>& left, std::vector<float>& right,
                     std::vector<float>& mid, int n)
{
    n = std::max (n, 1);
    left.resize ((size_t) n);
    right.resize ((size_t) n);
    mid.resize ((size_t) n);
    const bool read = tap.readLatest (left.data(), right.data(), n);
    // The tap copies at most its capacity; nothing stale may stay behind that.
    if (n > AnalysisTap::capacity)
    {
        std::fill (left.begin() + AnalysisTap::capacity, left.end(), 0.0f);
        std::fill (right.begin() + AnalysisTap::capacity, right.end(), 0.0f);
    }
    // The average is taken after the tails are cleared, so beyond the tap's capacity mid is zero
    // as well.
    for (size_t i = 0; i < (size_t) n; ++i)
        mid[i] = (left[i] + right[i]) * 0.5f;
    return read;
}

namespace
{
juce::uint64 mixKey (juce::uint64 h, juce::uint64 value) noexcept
{
    // The odd multiplier and the xor-shift can both be undone, so from the same h two different
    // values give different results. Multiplying carries a change only towards higher bits; the
    // shift brings it back down for the next step.
    h = (h ^ value) * 0x100000001b3ull;
    return h ^ (h >> 29);
}
} // namespace

juce::uint64 hashWords (juce::uint64 seed, const juce::uint32* values, size_t count) noexcept
{
    // Two words a step keep the chain of dependent multiplications short.
    auto h = mixKey (seed, count);
    size_t i = 0;
    for (; i + 1 < count; i += 2)
        h = mixKey (h, ((juce::uint64) values[i] << 32) | values[i + 1]);
    return i < count ? mixKey (h, values[i]) : h;
}

juce::uint64 hashFloats (juce::uint64 seed, const float* values, size_t count) noexcept
{
    // By bit pattern: a value that changes in any way changes the key.
    auto h = mixKey (seed, count);
    size_t i = 0;
    for (; i + 1 < count; i += 2)
    {
        juce::uint32 bits[2];
        std::memcpy (bits, values + i, sizeof bits);
        h = mixKey (h, ((juce::uint64) bits[0] << 32) | bits[1]);
    }
    if (i < count)
    {
        juce::uint32 bits;
        std::memcpy (&bits, values + i, sizeof bits);
        h = mixKey (h, bits);
    }
    return h;
}

juce::uint64 hashNumbers (juce::uint64 seed, std::initializer_list<double> values) noexcept
{
    auto h = seed;
    for (const double v : values)
    {
        juce::uint64 bits;
        std::memcpy (&bits, &v, sizeof bits);
        h = mixKey (h, bits);
    }
    return h;
}

double tapAnalysisRate (const AnalysisTap& tap)
{
    return analysisSampleRate (tap.getSampleRate());
}

juce::uint32 bandColour (float low, float mid, float high) noexcept
{
    // Cubing lets the strongest band dominate: shares of 0.5, 0.25 and 0.25 become 0.8, 0.1 and
    // 0.1. The mix below gives 0.825, 0.215 and 0.184, which divided by the largest end as the
    // bytes 255, 66 and 57. The 1e-9 in the sum keeps silence from dividing by zero.
    const double lc = (double) low * low * low;
    const double mc = (double) mid * mid * mid;
    const double hc = (double) high * high * high;
    const double sum = lc + mc + hc + 1.0e-9;
    const auto l = (float) (lc / sum);
    const auto m = (float) (mc / sum);
    const auto h = (float) (hc / sum);

    float red = l + 0.15f * m + 0.1f * h;
    float green = 0.1f * l + m + 0.35f * h;
    float blue = 0.08f * l + 0.2f * m + h;
    const float largest = std::max ({ red, green, blue });
    if (largest > 1.0e-6f)
    {
        red /= largest;
        green /= largest;
        blue /= largest;
    }

    auto byte = [] (float v) { return (juce::uint32) std::lround (std::clamp (v, 0.0f, 1.0f) * 255.0f); };
    return 0xFF000000u | (byte (red) << 16) | (byte (green) << 8) | byte (blue);
}

void fillPanelBackground (juce::Graphics& g, float width, float height)
{
    g.setColour (juce::Colour (withAlpha (themePalette().surface, 0x59)));
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 4.0f);
}

float physicalPixelScale (juce::Graphics& g)
{
    return std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
}

juce::uint32 meterMapColour (int map, float t)
{
    // In the light theme a t of 0.5 becomes 0.45 + 0.55 x 0.5 = 0.725, and a t of 1 still reaches
    // the top of the map.
    const float floor = themeMode() == 1 ? 0.45f : 0.0f;
    return colourMapColour (map, floor + (1.0f - floor) * t);
}

//==============================================================================
namespace
{
/** The text with leading blanks, an optional sign and at least one digit; the number is read
    by the caller. */
bool startsWithNumber (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;
    if (*p == '-' || *p == '+')
        ++p;
    if (*p == '.')
        ++p;
    return p.isDigit();
}
} // namespace

int readIntAttribute (const juce::XmlElement& element, const char* name, int current)
{
    if (! element.hasAttribute (name))
        return current;
    const auto text = element.getStringAttribute (name);
    // JUCE reads text without digits as 0, so this test is what tells "abc" from a stored 0. "-.5"
    // passes, "" and "-" do not, and whatever follows the first digit is not looked at.
    if (! startsWithNumber (text))
        return current;
    // Read wide and limit before converting, so a huge stored number cannot wrap round.
    const auto value = text.trim().getLargeIntValue();
    return (int) std::clamp<juce::int64> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

float readFloatAttribute (const juce::XmlElement& element, const char* name, float current)
{
    if (! element.hasAttribute (name))
        return current;
    const auto text = element.getStringAttribute (name);
    if (! startsWithNumber (text))
        return current;
    const double value = harmolux::readDoubleText (text);
    // Tested before narrowing: 1e39 is finite as a double but beyond a float's range, so it keeps
    // the current value.
    if (! std::isfinite (value) || std::abs (value) > (double) std::numeric_limits<float>::max())
        return current;
    return (float) value;
}

bool readFlagAttribute (const juce::XmlElement& element, const char* name, bool current)
{
    if (! element.hasAttribute (name))
        return current;
    // "1"/"0" as written, and the usual spellings of true and false; anything else is unreadable.
    const auto first = element.getStringAttribute (name).trimStart()[0];
    if (first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y')
        return true;
    if (first == '0' || first == 'f' || first == 'F' || first == 'n' || first == 'N')
        return false;
    return current;
}

void readBackgroundFlags (const juce::XmlElement& element, bool flags[2])
{
    flags[0] = readFlagAttribute (element, "showBg", flags[0]);
    flags[1] = readFlagAttribute (element, "showGuides", flags[1]);
}
