// The Metronome, Audio recording and Video & streaming pages: their rows and every control's
// action, driven as a user would.

#include "midi/MetronomeEngine.h"
#include "options/ClipDragButton.h"
#include "options/OptionsPanel.h"
#include "options/OptionsTestSupport.h"

#include <algorithm>

using namespace optionstest;

namespace
{
// Compares addresses in the page's list of shown components, so it tells whether the page laid the
// control out, not whether it is visible on screen.
bool capturePagesShown (const OptionsPanel& panel, const juce::Component& c)
{
    return std::find (panel.page.shown.begin(), panel.page.shown.end(), &c) != panel.page.shown.end();
}

juce::StringArray capturePagesToggleTitles (const OptionsPanel& panel)
{
    // Only blocks of kind 0 count as toggle titles. They keep page order, so comparing the whole
    // array checks the order of the rows too.
    juce::StringArray titles;
    for (const auto& block : panel.page.textBlocks)
        if (block.kind == 0)
            titles.add (block.title);
    return titles;
}

class OptionsCapturePagesTest : public OptionsTest
{
protected:
    OptionsPanel panel;
    void SetUp() override
    {
        OptionsTest::SetUp();
        panel.setSize (760, 560);
    }
};
} // namespace

TEST_F (OptionsCapturePagesTest, MetronomeRowsWriteTheEngine)
{
    panel.showPage (1);
    // Asserted, since the next line indexes the block and would read past the end of an empty
    // list.
    ASSERT_EQ (panel.page.textBlocks.size(), 1u);
    EXPECT_EQ (panel.page.textBlocks[0].body, "The metronome is still starting up.");
    // Without an engine the click controls do nothing; the MIDI file switch still reports.
    panel.metroSoundChoice.setSelectedId (3, juce::sendNotificationSync);
    int followCalls = 0;
    panel.onFollowMidiFileChanged = [&] (bool) { ++followCalls; };
    // The second argument asks for the change to be reported, as a user's click would; the calls
    // to setOn in these tests that expect a hook or engine write pass true.
    panel.followMidiFileSwitch.setOn (true, true);
    EXPECT_EQ (followCalls, 1);

    MetronomeEngine engine;
    // The flag decides whether the host tempo row exists: with false the page has four toggles,
    // and after the second call with true "Follow host tempo" joins them.
    panel.setMetronome (&engine, false);
    panel.showPage (1);
    EXPECT_EQ (capturePagesToggleTitles (panel),
               juce::StringArray ({ "Accent downbeat", "Play click out loud", "Include in recordings & meters",
                                    "Follow the MIDI file" }));
    EXPECT_TRUE (capturePagesShown (panel, *panel.tempoBar));
    EXPECT_EQ (panel.tempoBar->getHeight(), 44);
    panel.setMetronome (&engine, true);
    panel.showPage (1);
    EXPECT_TRUE (capturePagesToggleTitles (panel).contains ("Follow host tempo"));

    // The ids of the sound box start at 1 while the engine counts from 0, so id 3 must arrive as
    // sound 2. The subdivision box needs no such shift: its id 4 is stored as 4.
    panel.metroSoundChoice.setSelectedId (3, juce::sendNotificationSync);
    panel.metroVolumeSlider.setValue (0.25, juce::sendNotificationSync);
    panel.metroSubdivChoice.setSelectedId (4, juce::sendNotificationSync);
    // Starts from the opposite of the engine's current value, so the switch has to write something
    // new whatever the default is.
    panel.metroAccentSwitch.setOn (! engine.accent.load(), true);
    const bool accent = panel.metroAccentSwitch.isOn();
    panel.metroAudibleSwitch.setOn (false, true);
    panel.metroInCaptureSwitch.setOn (true, true);
    panel.metroHostSyncSwitch.setOn (false, true);
    EXPECT_EQ (engine.sound.load(), 2);
    EXPECT_FLOAT_EQ (engine.volume.load(), 0.25f);
    EXPECT_EQ (engine.subdivision.load(), 4);
    EXPECT_EQ (engine.accent.load(), accent);
    EXPECT_FALSE (engine.audible.load());
    EXPECT_TRUE (engine.inCapture.load());
    EXPECT_FALSE (engine.hostSync.load());
}

TEST_F (OptionsCapturePagesTest, RecordingPageGeometryClipButtonAndTypedSync)
{
    panel.showPage (2);
    EXPECT_EQ (panel.recordStatusLabel.getWidth(), 150);
    ASSERT_NE (panel.clipButton, nullptr);
    EXPECT_EQ (panel.clipButton->getWidth(), 170);

    std::vector<int> seconds;
    panel.onClipLengthChanged = [&] (int s) { seconds.push_back (s); };
    panel.clipLengthChoice.setSelectedId (3, juce::sendNotificationSync);
    // Id 3 is a place in the menu, not a length: it must be reported as 30 seconds, and the
    // button's text must follow.
    EXPECT_EQ (seconds, std::vector<int> { 30 });
    EXPECT_EQ (panel.clipButton->text, "Grab last 30s");

    // A click that wrote nothing keeps the caption and still reports the empty list.
    const auto caption = panel.lastTakeLabel.getText();
    std::vector<int> reported;
    juce::Array<juce::File> clipFiles;
    // Captures the array by reference, so filling clipFiles later changes what the next click or
    // drag gets without setting the hook again.
    panel.getClipFiles = [&] { return clipFiles; };
    panel.onClipSaved = [&] (juce::Array<juce::File> files) { reported.push_back (files.size()); };
    auto& button = *panel.clipButton;
    button.mouseDown (mouseAt (button, { 20, 10 }));
    button.mouseUp (mouseAt (button, { 20, 10 }));
    EXPECT_EQ (reported, std::vector<int> { 0 });
    EXPECT_EQ (panel.lastTakeLabel.getText(), caption);

    juce::TemporaryFile take (".wav"), stem (".wav");
    // A TemporaryFile only reserves a name; writing to it makes the file exist, which the drag
    // below depends on. Both are deleted when the test ends.
    take.getFile().replaceWithText ("RIFF");
    stem.getFile().replaceWithText ("RIFF");
    // The third path does not exist. The caption still counts it, 3 files giving one take and "+2
    // stems", while the drag further down must leave it out and carry 2 paths.
    clipFiles = { take.getFile(), stem.getFile(), juce::File ("/nonexistent/clip.wav") };
    button.mouseUp (mouseAt (button, { 20, 10 }));
    EXPECT_TRUE (panel.lastTakeLabel.getText().startsWith ("Saved to "));
    EXPECT_TRUE (panel.lastTakeLabel.getText().endsWith (" +2 stems"));

    // A drag of more than 7 px writes a clip and drags the files that exist, once.
    std::vector<juce::StringArray> drags;
    // The starter is shared beyond this test and is replaced by a lambda that refers to the local
    // list, so the old one is kept to be put back.
    auto previous = clipFileDragStarter();
    clipFileDragStarter() = [&] (const juce::StringArray& paths) { drags.push_back (paths); };
    // Builds an event that carries both the press position and the current one, since the button
    // judges the distance between them.
    auto dragTo = [&] (juce::Point<int> from, juce::Point<int> to)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return juce::MouseEvent (source, to.toFloat(), {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &button, &button,
                                 juce::Time::getCurrentTime(), from.toFloat(), juce::Time::getCurrentTime(), 1, true);
    };
    reported.clear();
    button.mouseDown (mouseAt (button, { 20, 10 }));
    // From x = 20 to 27 is exactly 7 px, which still counts as a click; the next event at 28 is 8
    // px away and starts the drag.
    button.mouseDrag (dragTo ({ 20, 10 }, { 27, 10 })); // 7 px: not yet
    EXPECT_TRUE (drags.empty());
    button.mouseDrag (dragTo ({ 20, 10 }, { 28, 10 }));
    // Still the same press, further out: it must not start a second drag.
    button.mouseDrag (dragTo ({ 20, 10 }, { 40, 10 }));
    button.mouseUp (dragTo ({ 20, 10 }, { 40, 10 }));
    // Restored before the assertion below, which returns on failure and would otherwise leave the
    // shared starter calling a lambda whose list is gone.
    clipFileDragStarter() = previous;
    ASSERT_EQ (drags.size(), 1u);
    EXPECT_EQ (drags[0].size(), 2);
    EXPECT_TRUE (reported.empty()) << "a drag is no click";

    // Typed offsets.
    std::vector<int> syncs;
    panel.onCaptureSyncChanged = [&] (int ms) { syncs.push_back (ms); };
    panel.setCaptureSync (20);
    // Seven texts give three reports: the unit after 35 is dropped, the huge number is limited to
    // 200, and "abc", the empty text and a bare "ms" report nothing. Between them -500 and -100
    // yield a single -100.
    for (const char* text : { "35ms", "99999999999", "-500", "abc", "", "ms", "-100" })
        panel.typedCaptureSync (text);
    EXPECT_EQ (syncs, (std::vector<int> { 35, 200, -100 }));
    EXPECT_EQ (panel.captureSyncValue.getText(), "-100 ms");
}

TEST_F (OptionsCapturePagesTest, VideoPageRowsNotesAndSenders)
{
    // With the second flag false the page shrinks to one explaining note; with it true, as below,
    // the video rows appear.
    panel.setTransparency (false, false);
    panel.showPage (3);
    ASSERT_EQ (panel.page.textBlocks.size(), 1u);
    EXPECT_TRUE (panel.page.textBlocks[0].body.startsWith ("Window recording and live output are Standalone features"));

    panel.setTransparency (false, true);
    panel.setAlphaCodecs (true, 2, { { 1, "ProRes 4444", "Large files." }, { 2, "PNG in MOV", "Lossless." } });
    // Explains the size note checked below: at 75.144 Mbps a minute takes 75.144 / 8 × 60 = 563.58
    // MB.
    panel.setVideoSettings (2, 30, 0, "/home/me/Videos");
    panel.showPage (3);
    EXPECT_TRUE (capturePagesShown (panel, panel.alphaCodecChoice));
    EXPECT_EQ (panel.videoFormatChoice.getText(), ".mov (alpha)");
    EXPECT_FALSE (panel.videoFormatChoice.isEnabled());
    EXPECT_FALSE (panel.maxSizeChoice.isEnabled());
    EXPECT_TRUE (panel.sizeNoteLabel.getText().contains ("75.144 Mbps, roughly 563.58 MB per minute."));
    EXPECT_TRUE (panel.alphaNoteLabel.getText().startsWith ("Lossless. Needs Theme"));

    panel.setAlphaCodecs (true, 1, { { 1, "ProRes 4444", "Large files." }, { 2, "PNG in MOV", "Lossless." } });
    panel.setVideoLimits (10, 15);
    EXPECT_TRUE (panel.maxSizeChoice.isEnabled());
    EXPECT_TRUE (panel.sizeNoteLabel.getText().endsWith ("not the alpha layer"));
    panel.setAlphaCodecs (true, 99, { { 1, "ProRes 4444", "" } }); // unknown id: the first
    EXPECT_EQ (panel.alphaCodecChoice.getSelectedId(), 1);
    panel.setAlphaCodecs (false, 1, {});
    // Neither 12 nor 7 is in its menu, so the boxes fall back to id 1, which means no limit, and
    // to 60 seconds. Without a limit the target length has nothing to act on and is disabled.
    panel.setVideoLimits (12, 7); // not items: the defaults
    EXPECT_EQ (panel.maxSizeChoice.getSelectedId(), 1);
    EXPECT_EQ (panel.targetLengthChoice.getSelectedId(), 60);
    EXPECT_FALSE (panel.targetLengthChoice.isEnabled());
    EXPECT_FALSE (capturePagesShown (panel, panel.videoAlphaSwitch));

    // One list for all the hooks, so the comparison at the end checks the order of the reports as
    // well as their values.
    std::vector<juce::String> calls;
    panel.onVideoMaxSizeChanged = [&] (int mb) { calls.push_back ("max " + juce::String (mb)); };
    panel.onVideoTargetLengthChanged = [&] (int s) { calls.push_back ("length " + juce::String (s)); };
    panel.onVideoFpsChanged = [&] (int f) { calls.push_back ("fps " + juce::String (f)); };
    panel.onVideoResolutionChanged = [&] (int r) { calls.push_back ("res " + juce::String (r)); };
    panel.onVideoFormatChanged = [&] (int f) { calls.push_back ("format " + juce::String (f)); };
    panel.onLiveOutputAlphaChanged = [&] (int m) { calls.push_back ("live " + juce::String (m)); };
    panel.maxSizeChoice.setSelectedId (500, juce::sendNotificationSync);
    panel.targetLengthChoice.setSelectedId (15, juce::sendNotificationSync);
    // 500 MB spread over 15 s would allow about 267 Mbps (500 × 8 / 15), yet the note has to read
    // 40 Mbps, so the limit is not a plain division.
    EXPECT_TRUE (panel.sizeNoteLabel.getText().contains ("40 Mbps video"));
    // The size ids from 500 upwards in this test are megabytes themselves, but id 1 is the "no
    // limit" entry and is reported as 0.
    panel.maxSizeChoice.setSelectedId (1, juce::sendNotificationSync);
    panel.frameRateChoice.setSelectedId (1, juce::sendNotificationSync);
    panel.resolutionChoice.setSelectedId (2, juce::sendNotificationSync);
    panel.videoFormatChoice.setSelectedId (2, juce::sendNotificationSync);

    // Mode 2 publishes both senders. The alpha box's ids are one above the modes, so picking id 2
    // below reports mode 1 and leaves only the premultiplied sender.
    panel.setLiveOutput (true, true, 2, "Off.");
    panel.showPage (3);
    EXPECT_TRUE (capturePagesShown (panel, panel.senderLabel));
    EXPECT_TRUE (panel.senderLabel.getText().contains ("\"Harmolux\" AND \"Harmolux Premultiplied\""));
    panel.liveAlphaChoice.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (panel.senderLabel.getText().startsWith ("Publishes \"Harmolux Premultiplied\""));
    // Seven picks, seven reports: setting the live output from code must add none, or the panel
    // would echo state it was just given.
    EXPECT_EQ (calls, (std::vector<juce::String> { "max 500", "length 15", "max 0", "fps 60", "res 1", "format 1", "live 1" }));
    // The page must follow the switch without another showPage: the sender line goes at once while
    // the credit line stays.
    panel.liveOutputSwitch.setOn (false, true);
    EXPECT_FALSE (capturePagesShown (panel, panel.senderLabel));
    EXPECT_TRUE (capturePagesShown (panel, panel.liveCreditLabel));
}
