// The chord label editor and the dialog that frames it.

#include "options/ChordLabelDialog.h"
#include "options/OptionsTestSupport.h"
#include "theory/ChordIdentify.h"
#include "theory/ChordNames.h"

using namespace optionstest;

namespace
{
// Holds an editor that the tests work through mouse positions, counting how often it reports an
// edit. Cells and chips are looked up by meaning, so the tests do not depend on where the layout
// puts them.
class ChordLabelEditorTest : public OptionsTest
{
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        // The cells and chips need real bounds before a click can hit them, so the editor gets its
        // size before any test loads notes.
        editor.setSize (560, 600);
        editor.onChange = [this] { ++changes; };
    }
    // Returns null when the current mode shows no such cell, which some tests use to prove that it
    // is gone. The pointer leads into the editor's own list and may not outlive a rebuild, so look
    // the cell up again after each click.
    const ChordLabelEditor::Cell* cell (int kind, int value) const
    {
        for (const auto& c : editor.cells)
            if (c.kind == kind && c.value == value)
                return &c;
        return nullptr;
    }
    const ChordLabelEditor::Chip* chip (const juce::String& caption) const
    {
        for (const auto& c : editor.chips)
            if (c.caption == caption)
                return &c;
        return nullptr;
    }
    // Goes through mouseDown, so the editor's own hit testing is covered too. The rectangle is
    // passed by value because callers hand over the bounds of a cell that the click itself may
    // rebuild.
    void click (juce::Rectangle<int> r) { editor.mouseDown (mouseAt (editor, r.getCentre())); }

    ChordLabelEditor editor;
    int changes = 0;
};
} // namespace

TEST_F (ChordLabelEditorTest, NoNotesOrOnePitchClassReadDashesAndCannotBeSaved)
{
    // The notes 48, 60 and 72 are all C, 12 semitones apart. Three keys are held but only one
    // pitch class sounds, which must be treated like no notes.
    for (const auto& notes : { std::vector<int> {}, std::vector<int> { 48, 60, 72 } })
    {
        editor.load (notes, std::nullopt);
        EXPECT_EQ (editor.readingName(), "--");
        EXPECT_EQ (editor.definitionName(), "--");
        EXPECT_FALSE (editor.saveButton.isEnabled());
        EXPECT_EQ (editor.mode, ChordLabelEditor::rootMode);
        ASSERT_EQ (editor.cells.size(), 12u);
    }
    editor.load ({}, std::nullopt);
    EXPECT_EQ (editor.cells[0].label, "C") << "K is 0 without notes";
    for (const auto& c : editor.cells)
        EXPECT_FALSE (c.sounding);

    // The same editor then gets a real chord, which shows that the dashes and the disabled button
    // do not stick.
    editor.load ({ 60, 64, 67 }, std::nullopt);
    EXPECT_TRUE (editor.saveButton.isEnabled());
    EXPECT_EQ (editor.readingName(), "C");
    EXPECT_EQ (editor.definition.mask, chordMask ({ 60, 64, 67 }));
}

TEST_F (ChordLabelEditorTest, RefusedClicksFireNothingAndChipsOnlySwitchTheMode)
{
    editor.load ({ 60, 64, 67 }, std::nullopt); // C major, root 0
    const auto before = editor.definition;
    // Root values count semitones up from the lowest sounding pitch class, so 0 is the bass note
    // itself and already the root of this chord.
    click (cell (ChordLabelEditor::rootCell, 0)->bounds);
    EXPECT_EQ (changes, 0) << "the current root again";

    click (chip ("QUALITY")->bounds);
    EXPECT_EQ (editor.mode, ChordLabelEditor::qualityMode);
    EXPECT_EQ (changes, 0) << "chips never fire onChange";
    click (cell (ChordLabelEditor::qualityCell, 0)->bounds); // maj, the current quality
    EXPECT_EQ (changes, 0);
    EXPECT_TRUE (sameChordShape (before, editor.definition));

    // Only the label's quality changes: the notes remain those of C major although the chord is
    // now called minor.
    click (cell (ChordLabelEditor::qualityCell, 1)->bounds); // min
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (editor.definition.quality, ChordQuality::min);
    EXPECT_EQ (editor.definition.intervals, before.intervals) << "the quality does not change the tones";

    // "Auto" without an override still counts as an edit.
    click (chip ("ROOT")->bounds);
    EXPECT_EQ (editor.mode, ChordLabelEditor::rootMode);
    // The root is the lowest note here, so there is no separate bass to write after a slash.
    EXPECT_EQ (chip ("BASS"), nullptr) << "root 0 has no bass chip";
}

TEST_F (ChordLabelEditorTest, AnotherRootRereadsTheShapeAndTheBassChipFlipsTheSlash)
{
    editor.load ({ 64, 67, 72 }, std::nullopt); // E G C: C/E read from E as the lowest note
    const int K = editor.lowestPitchClass();
    EXPECT_EQ (K, 4);
    // Planted by hand, so that the clearing done by the new root can be seen.
    editor.definition.spelling[7] = "5";
    // Counted up from E, pitch class 4: one semitone higher is 5, which is F.
    const int rootOfNotSounding = 1; // F, not sounding
    click (cell (ChordLabelEditor::rootCell, rootOfNotSounding)->bounds);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (editor.definition.root, 1);
    EXPECT_TRUE (editor.definition.spelling.empty()) << "a new root clears every override";
    // Measured upwards from F, the notes E, G and C lie 11, 2 and 7 semitones away. The sounding
    // notes stay the same and only the point they are counted from moves.
    EXPECT_EQ (editor.definition.intervals, maskToIntervals (editor.definition.mask, 1))
        << "the intervals are the sounding classes from that root";
    ASSERT_NE (chip ("BASS"), nullptr);
    // With F as root and E as the lowest note the two differ, so the slash is switched on without
    // being asked for.
    EXPECT_TRUE (editor.definition.slash);
    EXPECT_FALSE (chip ("BASS")->off);

    click (chip ("BASS")->bounds);
    EXPECT_EQ (changes, 2) << "the bass chip is the one chip that edits";
    EXPECT_FALSE (editor.definition.slash);
    EXPECT_TRUE (chip ("BASS")->off);
}

TEST_F (ChordLabelEditorTest, TonesAddRemoveAndSpellingFollowsTheQuality)
{
    editor.load ({ 60, 64, 67, 70 }, std::nullopt); // C7
    click (editor.addChip);
    EXPECT_EQ (editor.mode, ChordLabelEditor::tonesMode);
    // The value -1 means that no tone is selected yet. Opening the tones this way is a change of
    // mode and not an edit.
    EXPECT_EQ (editor.selectedTone, -1);
    EXPECT_EQ (changes, 0);

    // Add the #11 / b5 tritone, then choose how it is spelled.
    click (cell (ChordLabelEditor::toneCell, 6)->bounds);
    EXPECT_EQ (changes, 1);
    EXPECT_TRUE (editor.definition.intervals.contains (6));
    EXPECT_EQ (editor.selectedTone, 6);
    const auto choices = degreeSpellingChoices (6, editor.definition.quality);
    // The choices depend on the quality, and a spelling can only be picked when there are at least
    // two. The guard also keeps choices[1] within range.
    if (choices.size() >= 2)
    {
        ASSERT_NE (cell (ChordLabelEditor::spellingCell, -1), nullptr) << "SPELL IT AS follows a selected tone";
        // The value of a spelling cell is an index into the choices, while -1 takes the override
        // away and returns to the automatic spelling.
        click (cell (ChordLabelEditor::spellingCell, 1)->bounds);
        EXPECT_EQ (editor.definition.spelling[6], choices[1]);
        click (cell (ChordLabelEditor::spellingCell, -1)->bounds);
        EXPECT_EQ (editor.definition.spelling.count (6), 0u);
        // Puts the override back directly, so that removing the tone below has something to drop.
        editor.definition.spelling[6] = choices[1];
    }
    // Removing the tone drops its override and hides SPELL IT AS while it stays selected.
    const int before = changes;
    click (cell (ChordLabelEditor::toneCell, 6)->bounds);
    EXPECT_EQ (changes, before + 1);
    EXPECT_FALSE (editor.definition.intervals.contains (6));
    EXPECT_EQ (editor.definition.spelling.count (6), 0u);
    EXPECT_EQ (editor.selectedTone, 6);
    EXPECT_EQ (cell (ChordLabelEditor::spellingCell, -1), nullptr);
    click (cell (ChordLabelEditor::toneCell, 6)->bounds);
    EXPECT_EQ (editor.definition.spelling.count (6), 0u) << "adding it back does not bring the override back";

    // Switching a chord tone off shows an OMIT chip.
    click (cell (ChordLabelEditor::toneCell, 7)->bounds);
    ASSERT_NE (chip ("OMIT"), nullptr);
    EXPECT_TRUE (chip ("OMIT")->value.startsWith ("no "));

    // A quality change keeps only the overrides the new quality can spell.
    editor.definition.spelling[10] = "b7";
    editor.definition.spelling[4] = "nonsense";
    // A cell made by hand goes straight to applyCell, so neither the quality mode nor a mouse
    // position is needed.
    ChordLabelEditor::Cell q { {}, {}, ChordLabelEditor::qualityCell, 4, false, false, false }; // min7
    ASSERT_TRUE (editor.applyCell (q));
    for (const auto& [interval, name] : editor.definition.spelling)
        EXPECT_TRUE (degreeSpellingChoices (interval, ChordQuality::min7).contains (name)) << interval;
}

TEST_F (ChordLabelEditorTest, LayoutsAt420And148Pixels)
{
    editor.load ({ 60, 64, 67 }, std::nullopt);
    editor.setSize (420, 600);
    ASSERT_EQ (editor.cells.size(), 12u);
    // The columns are 55 px apart, a 54 px cell and a 1 px gap, and start at x = 15. The seventh
    // cell therefore ends at 15 + 330 + 54 = 399.
    EXPECT_EQ (editor.cells[0].bounds.getWidth(), 54);
    EXPECT_EQ (editor.cells[6].bounds.getY(), editor.cells[0].bounds.getY());
    EXPECT_EQ (editor.cells[7].bounds.getY(), editor.cells[0].bounds.getY() + 31) << "7 columns";
    EXPECT_EQ (editor.cells[6].bounds.getRight(), 15 + 6 * 55 + 54);
    EXPECT_EQ (editor.recaptureArea.getX(), 420 - 184);

    editor.setSize (148, 900);
    EXPECT_EQ (editor.cells[0].bounds.getWidth(), 58);
    EXPECT_EQ (editor.cells[2].bounds.getY(), editor.cells[0].bounds.getY() + 31) << "2 columns";
    // The area starts 184 px from the right edge whatever the width, so at 148 px it begins at 148
    // - 184 = -36, left of the editor.
    EXPECT_EQ (editor.recaptureArea.getX(), -36);
    EXPECT_EQ (editor.helpArea.getWidth(), 98);
    for (const auto& c : editor.chips)
    {
        // Chips that start a row are left out, since wrapping cannot move them any further. The
        // others have to end within the 14 px right margin, at 148 - 14 = 134.
        if (c.bounds.getX() > 14)
        {
            EXPECT_LE (c.bounds.getRight(), 134) << c.caption << " wraps at 134 px";
        }
    }
    EXPECT_EQ (editor.getPreferredHeight (148), editor.helpArea.getBottom() - 6 + 74);

    // The recapture area takes a click even where its hint is not drawn.
    int recaptures = 0;
    editor.onRecapture = [&] { ++recaptures; };
    editor.setSize (420, 600);
    click (editor.recaptureArea);
    EXPECT_EQ (recaptures, 1);
}

//==============================================================================
namespace
{
// Keeps a copy of each saved definition and counts the cancels, so a test can still tell how the
// dialog ended after it has hidden itself.
class ChordLabelDialogTest : public OptionsTest
{
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        dialog.onSave = [this] (const ChordDefinition& d, bool s)
        {
            saved.push_back (d);
            sessions.push_back (s);
        };
        dialog.onCancel = [this] { ++cancels; };
    }
    ChordLabelDialog dialog;
    std::vector<ChordDefinition> saved;
    std::vector<bool> sessions;
    int cancels = 0;
};
} // namespace

TEST_F (ChordLabelDialogTest, TheCardFitsTheWindowWithinItsLimits)
{
    dialog.open ({ 60, 64, 67 }, std::nullopt, 0, 0);
    struct Case
    {
        int w, h, cardWidth;
    };
    // The first two cases hit the narrowest and the widest card, 320 and 620 px. The third has a
    // window so low that the height limit matters.
    for (const auto& c : { Case { 300, 700, 320 }, Case { 1000, 700, 620 }, Case { 800, 200, 620 } })
    {
        dialog.setSize (c.w, c.h);
        const auto card = dialog.cardBounds();
        EXPECT_EQ (card.getWidth(), c.cardWidth) << c.w;
        EXPECT_EQ (card.getX(), (c.w - c.cardWidth) / 2);
        EXPECT_EQ (dialog.cardHeight, dialog.editor.layout (c.cardWidth - 8, false) + 38);
        // The card leaves 48 px of the window free, but that limit never drops below 220. For a
        // window 200 px high it is max (152, 220) = 220, and the card takes its own height if that
        // is smaller.
        EXPECT_EQ (card.getHeight(), juce::jmin (juce::jmax (c.h - 48, 220), dialog.cardHeight));
        EXPECT_EQ (dialog.editor.getBounds(),
                   juce::Rectangle<int> (card.getX() + 4, card.getY() + 38, c.cardWidth - 8, card.getHeight() - 38));
    }
    dialog.setSize (300, 700);
    EXPECT_EQ (dialog.cardBounds().getX(), -10) << "sticks out 10 px on each side";
    dialog.setSize (800, 200);
    EXPECT_GT (dialog.cardBounds().getHeight(), 200) << "taller than the window";
}

TEST_F (ChordLabelDialogTest, KeysClicksAndButtonsCloseIt)
{
    dialog.setSize (900, 700);
    // One row for each key: whether the dialog consumes it, and how many saves and cancels follow.
    // Escape and Return count only without a modifier.
    struct Case
    {
        juce::KeyPress key;
        bool used;
        int saves, cancels;
    };
    const Case cases[] = {
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), false, 0, 0 },
        { juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::altModifier, 0), false, 0, 0 },
        { juce::KeyPress ('a'), false, 0, 0 },
        { juce::KeyPress (juce::KeyPress::escapeKey), true, 0, 1 },
        { juce::KeyPress (juce::KeyPress::returnKey), true, 1, 0 },
    };
    for (const auto& c : cases)
    {
        saved.clear();
        cancels = 0;
        dialog.open ({ 60, 64, 67 }, std::nullopt, 0, 0);
        EXPECT_EQ (dialog.keyPressed (c.key), c.used) << c.key.getTextDescription();
        EXPECT_EQ ((int) saved.size(), c.saves);
        EXPECT_EQ (cancels, c.cancels);
        // The dialog may disappear only when the key saved or cancelled, so an ignored key must
        // leave it open.
        EXPECT_EQ (dialog.isVisible(), c.saves + c.cancels == 0);
    }

    dialog.open ({ 60, 64, 67 }, std::nullopt, 0, 0);
    cancels = 0;
    const auto card = dialog.cardBounds();
    dialog.mouseDown (mouseAt (dialog, { card.getX() + 40, card.getY() + 10 })); // the header
    EXPECT_EQ (cancels, 0);
    EXPECT_TRUE (dialog.isVisible());
    // The card is 620 px wide in a window of 900, so it starts at x = 140 and this point lies
    // outside it.
    dialog.mouseDown (mouseAt (dialog, { 5, 5 }));
    EXPECT_EQ (cancels, 1);
    EXPECT_FALSE (dialog.isVisible());

    // With no save callback the editor's Save still hides the dialog.
    dialog.onSave = nullptr;
    dialog.open ({ 60, 64, 67 }, std::nullopt, 0, 0);
    dialog.editor.saveButton.triggerClick();
    // JUCE delivers triggerClick through the message queue, so the loop has to run before the
    // click takes effect.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_FALSE (dialog.isVisible());
}

TEST_F (ChordLabelDialogTest, ReturnDoesNotSaveWhatSaveRefuses)
{
    dialog.setSize (900, 700);
    dialog.open ({ 60, 72 }, std::nullopt, 0, 0); // octaves: mask 0
    // Return is consumed even though nothing can be saved, so the key does not travel on to
    // another component.
    EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (saved.empty());
}

TEST_F (ChordLabelDialogTest, TheEditorRebuildsOnlyWhenTheSpellingChanges)
{
    int layouts = 0;
    dialog.setSize (900, 700);
    dialog.open ({ 60, 64, 67 }, std::nullopt, 0, 0);
    // Copied before the callback is replaced and called from the counting wrapper, so the dialog
    // still reacts to layout changes as usual.
    auto inner = dialog.editor.onLayoutChange;
    dialog.editor.onLayoutChange = [&]
    {
        ++layouts;
        inner();
    };
    dialog.open ({ 62, 65, 69 }, std::nullopt, 0, 0);
    EXPECT_EQ (layouts, 1) << "load rebuilds once; the same spelling needs no extra rebuild";
    dialog.open ({ 62, 65, 69 }, std::nullopt, 1, 2);
    // The counter was not reset. This open adds two to the earlier one: one rebuild for loading
    // the notes and one for the changed spelling.
    EXPECT_EQ (layouts, 3);
    EXPECT_EQ (dialog.editor.namingScheme, 1);
    EXPECT_TRUE (dialog.editing == false);
    auto def = dialog.editor.definition;
    // Whether a definition is passed decides the editing flag; the notes and the naming settings
    // are the same as in the call before.
    dialog.open ({ 62, 65, 69 }, def, 1, 2);
    EXPECT_TRUE (dialog.editing);
}
