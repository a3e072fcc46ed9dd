/*
 * Turns recording and live output settings into the short texts shown beside them, and reads a
 * typed sync offset back into a number. The functions keep no state and work only from their
 * arguments. The capped size note takes its rate from the bit rate function and then repeats that
 * budget sum to tell whether the lower limit was applied, so the two calculations have to change
 * together.
 */
#include "options/OptionsVideoNotes.h"

#include <limits>

namespace
{
/** A number in general form: at most six significant digits, no trailing zeros. */
juce::String videoNoteGeneral (double value)
{
    // Decimals are six minus the digits before the point: 12.138666 has two, so four decimals give
    // 12.1387. Raising the value to at least 1 keeps log10 away from zero and negative results.
    auto text = juce::String (value, 6 - juce::jmax (1, (int) std::floor (std::log10 (juce::jmax (std::abs (value), 1.0))) + 1));
    // Zeros are padding only after a decimal point; in a whole number they carry value.
    if (text.containsChar ('.'))
    {
        while (text.endsWithChar ('0'))
            text = text.dropLastCharacters (1);
        if (text.endsWithChar ('.'))
            text = text.dropLastCharacters (1);
    }
    return text;
}
} // namespace

juce::int64 cappedVideoBitRate (int maxMB, int seconds, int tracks)
{
    // The budget is 92 percent of the cap in bits, spread over the length, less 128000 per audio
    // track. For 100 MB, 60 s and one track that is 736000000 / 60 - 128000 = 12138666. The 64-bit
    // type matters, since 300 MB already passes the 32-bit range in bits.
    const juce::int64 n = juce::jmax (tracks, 1);
    const auto bytes = (juce::int64) ((double) maxMB * 1000000.0 * 0.92);
    const juce::int64 budget = bytes * 8 / juce::jmax (seconds, 1) - n * 128000;
    // Long takes can push the budget below zero: 10 MB over 600 s gives 122666 - 128000. The
    // result is therefore held between 200000 and 40000000.
    if (budget < 200000)
        return 200000;
    return juce::jmin<juce::int64> (budget, 40000000);
}

juce::String videoSizeNote (bool uncapped, int resolutionIndex, int fps, int maxMB, int seconds, int tracks, bool alpha)
{
    if (uncapped)
    {
        const double pixels = resolutionIndex == 1 ? 1749600.0 : resolutionIndex == 2 ? 921600.0 : 3250080.0;
        // Any fps other than 30 counts as 60. Resolution 0 at 60 fps comes to about 530 Mbps, or
        // 3975 MB per minute, shown as 4.0 GB.
        const double bitsPerSecond = pixels * 2.717881816242472 * (fps == 30 ? 30.0 : 60.0);
        const double mbPerMinute = bitsPerSecond * 60.0 * 0.125 / 1000000.0;
        const auto size = mbPerMinute >= 1000.0 ? juce::String (mbPerMinute / 1000.0, 1) + " GB"
                                                : videoNoteGeneral (mbPerMinute) + " MB";
        return "No size limit: this codec has no bitrate control. " + juce::String (juce::CharPointer_UTF8 ("\xe2\x89\x88"))
               + videoNoteGeneral (bitsPerSecond / 1000000.0) + " Mbps, roughly " + size + " per minute"
               + (resolutionIndex == 0
                      ? juce::String (juce::CharPointer_UTF8 (
                          " at this window size \xe2\x80\x94 pick 1080p, 30 fps, or the smaller codec if that is too much."))
                      : juce::String ("."));
    }
    if (maxMB <= 0)
        return juce::String (juce::CharPointer_UTF8 ("No size limit \xe2\x80\x94 the encoder picks its own (high) bitrate."));

    const int n = juce::jmax (tracks, 1);
    const auto rate = cappedVideoBitRate (maxMB, seconds, n);
    const auto bytes = (juce::int64) ((double) maxMB * 1000000.0 * 0.92);
    // True only when the lower limit raised the rate above the real budget. When the upper limit
    // applies, the budget exceeds the rate and this stays false.
    const bool tight = bytes * 8 / juce::jmax (seconds, 1) - (juce::int64) n * 128000 < rate;
    juce::String rateText;
    if (rate >= 1000000)
        rateText = (rate < 10000000 ? juce::String ((double) rate / 1000000.0, 1) : videoNoteGeneral ((double) rate / 1000000.0))
                   + " Mbps";
    else
        rateText = juce::String (rate / 1000) + " kbps";

    juce::String text = juce::String (juce::CharPointer_UTF8 ("\xe2\x89\x88")) + rateText + " video";
    if (n > 1)
        text << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) << n << " audio tracks (" << n * 128 << " kbps)";
    text << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 recording stops at ")) << maxMB << " MB";
    if (tight)
        text << juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 too tight for this length; the take will stop at the cap"));
    if (alpha)
        text << juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 under-counts: the rate covers the base layer only, not the alpha layer"));
    return text;
}

juce::String liveOutputSenderHint (int mode)
{
    const juce::String straight ("Harmolux"), premultiplied ("Harmolux Premultiplied");
    if (mode == 1)
        return "Publishes \"" + premultiplied
               + "\". For readers that expect premultiplied alpha; a reader expecting straight alpha shows glow as a dark shadow.";
    if (mode == 2)
        return "Publishes \"" + straight + "\" AND \"" + premultiplied
               + "\" off one capture -- pick the matching one in each reader. Costs a little more memory.";
    return "Publishes \"" + straight
           + "\". A reader that blends premultiplied alpha needs to premultiply this first, or glow blows out to a hot halo.";
}

int parseTypedCaptureSync (const juce::String& text, int current)
{
    // Accepts forms such as "+40 ms". Text with other characters, such as "12.5", keeps the
    // current value.
    const auto cleaned = text.trim().replace ("ms", {}).trim();
    if (cleaned.isEmpty() || ! cleaned.containsOnly ("-+0123456789"))
        return current;
    auto p = cleaned.getCharPointer();
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    if (! juce::CharacterFunctions::isDigit (*p))
        return current;
    // Saturating: a long run of digits stays at the limit instead of wrapping round.
    juce::int64 value = 0;
    while (juce::CharacterFunctions::isDigit (*p))
    {
        // Stopping at a twentieth of the maximum leaves room for the next multiply by ten plus a
        // digit.
        value = juce::jmin<juce::int64> (value * 10 + (*p - '0'), std::numeric_limits<juce::int64>::max() / 20);
        ++p;
    }
    // Out-of-range entries are clamped, not refused: "-250" gives -100.
    return (int) juce::jlimit<juce::int64> (-100, 200, negative ? -value : value);
}

juce::String optionsShortenedPath (const juce::String& path)
{
    // Keeps the tail, where the file name is. A 53-character path loses its first character to the
    // ellipsis, so the result never exceeds 53 characters.
    return path.length() >= 53 ? juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")) + path.getLastCharacters (52) : path;
}
