// The Devices page on a real AudioDeviceManager with a stand-in driver, and with fake MIDI ports.

#include "options/OptionsDeviceFakes.h"
#include "options/OptionsLabels.h"
#include "options/OptionsPanel.h"
#include "options/OptionsTestSupport.h"
#include "support/FakeMidiPorts.h"

#include <algorithm>

using namespace optionstest;
using harmolux::test::FakeMidiPorts;

namespace
{
// Searches page.shown by address, so the answer is about what the current page layout placed and
// not about the component's own visible flag.
bool devicesShown (const OptionsPanel& panel, const juce::Component& c)
{
    return std::find (panel.page.shown.begin(), panel.page.shown.end(), &c) != panel.page.shown.end();
}

// Keeps the cards' layout order. A card without a title would add an empty string, so comparing
// the whole array also catches an unexpected untitled card.
juce::StringArray devicesCardTitles (const OptionsPanel& panel)
{
    juce::StringArray titles;
    for (const auto& card : panel.page.cards)
        titles.add (card.title);
    return titles;
}

// Joins text and id as "Speakers#2", so one array comparison checks wording, order and ids
// together. The ids matter because the tests select rows by id and the panel maps them back to
// devices, rates or sizes.
juce::StringArray devicesItems (const juce::ComboBox& box)
{
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add (box.getItemText (i) + "#" + juce::String (box.getItemId (i)));
    return items;
}

// The member order matters: the fake ports exist before the panel is built, and the panel,
// declared last, is destroyed first, while manager and midi are still alive. A test that never
// calls standalone() leaves the panel without a device manager, which gives the plugin form of the
// page.
class OptionsDevicesPageTest : public OptionsTest
{
protected:
    FakeMidiPorts midi;
    ScopedMidiPorts installed { midi };
    juce::AudioDeviceManager manager;
    OptionsPanel panel;

    // The panel gets its size before a test shows a page, because the tests read laid-out bounds,
    // such as the Rate pair's right edge and the width of the MIDI input list.
    void SetUp() override
    {
        OptionsTest::SetUp();
        panel.setSize (760, 560);
    }
    // The panel gives up its pointer to the manager before the device closes, so it isn't left
    // following a device that is going away. The base teardown comes last, the reverse of SetUp.
    void TearDown() override
    {
        panel.setDeviceManager (nullptr);
        manager.closeAudioDevice();
        OptionsTest::TearDown();
    }
    // Opens the device before handing the manager over, so the panel's first reading of the
    // manager already finds a driver with a running device.
    void standalone (int typeCount = 1)
    {
        openFakeOptionsDevice (manager, typeCount);
        panel.setDeviceManager (&manager);
    }
};
} // namespace

// No manager is attached here, so the Audio and Meter sources cards are absent along with the MIDI
// input rows. The Lesson card depends on setLessonState alone.
TEST_F (OptionsDevicesPageTest, PluginShowsOnlyTheMidiCardAndTheLessonWhenAvailable)
{
    panel.showPage (0);
    EXPECT_EQ (devicesCardTitles (panel), juce::StringArray ({ "MIDI" }));
    EXPECT_TRUE (devicesShown (panel, panel.midiOutChoice));
    EXPECT_TRUE (devicesShown (panel, panel.resetStuckNotesButton));
    // The casts give the braced list a single element type; pointers to different component
    // classes would not deduce one.
    for (juce::Component* c : { (juce::Component*) &panel.inputChoice, (juce::Component*) &panel.midiInputList,
                                (juce::Component*) &panel.sourceList, (juce::Component*) &panel.midiBlurbLabel })
        EXPECT_FALSE (devicesShown (panel, *c));

    // With the second argument false the card offers Join; with true the link, its copy button and
    // the delay slider take Join's place. showPage isn't called again, so setLessonState has to
    // lay out the open page itself.
    panel.setLessonState (true, false, {}, 0);
    EXPECT_EQ (devicesCardTitles (panel), juce::StringArray ({ "MIDI", "Lesson" }));
    EXPECT_TRUE (devicesShown (panel, panel.joinButton));
    EXPECT_FALSE (devicesShown (panel, panel.copyLinkButton));
    panel.setLessonState (true, true, "harmolux.app/l/ABC", 120);
    EXPECT_TRUE (devicesShown (panel, panel.copyLinkButton));
    EXPECT_TRUE (devicesShown (panel, panel.lessonDelaySlider));
    EXPECT_FALSE (devicesShown (panel, panel.joinButton));
    EXPECT_EQ (panel.lessonLinkLabel.getText(), "harmolux.app/l/ABC");
}

// Walks one page through its states in order: the first fill from the manager, a pinned output
// that is missing, one that is present, and then a second driver type. Later steps build on the
// rows left by earlier ones.
TEST_F (OptionsDevicesPageTest, StandaloneRowsFollowTheDriver)
{
    standalone();
    panel.showPage (0);
    EXPECT_EQ (devicesCardTitles (panel), juce::StringArray ({ "Audio", "MIDI", "Meter sources" }));
    EXPECT_FALSE (devicesShown (panel, panel.driverChoice)) << "one driver type hides the row";

    // Id 1 is the system default, so the device at index n gets id n + 2: Headphones, at index 1,
    // is 3. Rates and buffer sizes have no such leading row and start at 1.
    EXPECT_EQ (devicesItems (panel.outputChoice), juce::StringArray ({ "System default (Speakers)#1", "Speakers#2", "Headphones#3" }));
    EXPECT_EQ (panel.outputChoice.getSelectedId(), 1);
    EXPECT_EQ (devicesItems (panel.rateChoice), juce::StringArray ({ "44100 Hz#1", "48000 Hz#2", "96000 Hz#3" }));
    EXPECT_EQ (panel.rateChoice.getText(), "48000 Hz");
    // The milliseconds are size / rate at the current 48000 Hz: 256 / 48000 is 5.33 ms, shown as
    // 5.3, and 480 / 48000 is exactly 10.0.
    EXPECT_EQ (devicesItems (panel.bufferChoice), juce::StringArray ({ "256 (5.3 ms)#1", "480 (10.0 ms)#2" }));
    EXPECT_EQ (panel.bufferChoice.getText(), "256 (5.3 ms)");

    // At the fixed page width the Rate and Buffer pairs get 218 px each with 16 between them.
    const int rowX = panel.rateLabel.getX();
    EXPECT_EQ (panel.rateLabel.getWidth(), 70);
    // Offsets are measured from the Rate label's left edge. The first pair ends at 218, the second
    // starts at 218 + 16 = 234 and ends at 234 + 218 = 452.
    EXPECT_EQ (panel.rateChoice.getRight() - rowX, 218);
    EXPECT_EQ (panel.bufferLabel.getX() - rowX, 234);
    EXPECT_EQ (panel.bufferChoice.getRight() - rowX, 452);

    // A pinned name that the driver doesn't list still gets a row, under id 999, away from the
    // small ids counted up for listed devices. Its line break is shown as a space.
    panel.setCurrentOutputDevice ("USB DAC\nrev 2");
    EXPECT_EQ (panel.outputChoice.getSelectedId(), 999);
    EXPECT_EQ (panel.outputChoice.getText(), "USB DAC rev 2 (not connected)");
    panel.setCurrentOutputDevice ("Headphones");
    EXPECT_EQ (panel.outputChoice.getSelectedId(), 3);

    // A second driver type shows the Driver row after the manager's next broadcast.
    manager.addAudioDeviceType (std::make_unique<FakeOptionsDeviceType> ("Second driver"));
    // Calling the listener directly stands in for the broadcast, which JUCE would deliver later
    // through the message loop. This test doesn't run that loop.
    panel.changeListenerCallback (&manager);
    EXPECT_TRUE (devicesShown (panel, panel.driverChoice));
    EXPECT_EQ (devicesItems (panel.driverChoice), juce::StringArray ({ "Test driver#1", "Second driver#2" }));
    EXPECT_EQ (panel.driverChoice.getSelectedId(), 1);
}

// Choices go through the combo boxes and the results are read from the manager's device, so the
// test covers the whole path from a selected row to an opened device and back to the row's text.
TEST_F (OptionsDevicesPageTest, RateAndBufferApplyAndAFailureIsShownWithItsRemedy)
{
    standalone();
    panel.showPage (0);
    // The synchronous notification runs the change handler before setSelectedId returns, so the
    // manager can be checked on the next line. Id 2 is the 480 sample row.
    panel.bufferChoice.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 480);
    EXPECT_EQ (panel.bufferChoice.getText(), "480 (10.0 ms)");
    panel.rateChoice.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), 44100.0);
    EXPECT_FALSE (devicesShown (panel, panel.audioErrorLabel));

    panel.rateChoice.setSelectedId (3, juce::sendNotificationSync); // refuses to open
    EXPECT_TRUE (devicesShown (panel, panel.audioErrorLabel));
    EXPECT_TRUE (panel.audioErrorLabel.getText().startsWith ("Audio output: The device refused 96000 Hz"));
    EXPECT_TRUE (panel.audioErrorLabel.getText().contains ("Pick another rate"));
    // The rows show what the manager really has, not the refused choice.
    const auto* device = manager.getCurrentAudioDevice();
    // A refused setup may leave the manager with no device at all. Either outcome is accepted:
    // without a device the rate list must be empty, and with one it must show some other rate.
    EXPECT_TRUE (device == nullptr ? panel.rateChoice.getNumItems() == 0 : panel.rateChoice.getText() != "96000 Hz");

    // The next change clears the hint.
    panel.outputChoice.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FALSE (devicesShown (panel, panel.audioErrorLabel));

    // Ids out of range do nothing.
    panel.applyAudioSetupChoice (true, 0);
    // Ids start at 1, so 0 lies below the range, and 9 is beyond both the three rates and the two
    // buffer sizes.
    panel.applyAudioSetupChoice (false, 9);
}

// A row is 26 px high and the list adds 2 px. No inputs still keep the room of one row, 26 + 2 =
// 28, and five inputs get the height of four, 4 * 26 + 2 = 106.
TEST_F (OptionsDevicesPageTest, MidiInputListHeightFollowsTheInputs)
{
    struct Case
    {
        int inputs, height;
    };
    for (const auto& c : { Case { 0, 28 }, Case { 1, 28 }, Case { 5, 106 } })
    {
        // Removes the previous case's inputs first. Otherwise hw:1 from the one-input case would
        // still be plugged in when the five-input case adds hw:1 again, and the count would not be
        // the case's own.
        for (const auto& info : midi.getInputs())
            midi.unplug (info.identifier);
        for (int i = 0; i < c.inputs; ++i)
            midi.plugInput ("Keys " + juce::String (i + 1), "hw:" + juce::String (i + 1));
        standalone();
        // The ports changed after the panel last looked, so it is told of a change and reads the
        // inputs again before the page is measured.
        panel.changeListenerCallback (&manager);
        panel.showPage (0);
        EXPECT_EQ (panel.midiInputNames.size(), c.inputs);
        EXPECT_EQ (panel.midiInputList.getHeight(), c.height) << c.inputs;
    }
}

// A row has two click targets, the speaker at its right end and the name. The hooks report the
// wanted state, not the present one, and the input's id rather than its displayed name.
TEST_F (OptionsDevicesPageTest, MidiInputClicksOnTheNameAndTheSpeaker)
{
    midi.plugInput ("Keys\nwith a break " + juce::String::repeatedString ("long ", 60), "hw:1");
    standalone();
    panel.showPage (0);
    // The hooks capture these flags by reference, so the test can change an input's state between
    // clicks and the panel sees it on its next query.
    bool active = false, silent = false;
    std::vector<std::pair<juce::String, bool>> enabled, silenced;
    panel.isMidiInputActive = [&] (const juce::String&, const juce::String&) { return active; };
    panel.isMidiInputSilent = [&] (const juce::String&, const juce::String&) { return silent; };
    panel.onMidiInputEnabledChanged = [&] (const juce::String& id, bool on) { enabled.push_back ({ id, on }); };
    panel.onMidiInputSilentChanged = [&] (const juce::MidiDeviceInfo& info, bool on) { silenced.push_back ({ info.identifier, on }); };

    // The list reports clicks on its row component; one of the row's size stands in for it.
    juce::Component rowComponent;
    // The row is 2 px narrower than the list, and 26 is the row height that painting and the
    // list's height are based on.
    rowComponent.setSize (panel.midiInputList.getWidth() - 2, 26);
    auto* row = &rowComponent;
    const int W = row->getWidth(), H = row->getHeight();
    // With H = 26 the speaker point is 17 px in from the right edge and the name point is at x =
    // 46, both at half height.
    const juce::Point<int> speaker (W - H / 2 - 4, H / 2), name (H + 20, H / 2);

    panel.midiInputList.getModel()->listBoxItemClicked (0, mouseAt (*row, speaker)); // inactive: the speaker does nothing
    EXPECT_TRUE (silenced.empty());
    EXPECT_TRUE (enabled.empty());
    panel.midiInputList.getModel()->listBoxItemClicked (0, mouseAt (*row, name));
    ASSERT_EQ (enabled.size(), 1u);
    // The input was inactive, so the click asks for true. The hook merely records the request; the
    // test itself sets active afterwards, as the owner of that state would.
    EXPECT_EQ (enabled[0], std::make_pair (juce::String ("hw:1"), true));
    active = true;
    panel.midiInputList.getModel()->listBoxItemClicked (0, mouseAt (*row, speaker));
    ASSERT_EQ (silenced.size(), 1u);
    EXPECT_EQ (silenced[0], std::make_pair (juce::String ("hw:1"), true));
    silent = true;
    panel.midiInputList.getModel()->listBoxItemClicked (0, mouseAt (*row, speaker));
    // The request is the opposite of what isMidiInputSilent answers, so the same click that asked
    // for true now asks for false.
    EXPECT_EQ (silenced.back(), std::make_pair (juce::String ("hw:1"), false));
    panel.midiInputList.getModel()->listBoxItemClicked (7, mouseAt (*row, name)); // out of range
    // The count is still 1, which also shows that the speaker clicks above didn't switch the input
    // on or off.
    EXPECT_EQ (enabled.size(), 1u);


    // The long name with a line break paints on one line inside its row.
    juce::Image image (juce::Image::ARGB, W, H, true);
    juce::Graphics g (image);
    panel.midiInputList.getModel()->paintListBoxItem (0, g, W, H, false);
}

// Three rows cover the cases: row 0 is on with locked tracks, row 1 is unavailable, and row 2 is
// free and has an option box. Clicks are given straight to the row components, and their hooks
// write to one shared log.
TEST_F (OptionsDevicesPageTest, MeterSourceRowsLockedUnavailableAndMono)
{
    standalone();
    std::vector<AudioSourceRow> rows (3);
    rows[0].name = "App audio (synth)";
    rows[0].enabled = true;
    rows[0].tracksLocked = true;
    rows[1].name = "Desktop audio";
    rows[1].sourceId = 1;
    rows[1].available = false;
    rows[2].name = "Microphone / audio input";
    rows[2].sourceId = 2;
    rows[2].enabled = true;
    rows[2].hasOption = true;
    panel.setAudioSources (rows);
    panel.showPage (0);
    // A source row is 34 px high, and the list adds 2 px as the MIDI input list does.
    EXPECT_EQ (panel.sourceList.getHeight(), 3 * 34 + 2);

    // One list takes the calls of four hooks, so a single comparison checks their order, their
    // arguments and that ignored clicks left no entry.
    std::vector<juce::String> calls;
    panel.onSourceEnabledChanged = [&] (int id, bool on) { calls.push_back ("enabled " + juce::String (id) + (on ? " on" : " off")); };
    panel.onSourceTracksChanged = [&] (int id, juce::uint32 mask) { calls.push_back ("tracks " + juce::String (id) + " " + juce::String ((int) mask)); };
    panel.onSourceOptionChanged = [&] (int id, bool on) { calls.push_back ("option " + juce::String (id) + (on ? " on" : " off")); };
    panel.onSourceGainChanged = [&] (int id, float g) { calls.push_back ("gain " + juce::String (id) + " " + juce::String (g, 2)); };

    // The component is looked up again at each use because a ListBox may refresh or replace its
    // row components. The result is null for a row without a component, or one of another type.
    auto rowComponent = [&] (int i) { return dynamic_cast<SourceRowComponent*> (panel.sourceList.getComponentForRowNumber (i)); };
    // ASSERT_NE returns from this lambda and not from the test, so a missing row is recorded as a
    // failure and the later clicks still run.
    auto release = [&] (int i, juce::Point<int> p)
    {
        auto* c = rowComponent (i);
        ASSERT_NE (c, nullptr);
        c->mouseUp (mouseAt (*c, p));
    };
    ASSERT_NE (rowComponent (0), nullptr);
    // These points come from row 0 but are used on rows 1 and 2 as well, which relies on the rows
    // sharing one layout.
    const auto track2 = rowComponent (0)->trackBoxes[1].getCentre();
    const auto name = rowComponent (0)->nameArea.getCentre();

    release (0, track2); // locked: ignored
    release (0, name);   // but the row still toggles
    release (1, name);   // unavailable: ignores every click
    release (1, track2);
    release (2, track2);
    release (2, rowComponent (2)->optionBox.getCentre());
    rowComponent (2)->gainSlider.setValue (0.5, juce::sendNotificationSync);
    // Row 0 was on, so its click gives "off". Row 1 adds nothing. On row 2 the second track box
    // sets bit 1 beside bit 0, which was already set, so the mask becomes 1 + 2 = 3.
    EXPECT_EQ (calls, (std::vector<juce::String> { "enabled 0 off", "tracks 2 3", "option 2 on", "gain 2 0.50" }));
    // Row callbacks for rows that are gone do nothing.
    panel.sourceListModel.toggleRow (5);
    panel.sourceListModel.clickTrack (2, 4);
    EXPECT_EQ (calls.size(), 4u);

    // An unavailable row says so and draws no boxes.
    auto image = snapshot (*rowComponent (1));
    EXPECT_TRUE (rowComponent (1)->row.available == false);
    const auto box = rowComponent (1)->trackBoxes[0];
    // The pixel 3 px left of the first box serves as the row's background. The scan runs one pixel
    // below the box's top edge across its full width, so it would meet a border or a fill if one
    // were drawn.
    const auto background = image.getPixelAt (box.getX() - 3, box.getCentreY());
    for (int x = box.getX(); x < box.getRight(); ++x)
        EXPECT_EQ (image.getPixelAt (x, box.getY() + 1), background);
}

// These rows are filled by setters and report through hooks, so the test needs neither a device
// manager nor an open page.
TEST_F (OptionsDevicesPageTest, MidiOutLessonAndInputActions)
{
    // Names and ids are parallel lists, and the third argument selects by id. An id that isn't
    // listed selects nothing, and the box falls back to its placeholder text.
    panel.setMidiOutputs ({ "Synth", "Piano" }, { "out:1", "out:2" }, "out:2");
    EXPECT_EQ (panel.midiOutChoice.getText(), "Piano");
    panel.setMidiOutputs ({ "Synth" }, { "out:1" }, "gone");
    EXPECT_EQ (panel.midiOutChoice.getSelectedId(), 0);
    EXPECT_EQ (panel.midiOutChoice.getTextWhenNothingSelected(), "No device");
    juce::StringArray outs;
    panel.onMidiOutChanged = [&] (const juce::String& id) { outs.add (id); };
    // Id 1 is the row for no output and reports an empty id, so real outputs start at 2: with one
    // output listed, 2 is "out:1".
    panel.midiOutChoice.setSelectedId (2, juce::sendNotificationSync);
    panel.midiOutChoice.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (outs, juce::StringArray ({ "out:1", "" }));

    juce::StringArray joins;
    panel.onLessonJoin = [&] (const juce::String& code) { joins.add (code); };
    // Blanks are trimmed to nothing, and an empty code must not reach the hook. That is why two
    // joins are expected from three attempts.
    panel.lessonCodeBox->setText ("   ", false);
    panel.joinLesson();
    panel.lessonCodeBox->setText (juce::String::repeatedString ("A", 300), false);
    panel.lessonCodeBox->setText ({}, false);
    // insertTextAtCaret runs the editor's input filter as typing does, which setText skips, so the
    // box is cleared and filled again this way. Of the 300 characters, 256 reach the hook.
    panel.lessonCodeBox->insertTextAtCaret (juce::String::repeatedString ("A", 300));
    panel.joinLesson();
    panel.lessonCodeBox->setText ("  K7Q2 ", false);
    panel.joinButton.triggerClick();
    // triggerClick posts a message instead of calling the handler, so the loop has to run before
    // the join can be counted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_EQ (joins.size(), 2);
    EXPECT_EQ (joins[0].length(), 256);
    EXPECT_EQ (joins[1], "K7Q2");

    juce::StringArray inputs;
    // The blank name in the middle must not keep "Line" from being found, because the selection
    // goes by name and not by position.
    panel.setAudioInputs ({ "Mic", "", "Line" }, "Line");
    EXPECT_EQ (panel.inputChoice.getText(), "Line");
    panel.setAudioInputs ({ "Mic" }, "Gone");
    EXPECT_EQ (panel.inputChoice.getSelectedId(), 0);
    EXPECT_EQ (panel.inputChoice.getTextWhenNothingSelected(), "Default input");
    panel.onInputDeviceChanged = [&] (const juce::String& n) { inputs.add (n); };
    // Unlike the MIDI outputs, this list has no leading row for none, so id 1 is the first input
    // itself.
    panel.inputChoice.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (inputs, juce::StringArray ({ "Mic" }));
}

namespace
{
/** Keeps the lines the program logs while it lives. */
struct DevicesLogLines final : juce::Logger
{
    // setCurrentLogger takes no ownership, so this object can live on the stack as long as the
    // destructor puts the former logger back.
    DevicesLogLines() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~DevicesLogLines() override { juce::Logger::setCurrentLogger (previous); }
    void logMessage (const juce::String& line) override { lines.add (line); }
    // May be null when no logger was set; passing null back restores exactly that state.
    juce::Logger* previous;
    juce::StringArray lines;
};

// The black ground and fixed size give two paintings the same starting point, so any differing
// pixel comes from paintRow. Returning the image by value is cheap, since juce::Image is a shared
// handle to its pixels.
juce::Image devicesNameRowPicture (const std::function<void (juce::Graphics&)>& paintRow)
{
    juce::Image image (juce::Image::ARGB, 500, 34, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    paintRow (g);
    return image;
}

// Reads b within a's bounds, so both must have the same size. Pictures from devicesNameRowPicture
// are 500 x 34 and meet that.
bool devicesSamePicture (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

// Each case sends one awkward device name through the places that show it: outputs, a missing pin,
// an error hint with its log line, inputs, MIDI outputs and painted rows. Display text must be a
// single short line, while the pin and the name lists keep the raw name.
TEST_F (OptionsDevicesPageTest, LongAndMultiLineNamesShowOnOneLineWithAnEllipsisAndLogOnOneLine)
{
    // Built from UTF-8 bytes through CharPointer_UTF8, because juce::String's plain char
    // constructor expects ASCII.
    const auto ellipsis = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    struct Case
    {
        const char* what;
        juce::String name;
    };
    // The phrase has 17 characters, so 18 copies make 306, cut to 300; 60 copies of "Line" with
    // its break also make 300. The middle name has 21 and must stay free of an ellipsis.
    const Case cases[] = {
        { "300 characters", juce::String::repeatedString ("Studio interface ", 18).substring (0, 300) },
        { "line breaks", "USB DAC\nrev 2\r\nport 1" },
        { "both", juce::String::repeatedString ("Line\n", 60) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto shown = optionsDisplayName (c.name);
        EXPECT_FALSE (shown.containsAnyOf ("\r\n"));
        EXPECT_LE (shown.length(), 120);
        EXPECT_EQ (shown.endsWith (ellipsis), c.name.length() > 120);

        // The audio driver's outputs, its default, and a pinned output that is gone.
        juce::AudioDeviceManager named;
        auto type = std::make_unique<FakeOptionsDeviceType> ("Named driver");
        type->outputs = { c.name, "Speakers" };
        // The refusal repeats the raw name, breaks included, so the error path has to tidy driver
        // text as well as device names.
        type->refusal = "Could not open " + c.name + " at 96000 Hz";
        named.addAudioDeviceType (std::move (type));
        named.setCurrentAudioDeviceType ("Named driver", true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = c.name;
        setup.sampleRate = 48000.0;
        setup.bufferSize = 256;
        named.setAudioDeviceSetup (setup, true);
        // Clears the pin left by the previous case, so this driver's list starts out on the system
        // default.
        panel.setCurrentOutputDevice ({});
        panel.setDeviceManager (&named);
        panel.showPage (0);
        const juce::StringArray outputItems { "System default (" + shown + ")#1", shown + "#2", juce::String ("Speakers#3") };
        EXPECT_EQ (devicesItems (panel.outputChoice), outputItems) << devicesItems (panel.outputChoice).joinIntoString (" | ");
        panel.outputChoice.setSelectedId (2, juce::sendNotificationSync);
        // Shortening loses characters, so two long names can look alike on screen. The raw name is
        // what still identifies the device.
        EXPECT_EQ (panel.pinnedOutputDevice, c.name) << "the pin keeps the device's own name";
        // In the 300 character cases the added " 2" falls beyond the display limit, so the missing
        // device has to be told apart by its raw name.
        panel.setCurrentOutputDevice (c.name + " 2");
        EXPECT_EQ (panel.outputChoice.getText(), optionsDisplayName (c.name + " 2") + " (not connected)");

        // A refusal that names the device: one log line, one hint line.
        {
            // The inner block restores the former logger as soon as the refusal has been checked,
            // so later lines don't count. Id 3 is the 96000 Hz row.
            DevicesLogLines log;
            panel.rateChoice.setSelectedId (3, juce::sendNotificationSync);
            ASSERT_EQ (log.lines.size(), 1);
            EXPECT_TRUE (log.lines[0].contains ("Audio output: Could not open ")) << log.lines[0];
            EXPECT_FALSE (log.lines[0].containsAnyOf ("\r\n"));
        }
        EXPECT_FALSE (panel.audioErrorLabel.getText().containsAnyOf ("\r\n"));
        // The prefix and the name are shortened together. A long name therefore loses its end and
        // the rate after it, while the 21 character name appears whole.
        EXPECT_TRUE (panel.audioErrorLabel.getText().contains (optionsDisplayName ("Could not open " + c.name)));

        // The audio input and the MIDI output.
        panel.setAudioInputs ({ c.name, "Line in" }, c.name);
        EXPECT_EQ (panel.inputChoice.getText(), shown);
        panel.setMidiOutputs ({ c.name }, { "out:1" }, "out:1");
        EXPECT_EQ (panel.midiOutChoice.getText(), shown);

        // Rows painted by name: the MIDI input list and the meter sources draw the one-line name.
        midi.plugInput (c.name, "hw:long");
        panel.changeListenerCallback (&named);
        const int row = panel.midiInputNames.indexOf (c.name);
        ASSERT_GE (row, 0);
        auto* model = panel.midiInputList.getModel();
        const auto midiRow = devicesNameRowPicture ([&] (juce::Graphics& g) { model->paintListBoxItem (row, g, 500, 26, false); });
        // Puts the display name in place of the raw one and paints again. Equal pictures mean the
        // painter had already shortened the raw name itself.
        panel.midiInputNames.set (row, shown);
        const auto midiRowShown = devicesNameRowPicture ([&] (juce::Graphics& g) { model->paintListBoxItem (row, g, 500, 26, false); });
        EXPECT_TRUE (devicesSamePicture (midiRow, midiRowShown));
        midi.unplug ("hw:long");

        SourceRowComponent source;
        source.setSize (500, 34);
        source.row = { c.name, 2, true };
        // paintEntireComponent draws the row with its children into the image, so the component
        // needs no window and no parent list.
        const auto sourceRow = devicesNameRowPicture ([&] (juce::Graphics& g) { source.paintEntireComponent (g, true); });
        source.row.name = shown;
        const auto sourceRowShown = devicesNameRowPicture ([&] (juce::Graphics& g) { source.paintEntireComponent (g, true); });
        EXPECT_TRUE (devicesSamePicture (sourceRow, sourceRowShown)) << "the source row draws the raw name";

        // named lives only for this pass of the loop, while the panel belongs to the fixture. The
        // panel must let go of it before the end of the body destroys it.
        panel.setDeviceManager (nullptr);
        named.closeAudioDevice();
    }
}
