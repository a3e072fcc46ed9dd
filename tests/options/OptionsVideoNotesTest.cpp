// The size note under the video choices, the live output's sender names and the typed capture
// sync offset.

#include "options/OptionsVideoNotes.h"

#include <gtest/gtest.h>

namespace
{
// Pins the texts and numbers returned by the helper functions behind the video options: size
// notes, bit rates, sender hints, the parsed sync offset and shortened paths. The helpers are
// called directly with plain values, so no panel or window is needed. Expected texts with
// characters outside ASCII pass through this function, because a juce::String built straight from
// a char pointer does not read it as UTF-8.
juce::String u8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

TEST (OptionsVideoNotes, UncappedEstimateForEveryResolutionAndRate)
{
    struct Case
    {
        int resolution, fps;
        const char* rate;
        const char* size;
    };
    // The size is the rate times 60 s over 8 bits: 75.144 Mbps gives 563.58 MB, and 530 Mbps gives
    // 3975 MB, shown as 4.0 GB. Gigabytes here are 1000 MB.
    const Case cases[] = {
        { 0, 60, "530", "4.0 GB" },  { 0, 30, "265", "2.0 GB" },     { 1, 60, "285.312", "2.1 GB" },
        { 1, 30, "142.656", "1.1 GB" }, { 2, 60, "150.288", "1.1 GB" }, { 2, 30, "75.144", "563.58 MB" },
    };
    for (const auto& c : cases)
    {
        // A 10 MB cap is passed, yet the note must still say there is no limit, since the first
        // argument marks a codec without bitrate control.
        const auto note = videoSizeNote (true, c.resolution, c.fps, 10, 15, 4, true);
        const auto expected = "No size limit: this codec has no bitrate control. " + u8 ("\xe2\x89\x88") + c.rate
                              + " Mbps, roughly " + c.size + " per minute";
        EXPECT_TRUE (note.startsWith (expected)) << note;
        // Only resolution 0 gets a further sentence after the estimate.
        EXPECT_EQ (note.endsWith ("too much."), c.resolution == 0) << note;
        EXPECT_EQ (note.endsWith ("per minute."), c.resolution != 0) << note;
    }
}

TEST (OptionsVideoNotes, CappedBudgetsIncludingTheFloorAndTheCeiling)
{
    // 10 MB over 15 s, one track: about 4.8 Mbit/s of video.
    EXPECT_EQ (videoSizeNote (false, 0, 60, 10, 15, 1, false),
               u8 ("\xe2\x89\x88" "4.8 Mbps video \xc2\xb7 recording stops at 10 MB"));
    // 10 MB over 10 minutes with four tracks leaves nothing: the 200 kbit/s floor and a warning.
    EXPECT_EQ (videoSizeNote (false, 0, 60, 10, 600, 4, false),
               u8 ("\xe2\x89\x88" "200 kbps video \xc2\xb7 4 audio tracks (512 kbps) \xc2\xb7 recording stops at 10 MB "
                   "\xe2\x80\x94 too tight for this length; the take will stop at the cap"));
    // 500 MB over 15 s: the product overflows 32 bits; in 64 it reaches the 40 Mbit/s ceiling.
    EXPECT_EQ (cappedVideoBitRate (500, 15, 1), 40000000);
    // The note shows the rate after clamping. The literal is split after \x88 because the digits
    // that follow would otherwise be read as part of the hex escape.
    EXPECT_EQ (videoSizeNote (false, 0, 60, 500, 15, 1, false),
               u8 ("\xe2\x89\x88" "40 Mbps video \xc2\xb7 recording stops at 500 MB"));
    // This lies between the floor and the ceiling, so it pins the arithmetic itself: 92 percent of
    // 4,000,000,000 bits over 600 s is 6,133,333 bit/s, less 128,000 for one audio track.
    EXPECT_EQ (cappedVideoBitRate (500, 600, 1), 6005333);
    // A cap of 0 means no limit, even for a codec that could be given a bitrate.
    EXPECT_EQ (videoSizeNote (false, 0, 60, 0, 15, 1, false),
               u8 ("No size limit \xe2\x80\x94 the encoder picks its own (high) bitrate."));
    EXPECT_TRUE (videoSizeNote (false, 0, 60, 25, 60, 1, true)
                     .endsWith (u8 ("\xe2\x80\x94 under-counts: the rate covers the base layer only, not the alpha layer")));
    // Track count 0 counts as one.
    EXPECT_EQ (videoSizeNote (false, 0, 60, 10, 15, 0, false), videoSizeNote (false, 0, 60, 10, 15, 1, false));
}

TEST (OptionsVideoNotes, SenderHintNamesTheSendersOfEachMode)
{
    EXPECT_TRUE (liveOutputSenderHint (0).startsWith ("Publishes \"Harmolux\"."));
    EXPECT_TRUE (liveOutputSenderHint (1).startsWith ("Publishes \"Harmolux Premultiplied\"."));
    EXPECT_TRUE (liveOutputSenderHint (2).startsWith ("Publishes \"Harmolux\" AND \"Harmolux Premultiplied\""));
    for (int mode = 0; mode < 3; ++mode)
        for (const char* foreign : { "Spout", "TouchDesigner", "OBS" })
            EXPECT_FALSE (liveOutputSenderHint (mode).contains (foreign)) << mode;
}

TEST (OptionsVideoNotes, TypedCaptureSyncIsReadIn64BitsAndClamped)
{
    struct Case
    {
        const char* text;
        int expected;
    };
    // The text is trimmed, its leading whole number is read and the result is held within -100 to
    // 200. Text without a usable number gives the fallback, here 7; "3.5" counts as unusable,
    // while "12-3" still yields 12.
    const Case cases[] = {
        { "35ms", 35 },     { " 35 ms ", 35 }, { "1000", 200 },  { "-500", -100 }, { "99999999999", 200 },
        { "-99999999999999999999999", -100 }, { "+12", 12 }, { "abc", 7 }, { "", 7 }, { "ms", 7 }, { "3.5", 7 },
        { "-", 7 }, { "12-3", 12 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseTypedCaptureSync (c.text, 7), c.expected) << c.text;
}

TEST (OptionsVideoNotes, LongPathsKeepTheirEnd)
{
    const juce::String shortPath ("/home/me/take.wav");
    EXPECT_EQ (optionsShortenedPath (shortPath), shortPath);
    // 9 + 60 + 9 = 78 characters go in and 53 come out, with the file name intact.
    const auto longPath = "/home/me/" + juce::String::repeatedString ("x", 60) + "/take.wav";
    const auto shown = optionsShortenedPath (longPath);
    EXPECT_EQ (shown.length(), 53);
    EXPECT_TRUE (shown.endsWith ("/take.wav"));
}
