// Every control of the Devices, Metronome, Audio recording and Video & streaming pages, operated
// as a person would: the panel sits in a real desktop window, clicks, double-clicks and slider
// presses go through the window's peer at the control's place on screen (the pointer is moved
// there first, as buttons ask where it is), a choice is what the drop-down's menu hands its box,
// and text is typed into the real editor and ended with Return. Each step must reach its hook
// with the value the panel's action table gives, or change the metronome's or the audio
// device's setting. The walk also checks that no interactive control shown on these pages was
// left out.
//
// The walk moves the pointer and types into editors that need the keyboard focus; a display has
// one pointer and one input focus, which other test processes' windows on the shared display can
// take. So it runs in a child process on an X server of its own.

#include "midi/MetronomeEngine.h"
#include "options/OptionsDeviceFakes.h"
#include "options/OptionsPanel.h"
#include "options/OptionsTestSupport.h"
#include "support/FakeMidiPorts.h"
#include "support/HangGuard.h"
#include "support/PrivateXServer.h"
#include "support/SelfProcess.h"

#include <map>
#include <set>
#include <typeinfo>

using namespace optionstest;

namespace
{
// Decides which controls the walk must have operated. A new kind of control has to be added here,
// or the final check will not miss it.
bool walkIsInteractive (const juce::Component* c)
{
    // Labels are settled first: a plain caption is not interactive, while an editable one, such as
    // the capture sync value, is.
    if (auto* label = dynamic_cast<const juce::Label*> (c))
        return label->isEditable();
    return dynamic_cast<const juce::Button*> (c) != nullptr || dynamic_cast<const juce::ComboBox*> (c) != nullptr
        || dynamic_cast<const juce::Slider*> (c) != nullptr || dynamic_cast<const ToggleSwitch*> (c) != nullptr
        || dynamic_cast<const juce::TextEditor*> (c) != nullptr || dynamic_cast<const juce::ListBox*> (c) != nullptr
        || dynamic_cast<const ClipDragButton*> (c) != nullptr;
}

/** Operates the panel's controls through its window as a person would. */
struct OptionsWalker
{
    OptionsPanel& panel;
    juce::ComponentPeer& peer;
    // The fixture's own list, so what the hooks record and what the steps note down end up in one
    // sequence.
    std::vector<juce::String>& calls;
    // Filled as controls are operated and compared by address at the end with the controls the
    // pages showed.
    std::set<const juce::Component*> touched;
    // A press lands on a whole pixel, so a slider may take a value near the one asked for. The
    // value it took is kept here to fill in the placeholders of the expected calls.
    double lastSlid = 0.0;
    // The events' own clock. It starts at the present and is moved on by send, so the spacing of
    // clicks does not depend on how fast the test runs.
    juce::int64 time = juce::Time::currentTimeMillis();

    // For settings without a hook: a step reads the engine, the device or a caption after acting
    // and adds the result behind any reports already recorded.
    void note (const juce::String& observed) { calls.push_back (observed); }

    /** Scrolls the page until the control is wholly in view, as a person scrolls to it. */
    void reveal (juce::Component& c)
    {
        // Controls outside the scrolled content do not move with it and need no scrolling.
        if (! panel.content.isParentOf (&c))
            return;
        const auto area = panel.content.getLocalArea (&c, c.getLocalBounds());
        // The view moves only when part of the control lies outside it. The 40 px leave some of
        // the page visible above the control, and the position is kept from going below 0 near the
        // top.
        if (! panel.viewport.getViewArea().contains (area))
            panel.viewport.setViewPosition (0, juce::jmax (0, area.getY() - 40));
        EXPECT_TRUE (panel.viewport.getViewArea().contains (area)) << "cannot scroll to the control";
    }

    void send (juce::Point<int> inPanel, juce::ModifierKeys mods)
    {
        // Events are 30 ms apart, which puts the two presses of a double-click 60 ms apart, close
        // enough to count as one gesture.
        time += 30;
        // The pointer is moved before the event is handed over, because a button asks where the
        // pointer is while it handles the event.
        juce::Desktop::setMousePosition (panel.localPointToGlobal (inPanel));
        // Code that asks for the current modifiers, and does not look at the event, has to see the
        // same button state. This is global, so TearDown clears it.
        juce::ModifierKeys::currentModifiers = mods;
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPanel.toFloat(), mods,
                               juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    void pressAndRelease (juce::Point<int> p)
    {
        send (p, juce::ModifierKeys::leftButtonModifier);
        // The release carries no button, which is how the peer tells that the button went up.
        send (p, {});
    }

    // Prepares a control for the mouse and returns the point in panel coordinates. Scrolling has
    // to come before the conversion, since it moves the control within the panel.
    juce::Point<int> placeOf (juce::Component& c, juce::Point<int> local)
    {
        touched.insert (&c);
        reveal (c);
        EXPECT_TRUE (c.isShowing()) << "a hidden control cannot be operated";
        const auto p = panel.getLocalPoint (&c, local);
        // A move with no button held, so the control sees the pointer arrive before it is pressed.
        send (p, {});
        // The deepest component at the point must be the control or a child of it. Anything else
        // would take the click in its place.
        auto* hit = panel.getComponentAt (p);
        EXPECT_TRUE (hit == &c || c.isParentOf (hit)) << "something covers the control";
        return p;
    }

    void clickAt (juce::Component& c, juce::Point<int> local, juce::Component* counted = nullptr)
    {
        const auto p = placeOf (c, local);
        // Credits a second component with the click. The source list needs this: the click lands
        // on a row inside it, but the list is what the final check looks for.
        if (counted != nullptr)
            touched.insert (counted);
        pressAndRelease (p);
        // Reports may arrive through the message queue, so it is given 20 ms before the step reads
        // any result.
        harmolux::test::pumpMessages (20);
    }

    void click (juce::Component& c) { clickAt (c, c.getLocalBounds().getCentre()); }

    void doubleClick (juce::Component& c)
    {
        // One place for both clicks: moving between them could turn the gesture into two single
        // clicks.
        const auto p = placeOf (c, c.getLocalBounds().getCentre());
        pressAndRelease (p);
        pressAndRelease (p);
        harmolux::test::pumpMessages (20);
    }

    /** What the drop-down's menu does with the item a person picks: the box takes its id and
        tells its owner asynchronously. */
    void choose (juce::ComboBox& box, int id)
    {
        touched.insert (&box);
        reveal (box);
        // These assertions leave only this function. The step then goes on, and the report it
        // lacks shows up in the comparison of calls as well.
        ASSERT_TRUE (box.isShowing() && box.isEnabled()) << "a hidden or disabled drop-down offers nothing";
        ASSERT_GE (box.indexOfItemId (id), 0) << "no item " << id;
        ASSERT_TRUE (box.isItemEnabled (id));
        // Notifies asynchronously, hence the pump after it. Picking the id already selected
        // reports nothing, so the steps choose an item that differs from the current one, such as
        // Headphones before going back to the system default.
        box.setSelectedId (id);
        harmolux::test::pumpMessages (20);
    }

    /** A press on the slider's track where the value sits (the slider jumps there). */
    void slide (juce::Slider& slider, double value)
    {
        // Turns the value into an x position within the slider, rounded to a whole pixel, so the
        // slider need not land exactly on the value.
        const auto x = juce::roundToInt (slider.getPositionOfValue (value));
        clickAt (slider, { x, slider.getHeight() / 2 });
        lastSlid = slider.getValue();
        // One interval of tolerance covers that rounding. A press outside the track or on a wrong
        // scale would miss by more.
        EXPECT_NEAR (lastSlid, value, slider.getInterval()) << "the press landed elsewhere";
    }

    void typeInto (juce::TextEditor& editor, const juce::String& text)
    {
        // The click gives the editor its focus the way a user would. The text then replaces the
        // selection, so what earlier steps typed does not mix with it.
        click (editor);
        editor.selectAll();
        editor.insertTextAtCaret (text);
        editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        harmolux::test::pumpMessages (20);
    }

    /** Double-click, type over the old text and press Return. */
    void typeIntoLabel (juce::Label& label, const juce::String& text)
    {
        doubleClick (label);
        // Exists only while the label is being edited, so it must be fetched after the
        // double-click.
        auto* editor = label.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr) << "a double-click opens no editor";
        // The label keeps what was typed only while its editor has the keyboard focus, as when a
        // person types into the window in front.
        ASSERT_TRUE (harmolux::test::pumpUntil (
            [this]
            {
                // Focus comes from the window system some time after it is asked for, so the
                // request is repeated on each poll until it is granted or the guard time runs out.
                if (! peer.isFocused())
                    peer.grabFocus();
                return peer.isFocused();
            },
            harmolux::test::hangGuardMs))
            << "the window never got the keyboard focus";
        editor->grabKeyboardFocus();
        ASSERT_TRUE (editor->hasKeyboardFocus (true));
        editor->selectAll();
        editor->insertTextAtCaret (text);
        // Return ends the editing and the label closes its editor, so the pointer must not be used
        // after this line.
        editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        harmolux::test::pumpMessages (20);
    }

    /** The middle of a MIDI input row's name (speaker false) or of its speaker. */
    void clickMidiInput (int row, bool speaker)
    {
        auto& list = panel.midiInputList;
        const auto rowArea = list.getRowPosition (row, true);
        const int H = rowArea.getHeight();
        // Aims by the row's height: the speaker's middle is half a height plus 4 px in from the
        // right, and the name starts after a square on the left. In a row 24 px high that is 16 px
        // from the right edge or 44 px from the left.
        const int x = speaker ? rowArea.getRight() - H / 2 - 4 : rowArea.getX() + H + 20;
        clickAt (list, { x, rowArea.getCentreY() });
    }

    SourceRowComponent& sourceRow (int row)
    {
        // Fetched again for each step, because a list box may reuse or replace its row components
        // when it is updated.
        auto* c = dynamic_cast<SourceRowComponent*> (panel.sourceList.getComponentForRowNumber (row));
        EXPECT_NE (c, nullptr);
        return *c;
    }
};

// One action of the walk: the page it needs, a name for failure messages, the action, and the
// exact sequence of calls it must produce.
struct OptionsWalkStep
{
    int page;
    const char* control;
    std::function<void (OptionsWalker&)> operate;
    std::vector<juce::String> expected; // "{int}" and "{2dp}" stand for the value a slider took
};

// Sets up the panel with fakes for MIDI and audio, and with hooks that write down what they are
// told. The device manager and engine are declared before the panel, so they are destroyed after
// it.
class OptionsControlWalk : public OptionsTest
{
protected:
    harmolux::test::FakeMidiPorts midi;
    // Declared after the fake ports it installs, so it is taken out again before they are
    // destroyed.
    ScopedMidiPorts installed { midi };
    juce::AudioDeviceManager manager;
    MetronomeEngine engine;
    OptionsPanel panel;
    std::vector<juce::String> calls;
    // Play the part of the application's state: the change hooks write to them and the panel's
    // queries read them back, so a click on a row sees the result of the one before.
    std::map<juce::String, bool> midiActive, midiSilent;
    juce::TemporaryFile clipTake { ".wav" };

    void SetUp() override
    {
        OptionsTest::SetUp();
        // Outside the child process the test is skipped here. TearDown still runs after a skip, so
        // it has to cope with a panel that was not given a window.
        if (! harmolux::test::adoptParentHomeIfChild())
            GTEST_SKIP() << "runs in a child of OptionsControlWalkFocus.OnADisplayOfItsOwn";
        midi.plugInput ("Keys 1", "hw:1");
        midi.plugInput ("Keys 2", "hw:2");
        // The device is opened before the panel gets the manager, so the driver, output, rate and
        // buffer boxes have something to list.
        openFakeOptionsDevice (manager, 2);
        panel.setDeviceManager (&manager);
        panel.setAudioInputs ({ "Mic", "Line in" }, "Mic");
        panel.setMidiOutputs ({ "Synth", "Piano" }, { "out:1", "out:2" }, {});
        panel.setLessonState (true, false, "harmolux.app/l/K7Q2", 100);
        std::vector<AudioSourceRow> rows (3);
        rows[0] = { "App audio (synth)", 0, true };
        rows[1] = { "Desktop audio", 1, false };
        // The one source here with track boxes, a gain slider and an option box, so the steps for
        // those controls all use row 2.
        rows[2] = { "Microphone / audio input", 2, true, true, 1.0f, 1, false, true, false };
        panel.setAudioSources (rows);
        panel.setMetronome (&engine, true);
        panel.setTransparency (true, true);
        // The ids 1 and 7 are deliberately not consecutive: the menu numbers its items by place,
        // so picking item 2 must be reported as codec 7.
        panel.setAlphaCodecs (false, 1, { { 1, "ProRes 4444", "Large files." }, { 7, "PNG in MOV", "Lossless." } });
        // Starting values that differ from what the steps pick later, so those picks are changes
        // and get reported.
        panel.setVideoSettings (0, 60, 0, "/home/me/Videos");
        panel.setLiveOutput (false, true, 0, "Off.");
        // The file has to exist before the clip button is clicked, since the hook offers it as the
        // saved take.
        clipTake.getFile().replaceWithText ("RIFF");
        recordEveryHook();
        // The panel is sized and placed before it becomes a window. At 560 px high a page may not
        // fit, which is why the walker scrolls.
        panel.setSize (760, 560);
        panel.setTopLeftPosition (40, 40);
        panel.addToDesktop (0);
        panel.setVisible (true);
        harmolux::test::pumpMessages (50);
    }

    void TearDown() override
    {
        // The window goes first, so no more events can reach the panel. Then the panel lets go of
        // the manager before its device is closed.
        panel.removeFromDesktop();
        panel.setDeviceManager (nullptr);
        manager.closeAudioDevice();
        juce::ModifierKeys::currentModifiers = {};
        OptionsTest::TearDown();
    }

    void record (const juce::String& call) { calls.push_back (call); }

    // Writes the name of the hook and then its value, the same text the steps list as expected. A
    // hook left out here would make its step fail with an empty list.
    void recordEveryHook()
    {
        auto& p = panel;
        // Captured by copy in the hooks, because they live on after this function has returned.
        const auto text = [] (bool on) { return juce::String (on ? "true" : "false"); };
        p.onInputDeviceChanged = [this] (const juce::String& n) { record ("onInputDeviceChanged " + n); };
        p.onDriverChanged = [this] (const juce::String& n) { record ("onDriverChanged " + n); };
        // The quotes make an empty name visible: the system default must arrive as '' and not as
        // something cut short.
        p.onOutputDeviceChanged = [this] (const juce::String& n) { record ("onOutputDeviceChanged '" + n + "'"); };
        p.onMidiOutChanged = [this] (const juce::String& id) { record ("onMidiOutChanged '" + id + "'"); };
        p.onResetStuckNotes = [this] { record ("onResetStuckNotes"); };
        // An id not met before is entered as false, so the inputs start out inactive and audible.
        p.isMidiInputActive = [this] (const juce::String& id, const juce::String&) { return midiActive[id]; };
        p.isMidiInputSilent = [this] (const juce::String& id, const juce::String&) { return midiSilent[id]; };
        p.onMidiInputEnabledChanged = [this, text] (const juce::String& id, bool on)
        {
            // Stored before it is recorded, so that the panel finds the new state when it asks
            // again to redraw the row.
            midiActive[id] = on;
            record ("onMidiInputEnabledChanged " + id + " " + text (on));
        };
        p.onMidiInputSilentChanged = [this, text] (const juce::MidiDeviceInfo& info, bool on)
        {
            midiSilent[info.identifier] = on;
            record ("onMidiInputSilentChanged " + info.identifier + " " + text (on));
        };
        p.onLessonHostChanged = [this, text] (bool on) { record ("onLessonHostChanged " + text (on)); };
        p.onLessonJoin = [this] (const juce::String& code) { record ("onLessonJoin " + code); };
        p.onCopyLessonLink = [this] { record ("onCopyLessonLink"); };
        p.onLessonDelayChanged = [this] (int ms) { record ("onLessonDelayChanged " + juce::String (ms)); };
        p.onHearPartnerChanged = [this, text] (bool on) { record ("onHearPartnerChanged " + text (on)); };
        p.onSourceEnabledChanged = [this, text] (int id, bool on) { record ("onSourceEnabledChanged " + juce::String (id) + " " + text (on)); };
        p.onSourceTracksChanged = [this] (int id, juce::uint32 mask) { record ("onSourceTracksChanged " + juce::String (id) + " " + juce::String ((int) mask)); };
        // Two decimals, to match what "{2dp}" is replaced with.
        p.onSourceGainChanged = [this] (int id, float gain) { record ("onSourceGainChanged " + juce::String (id) + " " + juce::String (gain, 2)); };
        p.onSourceOptionChanged = [this, text] (int id, bool on) { record ("onSourceOptionChanged " + juce::String (id) + " " + text (on)); };
        p.onFollowMidiFileChanged = [this, text] (bool on) { record ("onFollowMidiFileChanged " + text (on)); };
        p.onRecordAudio = [this] { record ("onRecordAudio"); };
        p.getClipFiles = [this]
        {
            // Recorded as well, to show that the button asks for the files first and then reports
            // them.
            record ("getClipFiles");
            return juce::Array<juce::File> { clipTake.getFile() };
        };
        p.onClipSaved = [this] (juce::Array<juce::File> files) { record ("onClipSaved " + juce::String (files.size())); };
        p.onCopyToClipboardChanged = [this, text] (bool on) { record ("onCopyToClipboardChanged " + text (on)); };
        p.onClipLengthChanged = [this] (int s) { record ("onClipLengthChanged " + juce::String (s)); };
        p.onBitDepthChanged = [this] (int bits) { record ("onBitDepthChanged " + juce::String (bits)); };
        p.onChooseAudioFolder = [this] { record ("onChooseAudioFolder"); };
        p.onRevealAudioFolder = [this] { record ("onRevealAudioFolder"); };
        p.onCaptureSyncChanged = [this] (int ms) { record ("onCaptureSyncChanged " + juce::String (ms)); };
        p.onRecordVideo = [this] { record ("onRecordVideo"); };
        p.onVideoResolutionChanged = [this] (int r) { record ("onVideoResolutionChanged " + juce::String (r)); };
        p.onVideoFpsChanged = [this] (int fps) { record ("onVideoFpsChanged " + juce::String (fps)); };
        p.onVideoFormatChanged = [this] (int f) { record ("onVideoFormatChanged " + juce::String (f)); };
        p.onVideoAlphaChanged = [this, text] (bool on) { record ("onVideoAlphaChanged " + text (on)); };
        p.onVideoAlphaCodecChanged = [this] (int id) { record ("onVideoAlphaCodecChanged " + juce::String (id)); };
        p.onVideoMaxSizeChanged = [this] (int mb) { record ("onVideoMaxSizeChanged " + juce::String (mb)); };
        p.onVideoTargetLengthChanged = [this] (int s) { record ("onVideoTargetLengthChanged " + juce::String (s)); };
        p.onChooseVideoFolder = [this] { record ("onChooseVideoFolder"); };
        p.onRevealVideoFolder = [this] { record ("onRevealVideoFolder"); };
        p.onLiveOutputChanged = [this, text] (bool on) { record ("onLiveOutputChanged " + text (on)); };
        p.onLiveOutputAlphaChanged = [this] (int mode) { record ("onLiveOutputAlphaChanged " + juce::String (mode)); };
    }

    /** The interactive controls the current page shows (the tempo bar has its own tests). */
    std::vector<juce::Component*> interactiveShown()
    {
        std::vector<juce::Component*> found;
        // Read afresh on each call, because operating a control can change what the page shows.
        for (auto* c : panel.page.shown)
            if (c != panel.tempoBar.get() && walkIsInteractive (c))
                found.push_back (c);
        return found;
    }
};

juce::String walkControlName (const juce::Component* c)
{
    if (auto* b = dynamic_cast<const juce::Button*> (c))
        return "button \"" + b->getButtonText() + "\"";
    if (auto* box = dynamic_cast<const juce::ComboBox*> (c))
        return "choice showing \"" + box->getText() + "\"";
    // The type name comes as the compiler spells it, so the bounds are added to help find the
    // control on the page.
    return juce::String (typeid (*c).name()) + " at " + c->getBounds().toString();
}
} // namespace

TEST (OptionsControlWalkFocus, OnADisplayOfItsOwn)
{
    // The dot in the filter keeps this test out of the child: "OptionsControlWalkFocus." does not
    // match it, so the child runs the walk and does not start another child.
    harmolux::test::runInChildOnDisplayOfItsOwn ("OptionsControlWalk.*");
}

TEST_F (OptionsControlWalk, EveryControlOfTheFirstFourPagesReachesItsHookOrSetting)
{
    auto* peer = panel.getPeer();
    ASSERT_NE (peer, nullptr);
    // The trailing braces start the set of touched controls empty; the last slider value and the
    // clock take their defaults.
    OptionsWalker walker { panel, *peer, calls, {} };
    auto& p = panel;
    // Asks the manager each time, because changing the driver or the setup can replace the device
    // object.
    auto device = [this] { return manager.getCurrentAudioDevice(); };
    using S = std::vector<juce::String>;

    // The order matters, since each step finds the panel as the one before left it: the code box
    // is used before hosting starts, and the alpha codec is picked after transparent video is
    // switched on. Steps of one page stand together.
    const std::vector<OptionsWalkStep> steps = {
        // Devices: card "Audio".
        { 0, "Input", [] (OptionsWalker& w) { w.choose (w.panel.inputChoice, 2); }, S { "onInputDeviceChanged Line in" } },
        { 0, "Driver", [] (OptionsWalker& w) { w.choose (w.panel.driverChoice, 2); }, S { "onDriverChanged Second driver" } },
        { 0, "Output: a device", [] (OptionsWalker& w) { w.choose (w.panel.outputChoice, 3); }, S { "onOutputDeviceChanged 'Headphones'" } },
        { 0, "Output: system default", [] (OptionsWalker& w) { w.choose (w.panel.outputChoice, 1); }, S { "onOutputDeviceChanged ''" } },
        { 0, "Rate", [&] (OptionsWalker& w)
          {
              // No hook exists for the rate, so the step reads it back from the open device. The
              // first item must give 44100; the buffer step below does the same with its second
              // item.
              w.choose (w.panel.rateChoice, 1);
              w.note ("rate " + juce::String (device()->getCurrentSampleRate()));
          },
          S { "rate 44100" } },
        { 0, "Buffer", [&] (OptionsWalker& w)
          {
              w.choose (w.panel.bufferChoice, 2);
              w.note ("buffer " + juce::String (device()->getCurrentBufferSizeSamples()));
          },
          S { "buffer 480" } },
        // Card "MIDI".
        { 0, "MIDI out: a port", [] (OptionsWalker& w) { w.choose (w.panel.midiOutChoice, 3); }, S { "onMidiOutChanged 'out:2'" } },
        { 0, "MIDI out: None", [] (OptionsWalker& w) { w.choose (w.panel.midiOutChoice, 1); }, S { "onMidiOutChanged ''" } },
        { 0, "Reset stuck notes", [] (OptionsWalker& w) { w.click (w.panel.resetStuckNotesButton); }, S { "onResetStuckNotes" } },
        { 0, "MIDI input name", [] (OptionsWalker& w) { w.clickMidiInput (1, false); }, S { "onMidiInputEnabledChanged hw:2 true" } },
        { 0, "MIDI input speaker", [] (OptionsWalker& w) { w.clickMidiInput (1, true); }, S { "onMidiInputSilentChanged hw:2 true" } },
        // Card "Lesson": joining first, then hosting.
        { 0, "Code box and Return", [] (OptionsWalker& w) { w.typeInto (*w.panel.lessonCodeBox, " K7Q2 "); }, S { "onLessonJoin K7Q2" } },
        { 0, "Join", [] (OptionsWalker& w)
          {
              // Types without Return, so the code can only reach the hook through the Join button,
              // which must take it from the box and drop the spaces in front.
              w.click (*w.panel.lessonCodeBox);
              w.panel.lessonCodeBox->selectAll();
              w.panel.lessonCodeBox->insertTextAtCaret ("  AB12");
              w.click (w.panel.joinButton);
          },
          S { "onLessonJoin AB12" } },
        { 0, "Start a lesson", [] (OptionsWalker& w) { w.click (w.panel.lessonSwitch); }, S { "onLessonHostChanged true" } },
        { 0, "Copy link", [] (OptionsWalker& w) { w.click (w.panel.copyLinkButton); }, S { "onCopyLessonLink" } },
        { 0, "Sync delay", [] (OptionsWalker& w) { w.slide (w.panel.lessonDelaySlider, 300.0); }, S { "onLessonDelayChanged {int}" } },
        { 0, "Hear their playing", [] (OptionsWalker& w) { w.click (w.panel.hearPartnerSwitch); }, S { "onHearPartnerChanged true" } },
        // Card "Meter sources".
        { 0, "Source row", [] (OptionsWalker& w)
          {
              // This source starts enabled, so one click on its name must report false. The click
              // lands on the row, and the list is credited with it.
              auto& row = w.sourceRow (0);
              w.clickAt (row, row.nameArea.getCentre(), &w.panel.sourceList);
          },
          S { "onSourceEnabledChanged 0 false" } },
        { 0, "Source track box 3", [] (OptionsWalker& w)
          {
              // Box index 2 is the third track. It adds bit 2 to the starting mask of 1, so the
              // report must be 1 | 4 = 5: the first track stays on.
              auto& row = w.sourceRow (2);
              w.clickAt (row, row.trackBoxes[2].getCentre());
          },
          S { "onSourceTracksChanged 2 5" } },
        { 0, "Source M box", [] (OptionsWalker& w)
          {
              auto& row = w.sourceRow (2);
              w.clickAt (row, row.optionBox.getCentre());
          },
          S { "onSourceOptionChanged 2 true" } },
        { 0, "Source gain", [] (OptionsWalker& w) { w.slide (w.sourceRow (2).gainSlider, 0.5); }, S { "onSourceGainChanged 2 {2dp}" } },
        { 0, "Stop the lesson", [] (OptionsWalker& w) { w.click (w.panel.lessonSwitch); }, S { "onLessonHostChanged false" } },

        // Metronome: the engine's fields.
        { 1, "Sound", [&] (OptionsWalker& w)
          {
              // The third item must be stored as sound 2, since the engine counts from 0.
              w.choose (w.panel.metroSoundChoice, 3);
              w.note ("sound " + juce::String (engine.sound.load (std::memory_order_acquire)));
          },
          S { "sound 2" } },
        { 1, "Volume", [&] (OptionsWalker& w)
          {
              // The note and the expected text are both cut to two decimals, so a small difference
              // between the engine's float and the slider's double does not matter.
              w.slide (w.panel.metroVolumeSlider, 0.25);
              w.note ("volume " + juce::String (engine.volume.load (std::memory_order_acquire), 2));
          },
          S { "volume {2dp}" } },
        { 1, "Subdivision", [&] (OptionsWalker& w)
          {
              w.choose (w.panel.metroSubdivChoice, 4);
              w.note ("subdivision " + juce::String (engine.subdivision.load (std::memory_order_acquire)));
          },
          S { "subdivision 4" } },
        { 1, "Accent downbeat", [&] (OptionsWalker& w)
          {
              // The click turns the setting over, so the 0 expected here also says that the accent
              // is on by default. The same goes for the audible and host sync switches, while
              // inCapture starts off and must become 1.
              w.click (w.panel.metroAccentSwitch);
              w.note ("accent " + juce::String ((int) engine.accent.load (std::memory_order_acquire)));
          },
          S { "accent 0" } },
        { 1, "Play click out loud", [&] (OptionsWalker& w)
          {
              w.click (w.panel.metroAudibleSwitch);
              w.note ("audible " + juce::String ((int) engine.audible.load (std::memory_order_acquire)));
          },
          S { "audible 0" } },
        { 1, "Include in recordings & meters", [&] (OptionsWalker& w)
          {
              w.click (w.panel.metroInCaptureSwitch);
              w.note ("inCapture " + juce::String ((int) engine.inCapture.load (std::memory_order_acquire)));
          },
          S { "inCapture 1" } },
        { 1, "Follow host tempo", [&] (OptionsWalker& w)
          {
              w.click (w.panel.metroHostSyncSwitch);
              w.note ("hostSync " + juce::String ((int) engine.hostSync.load (std::memory_order_acquire)));
          },
          S { "hostSync 0" } },
        { 1, "Follow the MIDI file", [] (OptionsWalker& w) { w.click (w.panel.followMidiFileSwitch); }, S { "onFollowMidiFileChanged true" } },

        // Audio recording.
        { 2, "Record", [] (OptionsWalker& w) { w.click (w.panel.recordAudioButton); }, S { "onRecordAudio" } },
        { 2, "Grab clip", [] (OptionsWalker& w)
          {
              // Three entries in this order: the files are asked for, the save is reported, and
              // the caption has changed by the time the step reads it.
              w.click (*w.panel.clipButton);
              w.note (w.panel.lastTakeLabel.getText().startsWith ("Saved to ") ? "caption saved" : "caption kept");
          },
          S { "getClipFiles", "onClipSaved 1", "caption saved" } },
        { 2, "Copy to clipboard when finished", [] (OptionsWalker& w) { w.click (w.panel.clipboardSwitch); }, S { "onCopyToClipboardChanged true" } },
        { 2, "Clip length", [] (OptionsWalker& w)
          {
              w.choose (w.panel.clipLengthChoice, 3);
              w.note (w.panel.clipButton->text);
          },
          S { "onClipLengthChanged 30", "Grab last 30s" } },
        { 2, "Format", [] (OptionsWalker& w) { w.choose (w.panel.bitDepthChoice, 2); }, S { "onBitDepthChanged 24" } },
        { 2, "Change... (recordings)", [] (OptionsWalker& w) { w.click (w.panel.audioChangeButton); }, S { "onChooseAudioFolder" } },
        { 2, "Reveal (recordings)", [] (OptionsWalker& w) { w.click (w.panel.audioRevealButton); }, S { "onRevealAudioFolder" } },
        { 2, "Capture sync slider", [] (OptionsWalker& w)
          {
              // Both the report and the text beside the slider must show the value it took: if it
              // lands on 51, they read 51 and "51 ms".
              w.slide (w.panel.captureSyncSlider, 50.0);
              w.note (w.panel.captureSyncValue.getText());
          },
          S { "onCaptureSyncChanged {int}", "{int} ms" } },
        { 2, "Capture sync typed", [] (OptionsWalker& w)
          {
              // The typed unit is dropped for the report, and the label then shows the value in
              // its own form, "-35 ms" with a space.
              w.typeIntoLabel (w.panel.captureSyncValue, "-35ms");
              w.note (w.panel.captureSyncValue.getText());
          },
          S { "onCaptureSyncChanged -35", "-35 ms" } },

        // Video & streaming: card "Video".
        { 3, "Record video", [] (OptionsWalker& w) { w.click (w.panel.recordVideoButton); }, S { "onRecordVideo" } },
        { 3, "Resolution", [] (OptionsWalker& w) { w.choose (w.panel.resolutionChoice, 2); }, S { "onVideoResolutionChanged 1" } },
        { 3, "Frame rate", [] (OptionsWalker& w) { w.choose (w.panel.frameRateChoice, 2); }, S { "onVideoFpsChanged 30" } },
        { 3, "Format", [] (OptionsWalker& w) { w.choose (w.panel.videoFormatChoice, 2); }, S { "onVideoFormatChanged 1" } },
        { 3, "Max size", [] (OptionsWalker& w) { w.choose (w.panel.maxSizeChoice, 500); }, S { "onVideoMaxSizeChanged 500" } },
        { 3, "Target length", [] (OptionsWalker& w) { w.choose (w.panel.targetLengthChoice, 15); }, S { "onVideoTargetLengthChanged 15" } },
        { 3, "Max size off", [] (OptionsWalker& w) { w.choose (w.panel.maxSizeChoice, 1); }, S { "onVideoMaxSizeChanged 0" } },
        { 3, "Transparent video (alpha)", [] (OptionsWalker& w) { w.click (w.panel.videoAlphaSwitch); }, S { "onVideoAlphaChanged true" } },
        { 3, "Alpha codec", [] (OptionsWalker& w) { w.choose (w.panel.alphaCodecChoice, 2); }, S { "onVideoAlphaCodecChanged 7" } },
        { 3, "Change... (videos)", [] (OptionsWalker& w) { w.click (w.panel.videoChangeButton); }, S { "onChooseVideoFolder" } },
        { 3, "Reveal (videos)", [] (OptionsWalker& w) { w.click (w.panel.videoRevealButton); }, S { "onRevealVideoFolder" } },
        // Card "Live output".
        { 3, "Publish", [] (OptionsWalker& w) { w.click (w.panel.liveOutputSwitch); }, S { "onLiveOutputChanged true" } },
        { 3, "Live alpha", [] (OptionsWalker& w) { w.choose (w.panel.liveAlphaChoice, 2); }, S { "onLiveOutputAlphaChanged 1" } },
    };

    std::set<juce::Component*> seen;
    // No page has this number, so the first step always opens its page.
    int shownPage = -1;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.control);
        // A page is opened only when the number changes, so the steps within it build on each
        // other's state.
        if (step.page != shownPage)
        {
            p.showPage (step.page);
            shownPage = step.page;
            harmolux::test::pumpMessages (20);
        }
        // Gathered before the step as well, because the step may hide controls that were on the
        // page until now.
        for (auto* c : interactiveShown())
            seen.insert (c);
        // Cleared after the page is built, so that nothing recorded while it was opened counts as
        // the work of this step.
        calls.clear();
        step.operate (walker);
        std::vector<juce::String> expected;
        // Worked out after the step, when the slider's value is known. The entry is a copy; with
        // 0.5 as the last value "{2dp}" becomes "0.50", and "{int}" cuts the fraction off.
        for (auto e : step.expected)
            expected.push_back (e.replace ("{int}", juce::String ((int) walker.lastSlid))
                                 .replace ("{2dp}", juce::String (walker.lastSlid, 2)));
        EXPECT_EQ (calls, expected);
        // Gathered again to catch controls the step brought up, such as the codec box once
        // transparent video is on.
        for (auto* c : interactiveShown())
            seen.insert (c);
    }

    // Fails for a control that was shown but not operated, so a control added to these pages needs
    // a step of its own in the table.
    for (auto* c : seen)
        EXPECT_TRUE (walker.touched.count (c) > 0) << walkControlName (c) << " was never operated";
}
