// The options walk over the playing, MIDI and audio rows: a real processor and editor over a
// fresh HOME, the standalone device manager with fake drivers and fake MIDI ports. Each row works
// its control on the real panel as a person would, checks the real setting, and after a restart
// from the same HOME and state block (as the standalone program does) checks that the setting
// held and that the reopened window shows it.

#include "editor/AnalyticsCapture.h"
#include "editor/FakeAudioDevices.h"
#include "editor/OptionsWalkRig.h"
#include "engine/PulseServerFixture.h"
#include "support/FakeMidiPorts.h"
#include "support/HangGuard.h"
#include "theory/MusicSnapshot.h"

#include <gtest/gtest.h>

using namespace editortest;
using harmolux::test::FakeMidiPorts;

namespace
{
// One context serves the whole walk, restart included. The processor and the panel are fetched
// from the rig on each call because the restart replaces them; a reference kept from before it
// would dangle. The ports and the audio system belong to the fixture and stay the same objects
// throughout.
struct DeviceWalkContext
{
    OptionsWalkRig& rig;
    FakeMidiPorts& ports;
    FakeAudioSystem& audio;
    bool appWasOn = false, monoWas = false; // what the switches showed before the walk flipped them
    AudioPluginAudioProcessor& p() { return rig.processor(); }
    OptionsPanel& panel() { return rig.panel(); }
};

// One control of the options window and how to check it. The start of the control text also picks
// the page to show, so a new row needs a fitting prefix; keptIn is only printed in the failure
// trace. The setting check runs twice, the second time without the work before it, so it must not
// depend on anything the work leaves behind except the values kept in the context.
struct DeviceWalkRow
{
    const char* control;
    const char* keptIn;
    std::function<void (DeviceWalkContext&)> work;
    std::function<void (DeviceWalkContext&)> setting; // after the work and again after the restart
    std::function<void (DeviceWalkContext&)> shown;   // the reopened window
};

/** What a click on a row of the MIDI input list does: the list hands the model the press on a
    row as wide as the list and one row high. */
void clickMidiInputRow (OptionsPanel& panel, int row, bool onSpeaker)
{
    // The click goes to the list's model with a stand-alone component of the row's size, so the
    // position alone decides which part of the row is hit.
    auto& list = panel.midiInputList;
    // A failed ASSERT leaves this helper but not the test that called it, so the caller goes on to
    // its own checks.
    ASSERT_TRUE (juce::isPositiveAndBelow (row, list.getModel()->getNumRows()));
    ASSERT_TRUE (list.isShowing()) << "the list is not on the page";
    juce::Component rowComponent;
    rowComponent.setSize (list.getVisibleRowWidth(), list.getRowHeight());
    const int w = rowComponent.getWidth(), h = rowComponent.getHeight();
    // The speaker is hit near the right edge, the rest of the row near the left, both at half
    // height. For a row 300 wide and 24 high the speaker press lands at x = 300 - 12 - 2 = 286 and
    // the other at x = 12 + 9 = 21, with y = 12.
    const juce::Point<int> at = onSpeaker ? juce::Point<int> (w - h / 2 - 2, h / 2) : juce::Point<int> (h / 2 + 9, h / 2);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent e (source, at.toFloat(), {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                              &rowComponent, &rowComponent, juce::Time::getCurrentTime(), at.toFloat(),
                              juce::Time::getCurrentTime(), 1, false);
    list.getModel()->listBoxItemClicked (row, e);
}

// A list box has components only for the rows it is showing, so this gives null when the page is
// hidden or the row is scrolled away. Callers show the page and pump first, then test for null.
// The pointer belongs to the list and must be fetched again after a restart.
SourceRowComponent* sourceRow (OptionsPanel& panel, int row)
{
    return dynamic_cast<SourceRowComponent*> (panel.sourceList.getComponentForRowNumber (row));
}

/** A press and release on a spot of a source row, as its mouseUp hears it. */
void clickSourceRow (OptionsPanel& panel, int row, juce::Point<int> at)
{
    auto* component = sourceRow (panel, row);
    ASSERT_NE (component, nullptr) << "source row " << row << " is not on screen";
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Press and release share one position and the dragged flag is false, so the row takes it as a
    // plain single click.
    const juce::MouseEvent e (source, at.toFloat(), {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                              component, component, juce::Time::getCurrentTime(), at.toFloat(),
                              juce::Time::getCurrentTime(), 1, false);
    component->mouseUp (e);
}

// Matches part of the item text, and the first hit wins, so the text passed in has to be distinct
// enough for its box. The result 0 means not found: a combo box keeps 0 for "nothing selected" and
// no item can have it.
int comboIdForText (juce::ComboBox& box, const juce::String& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i).contains (text))
            return box.getItemId (i);
    return 0;
}

void choose (juce::ComboBox& box, const juce::String& text)
{
    const int id = comboIdForText (box, text);
    ASSERT_NE (id, 0) << "no item '" << text << "' in the choice";
    box.setSelectedId (id, juce::sendNotificationSync); // what the drop-down hands its box
}

// A file that can't be read gives an empty string, so a check that it contains some text fails
// instead of crashing.
juce::String fileText (const juce::File& f)
{
    return f.loadFileAsString();
}

// Reads the saved layout from disk on each call, so the layout save must be finished first. The
// Audio element is copied because the document that owns it is destroyed on return. Null means
// that the file did not parse or has no such element.
std::unique_ptr<juce::XmlElement> layoutAudio()
{
    auto xml = juce::parseXML (OptionsWalkRig::layoutFile());
    if (xml == nullptr)
        return nullptr;
    if (auto* audio = xml->getChildByName ("Audio"))
        return std::make_unique<juce::XmlElement> (*audio);
    return nullptr;
}

// The members are built in the order written and destroyed in reverse, so the fake ports exist
// before ScopedMidiPorts takes them and are still there when it lets go.
class OptionsDeviceWalkIsolated : public EditorTest
{
protected:
    void SetUp() override
    {
        // The device names must be filled in before audio.start(), which opens the driver Alpha.
        // Beta gets names of its own, so that a device name also tells which driver is in use. The
        // plugging order of the inputs matters too: the walk expects Keys in row 0 of the MIDI
        // list and Pad in row 1.
        EditorTest::SetUp();
        audio.alpha->outputs = { "Speakers", "Headphones" };
        audio.alpha->inputs = { "Mic A", "Mic B" };
        audio.alpha->defaultOutput = "Speakers";
        audio.beta->outputs = { "Line Out", "Studio Monitors" };
        audio.beta->defaultOutput = "Line Out";
        audio.start ("Alpha");
        ports.plugInput ("Keys", "k1");
        ports.plugInput ("Pad", "k2");
        ports.plugOutput ("Synth Out", "o1");
    }

    FakeMidiPorts ports;
    ScopedMidiPorts scoped { ports };
    FakeAudioSystem audio;
};
} // namespace

TEST_F (OptionsDeviceWalkIsolated, EveryPlayingMidiAndAudioControlChangesItsSettingAndKeepsItAcrossARestart)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";

    OptionsWalkRig rig;
    // The open output plays to the processor as the standalone shell's does, so the walk (which
    // outlives the output watchdog's patience) meets a running device, not a stopped one. The
    // player lets go of each processor before it is destroyed (here, and before the restart).
    audio.play (&rig.processor());
    // Declared after the rig so that it is destroyed before it, also when an ASSERT ends the test
    // early: the player is then detached while the processor still exists.
    const ReleasesPlayer releasesFirst { audio };
    DeviceWalkContext ctx { rig, ports, audio };
    rig.editor().reconcileMidiInputs();
    // The walk later switches this input off, which proves something only if it was on at the
    // start.
    ASSERT_TRUE (ports.isInputEnabled ("k1"));

    // The order of the rows counts, because each starts from what the rows before it left. The
    // driver comes before the output device, as "Studio Monitors" exists only under Beta, and the
    // sample rate and buffer size come last, so that they are set on the device that stays open.
    const std::vector<DeviceWalkRow> rows {
        { "Detection: Sustain pedal", "state sustainEnabled",
          [] (DeviceWalkContext& c) { c.panel().sustainSwitch.setOn (true, true); },
          [] (DeviceWalkContext& c) { EXPECT_TRUE (c.p().sustainEnabled.load()); },
          [] (DeviceWalkContext& c) { EXPECT_TRUE (c.panel().sustainSwitch.isOn()); } },
        { "Detection: Hold last chord", "prefs holdLastChord",
          [] (DeviceWalkContext& c) { c.panel().holdLastChordSwitch.setOn (true, true); },
          [] (DeviceWalkContext& c)
          {
              EXPECT_TRUE (c.p().holdLastChord);
              EXPECT_TRUE (fileText (OptionsWalkRig::prefsFile()).contains ("holdLastChord=\"1\""));
          },
          [] (DeviceWalkContext& c) { EXPECT_TRUE (c.panel().holdLastChordSwitch.isOn()); } },
        { "Detection: Hold the label only", "prefs holdLabelOnly",
          [] (DeviceWalkContext& c) { c.panel().holdLabelOnlySwitch.setOn (true, true); },
          [] (DeviceWalkContext& c) { EXPECT_TRUE (c.p().holdLabelOnly); },
          [] (DeviceWalkContext& c) { EXPECT_TRUE (c.panel().holdLabelOnlySwitch.isOn()); } },
        { "Detection: Fade held notes", "prefs holdFadeHeld",
          [] (DeviceWalkContext& c) { c.panel().fadeHeldSwitch.setOn (true, true); },
          [] (DeviceWalkContext& c) { EXPECT_TRUE (c.p().holdFadeHeld); },
          [] (DeviceWalkContext& c) { EXPECT_TRUE (c.panel().fadeHeldSwitch.isOn()); } },
        { "Detection: Keep the bass note", "prefs keepBassNote",
          [] (DeviceWalkContext& c) { c.panel().keepBassSwitch.setOn (true, true); },
          [] (DeviceWalkContext& c) { EXPECT_TRUE (c.p().keepBassNote); },
          [] (DeviceWalkContext& c) { EXPECT_TRUE (c.panel().keepBassSwitch.isOn()); } },
        { "Metronome: sync the MIDI file tempo", "state playerSyncMetronomeTempo",
          [] (DeviceWalkContext& c)
          {
              // The other switches in this group are turned on, this one off, so it has to start
              // on for the work to change anything.
              ASSERT_TRUE (c.panel().followMidiFileSwitch.isOn());
              c.panel().followMidiFileSwitch.setOn (false, true);
          },
          [] (DeviceWalkContext& c) { EXPECT_FALSE (c.p().playerSyncMetronomeTempo.load()); },
          [] (DeviceWalkContext& c) { EXPECT_FALSE (c.panel().followMidiFileSwitch.isOn()); } },
        { "Metronome: sound", "state metroSound",
          [] (DeviceWalkContext& c) { choose (c.panel().metroSoundChoice, "Wood"); },
          [] (DeviceWalkContext& c) { EXPECT_EQ (c.p().metronome.sound.load(), 2); },
          [] (DeviceWalkContext& c) { EXPECT_EQ (c.panel().metroSoundChoice.getText(), "Wood"); } },
        { "Metronome: volume", "state metroVolume",
          [] (DeviceWalkContext& c) { c.panel().metroVolumeSlider.setValue (0.4, juce::sendNotificationSync); },
          [] (DeviceWalkContext& c) { EXPECT_NEAR (c.p().metronome.volume.load(), 0.4f, 1.0e-4f); },
          [] (DeviceWalkContext& c) { EXPECT_NEAR (c.panel().metroVolumeSlider.getValue(), 0.4, 1.0e-4); } },
        { "Metronome: subdivision", "state metroSubdiv",
          [] (DeviceWalkContext& c) { choose (c.panel().metroSubdivChoice, "Triplets"); },
          [] (DeviceWalkContext& c) { EXPECT_EQ (c.p().metronome.subdivision.load(), 3); },
          [] (DeviceWalkContext& c) { EXPECT_EQ (c.panel().metroSubdivChoice.getText(), "Triplets"); } },
        { "Metronome: accent the downbeat", "state metroAccent",
          [] (DeviceWalkContext& c) { c.panel().metroAccentSwitch.setOn (! c.p().metronome.accent.load(), true); },
          [] (DeviceWalkContext& c) { EXPECT_FALSE (c.p().metronome.accent.load()); },
          [] (DeviceWalkContext& c) { EXPECT_FALSE (c.panel().metroAccentSwitch.isOn()); } },
        { "Metronome: audible", "state metroAudible",
          [] (DeviceWalkContext& c) { c.panel().metroAudibleSwitch.setOn (! c.p().metronome.audible.load(), true); },
          [] (DeviceWalkContext& c) { EXPECT_FALSE (c.p().metronome.audible.load()); },
          [] (DeviceWalkContext& c) { EXPECT_FALSE (c.panel().metroAudibleSwitch.isOn()); } },
        { "Metronome: in the capture", "state metroInCapture",
          [] (DeviceWalkContext& c) { c.panel().metroInCaptureSwitch.setOn (! c.p().metronome.inCapture.load(), true); },
          [] (DeviceWalkContext& c) { EXPECT_TRUE (c.p().metronome.inCapture.load()); },
          [] (DeviceWalkContext& c) { EXPECT_TRUE (c.panel().metroInCaptureSwitch.isOn()); } },
        { "Devices: MIDI output", "state hardwareMidiOutId/Name",
          [] (DeviceWalkContext& c) { choose (c.panel().midiOutChoice, "Synth Out"); },
          [] (DeviceWalkContext& c)
          {
              EXPECT_EQ (c.p().hardwareMidiOutId.get(), "o1");
              EXPECT_EQ (c.p().hardwareMidiOutName.get(), "Synth Out");
              // Besides the two stored strings, the output object itself must have taken the
              // choice.
              EXPECT_EQ (c.p().hardwareMidiOut.getChosenId(), "o1");
          },
          [] (DeviceWalkContext& c) { EXPECT_EQ (c.panel().midiOutChoice.getText(), "Synth Out"); } },
        { "Devices: MIDI input switched off", "prefs disabledMidiInputs",
          [] (DeviceWalkContext& c) { clickMidiInputRow (c.panel(), 0, false); },
          [] (DeviceWalkContext& c)
          {
              // Three places have to agree: the processor's own list, the port that is really
              // closed, and the preferences file that carries the choice over the restart.
              EXPECT_TRUE (c.p().isMidiInputDisabled ("k1", "Keys"));
              EXPECT_FALSE (c.ports.isInputEnabled ("k1"));
              EXPECT_TRUE (fileText (OptionsWalkRig::prefsFile()).contains ("k1"));
          },
          [] (DeviceWalkContext& c) { EXPECT_FALSE (c.panel().isMidiInputActive ("k1", "Keys")); } },
        { "Devices: MIDI input silenced (speaker)", "prefs silentMidiInputs",
          [] (DeviceWalkContext& c) { clickMidiInputRow (c.panel(), 1, true); },
          [] (DeviceWalkContext& c)
          {
              // Silent is not the same as off. Row 1 was clicked on its speaker, so the input
              // counts as silent while the panel still shows it as active.
              EXPECT_TRUE (c.p().isMidiInputSilent ("k2", "Pad"));
              EXPECT_EQ (c.p().silentInputs.getNumOpen(), 1);
          },
          [] (DeviceWalkContext& c)
          {
              EXPECT_TRUE (c.panel().isMidiInputSilent ("k2", "Pad"));
              EXPECT_TRUE (c.panel().isMidiInputActive ("k2", "Pad"));
          } },
        { "Devices: app audio source off", "layout Audio appOn",
          [] (DeviceWalkContext& c)
          {
              auto* row = sourceRow (c.panel(), 0);
              ASSERT_NE (row, nullptr);
              // The state before the click is kept in the context, so the checks compare with its
              // opposite and work whichever way the source starts.
              c.appWasOn = row->row.enabled;
              EXPECT_EQ (c.appWasOn, c.p().sourceHub.slots[0].active.load()) << "the row shows the source";
              clickSourceRow (c.panel(), 0, row->tickBox.getCentre());
          },
          [] (DeviceWalkContext& c)
          {
              EXPECT_EQ (c.p().sourceHub.slots[0].active.load(), ! c.appWasOn);
              auto audioXml = layoutAudio();
              ASSERT_NE (audioXml, nullptr);
              // The old value is passed as the default, so a missing attribute fails as well: if
              // the source was on, a missing appOn reads as true where false is expected.
              EXPECT_EQ (audioXml->getBoolAttribute ("appOn", c.appWasOn), ! c.appWasOn);
          },
          [] (DeviceWalkContext& c)
          {
              auto* row = sourceRow (c.panel(), 0);
              ASSERT_NE (row, nullptr);
              EXPECT_EQ (row->row.enabled, ! c.appWasOn);
          } },
        { "Devices: app audio gain", "layout Audio appGain",
          [] (DeviceWalkContext& c)
          {
              auto* row = sourceRow (c.panel(), 0);
              ASSERT_NE (row, nullptr);
              row->gainSlider.setValue (0.5, juce::sendNotificationSync);
          },
          [] (DeviceWalkContext& c)
          {
              EXPECT_NEAR (c.p().sourceHub.slots[0].gain.load(), 0.5f, 1.0e-4f);
              auto audioXml = layoutAudio();
              ASSERT_NE (audioXml, nullptr);
              // A missing attribute reads as 0.0 here, which is too far from 0.5 to pass.
              EXPECT_NEAR (audioXml->getDoubleAttribute ("appGain"), 0.5, 1.0e-4);
          },
          [] (DeviceWalkContext& c)
          {
              auto* row = sourceRow (c.panel(), 0);
              ASSERT_NE (row, nullptr);
              EXPECT_NEAR (row->gainSlider.getValue(), 0.5, 1.0e-4);
          } },
        { "Devices: app audio to record track 2 as well", "layout Audio appTracks",
          [] (DeviceWalkContext& c)
          {
              auto* row = sourceRow (c.panel(), 0);
              ASSERT_NE (row, nullptr);
              // Box 1 is the second track, as the boxes count from 0. The click adds to the first
              // track and doesn't replace it.
              clickSourceRow (c.panel(), 0, row->trackBoxes[1].getCentre());
          },
          [] (DeviceWalkContext& c)
          {
              // The mask has one bit for each track: bit 0 for the first and bit 1 for the second
              // give 1 + 2 = 3. The same pair comes back from getUsedRecordTracks() as the indexes
              // 0 and 1.
              EXPECT_EQ (c.p().sourceHub.slots[0].trackMask.load(), 3u);
              EXPECT_EQ (c.p().getUsedRecordTracks(), juce::Array<int> (0, 1));
              auto audioXml = layoutAudio();
              ASSERT_NE (audioXml, nullptr);
              EXPECT_EQ (audioXml->getIntAttribute ("appTracks"), 3);
          },
          [] (DeviceWalkContext& c)
          {
              EXPECT_TRUE (c.panel().recordTrackLabel.getText().startsWith ("2 tracks"));
              auto* row = sourceRow (c.panel(), 0);
              ASSERT_NE (row, nullptr);
              EXPECT_EQ (row->row.tracks, 3u);
          } },
        { "Devices: audio input as mono (M)", "layout Audio inputMono",
          [] (DeviceWalkContext& c)
          {
              auto* row = sourceRow (c.panel(), 2);
              ASSERT_NE (row, nullptr);
              // The audio input is row 2 of the source list, and its option box is the M. As with
              // the app source, the old state is kept so that the checks can expect its opposite.
              c.monoWas = row->row.option;
              EXPECT_EQ (c.monoWas, c.p().inputMono) << "the M box shows the setting";
              clickSourceRow (c.panel(), 2, row->optionBox.getCentre());
          },
          [] (DeviceWalkContext& c)
          {
              EXPECT_EQ (c.p().inputMono, ! c.monoWas);
              // The tap holds its own mono flag, which must follow the processor's setting after
              // the click and again after the restart.
              EXPECT_EQ (c.p().inputTap.mono, ! c.monoWas);
              auto audioXml = layoutAudio();
              ASSERT_NE (audioXml, nullptr);
              EXPECT_EQ (audioXml->getBoolAttribute ("inputMono", c.monoWas), ! c.monoWas);
          },
          [] (DeviceWalkContext& c)
          {
              auto* row = sourceRow (c.panel(), 2);
              ASSERT_NE (row, nullptr);
              EXPECT_EQ (row->row.option, ! c.monoWas);
          } },
        { "Devices: audio input device", "state inputDevice",
          [] (DeviceWalkContext& c) { choose (c.panel().inputChoice, "Mic B"); },
          [] (DeviceWalkContext& c) { EXPECT_EQ (c.p().inputDevice.get(), "Mic B"); },
          [] (DeviceWalkContext& c) { EXPECT_EQ (c.panel().inputChoice.getText(), "Mic B"); } },
        { "Devices: audio driver", "prefs audioOutputDeviceType",
          [] (DeviceWalkContext& c) { choose (c.panel().driverChoice, "Beta"); },
          [] (DeviceWalkContext& c)
          {
              // The driver in use, the processor's setting and the preferences file are checked
              // apart, since a choice could reach one of them and not the others.
              EXPECT_EQ (c.audio.driverName(), "Beta");
              EXPECT_EQ (c.p().audioOutputDeviceType, "Beta");
              EXPECT_TRUE (fileText (OptionsWalkRig::prefsFile()).contains ("audioOutputDeviceType=\"Beta\""));
          },
          [] (DeviceWalkContext& c) { EXPECT_EQ (c.panel().driverChoice.getText(), "Beta"); } },
        { "Devices: audio output device", "prefs audioOutputDevicePin",
          [] (DeviceWalkContext& c) { choose (c.panel().outputChoice, "Studio Monitors"); },
          [] (DeviceWalkContext& c)
          {
              // openName() tells which device is really open; the pin is the name the processor
              // stores for it.
              EXPECT_EQ (c.audio.openName(), "Studio Monitors");
              EXPECT_EQ (c.p().audioOutputDevicePin, "Studio Monitors");
              EXPECT_TRUE (fileText (OptionsWalkRig::prefsFile()).contains ("audioOutputDevicePin=\"Studio Monitors\""));
          },
          [] (DeviceWalkContext& c) { EXPECT_EQ (c.panel().outputChoice.getText(), "Studio Monitors"); } },
        { "Devices: sample rate", "the device manager (the standalone settings file)",
          [] (DeviceWalkContext& c) { choose (c.panel().rateChoice, "96000 Hz"); },
          [] (DeviceWalkContext& c)
          {
              // The manager belongs to the fixture's audio system, which is the same object before
              // and after the rig's restart. The device is asked for afresh each time, because a
              // change of device or settings may replace it.
              auto* device = c.audio.manager.getCurrentAudioDevice();
              ASSERT_NE (device, nullptr);
              EXPECT_EQ (device->getCurrentSampleRate(), 96000.0);
          },
          [] (DeviceWalkContext& c) { EXPECT_EQ (c.panel().rateChoice.getText(), "96000 Hz"); } },
        { "Devices: buffer size", "the device manager (the standalone settings file)",
          [] (DeviceWalkContext& c) { choose (c.panel().bufferChoice, "256 ("); },
          [] (DeviceWalkContext& c)
          {
              auto* device = c.audio.manager.getCurrentAudioDevice();
              ASSERT_NE (device, nullptr);
              // The item text goes on after the number, so the choice looks for "256 (" and the
              // reopened window is checked by the start of its text.
              EXPECT_EQ (device->getCurrentBufferSizeSamples(), 256);
          },
          [] (DeviceWalkContext& c) { EXPECT_TRUE (c.panel().bufferChoice.getText().startsWith ("256 (")); } },
    };

    // The first pass changes one control at a time and checks it at once. Nothing is undone
    // between rows, so at the end all the changes are in place together for the restart.
    rig.openOptions();
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.control) + " (" + row.keptIn + ")");
        // The prefix gives the page: "Detection: Sustain pedal" goes to page 4, "Metronome:
        // volume" to page 1, and everything else, here the devices, to page 0.
        rig.panel().showPage (juce::String (row.control).startsWith ("Detection") ? 4
                              : juce::String (row.control).startsWith ("Metronome") ? 1
                                                                                    : 0);
        // Lets the page settle before the work looks for list rows, which have no component until
        // they are showing.
        rig.pump (30);
        row.work (ctx);
        // The layout is saved some time after a change, not during it. The setting checks read
        // that file, so the walk pumps messages and then waits for the save before it goes on.
        rig.pump (700);
        ASSERT_TRUE (rig.waitForLayoutSave());
        row.setting (ctx);
    }

    audio.play (nullptr); // the shell stops its player before the processor goes
    rig.restart();
    // The restart made a new processor and editor, so the player and the MIDI inputs have to be
    // joined to them again, as at the start of the test.
    audio.play (&rig.processor());
    rig.editor().reconcileMidiInputs();
    rig.openOptions();
    // The second pass does no work. It checks the setting first and then the control, so a failure
    // tells a setting that was lost from one that is merely shown wrongly. It also catches a row
    // whose setting was spoiled by a later one.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String ("after the restart: ") + row.control);
        rig.panel().showPage (juce::String (row.control).startsWith ("Detection") ? 4
                              : juce::String (row.control).startsWith ("Metronome") ? 1
                                                                                    : 0);
        rig.pump (30);
        row.setting (ctx);
        row.shown (ctx);
    }
}

TEST_F (OptionsDeviceWalkIsolated, ResetStuckNotesSendsAPanic)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    OptionsWalkRig rig;
    auto& panel = rig.openOptions();
    // Cleared first so that a request left from start-up can't pass for the one from the button.
    rig.processor().panicRequested = false;
    panel.showPage (0);
    rig.pump (30);
    // triggerClick() only posts the click as a message, so the flag can't be checked until the
    // message loop has run.
    panel.resetStuckNotesButton.triggerClick();
    rig.pump (50);
    EXPECT_TRUE (rig.processor().panicRequested.load());
}

TEST_F (OptionsDeviceWalkIsolated, ChoosingAnotherMidiOutputBringsBackTheInputHeldBackAsAFeedbackLoop)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    // The input and the output have different ids, "loop" and "o1", and share only the name, so
    // the loop must be recognised by name. It is plugged before the rig is built, so the editor
    // finds it from the start.
    ports.plugInput ("Synth Out", "loop");
    OptionsWalkRig rig;
    auto& panel = rig.openOptions();
    choose (panel.midiOutChoice, "Synth Out");
    rig.editor().reconcileMidiInputs();
    ASSERT_FALSE (ports.isInputEnabled ("loop")) << "the port we send to is not played from";

    // No reconcile call follows this choice, so changing the output has to bring the input back by
    // itself.
    choose (panel.midiOutChoice, "None");
    EXPECT_EQ (rig.processor().hardwareMidiOutId.get(), "");
    EXPECT_TRUE (ports.isInputEnabled ("loop"));
}

TEST_F (OptionsDeviceWalkIsolated, AnUnpluggedMidiOutputIsStoredWithAnEmptyName)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    OptionsWalkRig rig;
    rig.openOptions();
    // No port with this id is plugged in, so there is no name to look up. The id is stored all the
    // same, which keeps the choice.
    rig.editor().chooseMidiOutput ("gone");
    EXPECT_EQ (rig.processor().hardwareMidiOutId.get(), "gone");
    EXPECT_EQ (rig.processor().hardwareMidiOutName.get(), "");
}

TEST_F (OptionsDeviceWalkIsolated, SourceIndexesOutsideTheSlotsChangeNothingButStillSaveTheLayout)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    OptionsWalkRig rig;
    auto& panel = rig.openOptions();
    auto& hub = rig.processor().sourceHub;
    // The values of all slots are noted first, because an index out of range could also change a
    // slot other than the one meant.
    std::array<float, SourceHub::numSlots> gains {};
    std::array<juce::uint32, SourceHub::numSlots> masks {};
    std::array<bool, SourceHub::numSlots> active {};
    for (size_t i = 0; i < gains.size(); ++i)
    {
        gains[i] = hub.slots[i].gain.load();
        masks[i] = hub.slots[i].trackMask.load();
        active[i] = hub.slots[i].active.load();
    }
    // Covers both sides of the valid range, near and far. The panel's callbacks are called
    // directly, since no row on screen could send such an index.
    for (int slot : { -1, -8, 8, 1000 })
    {
        SCOPED_TRACE (slot);
        // Set to 0 before each gain change, so that a value other than 0 afterwards comes from
        // this call and not from the round before.
        rig.editor().layoutSaveDue = 0;
        panel.onSourceGainChanged (slot, 0.25f);
        EXPECT_NE (rig.editor().layoutSaveDue, 0u) << "a gain row still schedules the layout save";
        panel.onSourceTracksChanged (slot, 0xF);
        // The opposite of slot 0's state is sent, so that an index wrongly turned into 0 would
        // show up as a change in the comparison below.
        panel.onSourceEnabledChanged (slot, ! active[0]);
        panel.onSourceOptionChanged (slot, true);
    }
    for (size_t i = 0; i < gains.size(); ++i)
    {
        EXPECT_EQ (hub.slots[i].gain.load(), gains[i]) << i;
        EXPECT_EQ (hub.slots[i].trackMask.load(), masks[i]) << i;
        EXPECT_EQ (hub.slots[i].active.load(), active[i]) << i;
    }
}

TEST_F (OptionsDeviceWalkIsolated, DesktopAudioSwitchedOnInTheOptionsCapturesAndIsStillOnAfterARestart)
{
    using Pulse = harmolux::test::PrivatePulseServer;
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    if (! Pulse::installed())
        GTEST_SKIP() << "pulseaudio is not installed (scripts/setup.sh)";
    // The server starts before the rig is built, so it is there when the processor looks for it.
    // Being declared earlier, it also outlives the rig.
    Pulse pulse;
    ASSERT_TRUE (pulse.startServer());
    harmolux::test::LogCapture log;
    AnalyticsCapture analytics;

    OptionsWalkRig rig;
    analytics.registerProcessor (&rig.processor());
    auto& panel = rig.openOptions();
    panel.showPage (0);
    rig.pump (30);
    auto* row = sourceRow (panel, 1);
    ASSERT_NE (row, nullptr);
    // The click toggles the box, so it switches the capture on only if the row starts off.
    ASSERT_FALSE (row->row.enabled);
    clickSourceRow (panel, 1, row->tickBox.getCentre());

    // The start is reported through the log, so the test waits for that line, up to the hang
    // guard's limit, before it looks at the state.
    ASSERT_TRUE (Pulse::waitForLog (log, "Desktop capture: started", harmolux::test::hangGuardMs)) << log.text();
    EXPECT_TRUE (rig.processor().desktopCaptureOn.load());
    EXPECT_TRUE (rig.processor().sourceHub.isSourceActive (SourceHub::desktopSlot));
    const auto events = analytics.named ("audio_input_enabled");
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].properties["kind"].toString(), "desktop");
    // The restart reads the layout from disk, so the switch must be saved before it; otherwise the
    // new processor would load the old state.
    rig.pump (700);
    ASSERT_TRUE (rig.waitForLayoutSave());
    auto audioXml = layoutAudio();
    ASSERT_NE (audioXml, nullptr);
    EXPECT_TRUE (audioXml->getBoolAttribute ("desktopOn", false));

    rig.restart();
    // Checked before the options window is opened, so the panel can't have been what switched it
    // on.
    EXPECT_TRUE (rig.processor().desktopCaptureOn.load()) << "the layout switches the capture on again";
    rig.openOptions();
    rig.panel().showPage (0);
    rig.pump (30);
    // The old row went with the old window, so the pointer is set anew before it is used.
    row = sourceRow (rig.panel(), 1);
    ASSERT_NE (row, nullptr);
    EXPECT_TRUE (row->row.enabled);

    // Switched off from the panel: the capture stops and no event is sent for it.
    clickSourceRow (rig.panel(), 1, row->tickBox.getCentre());
    EXPECT_FALSE (rig.processor().desktopCaptureOn.load());
    EXPECT_EQ (analytics.named ("audio_input_enabled").size(), 1u);
}

TEST_F (OptionsDeviceWalkIsolated, RecordTracksChangedDuringATakeWaitButTheRowsStillShowWhatIsUsed)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    OptionsWalkRig rig;
    auto& panel = rig.openOptions();
    auto& p = rig.processor();
    const auto maskBefore = p.sourceHub.getTrackMask (0);
    // The take writes real files, so they go to the temporary folder and are deleted further down.
    p.recSaveDir.set (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName());
    panel.showPage (2);
    panel.recordAudioButton.triggerClick();
    rig.pump (30);
    ASSERT_TRUE (p.takeRecorder.isRunning());

    // The placeholder makes the refresh visible: without it the label would read "1 track" before
    // and after the call, as the tracks don't change.
    panel.recordTrackLabel.setText ("stale", juce::dontSendNotification);
    panel.onSourceTracksChanged (0, 0xF);
    EXPECT_EQ (p.sourceHub.getTrackMask (0), maskBefore) << "a running take keeps its tracks";
    EXPECT_TRUE (panel.recordTrackLabel.getText().startsWith ("1 track")) << "the track text is refreshed anyway";

    panel.recordAudioButton.triggerClick();
    rig.pump (30);
    ASSERT_FALSE (p.takeRecorder.isRunning());
    // The files can be removed only once the recorder has stopped.
    for (const auto& f : p.takeRecorder.lastTakeFiles())
        f.deleteFile();
    // With no take running the same call goes through. 0x15 is 16 + 4 + 1; the 16 is dropped and 4
    // + 1 = 5 remains, which is the first and the third track and so "2 tracks".
    panel.onSourceTracksChanged (0, 0x15); // the high bit is no track
    EXPECT_EQ (p.sourceHub.getTrackMask (0), 5u);
    EXPECT_TRUE (panel.recordTrackLabel.getText().startsWith ("2 tracks"));
}

TEST_F (OptionsDeviceWalkIsolated, TheDetectionHooksRestartTheHoldOnlyOnAChangeAndArmTheChordCapture)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    OptionsWalkRig rig;
    auto& panel = rig.openOptions();
    // The setting is forced off so that the call with false is no change. The counter is read
    // after it, and of the two calls with true only the first differs from the setting.
    rig.processor().holdLabelOnly = false;
    panel.onHoldLabelOnlyChanged (false);
    const auto before = holdGeneration();
    panel.onHoldLabelOnlyChanged (true);
    panel.onHoldLabelOnlyChanged (true);
    EXPECT_EQ (holdGeneration(), before + 1) << "switching on twice restarts the hold once";
    const auto fadeBefore = holdGeneration();
    // The negated value makes this a real change whatever the setting was, so the counter must
    // move by one.
    panel.onFadeHeldNotesChanged (! rig.processor().holdFadeHeld);
    EXPECT_EQ (holdGeneration(), fadeBefore + 1);

    panel.showPage (5);
    rig.pump (30);
    // The panel only passes the request on; the editor's flag shows that it arrived, and
    // cancelling has to clear it again.
    panel.startChordCapture();
    EXPECT_TRUE (rig.editor().capturingChord);
    panel.cancelChordCapture();
    EXPECT_FALSE (rig.editor().capturingChord);
}

TEST_F (OptionsDeviceWalkIsolated, InThePlugInTheHostSyncRowHoldsAndTheDeviceRowsLeaveTheHostAlone)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    // A host has no standalone shell: nothing answers the device manager hook.
    struct NoShell
    {
        // The hook is a global that other tests rely on. It is set to null here and put back by
        // the destructor, also when an ASSERT ends the test early. Being declared before the rig,
        // this object is destroyed after it, so the hook stays null for the rig's whole life.
        StandaloneDeviceManagerHook saved = std::exchange (standaloneDeviceManagerHook, nullptr);
        ~NoShell() { standaloneDeviceManagerHook = saved; }
    } noShell;
    OptionsWalkRig rig (juce::AudioProcessor::wrapperType_VST3);
    auto& panel = rig.openOptions();
    panel.showPage (1);
    rig.pump (30);
    // Host sync has to start on, or switching it off would prove nothing.
    ASSERT_TRUE (panel.metroHostSyncSwitch.isOn());
    panel.metroHostSyncSwitch.setOn (false, true);
    EXPECT_FALSE (rig.processor().metronome.hostSync.load());

    // No device manager of ours in a host: choosing a driver or device changes nothing there.
    const auto driverBefore = audio.driverName();
    const auto openBefore = audio.openName();
    panel.onDriverChanged ("Beta");
    panel.onOutputDeviceChanged ("Headphones");
    EXPECT_EQ (audio.driverName(), driverBefore);
    EXPECT_EQ (audio.openName(), openBefore);

    rig.restart();
    // The setting is checked before the options are opened and the switch after, so the stored
    // state and its display are tested apart.
    EXPECT_FALSE (rig.processor().metronome.hostSync.load());
    rig.openOptions().showPage (1);
    rig.pump (30);
    EXPECT_FALSE (rig.panel().metroHostSyncSwitch.isOn());
}
