// The Chord definitions page: capture a played chord, label it, and the list of the user's labels.

#include "look/Fonts.h"
#include "options/OptionsInk.h"
#include "options/OptionsPanel.h"
#include "theory/ChordIdentify.h"
#include "theory/ChordNames.h"
#include "theory/NoteNames.h"

#include <cmath>

namespace
{
// Used both as the label's text and to measure the height of its row, so the two cannot drift
// apart.
constexpr const char* chordPageEmptyText =
    "Nothing yet. Press Add definition, or click the chord readout on the canvas and pick a reading.";
constexpr const char* chordPageIntroText = "Play a chord and Harmolux names it. Where you disagree, name it yourself "
                                           "here -- a definition is stored as intervals, so it holds in every key.";
} // namespace

// Wires up the capture flow, which is driven by chordCaptureState: idle, listening, captured,
// editing and back to idle. Each step sets the state and calls refreshPage, and
// buildChordDefinitionsPage then shows the controls for that state. The controls are added hidden
// for that reason.
void OptionsPanel::buildChordDefinitionControls()
{
    addDefinitionButton.setVariant (0);
    addDefinitionButton.setIcon (9);
    addDefinitionButton.onClick = [this] { startChordCapture(); };
    captureCancelButton.onClick = [this] { cancelChordCapture(); };
    recaptureButton.onClick = [this] { recaptureChord(); };
    addLabelButton.setVariant (0);
    addLabelButton.onClick = [this] { addLabelForCapture(); };

    labelEditor.setRoundedCorners (true);
    // The editor's row is sized from its preferred height, so the page is laid out again when that
    // may have changed.
    labelEditor.onLayoutChange = [this] { refreshPage(); };
    // Nothing has to be undone: the edited definition stays in the editor until
    // saveLabelFromEditor writes it to the list.
    labelEditor.onCancel = [this]
    {
        chordCaptureState = captureIdle;
        editingDefinitionId.clear();
        refreshPage();
    };
    labelEditor.onRecapture = [this]
    {
        chordCaptureState = captureListening;
        capturedNotes.clear();
        if (onChordCaptureChanged)
            onChordCaptureChanged (true);
        refreshPage();
    };
    labelEditor.onSave = [this] { saveLabelFromEditor(); };

    emptyListLabel.setText (chordPageEmptyText, juce::dontSendNotification);
    emptyListLabel.setFont (uiFont (11.0f, 400));
    emptyListLabel.setJustificationType (juce::Justification::topLeft);
    emptyListLabel.setBorderSize ({});

    // The model works directly on the panel's own vector and list box through pointers, so both
    // must outlive its use, and edits made in the list are already in chordDefinitions when the
    // callback runs.
    definitionListModel.definitions = &chordDefinitions;
    definitionListModel.listBox = &definitionList;
    definitionListModel.onDefinitionsChanged = [this] (const std::vector<ChordDefinition>& list)
    {
        if (onChordDefinitionsChanged)
            onChordDefinitionsChanged (list);
        // The card's title counts the rows and its height follows them.
        juce::Component::SafePointer<OptionsPanel> self (this);
        // The rebuild is posted rather than done here, so the list is not laid out again while it
        // is still inside its own callback. By the time it runs the panel may be gone or another
        // page open, so both are checked; page 5 is this one.
        juce::MessageManager::callAsync ([self]
        {
            if (self != nullptr && self->currentPage == 5)
                self->refreshPage();
        });
    };
    definitionListModel.onEditRow = [this] (int row) { editDefinition (row); };
    // buildChordDefinitionsPage multiplies by the same 44 to size the list, so the two must match.
    definitionList.setRowHeight (44);
    definitionList.setModel (&definitionListModel);

    // The keyboard only displays the captured chord; clicks pass through it.
    captureKeyboard.setInterceptsMouseClicks (false, false);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &addDefinitionButton, &captureCancelButton,
                                                                         &recaptureButton, &addLabelButton, &captureKeyboard,
                                                                         &labelEditor, &emptyListLabel, &definitionList })
        content.addChildComponent (c);
}

void OptionsPanel::setChordDefinitions (const std::vector<ChordDefinition>& list)
{
    chordDefinitions = list;
    // The model holds its own copy of the spelling, so it is brought up to date before the rows
    // are refreshed. updateContent is needed because a ListBox does not notice by itself that the
    // number of rows has changed.
    definitionListModel.noteNaming = noteNaming;
    definitionListModel.keyIndex = keyIndex;
    definitionList.updateContent();
    definitionList.repaint();
    if (currentPage == 5)
        refreshPage();
}

// Stores the spelling for the panel and the list model without refreshing anything; names already
// on screen change at the next repaint or list update.
void OptionsPanel::setChordSpelling (int namingScheme, int key)
{
    noteNaming = namingScheme;
    keyIndex = key;
    definitionListModel.noteNaming = namingScheme;
    definitionListModel.keyIndex = key;
}

void OptionsPanel::updateChordCapture (const std::vector<int>& notes)
{
    // Notes count only while listening. The first chord moves the state on to captured, so later
    // ones are ignored until a recapture.
    if (chordCaptureState != captureListening)
        return;
    capturedNotes = notes;
    std::vector<int> relative;
    // The keyboard gets intervals from the first note, so 60, 64, 67 becomes 0, 4, 7. The first
    // note has to be the lowest for the offsets not to be negative. With an empty list the loop
    // does not run, so front() is not called on it.
    for (auto n : notes)
        relative.push_back (n - notes.front());
    captureKeyboard.setNotes (relative);
    chordCaptureState = captureCaptured;
    if (currentPage == 5)
        refreshPage();
    else
        repaint();
}

void OptionsPanel::startChordCapture()
{
    // The state is set and the old notes dropped before the callback, so notes delivered from
    // within it would already be accepted by updateChordCapture.
    chordCaptureState = captureListening;
    capturedNotes.clear();
    editingDefinitionId.clear();
    if (onChordCaptureChanged)
        onChordCaptureChanged (true);
    refreshPage();
}

void OptionsPanel::cancelChordCapture()
{
    chordCaptureState = captureIdle;
    capturedNotes.clear();
    editingDefinitionId.clear();
    // Tells the owner to stop capturing, the counterpart of the true sent when listening starts.
    if (onChordCaptureChanged)
        onChordCaptureChanged (false);
    refreshPage();
}

void OptionsPanel::recaptureChord()
{
    chordCaptureState = captureListening;
    capturedNotes.clear();
    if (onChordCaptureChanged)
        onChordCaptureChanged (true);
    refreshPage();
}

void OptionsPanel::addLabelForCapture()
{
    // Capture is switched off before the editor opens, since notes played from here on are not
    // meant for it.
    if (onChordCaptureChanged)
        onChordCaptureChanged (false);
    labelEditor.setSpelling (noteNaming, keyIndex);
    // The empty optional makes this a new definition built from the captured notes; editDefinition
    // passes an existing one instead. Both set the spelling before loading.
    labelEditor.load (capturedNotes, std::nullopt);
    chordCaptureState = captureEditing;
    refreshPage();
}

void OptionsPanel::editDefinition (int row)
{
    if (row < 0 || row >= (int) chordDefinitions.size())
        return;
    const auto definition = chordDefinitions[(size_t) row];
    editingDefinitionId = definition.id;
    labelEditor.setSpelling (noteNaming, keyIndex);
    // A definition stores a mask rather than the notes played, so a set of notes is rebuilt from
    // it for the editor.
    labelEditor.load (notesFromMask (definition.mask), definition);
    labelEditor.setSession (definition.session);
    chordCaptureState = captureEditing;
    refreshPage();
}

void OptionsPanel::saveLabelFromEditor()
{
    // The session setting is kept beside the definition in the editor, so it is copied in before
    // storing; otherwise the change would be lost. The list is updated and the owner told before
    // the rebuild, which counts the entries for the title.
    auto definition = labelEditor.definition;
    definition.session = labelEditor.session;
    upsertChordDefinition (chordDefinitions, definition);
    chordCaptureState = captureIdle;
    editingDefinitionId.clear();
    definitionList.updateContent();
    definitionList.repaint();
    if (onChordDefinitionsChanged)
        onChordDefinitionsChanged (chordDefinitions);
    refreshPage();
}

void OptionsPanel::buildChordDefinitionsPage (PageLayout& layout, juce::Rectangle<int>& area)
{
    const int w = area.getWidth() - 32;
    const bool idle = chordCaptureState == captureIdle;

    layout.beginSection ({});
    // While idle a third of the width is kept for the Add button, within 120 and 170: a width of
    // 400 gives 133, and 600 is held at 170. In the other states the button is hidden and the text
    // gets the full width.
    const int slotWidth = idle ? juce::jlimit (120, 170, w / 3) : 0;
    const auto slot = layout.addNote (chordPageIntroText, slotWidth);
    if (idle)
        page.showOnPage (addDefinitionButton, { slot.getX(), slot.getCentreY() - 15, slot.getWidth(), 30 });
    layout.endSection();

    // An empty area is the sign for paintChordCaptureCard that there is nothing to draw, so it is
    // reset before the states that need it set it again.
    captureCardArea = {};
    if (chordCaptureState == captureListening)
    {
        layout.beginSection ("Listening");
        captureCardArea = layout.nextRowWithoutDivider (74);
        const auto row = layout.nextRow (46);
        const int bw = juce::jmin (110, row.getWidth());
        page.showOnPage (captureCancelButton, { row.getRight() - bw, row.getCentreY() - 15, bw, 30 });
        layout.endSection();
    }
    else if (chordCaptureState == captureCaptured)
    {
        layout.beginSection ({});
        captureCardArea = layout.nextRowWithoutDivider (64);
        auto row = captureCardArea;
        // Takes buttons from the right edge inwards with gaps of 8, so the first call lands
        // rightmost. The widths are held to what is left, so a narrow card shrinks buttons instead
        // of pushing them out. Recapture has to come last: the painter uses its left edge as the
        // end of the text column.
        auto placeRight = [this, &row] (juce::Component& c, int width)
        {
            const auto b = row.removeFromRight (juce::jmin (width, row.getWidth()));
            page.showOnPage (c, { b.getX(), b.getCentreY() - 15, b.getWidth(), 30 });
            row.removeFromRight (juce::jmin (8, row.getWidth()));
        };
        placeRight (addLabelButton, 116);
        placeRight (captureCancelButton, 88);
        placeRight (recaptureButton, 104);
        page.showOnPage (captureKeyboard, { captureCardArea.getX(), captureCardArea.getCentreY() - 17,
                                            juce::jmin (196, captureCardArea.getWidth()), 34 });
        layout.endSection();
    }
    else if (chordCaptureState == captureEditing)
    {
        layout.beginSection (editingDefinitionId.isEmpty() ? "New definition" : "Editing");
        const auto row = layout.nextRowWithoutDivider (labelEditor.getPreferredHeight (w));
        page.showOnPage (labelEditor, row);
        layout.endSection();
    }

    const int count = (int) chordDefinitions.size();
    layout.beginSection (count == 0 ? juce::String ("Your definitions") : "Your definitions (" + juce::String (count) + ")");
    // The list grows with its rows up to six and scrolls beyond that: 3 entries give 134, and 10
    // give 266.
    if (count == 0)
        page.showOnPage (emptyListLabel, layout.nextRowWithoutDivider (hintHeight (chordPageEmptyText, w)));
    else
        page.showOnPage (definitionList, layout.nextRowWithoutDivider (juce::jmin (count, 6) * 44 + 2));
    layout.endSection();
}

// Draws the text and dots that are not components, around the controls placed by
// buildChordDefinitionsPage. It reads their positions, so the page must have been laid out first.
void OptionsPanel::paintChordCaptureCard (juce::Graphics& g)
{
    using optionsInk::slot;
    if (captureCardArea.getWidth() <= 0 || captureCardArea.getHeight() <= 0)
        return;
    const auto area = captureCardArea;
    if (chordCaptureState == captureListening)
    {
        const double t = juce::Time::getMillisecondCounterHiRes() / 1000.0;
        const float dotRow = (float) juce::jmin (16, area.getHeight());
        for (int i = 0; i < 3; ++i)
        {
            // Each dot runs 0.2 seconds behind the one to its left, which makes the pulse travel.
            // p swings between 0 and 1, taking the diameter from 5 to 7 and the opacity from 0.35
            // to 1. The phase comes from the clock, so the motion shows only if the card is
            // repainted regularly.
            const float p = 0.5f + 0.5f * (float) std::sin ((t - 0.2 * i) * 4.4);
            const float d = 5.0f + 2.0f * p;
            const float cx = (float) area.getX() + (float) area.getWidth() / 2.0f - 14.0f + 14.0f * (float) i;
            const float cy = (float) area.getY() + dotRow / 2.0f;
            g.setColour (slot (5).withAlpha (0.35f + 0.65f * p));
            g.fillEllipse (cx - d / 2.0f, cy - d / 2.0f, d, d);
        }
        auto rest = area.withTrimmedTop (juce::jmin (area.getHeight(), (int) dotRow + 8));
        g.setColour (slot (3));
        g.setFont (uiFont (14.0f, 400));
        g.drawText ("Play a chord on your keyboard", rest.removeFromTop (juce::jmin (20, rest.getHeight())),
                    juce::Justification::centredTop, true);
        g.setColour (slot (13));
        g.setFont (uiFont (11.5f, 400));
        g.drawText ("Captured the moment you release. Hold the sustain pedal to take your time.",
                    rest.removeFromTop (juce::jmin (18, rest.getHeight())), juce::Justification::centred, true);
        return;
    }
    if (chordCaptureState != captureCaptured)
        return;

    const int columnX = area.getX() + captureKeyboard.getWidth() + 16;
    // The text fills the space between the keyboard and the Recapture button with 16 free on each
    // side, and collapses to 0 when they leave no room.
    const int columnW = juce::jmax (0, recaptureButton.getX() - 16 - columnX);
    // With 8 kept free above and below, a card of 64 gives a first line of 16 and a second of 32.
    // A card of 20 leaves 4 and 0, so neither height turns negative.
    const int line1H = juce::jmax (0, juce::jmin (16, area.getHeight() - 16));
    const juce::Rectangle<int> line1 (columnX, area.getY() + 8, columnW, line1H);
    const juce::Rectangle<int> line2 (columnX, line1.getBottom(), columnW, juce::jmax (0, area.getHeight() - 16 - line1H));

    auto captionFont = uiMonoFont (9.5f, 500).withExtraKerningFactor (0.14f);
    auto first = line1;
    // Measured from the font and rounded up, plus a gap of 12, so the note names start right after
    // the caption; never wider than the line.
    const int capW = juce::jmin (first.getWidth(), (int) std::ceil (captionFont.getStringWidthFloat ("CAPTURED")) + 12);
    g.setColour (slot (5));
    g.setFont (captionFont);
    g.drawText ("CAPTURED", first.removeFromLeft (capW), juce::Justification::centredLeft, false);
    juce::StringArray names;
    for (auto n : capturedNotes)
        names.add (noteNameInKey (n, 4, noteNaming, keyIndex));
    g.setColour (slot (13));
    g.setFont (uiMonoFont (11.0f, 400));
    g.drawText (names.joinIntoString ("  "), first, juce::Justification::centredLeft, true);

    auto second = line2;
    const auto callsFont = uiFont (11.5f, 400);
    const int callsW = juce::jmin (second.getWidth(), (int) std::ceil (callsFont.getStringWidthFloat ("Harmolux calls it")) + 12);
    g.setColour (slot (10));
    g.setFont (callsFont);
    g.drawText ("Harmolux calls it", second.removeFromLeft (callsW), juce::Justification::centredLeft, false);
    g.setColour (slot (3));
    g.setFont (uiMonoFont (22.0f, 500));
    g.drawText (capturedReadingName(), second, juce::Justification::centredLeft, true);
}

// Names the chord from the notes as played, not from the offsets given to the keyboard. A reading
// without a root or a quality shows as "--".
juce::String OptionsPanel::capturedReadingName() const
{
    const auto reading = identifyChord (capturedNotes);
    if (reading.root < 0 || reading.quality == ChordQuality::none)
        return "--";
    return chordDisplayName (reading, noteNaming, keyIndex);
}
