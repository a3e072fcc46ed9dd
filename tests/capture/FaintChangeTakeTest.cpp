// A video take of a released note whose key fades slowly on a small keyboard: each step of the
// fade is one level of one key, which no sampled measure of change sees. The take (lossless
// QuickTime Animation, read back frame by frame) must show the fade as it happened, not the held
// key until a second has passed.

#include "capture/FfmpegProbe.h"
#include "capture/LinuxVideoRecorder.h"
#include "support/HangGuard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
/** Fourteen white keys of 12 x 48 pixels; the sixth is lit with a blue whose red and green rise
    as it fades (level 100 held, rising as it lets go). */
struct FadingKeyboard : juce::Component
{
    int level = 100;
    static constexpr int litKey = 5;

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (30, 30, 34));
        for (int k = 0; k < 14; ++k)
        {
            const auto key = juce::Rectangle<int> (k * 12, 0, 11, 48);
            g.setColour (k == litKey ? juce::Colour ((juce::uint8) level, (juce::uint8) level, 255) : juce::Colour (236, 236, 236));
            g.fillRect (key);
        }
    }
};
} // namespace

TEST (FaintChangeTake, EveryStepOfASlowReleaseShowsInTheVideo)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs an X display";
    if (! alphaCodecAvailable (ffmpegProbe(), 2))
        GTEST_SKIP() << "needs ffmpeg with qtrle (scripts/setup.sh)";
    const auto folder = harmolux::test::testHome().getChildFile ("faint").getNonexistentSibling();
    folder.createDirectory();

    FadingKeyboard window;
    window.setSize (168, 48);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    harmolux::test::pumpMessages (100);

    LinuxVideoRecorder recorder;
    VideoSettings s;
    s.alpha = true;
    s.alphaCodec = 2;
    s.audio = false;
    s.framesPerSecond = 60;
    s.outputPath = folder.getChildFile ("fade.mov").getFullPathName();
    bool finished = false, saved = false;
    juce::String path;
    ASSERT_TRUE (recorder.start (window.getPeer(), s, {}, [] (const juce::String&) {}, [&] (const juce::String& file, bool ok, bool)
    {
        finished = true;
        saved = ok;
        path = file;
    }));
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return recorder.framesWritten() >= 10; }, harmolux::test::hangGuardMs));

    // The note is let go: the editor notes the change as it makes it, and the key fades by one
    // level every 25 ms, longer than a frame.
    recorder.noteChangeMadeAt (juce::Time::getHighResolutionTicks());
    constexpr int steps = 40;
    for (int step = 0; step < steps; ++step)
    {
        ++window.level;
        window.repaint();
        harmolux::test::pumpMessages (25);
    }
    harmolux::test::pumpMessages (100);
    recorder.stop();
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return finished; }, harmolux::test::hangGuardMs));
    ASSERT_TRUE (saved);

    const auto raw = folder.getChildFile ("fade.bgra");
    juce::ChildProcess decode;
    ASSERT_TRUE (decode.start (juce::StringArray { "ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "bgra",
                                                   raw.getFullPathName() }));
    decode.waitForProcessToFinish (harmolux::test::hangGuardMs);
    juce::MemoryBlock frames;
    ASSERT_TRUE (raw.loadFileAsData (frames));
    const size_t frameBytes = 168 * 48 * 4;
    ASSERT_GE (frames.getSize() / frameBytes, (size_t) 60);

    // The lit key's red channel in each frame, in order: every level the fade passed through.
    std::set<int> levels;
    int previous = 0;
    bool inOrder = true;
    for (size_t f = 0; f + frameBytes <= frames.getSize(); f += frameBytes)
    {
        const auto* pixel = static_cast<const uint8_t*> (frames.getData()) + f + ((size_t) 24 * 168 + FadingKeyboard::litKey * 12 + 5) * 4;
        const int red = pixel[2];
        inOrder = inOrder && red >= previous;
        previous = red;
        levels.insert (red);
    }
    EXPECT_TRUE (inOrder);
    EXPECT_EQ (*levels.begin(), 100);
    EXPECT_EQ (*levels.rbegin(), 100 + steps);
    // Each level lasted longer than a frame; a busy machine may still merge a few. Held back
    // while the release was awaited, the video would show the held key for the whole fade.
    EXPECT_GE ((int) levels.size(), steps / 2 + 1) << "the video held the key still while it faded: " << levels.size() << " levels";
    folder.deleteRecursively();
}
