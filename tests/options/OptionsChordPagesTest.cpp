// The Detection and Chord definitions pages: their rows by state, and what their controls report.

#include "options/OptionsPanel.h"
#include "options/OptionsTestSupport.h"
#include "theory/ChordIdentify.h"

using namespace optionstest;

namespace
{
// Bit n of the mask stands for pitch class n, with C as 0: 0x91 has bits 0, 4 and 7 set, which is
// C E G, and 0x89 has bits 0, 3 and 7. The intervals are taken from the same mask and root, and
// normalising comes last, when the fields are filled.
ChordDefinition definitionOf (std::uint16_t mask, int root = 0)
{
    ChordDefinition d;
    d.id = newChordDefinitionId();
    d.mask = mask;
    d.root = root;
    d.intervals = maskToIntervals (mask, root);
    d.normalise();
    return d;
}

class OptionsChordPagesTest : public OptionsTest
{
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        panel.setSize (820, 640);
        // A report carries the whole list, not the change, so the tests compare complete snapshots
        // and read the newest with back().
        panel.onChordDefinitionsChanged = [this] (const std::vector<ChordDefinition>& list) { reported.push_back (list); };
        panel.onChordCaptureChanged = [this] (bool on) { capture.push_back (on); };
    }

    juce::StringArray toggleTitles() const
    {
        juce::StringArray titles;
        for (const auto& block : panel.page.textBlocks)
            if (block.kind == 0)
                titles.add (block.title);
        return titles;
    }
    // Matches by prefix, because a title can carry a count, as in "Your definitions (9)". The
    // pointer leads into the page's own cards, so look it up again after anything that may rebuild
    // the page.
    const OptionsCard* cardTitled (const juce::String& prefix) const
    {
        for (const auto& card : panel.page.cards)
            if (card.title.startsWith (prefix))
                return &card;
        return nullptr;
    }
    bool shown (const juce::Component& c) const
    {
        // Asks for both: the page must have laid the control out and the control itself must be
        // visible.
        return std::find (panel.page.shown.begin(), panel.page.shown.end(), &c) != panel.page.shown.end() && c.isVisible();
    }

    OptionsPanel panel;
    std::vector<std::vector<ChordDefinition>> reported;
    std::vector<bool> capture;
};
} // namespace

TEST_F (OptionsChordPagesTest, DetectionRowsFollowTheHoldSwitches)
{
    struct Case
    {
        bool holdLast, labelOnly;
        juce::StringArray rows;
    };
    // The label-only flag matters only while the last chord is held. Holding just the label leaves
    // no held notes to fade, so "Fade held notes" drops out of the last case.
    const Case cases[] = {
        { false, false, { "Sustain pedal", "Hold last chord" } },
        { false, true, { "Sustain pedal", "Hold last chord" } },
        { true, false, { "Sustain pedal", "Hold last chord", "Only hold the label", "Fade held notes", "Keep bass note" } },
        { true, true, { "Sustain pedal", "Hold last chord", "Only hold the label", "Keep bass note" } },
    };
    // Shown once, before the loop: setDetectionSwitches has to rebuild the open page by itself for
    // the rows to change from case to case.
    panel.showPage (4);
    for (const auto& c : cases)
    {
        panel.setDetectionSwitches (false, c.holdLast, c.labelOnly, false, false);
        EXPECT_EQ (toggleTitles(), c.rows);
        ASSERT_EQ (panel.page.cards.size(), 1u);
        EXPECT_EQ (panel.page.cards[0].title, "Reading what you play");
        // Dividers sit between rows, so five rows have four and two rows have one.
        EXPECT_EQ ((int) panel.page.cards[0].dividers.size(), c.rows.size() - 1) << "no divider above the first row or the note";
        EXPECT_EQ (panel.page.textBlocks.back().kind, 1);
        EXPECT_TRUE (panel.page.textBlocks.back().body.startsWith ("Disagree with a name"));
    }

    // Flipping a hold switch rebuilds the page at once and reports after.
    bool reportedHold = false;
    // The number of rows is read inside the hook, which is what proves the order: had the report
    // come before the rebuild, it would still be 2 instead of 5.
    size_t rowsWhenReported = 0;
    panel.onHoldLastChordChanged = [&] (bool on)
    {
        reportedHold = on;
        rowsWhenReported = (size_t) toggleTitles().size();
    };
    // Back to two rows, so that the flip below has something to change.
    panel.setDetectionSwitches (false, false, false, false, false);
    panel.holdLastChordSwitch.setOn (true, true);
    EXPECT_TRUE (reportedHold);
    EXPECT_EQ (rowsWhenReported, 5u);
}

TEST_F (OptionsChordPagesTest, DetectionSwitchesReportThroughTheirOwnHooks)
{
    std::vector<std::pair<juce::String, bool>> calls;
    panel.onSustainPedalChanged = [&] (bool v) { calls.push_back ({ "sustain", v }); };
    panel.onHoldLastChordChanged = [&] (bool v) { calls.push_back ({ "hold", v }); };
    panel.onHoldLabelOnlyChanged = [&] (bool v) { calls.push_back ({ "label", v }); };
    panel.onFadeHeldNotesChanged = [&] (bool v) { calls.push_back ({ "fade", v }); };
    panel.onKeepBassNoteChanged = [&] (bool v) { calls.push_back ({ "bass", v }); };
    // The page is not opened here, so the reports cannot depend on a row being laid out. A
    // separate name for each hook shows up any that are crossed.
    for (auto* s : { &panel.sustainSwitch, &panel.holdLastChordSwitch, &panel.holdLabelOnlySwitch, &panel.fadeHeldSwitch,
                     &panel.keepBassSwitch })
        s->setOn (true, true);
    const std::vector<std::pair<juce::String, bool>> want { { "sustain", true }, { "hold", true }, { "label", true },
                                                            { "fade", true }, { "bass", true } };
    EXPECT_EQ (calls, want);
}

TEST_F (OptionsChordPagesTest, TheDefinitionsCardCountsItsRowsAndScrollsPastSix)
{
    panel.showPage (5);
    ASSERT_NE (cardTitled ("Your definitions"), nullptr);
    // An empty list has no count in its title, so the exact text is checked besides the prefix.
    EXPECT_EQ (cardTitled ("Your definitions")->title, "Your definitions");
    EXPECT_TRUE (shown (panel.emptyListLabel));
    EXPECT_FALSE (shown (panel.definitionList));
    EXPECT_TRUE (shown (panel.addDefinitionButton));

    std::vector<ChordDefinition> nine;
    // Adds one bit to C E G for each entry. At i = 3 and i = 6 that bit is already in 0x91, so two
    // entries share a mask; the setter must still keep all nine.
    for (int i = 0; i < 9; ++i)
        nine.push_back (definitionOf ((std::uint16_t) (0x91 | (2 << i))));
    panel.setChordDefinitions (nine);
    EXPECT_EQ (cardTitled ("Your definitions")->title, "Your definitions (9)");
    EXPECT_TRUE (shown (panel.definitionList));
    // The height stops at six rows of 44 px plus 2 px, which is 266 px; the other three rows are
    // reached by scrolling.
    EXPECT_EQ (panel.definitionList.getHeight(), 6 * 44 + 2);
    EXPECT_EQ (panel.definitionListModel.getNumRows(), 9);
}

TEST_F (OptionsChordPagesTest, TheCaptureCardWalksThroughItsFourStates)
{
    panel.showPage (5);
    panel.setChordSpelling (0, 0);

    panel.addDefinitionButton.triggerClick();
    // triggerClick only posts the click, so the message loop has to run before its effect can be
    // checked. The same holds for the later clicks in this test.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (panel.chordCaptureState, OptionsPanel::captureListening);
    EXPECT_EQ (capture, std::vector<bool> { true });
    EXPECT_FALSE (shown (panel.addDefinitionButton)) << "the button exists only while idle";
    EXPECT_NE (cardTitled ("Listening"), nullptr);
    EXPECT_EQ (panel.captureCardArea.getHeight(), 74);
    EXPECT_TRUE (shown (panel.captureCancelButton));

    // Hearing notes while listening moves the card on by itself, with no click. The keyboard shows
    // pitch classes, so 60, 64 and 67 become 0, 4 and 7.
    panel.updateChordCapture ({ 60, 64, 67 });
    EXPECT_EQ (panel.chordCaptureState, OptionsPanel::captureCaptured);
    EXPECT_EQ (panel.captureCardArea.getHeight(), 64);
    EXPECT_TRUE (shown (panel.addLabelButton) && shown (panel.recaptureButton) && shown (panel.captureKeyboard));
    EXPECT_EQ (panel.captureKeyboard.getNotes(), (std::set<int> { 0, 4, 7 }));
    // The buttons are laid out from the right: Add label touches the card's edge and Cancel ends 8
    // px before it.
    EXPECT_EQ (panel.addLabelButton.getRight(), panel.captureCardArea.getRight());
    EXPECT_EQ (panel.captureCancelButton.getRight(), panel.addLabelButton.getX() - 8);

    panel.updateChordCapture ({ 50, 53 }); // not listening: ignored
    EXPECT_EQ (panel.capturedNotes, (std::vector<int> { 60, 64, 67 }));

    panel.addLabelButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (panel.chordCaptureState, OptionsPanel::captureEditing);
    // By the time the editor opens the hook has been told exactly twice: once to start listening
    // and once to stop.
    EXPECT_EQ (capture, (std::vector<bool> { true, false }));
    EXPECT_NE (cardTitled ("New definition"), nullptr);
    EXPECT_TRUE (shown (panel.labelEditor));
    // The editor takes over from the capture card, whose area is emptied so that nothing of it is
    // drawn.
    EXPECT_TRUE (panel.captureCardArea.isEmpty());
    EXPECT_EQ (panel.labelEditor.notes, (std::vector<int> { 60, 64, 67 }));

    // Saving reports one list holding the new definition, whose mask must come from the captured
    // notes, and returns the page to idle.
    panel.labelEditor.saveButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (panel.chordCaptureState, OptionsPanel::captureIdle);
    ASSERT_EQ (reported.size(), 1u);
    ASSERT_EQ (reported[0].size(), 1u);
    EXPECT_EQ (reported[0][0].mask, chordMask ({ 60, 64, 67 }));
    EXPECT_EQ (capture.size(), 2u) << "leaving editing by Save does not call the capture hook";

    // Cancel of the capture cards goes back to idle and stops listening.
    panel.startChordCapture();
    panel.cancelChordCapture();
    EXPECT_EQ (panel.chordCaptureState, OptionsPanel::captureIdle);
    EXPECT_EQ (capture.back(), false);
}

TEST_F (OptionsChordPagesTest, AnUnnamedCaptureReadsDashes)
{
    panel.showPage (5);
    panel.startChordCapture();
    // 60 and 72 are both C, a single pitch class, which names no chord. The second capture, A C E,
    // does have a name.
    panel.updateChordCapture ({ 60, 72 });
    EXPECT_EQ (panel.capturedReadingName(), "--");
    panel.startChordCapture();
    panel.updateChordCapture ({ 57, 60, 64 });
    EXPECT_EQ (panel.capturedReadingName(), "Am");
}

TEST_F (OptionsChordPagesTest, RowActionsKeepOneEnabledDefinitionPerShape)
{
    auto a = definitionOf (0x91);
    // Shares a's mask but has another root, and starts switched off. The rule under test goes by
    // the mask alone, so the different root must not save a from being disabled; c has another
    // mask and stays on.
    auto b = definitionOf (0x91, 4);
    b.on = false;
    auto c = definitionOf (0x89);
    panel.setChordDefinitions ({ a, b, c });
    auto& model = panel.definitionListModel;

    model.toggleRow (1);
    ASSERT_EQ (reported.size(), 1u);
    EXPECT_FALSE (reported[0][0].on) << "enabling a shape disables the other definition of that mask";
    EXPECT_TRUE (reported[0][1].on);
    EXPECT_TRUE (reported[0][2].on);

    model.flipScope (2);
    EXPECT_TRUE (reported.back()[2].session);
    // Removes a, so b moves up to row 0 and two rows are left. Row 7 below is therefore past the
    // end.
    model.deleteRow (0);
    EXPECT_EQ (reported.back().size(), 2u);
    EXPECT_EQ (reported.back()[0].id, b.id);

    // The count is compared rather than the list, since a needless report of an unchanged list
    // would be wrong too.
    const auto before = reported.size();
    model.toggleRow (7);
    model.deleteRow (-1);
    EXPECT_EQ (reported.size(), before) << "rows outside the list do nothing";

    // A click 3 px outside the switch still toggles; a click on the keyboard does nothing.
    std::unique_ptr<juce::Component> row (model.refreshComponentForRow (0, false, nullptr));
    auto* r = dynamic_cast<ChordDefRowComponent*> (row.get());
    ASSERT_NE (r, nullptr);
    r->setSize (700, 44);
    EXPECT_EQ (r->keyboard.getOctaveCount(), 1) << "C E G needs one octave";
    EXPECT_EQ (r->keyboard.getWidth(), 66);
    EXPECT_GE (r->textArea.getWidth(), 140);
    r->setSize (540, 44);
    int toggles = 0;
    r->onToggle = [&] { ++toggles; };
    // The point lies just outside the switch's area on its left; the row accepts it through a
    // margin, so a slightly missed click still works.
    r->mouseUp (mouseAt (*r, { r->toggleArea.getX() - 3, r->toggleArea.getY() }));
    r->mouseUp (mouseAt (*r, r->keyboard.getBounds().getCentre()));
    EXPECT_EQ (toggles, 1);
    // Both start as true so that the false expected below can only come from the keyboard. It lets
    // clicks through to the row, which decides what they mean.
    bool clicks = true, childClicks = true;
    r->keyboard.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
}

TEST_F (OptionsChordPagesTest, RowKeyboardsKeepTheirKeysReadableAndTheLabelShows)
{
    auto close = definitionOf (0x91);        // C E G: one octave
    auto spread = definitionOf (0x91, 4);
    // The voicing decides the width of the keyboard, not the mask: its top note, 26, lies in the
    // third octave (24 to 35), so three octaves are needed although the mask is the same as in the
    // close chord.
    spread.voicing = { 0, 7, 16, 26 };        // three octaves
    panel.setChordDefinitions ({ close, spread });
    struct Case
    {
        int row, rowWidth, octaves;
    };
    // The page's list (452 px; a smaller card scrolls the page sideways instead), and a wide one.
    for (auto c : { Case { 0, 452, 1 }, Case { 1, 452, 3 }, Case { 1, 700, 3 }, Case { 0, 700, 1 } })
    {
        std::unique_ptr<juce::Component> row (panel.definitionListModel.refreshComponentForRow (c.row, false, nullptr));
        auto* r = dynamic_cast<ChordDefRowComponent*> (row.get());
        ASSERT_NE (r, nullptr);
        r->setSize (c.rowWidth, 44);
        EXPECT_EQ (r->keyboard.getOctaveCount(), c.octaves);
        // An octave has 7 white keys, so three octaves have 21 and need at least 126 px to keep
        // them 6 px wide. The narrow row has to find that without squeezing the text checked next.
        const double whiteKey = r->keyboard.getWidth() / (double) r->keyboard.getWhiteKeyCount();
        EXPECT_GE (whiteKey, 6.0) << "row " << c.row << " at " << c.rowWidth << " px";
        // The label and its degrees are drawn whole, in the row's own fonts.
        EXPECT_LE (uiMonoFont (14.0f, 500).getStringWidthFloat (r->nameText()), (float) r->textArea.getWidth())
            << r->nameText() << ", row " << c.row << " at " << c.rowWidth << " px";
        EXPECT_LE (uiMonoFont (10.5f, 400).getStringWidthFloat (r->degreesText()), (float) r->textArea.getWidth())
            << r->degreesText() << ", row " << c.row << " at " << c.rowWidth << " px";
        // Only the narrow rows are saved. The octave count in the name keeps the two pictures
        // apart.
        if (c.rowWidth == 452)
            harmolux::test::savePng (snapshot (*r), "chord-definition-row-" + juce::String (c.octaves) + "-octaves");
    }
}

TEST_F (OptionsChordPagesTest, EditingAnEmptyMaskOpensOnTheSingleNote48)
{
    auto odd = definitionOf (0x91);
    // Cleared after definitionOf has normalised the definition, which leaves a mask with no notes
    // to open the editor on. The editor then falls back to one note, 48.
    odd.mask = 0;
    odd.session = true;
    panel.setChordDefinitions ({ odd });
    panel.showPage (5);
    panel.editDefinition (0);
    EXPECT_EQ (panel.chordCaptureState, OptionsPanel::captureEditing);
    EXPECT_EQ (panel.editingDefinitionId, odd.id);
    EXPECT_EQ (panel.labelEditor.notes, std::vector<int> { 48 });
    EXPECT_TRUE (panel.labelEditor.session);
    // A definition kept for the session only selects the second entry of the scope box.
    EXPECT_EQ (panel.labelEditor.scope.getSelectedIndex(), 1);
    EXPECT_NE (cardTitled ("Editing"), nullptr);
    EXPECT_FALSE (panel.labelEditor.saveButton.isEnabled()) << "one pitch class cannot be saved";
    // The list has one entry, so index 3 must leave the running edit as it was instead of closing
    // or replacing it.
    panel.editDefinition (3); // out of range: nothing
    EXPECT_EQ (panel.editingDefinitionId, odd.id);
}
