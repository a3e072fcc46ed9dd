// The options window and the chord label dialog driven through a real processor and editor.

#include "editor/EditorRig.h"
#include "engine/AppPaths.h"
#include "options/GradientEditor.h"
#include "options/OptionsTestSupport.h"
#include "support/HangGuard.h"
#include "theory/ChordIdentify.h"
#include "theory/ChordNames.h"
#include "theory/ChordShapeTable.h"

using namespace editortest;
using Harness = harmolux::test::ProcessorHarness;

namespace
{
// Each test starts with a new rig and acts on it as a person would, with button clicks, keys,
// mouse presses and played notes, then follows the result into the processor, the process-wide
// settings, prefs.xml and the canvas. Clicks and window deletion travel as messages, so the
// message loop has to run between an action and its check. Chord detection moves on only when the
// harness runs and the editor ticks. The process-wide settings and the preferences file outlive a
// rig, which is why both ends of the fixture reset them.
class OptionsInEditorTest : public EditorTest
{
protected:
    // The definitions are emptied twice: first the process-wide list, before the processor and
    // editor exist, then through the new editor, whose call also writes the empty list to
    // prefs.xml.
    void SetUp() override
    {
        EditorTest::SetUp();
        setChordDefinitions ({});
        rig = std::make_unique<EditorRig>();
        // Earlier tests of this process may have left definitions in the shared preferences.
        rig->editor->applyChordDefinitions ({});
        rig->editor->setSize (1100, 740);
    }
    // The rig goes first, so no live editor or processor is around while the five process-wide
    // settings are put back. Without the resets a chord definition or a held chord would carry
    // over into the next test of the process.
    void TearDown() override
    {
        rig.reset();
        setChordDefinitions ({});
        setHoldLastChord (false);
        setHoldLabelOnly (false);
        setHoldFadeHeld (false);
        setKeepBassNote (false);
        EditorTest::TearDown();
    }

    // Looks the editor up through the rig on each call. A reference kept from it dies with
    // rig.reset(), and calling it while the rig is empty dereferences null.
    AudioPluginAudioProcessorEditor& editor() { return *rig->editor; }

    // Walks the desktop's top-level components and counts the visible ones that are an
    // OptionsWindow. The editor's own pointer holds just one window, so a second one left on
    // screen would show up only here.
    int optionsWindowsOnDesktop() const
    {
        int count = 0;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* w = dynamic_cast<OptionsWindow*> (juce::Desktop::getInstance().getComponent (i)))
                count += w->isVisible() ? 1 : 0;
        return count;
    }

    /** Plays the notes into the processor, ticks, releases them and ticks until `done`. */
    bool playAndRelease (const std::vector<int>& notes, const std::function<bool()>& done)
    {
        // Each note goes in with a run of its own, so the chord builds up over several runs
        // instead of arriving complete in one.
        for (auto n : notes)
            rig->harness.run ({ Harness::on (n) });
        // Two ticks with messages pumped in between let the editor see the whole chord while it is
        // still held. Releasing before that could leave it with nothing to capture.
        editor().tick();
        harmolux::test::pumpMessages (20);
        editor().tick();
        for (auto n : notes)
            rig->harness.run ({ Harness::off (n) });
        // Every poll runs the harness without new notes and ticks the editor before asking `done`,
        // because time passes for the detection only through those calls. The wait ends after 3000
        // ms, and callers assert the result.
        return harmolux::test::pumpUntil ([&]
        {
            rig->harness.run();
            editor().tick();
            return done();
        }, 3000);
    }

    // Reads the disk on each call, so it shows what was really written and not what the editor
    // holds in memory. A file that does not exist gives an empty string.
    juce::String prefsText() const { return harmolux::appDataFolder().getChildFile ("prefs.xml").loadFileAsString(); }

    std::unique_ptr<EditorRig> rig;
};
} // namespace

// Follows the window through opening, a second press and three ways in or out, while the panel and
// its page stay with the editor.
TEST_F (OptionsInEditorTest, TheSettingsButtonOpensOneWindowAndDoneClosesItKeepingThePage)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    // triggerClick only posts the click, so nothing has happened until the loop below has run.
    editor().settingsButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_NE (editor().optionsWindow, nullptr);
    auto* first = editor().optionsWindow.get();
    EXPECT_EQ (first->getName(), "Options");
    EXPECT_EQ (first->getContentComponent(), editor().optionsPanel.get());
    EXPECT_EQ (first->getWidth(), 820);
    EXPECT_TRUE (first->isAlwaysOnTop()) << "inside a host the window stays on top";
    EXPECT_EQ (optionsWindowsOnDesktop(), 1);

    // Page 4 is set here so that the check after closing can tell a kept panel from a new one, and
    // so that the later jump to page 5 is a visible change.
    editor().optionsPanel->showPage (4);
    editor().settingsButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (editor().optionsWindow.get(), first) << "pressed again it only comes to the front";
    EXPECT_EQ (optionsWindowsOnDesktop(), 1);

    // Done runs inside the window's own button click: the window goes after the click returns.
    editor().optionsPanel->doneButton.triggerClick();
    // The window pointer becomes null in a later message, so this waits for it. The panel was only
    // the window's content and belongs to the editor, which is why it can still be read
    // afterwards.
    ASSERT_TRUE (harmolux::test::pumpUntil ([this] { return editor().optionsWindow == nullptr; }, harmolux::test::hangGuardMs));
    EXPECT_EQ (optionsWindowsOnDesktop(), 0);
    ASSERT_NE (editor().optionsPanel, nullptr);
    EXPECT_EQ (editor().optionsPanel->currentPage, 4);

    // The close button and a press outside the card close it the same way.
    editor().settingsButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_NE (editor().optionsWindow, nullptr);
    // Called directly, not posted, so the next line runs before any message has been handled and
    // must still find the window.
    editor().optionsWindow->closeButtonPressed();
    EXPECT_NE (editor().optionsWindow, nullptr) << "not deleted inside its own event";
    ASSERT_TRUE (harmolux::test::pumpUntil ([this] { return editor().optionsWindow == nullptr; }, harmolux::test::hangGuardMs));

    // Request 4 of a chord widget opens the options on Chord definitions.
    VizWidget::ChordLabelRequest request;
    request.action = 4;
    // The callback runs synchronously and the window is there when it returns, so no pumping is
    // needed before the checks.
    editor().getCanvas()->onChordLabelRequest (request);
    ASSERT_NE (editor().optionsWindow, nullptr);
    EXPECT_EQ (editor().optionsPanel->currentPage, 5);
}

// Takes a held C E G through the dialog to a new label, then follows that label into the
// process-wide list, the file, the processor and the live chord.
TEST_F (OptionsInEditorTest, AltDOnAChordOpensTheDialogAndItsSaveReachesPrefsAndTheCanvas)
{
    rig->harness.run ({ Harness::on (60), Harness::on (64), Harness::on (67) });
    editor().tick();
    EXPECT_TRUE (editor().keyPressed (juce::KeyPress ('d', juce::ModifierKeys::altModifier, 0)));
    auto& dialog = *editor().chordLabelDialog;
    ASSERT_TRUE (dialog.isVisible());
    EXPECT_EQ (dialog.getBounds(), editor().getLocalBounds());
    EXPECT_FALSE (dialog.editing);
    EXPECT_EQ (dialog.editor.notes, (std::vector<int> { 60, 64, 67 }));

    // A new quality: read C E G as C sus-less minor is wrong but it is the user's choice.
    dialog.editor.mode = ChordLabelEditor::qualityMode;
    dialog.editor.refresh();
    // The 1 selects the quality that the saved definition below shows as ChordQuality::min.
    // applyCell returns whether the cell was accepted, and saving after a refusal would store the
    // old label.
    ChordLabelEditor::Cell minor { {}, {}, ChordLabelEditor::qualityCell, 1, false, false, false };
    ASSERT_TRUE (dialog.editor.applyCell (minor));
    dialog.editor.saveButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_FALSE (dialog.isVisible());

    // The save is checked in three places: the process-wide list here, the text of prefs.xml, and
    // the processor's own list. Each is held separately, so one could be updated without the
    // others.
    const auto stored = findChordDefinition ({ 60, 64, 67 });
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ (stored->quality, ChordQuality::min);
    EXPECT_TRUE (prefsText().contains ("ChordDefinitions"));
    EXPECT_TRUE (prefsText().contains ("min"));
    EXPECT_EQ (rig->processor().chordDefinitions.size(), 1u);

    // The three notes are still held, and this tick names them again with the new definition. The
    // notes have a major third, so "Cm" can only come from the user's label.
    editor().tick();
    EXPECT_EQ (editor().music.lastLive.chord.quality, ChordQuality::min) << "the canvas gets the label";
    EXPECT_EQ (chordDisplayName (editor().music.lastLive.chord, 0, 0), "Cm");

    // A single pitch class does not open the dialog.
    rig->harness.run ({ Harness::off (64), Harness::off (67), Harness::on (72) });
    editor().music.lastChordNotes.clear();
    editor().tick();
    editor().openChordLabelDialog ({ 60, 72 }, std::nullopt);
    EXPECT_FALSE (dialog.isVisible());
}

// Runs the capture twice, once started from the page and once from the dialog, each time with a
// chord that is played and let go.
TEST_F (OptionsInEditorTest, ACapturedChordOnThePageBecomesADefinitionAndTheDialogRecaptures)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    editor().showOptions();
    auto& panel = *editor().optionsPanel;
    panel.showPage (5);
    // Pressing the button arms the capture in the editor's music state. Target 0 goes with a
    // capture begun on the page.
    panel.addDefinitionButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    ASSERT_TRUE (editor().music.captureArmed);
    EXPECT_EQ (editor().music.captureTarget, 0);

    ASSERT_TRUE (playAndRelease ({ 57, 60, 64 }, [&] { return panel.chordCaptureState == OptionsPanel::captureCaptured; }));
    EXPECT_EQ (panel.capturedNotes, (std::vector<int> { 57, 60, 64 }));
    panel.addLabelButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    // Adding a label ends the capture, so the editor is no longer armed while the user works on
    // the label.
    EXPECT_FALSE (editor().music.captureArmed);
    panel.labelEditor.saveButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    ASSERT_EQ (panel.chordDefinitions.size(), 1u);
    // One save has to reach the page's list, its list model and the processor. The mask is
    // compared with one computed from the played notes 57, 60 and 64.
    EXPECT_EQ (panel.definitionListModel.getNumRows(), 1);
    ASSERT_EQ (rig->processor().chordDefinitions.size(), 1u);
    EXPECT_EQ (rig->processor().chordDefinitions[0].mask, chordMask ({ 57, 60, 64 }));

    // From the dialog: "Play again to recapture" hides it and reopens it on the next chord.
    editor().openChordLabelDialog ({ 60, 64, 67 }, std::nullopt);
    auto& dialog = *editor().chordLabelDialog;
    // The recapture text is an area of the label editor and not a button, so the press is sent to
    // its centre. It acts at once: the dialog is hidden and the capture armed when the call
    // returns.
    dialog.editor.mouseDown (optionstest::mouseAt (dialog.editor, dialog.editor.recaptureArea.getCentre()));
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_TRUE (editor().music.captureArmed);
    // Here the dialog coming back is itself the sign that the capture finished, so its visibility
    // serves as the `done` condition.
    ASSERT_TRUE (playAndRelease ({ 62, 65, 69 }, [&] { return dialog.isVisible(); }));
    EXPECT_EQ (dialog.editor.notes, (std::vector<int> { 62, 65, 69 }));
}

// Switches the detection settings through the page, saves the processor's state, builds a second
// rig and loads the state into it, then checks both the processor and a newly opened page.
TEST_F (OptionsInEditorTest, EveryDetectionControlChangesTheRealSettingAndSurvivesARestart)
{
    editor().showOptions();
    auto& panel = *editor().optionsPanel;
    panel.showPage (4);
    // Pairs a switch with two ways to read its setting, the processor's copy and the process-wide
    // one, since a switch could change one and miss the other. Sustain has just the processor's
    // flag, so both readers return that.
    struct Step
    {
        ToggleSwitch* toggle;
        std::function<bool()> processorValue, processWide;
    };
    auto& p = rig->processor();
    // The readers hold `p` by reference and the switches belong to this panel, so the table must
    // not be used after rig.reset() below.
    const Step steps[] = {
        { &panel.sustainSwitch, [&] { return p.sustainEnabled.load(); }, [&] { return p.sustainEnabled.load(); } },
        { &panel.holdLastChordSwitch, [&] { return p.holdLastChord; }, [] { return isHoldLastChord(); } },
        { &panel.holdLabelOnlySwitch, [&] { return p.holdLabelOnly; }, [] { return isHoldLabelOnly(); } },
        { &panel.keepBassSwitch, [&] { return p.keepBassNote; }, [] { return isKeepBassNote(); } },
    };
    for (const auto& step : steps)
    {
        // Press the row's text, as a person would.
        const auto hit = std::find_if (panel.page.toggleHits.begin(), panel.page.toggleHits.end(),
                                       [&] (const auto& h) { return h.toggle == step.toggle; });
        // A switch without a hit area on the page would leave `hit` at the end, and the press
        // below would dereference it. Each press flips its setting, so the checks for true rely on
        // all four starting off.
        ASSERT_NE (hit, panel.page.toggleHits.end());
        panel.content.mouseDown (optionstest::mouseAt (panel.content, hit->bounds.getCentre()));
        EXPECT_TRUE (step.processorValue());
        EXPECT_TRUE (step.processWide());
    }
    // "Fade held notes" is hidden while only the label holds; switch that off and back.
    panel.holdLabelOnlySwitch.setOn (false, true);
    panel.fadeHeldSwitch.setOn (true, true);
    EXPECT_TRUE (p.holdFadeHeld && isHoldFadeHeld());
    EXPECT_FALSE (p.holdLabelOnly);

    // Definitions through the page's list: one saved always.
    auto definition = makeChordDefinition (identifyChord ({ 60, 63, 67 }), { 60, 63, 67 });
    // The list is handed to the page directly; toggling row 0 then has to carry the new `on` value
    // through to the processor.
    panel.setChordDefinitions ({ definition });
    panel.definitionListModel.toggleRow (0); // off
    EXPECT_FALSE (p.chordDefinitions.at (0).on);

    // The state is taken while the first rig still exists. After rig.reset() the references `p`
    // and `panel` point at destroyed objects, and `q` and `again` take their place.
    juce::MemoryBlock state;
    p.getStateInformation (state);
    editor().closeOptions();
    rig.reset();
    // With the old rig gone, the process-wide values are set to false, so the true values expected
    // below cannot simply be left over in memory.
    setHoldLastChord (false);
    setHoldLabelOnly (false);
    setHoldFadeHeld (false);
    setKeepBassNote (false);

    rig = std::make_unique<EditorRig>();
    auto& q = rig->processor();
    q.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (q.sustainEnabled.load());
    EXPECT_TRUE (q.holdLastChord);
    // This one was switched off again before the state was taken, so it shows that a false value
    // comes back as well as the true ones.
    EXPECT_FALSE (q.holdLabelOnly);
    EXPECT_TRUE (q.holdFadeHeld);
    EXPECT_TRUE (q.keepBassNote);
    ASSERT_EQ (q.chordDefinitions.size(), 1u);
    EXPECT_FALSE (q.chordDefinitions[0].on);
    EXPECT_EQ (q.chordDefinitions[0].mask, definition.mask);

    rig->editor->showOptions();
    auto& again = *rig->editor->optionsPanel;
    EXPECT_TRUE (again.sustainSwitch.isOn());
    EXPECT_TRUE (again.holdLastChordSwitch.isOn());
    EXPECT_TRUE (again.fadeHeldSwitch.isOn());
    EXPECT_EQ (again.chordDefinitions.size(), 1u);
    rig->editor->closeOptions();
}

// Destroys the editor while a colour picker is open and a chord capture is running. It passes by
// getting to the end without a crash.
TEST_F (OptionsInEditorTest, ClosingTheEditorWithTheWindowAndAColourPickerOpenIsClean)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    editor().showOptions();
    // Owned by this function and only added to the panel's content, so it outlives the editor and
    // its parent goes away before it does.
    GradientEditor gradients;
    gradients.setSize (540, 206);
    editor().optionsPanel->content.addAndMakeVisible (gradients);
    gradients.open (std::nullopt);
    gradients.openColourSelector (0);
    harmolux::test::pumpMessages (50);
    editor().optionsPanel->showPage (5);
    editor().optionsPanel->startChordCapture();
    rig.reset();
    // Handles the messages still waiting after the editor was destroyed, so a late callback into
    // it would happen inside this test.
    harmolux::test::pumpMessages (50);
    gradients.colourPicked (juce::Colours::red); // still safe: nothing points at the editor
    SUCCEED();
}

// Goes through failure, success and failure again, because the toast is tied to the first failure
// after a save that worked.
TEST_F (OptionsInEditorTest, SettingsThatCannotBeWrittenAreToldOnceWithTheReasonAndTheDialogSaysSo)
{
    // A folder where prefs.xml should be: every write fails.
    const auto prefs = harmolux::appDataFolder().getChildFile ("prefs.xml");
    // Removes whatever is at the path, a file or a folder, since an existing file would keep the
    // folder from being created.
    prefs.deleteRecursively();
    ASSERT_TRUE (prefs.createDirectory());
    // A reference to the editor's one toast, so each getText below reads what it says at that
    // moment.
    const auto& toast = editor().recordOverlay.getToast();

    editor().showOptions();
    auto& panel = *editor().optionsPanel;
    panel.showPage (4);
    // Sets the opposite of the current value, so there is a real change to save whatever the
    // setting was before.
    panel.holdLastChordSwitch.setOn (! rig->processor().holdLastChord, true);
    EXPECT_TRUE (toast.getText().startsWith ("Your settings could not be saved (")) << toast.getText();
    EXPECT_EQ (toast.getKind(), ToastKind::problem);

    // The change holds; the next failures are not told again.
    editor().showMessage ("marker");
    panel.keepBassSwitch.setOn (! rig->processor().keepBassNote, true);
    EXPECT_EQ (toast.getText(), "marker") << "one toast per run of failures";

    // The chord label dialog no longer promises a kept definition, and its save is not lost quietly.
    editor().openChordLabelDialog ({ 60, 64, 67 }, std::nullopt);
    auto& dialog = *editor().chordLabelDialog;
    ASSERT_TRUE (dialog.isVisible());
    EXPECT_FALSE (dialog.editor.kept);
    EXPECT_TRUE (dialog.editor.footerNote().contains ("won't be kept")) << dialog.editor.footerNote();
    dialog.editor.saveButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (rig->processor().chordDefinitions.size(), 1u) << "the label holds for this run";

    // Once the file can be written again, a chord definition save is kept and the dialog says so.
    prefs.deleteRecursively();
    editor().applyChordDefinitions (rig->processor().chordDefinitions);
    EXPECT_TRUE (prefsText().contains ("ChordDefinitions"));
    EXPECT_FALSE (editor().preferencesSaveFailing);
    editor().openChordLabelDialog ({ 62, 65, 69 }, std::nullopt);
    EXPECT_TRUE (dialog.editor.kept);
    EXPECT_EQ (dialog.editor.footerNote(), "Added to your definitions.");

    // A chord label written from a widget's menu is told too when it fails.
    prefs.deleteFile();
    ASSERT_TRUE (prefs.createDirectory());
    VizWidget::ChordLabelRequest request;
    request.action = 3;
    request.definition = rig->processor().chordDefinitions[0];
    editor().getCanvas()->onChordLabelRequest (request);
    EXPECT_TRUE (toast.getText().startsWith ("Your settings could not be saved (")) << toast.getText();
    // Takes the folder away so that later tests can write prefs.xml.
    prefs.deleteRecursively();
}

TEST_F (OptionsInEditorTest, AtTheWindowsSmallestSizeDoneAndCancelStayInside)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    editor().showOptions();
    ASSERT_NE (editor().optionsWindow, nullptr);
    auto& window = *editor().optionsWindow;
    // The panel is the window's content, so its bounds are read only after the loop has had time
    // to handle the resize.
    window.setSize (OptionsWindow::minimumWidth, 480); // the limits clamp it to the window's minimum
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    auto& panel = *editor().optionsPanel;
    const auto shown = panel.getLocalBounds();
    EXPECT_LE (shown.getWidth(), 700);
    for (auto* button : { &panel.doneButton, &panel.cancelButton })
    {
        EXPECT_TRUE (shown.contains (button->getBounds()))
            << button->getButtonText() << " at " << button->getBounds().toString() << " in " << shown.toString();
    }
    // The buttons could be inside while the card itself is cut off, so its bounds are checked
    // separately.
    EXPECT_TRUE (shown.contains (panel.cardBounds()));
    panel.showPage (5);
    harmolux::test::savePng (panel.createComponentSnapshot (shown), "options-window-smallest");
}
