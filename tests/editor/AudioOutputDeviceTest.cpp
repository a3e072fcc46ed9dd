// The standalone editor keeps the audio output on the pinned device and driver, with test drivers
// whose outputs plug, unplug or fail to open.

#include "editor/EditorRig.h"
#include "editor/FakeAudioDevices.h"
#include "look/FramePacing.h"

#include <gtest/gtest.h>

namespace audiooutputtest
{
using namespace editortest;

// Counts how often a text was logged since this object was made. It remembers the log's length at
// construction and searches only what follows, so the lines of earlier tests, or of the same
// test's own setup, do not count. Make it just before the step under test.
struct LogSince
{
    int start = logText().length();
    int count (const juce::String& fragment) const
    {
        const auto t = logText().substring (start);
        int n = 0;
        // Each search starts one character after the last hit, so the loop moves on and ends when
        // indexOf gives -1.
        for (int i = t.indexOf (fragment); i >= 0; i = t.indexOf (i + 1, fragment))
            ++n;
        return n;
    }
};

// Runs a standalone editor against two fake drivers, Alpha and Beta. The fakes are declared before
// the rig, so they exist when the editor is built and outlive it; the two references come last
// because they are bound to what the rig holds.
class AudioOutputDevice : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        audio.alpha->outputs = { "A1", "A2" };
        audio.alpha->defaultOutput = "A1";
        audio.beta->outputs = { "B1" };
        audio.beta->defaultOutput = "B1";
        audio.manager.getAvailableDeviceTypes(); // the first scan
        // The editor is already built by now, so whatever pin it loaded or adopted is wiped here.
        // A zero rate and buffer mean that none is stored.
        p.adoptOutputPin = false;
        p.audioOutputDevicePin = {};
        p.audioOutputDeviceType = {};
        p.audioOutputRate = 0.0;
        p.audioOutputBuffer = 0;
    }

    FakeAudioSystem audio;
    EditorRig rig { juce::AudioProcessor::wrapperType_Standalone };
    AudioPluginAudioProcessorEditor& editor = *rig.editor;
    AudioPluginAudioProcessor& p = rig.processor();
};

// With adoptOutputPin set, openAudioOutput takes the device that is open as the pin, clears the
// flag and moves nothing. A2 is used because it is not the default: a fall back to A1 would show.
TEST_F (AudioOutputDevice, AFileWithoutAPinAdoptsWhatPlaysNow)
{
    audio.start ("Alpha");
    // The lambda copies the current setup and changes the output name alone, so rate and buffer
    // stay as they are.
    audio.manager.setAudioDeviceSetup ([this] { auto s = audio.manager.getAudioDeviceSetup(); s.outputDeviceName = "A2"; return s; }(), true);
    ASSERT_EQ (audio.openName(), "A2");
    p.adoptOutputPin = true;
    LogSince log;
    editor.openAudioOutput();
    EXPECT_EQ (p.audioOutputDevicePin, "A2");
    EXPECT_EQ (p.audioOutputDeviceType, "Alpha");
    EXPECT_FALSE (p.adoptOutputPin);
    EXPECT_EQ (audio.openName(), "A2") << "the output is not moved";
    EXPECT_EQ (log.count ("Audio output: adopted 'A2' as the pin"), 1);
}

// The pin has a device name but no driver. The name is looked up among the drivers' outputs, B1 is
// found under Beta, and that driver is written back to the settings.
TEST_F (AudioOutputDevice, APinSavedByNameFindsItsDriverAndSwitchesAtMostThreeTimes)
{
    audio.start ("Alpha");
    p.audioOutputDevicePin = "B1";
    LogSince log;
    editor.openAudioOutput();
    EXPECT_EQ (p.audioOutputDeviceType, "Beta");
    EXPECT_EQ (log.count ("Audio output: pin 'B1' belongs to driver Beta (recorded; it was saved by name only)"), 1);
    EXPECT_EQ (log.count ("Audio output: driver Alpha -> Beta (pinned)"), 1);
    EXPECT_EQ (audio.driverName(), "Beta");
    EXPECT_EQ (audio.openName(), "B1");

    // A driver that will not stay: something keeps putting Alpha back.
    for (int i = 0; i < 4; ++i)
    {
        // The switch above was the first. Passes one and two of this loop make the second and
        // third; passes three and four find the limit reached and leave Alpha in place.
        audio.manager.setCurrentAudioDeviceType ("Alpha", true);
        editor.openAudioOutput();
    }
    EXPECT_EQ (log.count ("(pinned)"), 3) << "three switches, then no more until the driver matches";
    EXPECT_EQ (editor.driverSwitchAttempts, 3);

    // A choice by the user sets the counter back to 0, so the pinned driver may be switched to
    // again. It is logged as chosen, not pinned, which keeps the count above apart from it.
    editor.chooseAudioDriver ("Beta");
    EXPECT_EQ (editor.driverSwitchAttempts, 0);
    EXPECT_EQ (log.count ("Audio output: driver -> Beta (chosen)"), 1);
}

TEST_F (AudioOutputDevice, AnEmptyPinFollowsTheDefaultAndAnUnpluggedPinComesBack)
{
    audio.start ("Alpha");
    p.audioOutputDeviceType = "Alpha";
    editor.chooseAudioDevice ("A2");
    EXPECT_EQ (audio.openName(), "A2");

    LogSince log;
    audio.alpha->outputs = { "A1" }; // A2 unplugged
    // Taking A2 off the list does not stop the open device, so it is closed by hand, as a pulled
    // plug would do.
    audio.manager.closeAudioDevice();
    editor.openAudioOutput();
    EXPECT_EQ (audio.openName(), "A1");
    EXPECT_EQ (log.count ("-> A1 (system default"), 1);
    EXPECT_EQ (p.audioOutputDevicePin, "A2") << "the pin stays";

    audio.alpha->outputs = { "A1", "A2" }; // plugged in again
    audio.rescanAll();                      // as JUCE does on the system's device-change notice
    editor.openAudioOutput();
    EXPECT_EQ (audio.openName(), "A2");
    EXPECT_EQ (log.count ("A1 -> A2 (pinned"), 1);

    // An empty name removes the pin. The output then follows the system default, and the menu's
    // first entry says which device that is.
    editor.chooseAudioDevice ({});
    EXPECT_EQ (audio.openName(), "A1");
    const auto menu = editor.buildAudioDeviceMenu();
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, "System default (A1)");
    EXPECT_TRUE (it.getItem().isTicked);
}

// Opening and reporting are separate calls: openAudioOutput tries the device, noteAudioOutputState
// tells the user and colours the button. The test calls them in pairs, as both keep state between
// calls.
TEST_F (AudioOutputDevice, ADeviceThatFailsIsTriedFiveTimesAndTheUserIsToldOnce)
{
    audio.alpha->failing = { "A1", "A2" };
    audio.start ("Alpha");
    ASSERT_EQ (audio.manager.getCurrentAudioDevice(), nullptr);
    LogSince log;
    // Starting the driver may already have tried to open something, so only opens after this point
    // are counted. Twelve passes then give five.
    const int opensBefore = audio.alpha->opens;
    for (int i = 0; i < 12; ++i)
    {
        editor.openAudioOutput();
        editor.noteAudioOutputState();
    }
    EXPECT_EQ (audio.alpha->opens - opensBefore, 5);
    EXPECT_EQ (log.count ("Audio output: FAILED to open \"A1\": "), 1) << "repeats within a minute are held back";
    EXPECT_EQ (log.count ("Audio output: (none) -> A1"), 1);
    EXPECT_EQ (log.count ("No audio output could be opened: notes are not sounded or read until one opens. Choose a device "), 1);
    EXPECT_EQ (juce::Colour (editor.audioButton.getSwatchColour()), juce::Colour (0xFFFF5B5B));

    // A user choice starts over; once one opens, the next failure streak is told again.
    audio.alpha->failing = {};
    // The choice clears the used-up tries; without that A2 would not be opened after the five
    // failures. The working device also arms the notice again, which is why the last count goes
    // from 1 to 2.
    editor.chooseAudioDevice ("A2");
    EXPECT_EQ (audio.openName(), "A2");
    EXPECT_EQ (juce::Colour (editor.audioButton.getSwatchColour()), juce::Colour (0xFF3DDC8A));
    audio.alpha->failing = { "A1", "A2" };
    audio.manager.closeAudioDevice();
    editor.openAudioOutput();
    editor.noteAudioOutputState();
    EXPECT_EQ (log.count ("No audio output could be opened"), 2);
}

// The notice tells the user where to choose a device, and the toolbar hides some buttons by source
// mode and width. Whichever control the text names has to be visible at that moment.
TEST_F (AudioOutputDevice, TheNoticeNamesAControlTheToolbarShowsInEachMode)
{
    audio.alpha->failing = { "A1", "A2" };
    audio.start ("Alpha");
    struct Case
    {
        int sourceMode, width;
    };
    const Case cases[] = { { 2, 1265 }, { 1, 1265 }, { 0, 1265 }, { 3, 1265 }, { 2, 800 }, { 1, 800 }, { 2, 560 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("mode " + juce::String (c.sourceMode) + ", " + juce::String (c.width) + " px");
        editor.setSize (c.width, 760);
        editor.sourceModeControl.setSelectedIndex (c.sourceMode, true);
        // Neighbouring cases share a width, and setSize does nothing when the size is unchanged,
        // so the layout for the new mode is asked for directly.
        editor.resized();
        // The notice is given once per failure; clearing the flag makes each case produce its own
        // text.
        editor.audioOutputMissingNoticed = false;
        editor.noteAudioOutputState();
        const auto text = editor.recordOverlay.getToast().getText();
        ASSERT_TRUE (text.startsWith ("No audio output could be opened")) << text;
        juce::Component* named = nullptr;
        if (text.contains ("\"" + editor.audioButton.getButtonText() + "\" button"))
            named = &editor.audioButton;
        else if (text.contains ("Settings (the gear button)"))
            named = &editor.settingsButton;
        else if (text.contains ("More, Settings..."))
            named = &editor.moreButton;
        ASSERT_NE (named, nullptr) << text;
        EXPECT_TRUE (named->isVisible()) << text;
    }
}

TEST_F (AudioOutputDevice, RateAndBufferAreStoredOnceAndBadStoredValuesCountAsNone)
{
    audio.alpha->rate = 44100.0;
    audio.start ("Alpha");
    p.audioOutputDeviceType = "Alpha";
    p.audioOutputDevicePin = "A1";
    editor.openAudioOutput();
    ASSERT_EQ (audio.openName(), "A1");
    // A second call with the same device open must leave the stored rate and buffer at what that
    // device reports.
    editor.openAudioOutput();
    EXPECT_EQ (p.audioOutputRate, audio.manager.getCurrentAudioDevice()->getCurrentSampleRate());
    EXPECT_EQ (p.audioOutputBuffer, 512);

    // After a switch back to the pinned driver, stored values that are not usable are not applied.
    for (const double bad : { std::numeric_limits<double>::quiet_NaN(), -1.0 })
    {
        p.audioOutputRate = bad;
        p.audioOutputBuffer = -5;
        audio.manager.setCurrentAudioDeviceType ("Beta", true);
        // Each round uses a switch back to Alpha. Starting the counter again keeps the limit of
        // three out of this test.
        editor.driverSwitchAttempts = 0;
        editor.openAudioOutput();
        ASSERT_EQ (audio.driverName(), "Alpha");
        ASSERT_NE (audio.manager.getCurrentAudioDevice(), nullptr);
        const auto rate = audio.manager.getCurrentAudioDevice()->getCurrentSampleRate();
        EXPECT_TRUE (std::isfinite (rate) && rate > 0.0) << bad;
        EXPECT_GT (audio.manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 0);
    }
}

TEST_F (AudioOutputDevice, TheTickOpensTheOutputButNotWhileRecording)
{
    audio.alpha->failing = { "A1", "A2" };
    // The driver starts while its outputs fail, so no device is open, and they are made to work
    // afterwards. From here on only the editor's tick can open one.
    audio.start ("Alpha");
    audio.alpha->failing = {};
    setFixedFrameRate (1); // every tick is one 60 Hz frame
    p.performanceRecorder.recording = true;
    // At 60 Hz, 130 ticks are a little over two seconds. Afterwards 70 ticks, just over one
    // second, are enough to open A1, so the first loop would have opened it had the recording not
    // held it back.
    for (int i = 0; i < 130; ++i)
        editor.tick();
    EXPECT_EQ (audio.manager.getCurrentAudioDevice(), nullptr) << "no device work during a take";
    p.performanceRecorder.recording = false;
    for (int i = 0; i < 70; ++i)
        editor.tick();
    // The frame rate is process-wide and would otherwise carry over into later tests.
    setFixedFrameRate (0);
    EXPECT_EQ (audio.openName(), "A1");
}

TEST_F (AudioOutputDevice, AnInputThatCannotOpenIsLoggedWithTheShellsOutput)
{
    // A2 is the system default, which the editor's ticks keep while the input's outcome is awaited.
    audio.alpha->defaultOutput = "A2";
    audio.start ("Alpha");
    audio.manager.setAudioDeviceSetup ([this] { auto s = audio.manager.getAudioDeviceSetup(); s.outputDeviceName = "A2"; return s; }(), true);
    ASSERT_EQ (audio.openName(), "A2");
    // No sound server for ALSA's pulse plug-in and no sound card here: no input opens.
    const juce::String runtimeDir = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    setenv ("XDG_RUNTIME_DIR", harmolux::test::testHome().getFullPathName().toRawUTF8(), 1);
    LogSince log;
    p.setInputDevice ("Missing Mic");
    p.setAudioInputEnabled (true);
    // The outcome of opening an input comes later than the call, so the log is read only once the
    // input has settled.
    ASSERT_TRUE (harmolux::test::inputTapSettles (p));
    const bool opened = p.inputTap.isRunning();
    if (! opened)
    {
        EXPECT_EQ (log.count ("[output device currently open: \"A2\"]"), 1);
        // The input named is the one the output plays through: said as a device conflict.
        p.setInputDevice ("A2");
        p.setAudioInputEnabled (true);
        ASSERT_TRUE (harmolux::test::inputTapSettles (p));
        EXPECT_EQ (log.count ("Audio input: that is the SAME device the synth is playing through."), 1);
    }
    p.setAudioInputEnabled (false);
    // The variable is put back before the skip below, because GTEST_SKIP leaves the function at
    // once. One that was empty or unset at the start is unset again.
    if (runtimeDir.isEmpty())
        unsetenv ("XDG_RUNTIME_DIR");
    else
        setenv ("XDG_RUNTIME_DIR", runtimeDir.toRawUTF8(), 1);
    if (opened)
        GTEST_SKIP() << "this machine has an input device";
}

// In a plug-in the host owns the device: openAudioOutput returns false, and the menu holds a
// single disabled line with nothing after it.
TEST (AudioOutputInThePlugin, MenuSaysTheHostManagesTheDevice)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_VST3);
    EXPECT_FALSE (rig.editor->openAudioOutput());
    const auto menu = rig.editor->buildAudioDeviceMenu();
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, "Audio device is managed by the host");
    EXPECT_FALSE (it.getItem().isEnabled);
    EXPECT_FALSE (it.next());
}
} // namespace audiooutputtest
