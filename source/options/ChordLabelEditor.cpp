/*
 * Lets the user edit how a set of played notes is read and named: root, quality, tones and the
 * spelling of a tone. load() sorts the notes and fills the definition, and rebuildGrid() turns it
 * into chips (the current reading) and cells (the choices for the selected chip). layout() gives
 * both their bounds, which paint() and the mouse handlers then use. A click on a cell goes through
 * applyCell(), which edits the definition and calls refresh() to start the cycle again. Whoever
 * embeds the editor learns of changes through its callbacks and does the storing.
 */
#include "options/ChordLabelEditor.h"

#include "look/Fonts.h"
#include "options/OptionsInk.h"
#include "options/OptionsRows.h"
#include "theory/ChordIdentify.h"
#include "theory/ChordNames.h"
#include "theory/NoteNames.h"

#include <cmath>

namespace
{
constexpr const char* labelEditorRootHelp =
    "Which note the label is written on. The definition stores the distance from the bass, so it holds on every "
    "other root you play this shape from. A dot marks the notes actually sounding.";
constexpr const char* labelEditorQualityHelp =
    "The core triad or seventh. It is NOT read off the notes: picking a quality whose fifth is perfect, over a "
    "voicing that has none, is how you say \"read that tritone as a #11, not as this chord's own b5\".";
constexpr const char* labelEditorTonesHelp =
    "Every interval this quality doesn't already own, named by what THIS chord would call it -- so one cell is #11 "
    "or b5 depending on the quality above. Switching a chord tone off is an omission. Print order follows the app's "
    "symbol style, not the order you added them. Pick a tone to choose which NAME it prints -- #5 or b13, #11 or b5 "
    "-- including names the symbol absorbs, which still change the keyboard and pill labels.";

// Rounds up, so a text 41.2 px wide gets 42 px and its last letter is not cut off.
int labelTextWidth (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}

juce::Font labelCaptionFont (float height, float kerning)
{
    return uiMonoFont (height, 500).withExtraKerningFactor (kerning);
}
} // namespace

// The order of the quality cells. A cell stores its index in this table, not the quality itself,
// and the count of 15 is repeated in the loop in rebuildGrid() and as the limit 14 in applyCell(),
// so all three have to change together.
const int ChordLabelEditor::qualityOrder[15] = { ChordQuality::maj,      ChordQuality::min,      ChordQuality::dom7,
                                                 ChordQuality::maj7,     ChordQuality::min7,     ChordQuality::minMaj7,
                                                 ChordQuality::halfDim7, ChordQuality::dim7,     ChordQuality::dim,
                                                 ChordQuality::aug,      ChordQuality::sus2,     ChordQuality::sus4,
                                                 ChordQuality::dom7Sus4, ChordQuality::maj7Sus4, ChordQuality::power };

ChordLabelEditor::ChordLabelEditor()
{
    keyboard.setInterceptsMouseClicks (false, false);
    scope.addItem ("Always");
    scope.addItem ("This session");
    scope.setMonospaceLabels (false);
    scope.setSelectedIndex (0, false);
    scope.onChange = [this] (int index)
    {
        session = index == 1;
        repaint();
    };
    cancelButton.setVariant (1);
    cancelButton.onClick = [this]
    {
        if (onCancel)
            onCancel();
    };
    saveButton.setVariant (0);
    saveButton.setIcon (18);
    saveButton.onClick = [this]
    {
        if (onSave)
            onSave();
    };
    addAndMakeVisible (keyboard);
    addAndMakeVisible (scope);
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (saveButton);
    // Fills the chips and cells for an editor without notes, which also leaves Save disabled until
    // load() brings some.
    rebuildGrid();
}

// The child controls are members and are destroyed after this body, so the functions that capture
// this are cleared first.
ChordLabelEditor::~ChordLabelEditor()
{
    scope.onChange = nullptr;
    cancelButton.onClick = nullptr;
    saveButton.onClick = nullptr;
}

// A quality whose suffix is empty gets "maj", since a blank cell or chip could not be read.
juce::String ChordLabelEditor::qualityLabel (int quality)
{
    const auto suffix = chordSuffix (quality, qualityIntervalSet (quality));
    return suffix.isEmpty() ? juce::String ("maj") : suffix;
}

// Relies on load() having sorted the notes, so the front one is the bass. Names are built as this
// pitch class plus a distance; without notes it is 0.
int ChordLabelEditor::lowestPitchClass() const
{
    return notes.empty() ? 0 : pitchClassOf (notes.front());
}

juce::String ChordLabelEditor::pitchClassName (int pitchClass) const
{
    // Callers pass sums such as bass 9 plus distance 7 = 16, so the value goes through
    // pitchClassOf before it is named.
    return pitchClassNameInKey (pitchClassOf (pitchClass), namingScheme, keyIndex);
}

juce::String ChordLabelEditor::readingName() const
{
    if (reading.root < 0 || reading.quality == ChordQuality::none)
        return "--";
    return chordDisplayName (reading, namingScheme, keyIndex);
}

// Bit 0 of the mask is the bass, so a mask below 2 holds no second tone and there is nothing to
// name. updateSaveEnabled() uses the same test, so "--" shows exactly when Save is disabled.
juce::String ChordLabelEditor::definitionName() const
{
    if (notes.empty() || definition.mask < 2)
        return "--";
    return chordDefinitionName (definition, lowestPitchClass(), namingScheme, keyIndex);
}

void ChordLabelEditor::load (const std::vector<int>& playedNotes, const std::optional<ChordDefinition>& existing)
{
    notes = playedNotes;
    // Sorting comes first: the bass lookup and the keyboard offsets below both take the front note
    // as the lowest.
    std::sort (notes.begin(), notes.end());
    reading = identifyChord (notes);
    definition = existing.has_value() ? *existing : makeChordDefinition (reading, notes);
    // The mask follows the notes just played even when an existing definition is edited, whose
    // root, quality and tones stay as they were. Without notes the existing mask is kept.
    if (! notes.empty())
        definition.mask = chordMask (notes);
    session = definition.session;
    scope.setSelectedIndex (juce::jmin (scope.getNumItems() - 1, session ? 1 : 0), false);
    if (notes.empty())
        keyboard.clearNotes();
    else
    {
        // The keyboard gets distances from the lowest note, so 52, 55, 60 becomes 0, 3, 8.
        std::vector<int> relative;
        for (auto n : notes)
            relative.push_back (n - notes.front());
        keyboard.setNotes (relative);
    }
    mode = rootMode;
    selectedTone = -1;
    refresh();
}

// Changes only how pitch classes are written, not the definition. Equal values return early, which
// spares the owner a needless layout callback.
void ChordLabelEditor::setSpelling (int scheme, int key)
{
    if (scheme == namingScheme && key == keyIndex)
        return;
    namingScheme = scheme;
    keyIndex = key;
    refresh();
}

void ChordLabelEditor::setSession (bool thisSessionOnly)
{
    session = thisSessionOnly;
    scope.setSelectedIndex (juce::jmin (scope.getNumItems() - 1, session ? 1 : 0), false);
    repaint();
}

void ChordLabelEditor::setRoundedCorners (bool rounded)
{
    if (rounded == roundedCorners)
        return;
    roundedCorners = rounded;
    repaint();
}

// The order matters. New chips and cells have empty bounds until resized() places them, and the
// owner may measure the editor in onLayoutChange, so that call needs the rebuilt lists.
void ChordLabelEditor::refresh()
{
    rebuildGrid();
    resized();
    if (onLayoutChange)
        onLayoutChange();
    repaint();
}

void ChordLabelEditor::updateSaveEnabled()
{
    saveButton.setEnabled (! notes.empty() && definition.mask >= 2);
}

// Rebuilds everything shown from the definition, the mode and the selected tone. K is the bass
// pitch class, Q the quality, T the tones that quality owns. Chips and cells are stored without
// bounds, so layout() has to run before they can be drawn or hit.
void ChordLabelEditor::rebuildGrid()
{
    const int K = lowestPitchClass();
    const int Q = definition.quality;
    const auto T = qualityIntervalSet (Q);
    const auto& intervals = definition.intervals;

    chips.clear();
    chips.push_back ({ {}, "ROOT", pitchClassName (K + definition.root), rootMode, -1, mode == rootMode, false });
    chips.push_back ({ {}, "QUALITY", qualityLabel (Q), qualityMode, -1, mode == qualityMode, false });
    // Tones outside T become TONE chips here, and tones of T that the definition lacks become OMIT
    // chips below. With T = 0, 4, 7, 10 and intervals 0, 4, 9, 10, the 9 gets a TONE chip and the
    // 7 an OMIT chip.
    for (auto t : intervals)
        if (t != 0 && ! T.contains (t))
            chips.push_back ({ {}, "TONE", degreeName (t, Q, intervals, &definition.spelling), tonesMode, t,
                               mode == tonesMode && selectedTone == t, false });
    // An omitted tone is missing from the intervals, so it is named within T, where it does occur.
    for (auto m : T)
        if (m != 0 && ! intervals.contains (m))
            chips.push_back ({ {}, "OMIT", "no " + degreeName (m, Q, T, &definition.spelling), tonesMode, m,
                               mode == tonesMode && selectedTone == m, false });
    // Shown only when the root is not the bass. The index -2 tells mouseDown() to flip the slash
    // instead of opening a panel, and the last field strikes the name out while the slash is off.
    if (definition.root != 0)
        chips.push_back ({ {}, "BASS", "/" + pitchClassName (K), rootMode, -2, false, ! definition.slash });

    cells.clear();
    sections.clear();
    if (mode == rootMode)
    {
        panelTitle = "ROOT";
        helpText = labelEditorRootHelp;
        // Cell i is the note i semitones above the bass. It gets a dot when bit i of the mask is
        // set, so mask 145 marks cells 0, 4 and 7.
        for (int i = 0; i < 12; ++i)
            cells.push_back ({ {}, pitchClassName (K + i), rootCell, i, i == definition.root,
                               ! notes.empty() && ((definition.mask >> i) & 1) != 0, false });
    }
    else if (mode == qualityMode)
    {
        panelTitle = "QUALITY";
        helpText = labelEditorQualityHelp;
        for (int i = 0; i < 15; ++i)
            cells.push_back ({ {}, qualityLabel (qualityOrder[i]), qualityCell, i, qualityOrder[i] == Q, false, false });
    }
    else
    {
        panelTitle = "TONES";
        helpText = labelEditorTonesHelp;
        std::vector<int> lists[3];
        // Each interval lands in one list, and the quality's own tones are tested first: a 2 is an
        // extension over a major triad but a chord tone of a sus2. The 0 is left out because
        // applyCell() keeps it in the chord.
        for (int c = 1; c < 12; ++c)
        {
            if (T.contains (c))
                lists[0].push_back (c);
            else if (c == 2 || c == 5 || c == 9)
                lists[1].push_back (c);
            else
                lists[2].push_back (c);
        }
        const char* titles[3] = { "CHORD TONES", "EXTENSIONS", "ALTERATIONS" };
        for (int l = 0; l < 3; ++l)
        {
            if (lists[l].empty())
                continue;
            // The counts must match the cells pushed after them, because layout() hands the cells
            // out to the sections in order, by count alone.
            sections.push_back ({ {}, titles[l], (int) lists[l].size() });
            for (auto c : lists[l])
            {
                // Names the tone as it would read once added, since its name can depend on the
                // other tones present.
                auto withTone = intervals;
                withTone.add (c);
                cells.push_back ({ {}, degreeName (c, Q, withTone, &definition.spelling), toneCell, c,
                                   intervals.contains (c), false, false });
            }
        }
        // Spellings are offered only for a tone the chord contains. The test also rules out the -1
        // and -2 that stand for no tone.
        if (selectedTone > 0 && intervals.contains (selectedTone))
        {
            const auto choices = degreeSpellingChoices (selectedTone, Q);
            if (! choices.isEmpty())
            {
                // One more than the choices, for the "Auto" cell with value -1. The other values
                // index the choices, and the last field marks a name that leaves the printed
                // suffix the same.
                sections.push_back ({ {}, "SPELL IT AS", choices.size() + 1 });
                const auto entry = definition.spelling.find (selectedTone);
                const bool hasEntry = entry != definition.spelling.end();
                cells.push_back ({ {}, "Auto", spellingCell, -1, ! hasEntry, false, false });
                for (int j = 0; j < choices.size(); ++j)
                    cells.push_back ({ {}, choices[j], spellingCell, j, hasEntry && entry->second == choices[j], false,
                                       ! spellingChangesSuffix (selectedTone, choices[j]) });
            }
        }
    }
    updateSaveEnabled();
}

// Compares the suffix without an entry for this interval against the one with the given name. Both
// start from copies with the current entry removed, so the present choice does not affect the
// answer, while the spellings of other tones still count.
bool ChordLabelEditor::spellingChangesSuffix (int interval, const juce::String& name) const
{
    auto a = definition.spelling;
    a.erase (interval);
    auto b = a;
    b[interval] = name;
    return chordSuffix (definition.quality, definition.intervals, SuffixForm::full, &a)
           != chordSuffix (definition.quality, definition.intervals, SuffixForm::full, &b);
}

// Returns false, with no callback and no rebuild, when the cell changes nothing or does not apply.
// Otherwise onChange runs before refresh(), so a handler sees the new definition but still the old
// chips and cells.
bool ChordLabelEditor::applyCell (const Cell& cell)
{
    auto& d = definition;
    switch (cell.kind)
    {
        case rootCell:
        {
            if (cell.value == d.root)
                return false;
            d.root = cell.value;
            // The intervals are read again from the mask, which drops tones switched by hand.
            // Notes 0, 4, 7 above the bass seen from root 4 are 8, 0, 3. The quality is then
            // derived anew, and the spellings go because they were keyed to distances from the old
            // root.
            d.intervals = maskToIntervals (d.mask, cell.value);
            d.quality = classifyQuality (d.intervals);
            // A root other than the bass starts out as a slash chord; the BASS chip can switch
            // that off afterwards.
            d.slash = cell.value != 0;
            d.spelling.clear();
            break;
        }
        case qualityCell:
        {
            const int q = qualityOrder[juce::jlimit (0, 14, cell.value)];
            if (q == d.quality)
                return false;
            // The intervals stay, so only their reading changes. With 0, 4, 6, 10 and a quality
            // that owns 0, 4, 7, 10, the 6 turns into an added tone and the 7 into an omission.
            d.quality = q;
            // Drops the spellings the new quality does not offer. erase() returns the next entry,
            // so the iterator is advanced only when nothing was erased.
            for (auto it = d.spelling.begin(); it != d.spelling.end();)
            {
                if (! degreeSpellingChoices (it->first, q).contains (it->second))
                    it = d.spelling.erase (it);
                else
                    ++it;
            }
            break;
        }
        case toneCell:
        {
            const int v = cell.value;
            if (v == 0)
                return false;
            if (d.intervals.contains (v))
            {
                d.intervals.remove (v);
                // The spelling goes with the tone, or it would come back unasked when the tone is
                // switched on again.
                d.spelling.erase (v);
            }
            else
                d.intervals.add (v);
            // Keeps the root in the chord whichever tone was switched.
            d.intervals.add (0);
            selectedTone = v;
            break;
        }
        case spellingCell:
        {
            if (selectedTone < 1)
                return false;
            // The choices are looked up again for the current quality, so a cell index beyond them
            // is rejected. A negative value is "Auto" and removes the entry.
            const auto choices = degreeSpellingChoices (selectedTone, d.quality);
            if (cell.value < 0)
                d.spelling.erase (selectedTone);
            else if (cell.value >= choices.size())
                return false;
            else
                d.spelling[selectedTone] = choices[cell.value];
            break;
        }
        default: return false;
    }
    if (onChange)
        onChange();
    refresh();
    return true;
}

// Works out all the positions for width W and returns the height needed. With apply false nothing
// is moved, which lets the owner measure first; both uses share the same arithmetic, so the
// measured height fits the applied layout.
int ChordLabelEditor::layout (int W, bool apply)
{
    const int c = W - 28;
    const int m = juce::jmax (c, 120);
    // True up to W = 148. The content then keeps a fixed width of 120 px instead of shrinking
    // further.
    const bool narrow = c <= 120;
    const juce::Rectangle<int> header (14, 14, m, 48), keys (14, 22, 168, 32),
        recapture (narrow ? -36 : W - 184, 14, 170, 48);

    const auto captionFont = uiMonoFont (8.5f, 500), valueFont = uiMonoFont (14.0f, 500);
    const int limit = narrow ? 134 : W - 14;
    int x = 14, y = 72;
    std::vector<juce::Rectangle<int>> chipBounds;
    for (const auto& chip : chips)
    {
        const int tw = juce::jmax (labelTextWidth (valueFont, chip.value), labelTextWidth (captionFont, chip.caption));
        // Wraps only when something is already on the line, so a chip wider than the line still
        // gets placed. A 40 px text makes a 66 px chip, and the next one starts 74 px further on,
        // leaving a gap of 8.
        if (x > 14 && x + tw + 26 > limit)
        {
            x = 14;
            y += 40;
        }
        chipBounds.push_back ({ x, y, tw + 26, 32 });
        x += tw + 34;
    }
    const int aw = labelTextWidth (valueFont, "+ ADD");
    if (x > 14 && x + aw + 22 > limit)
    {
        x = 14;
        y += 40;
    }
    const juce::Rectangle<int> add (x, y, aw + 22, 32);

    const int P = y + 44;
    const int G = narrow ? 118 : W - 30;
    // As many columns of about 55 px as fit, with 1 px between them. W = 612 gives G = 582, n = 10
    // and w = 573 / 10 = 57, so the cells take 579 px.
    const int n = juce::jmax (1, G / 55);
    const int w = (G - n + 1) / n;
    const int y0 = y + 74;
    std::vector<juce::Rectangle<int>> cellBounds, sectionBounds;
    int B = y0;
    if (sections.empty())
    {
        for (size_t k = 0; k < cells.size(); ++k)
            cellBounds.push_back ({ 15 + (int) (k % (size_t) n) * (w + 1), y0 + (int) (k / (size_t) n) * 31, w, 30 });
        // Rounds up to whole rows: 12 cells in 10 columns need (12 + 9) / 10 = 2 rows, or 62 px.
        B = y0 + (int) ((cells.size() + (size_t) n - 1) / (size_t) n) * 31;
    }
    else
    {
        int ry = y0;
        // Runs on across the sections, while k starts again in each so that a section begins on a
        // new row.
        size_t next = 0;
        for (const auto& section : sections)
        {
            sectionBounds.push_back ({ 15, ry, G, 22 });
            ry += 22;
            int lastRowTop = ry;
            for (int k = 0; k < section.count && next < cells.size(); ++k, ++next)
            {
                lastRowTop = ry + (k / n) * 31;
                cellBounds.push_back ({ 15 + (k % n) * (w + 1), lastRowTop, w, 30 });
            }
            // Past the 30 px cells of the last row, plus a gap of 5.
            ry = lastRowTop + 35;
        }
        B = ry;
    }

    const int E = narrow ? 98 : W - 50;
    // The font and the limit of 40 are the ones paint() draws the help with; if they differ, the
    // text no longer fits its area.
    const int F = E > 0 ? wrappedTextHeight (uiFont (11.5f, 400), helpText, E, 40) : 0;
    const juce::Rectangle<int> help (24, B + 6, E, F);
    const int H = B + F;
    const juce::Rectangle<int> panel (14, P, m, H - P + 16), panelBar (14, P, m, 30), footer (0, H + 28, W, 46);

    if (apply)
    {
        headerArea = header;
        keyboardArea = keys;
        recaptureArea = recapture;
        // The loop above made one rectangle for each chip, so the indexes match.
        for (size_t i = 0; i < chips.size(); ++i)
            chips[i].bounds = chipBounds[i];
        addChip = add;
        for (size_t i = 0; i < cells.size() && i < cellBounds.size(); ++i)
            cells[i].bounds = cellBounds[i];
        for (size_t i = 0; i < sections.size(); ++i)
            sections[i].bounds = sectionBounds[i];
        panelArea = panel;
        panelHeader = panelBar;
        helpArea = help;
        footerArea = footer;
        keyboard.setBounds (keys);

        // The width still free, handed out from the right: Save, Cancel, then the scope switch.
        // Each takes at most what is left, so no width goes negative. With W = 612 and buttons at
        // their minimum, Save is at 506, Cancel at 418, and the switch gets 150 of the remaining
        // 392 px.
        int a = juce::jmax (c, 0);
        const int s = juce::jmin (juce::jmax (saveButton.getIdealWidth(), 92), a);
        saveButton.setBounds ((c > 0 ? W - 14 : 14) - s, H + 36, s, 30);
        a -= s + juce::jmin (a - s, 8);
        const int k = juce::jmin (juce::jmax (cancelButton.getIdealWidth(), 80), a);
        cancelButton.setBounds (14 + a - k, H + 36, k, 30);
        a -= k + juce::jmin (a - k, 12);
        scope.setBounds (14, H + 36, juce::jmin (a, juce::jlimit (118, 150, a / 2)), 30);
    }
    // The footer starts at H + 28 and is 46 px high, so this is its bottom edge.
    return H + 74;
}

void ChordLabelEditor::resized()
{
    layout (getWidth(), true);
}

// Chip widths come from measured text, so a new look can change where they wrap and how tall the
// editor is. The owner therefore hears of it too.
void ChordLabelEditor::lookAndFeelChanged()
{
    resized();
    if (onLayoutChange)
        onLayoutChange();
    repaint();
}

void ChordLabelEditor::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // For chips, -1 means none and -2 the add chip, which is not in the list. Nothing is repainted
    // while the pointer stays on the same item.
    int c = -1, d = -1;
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i].bounds.contains (p))
            c = (int) i;
    for (size_t i = 0; i < chips.size(); ++i)
        if (chips[i].bounds.contains (p))
            d = (int) i;
    if (d == -1 && addChip.contains (p))
        d = -2;
    if (c == hoverCell && d == hoverChip)
        return;
    hoverCell = c;
    hoverChip = d;
    setMouseCursor (c < 0 && d == -1 ? juce::MouseCursor::NormalCursor : juce::MouseCursor::PointingHandCursor);
    repaint();
}

void ChordLabelEditor::mouseExit (const juce::MouseEvent&)
{
    if (hoverCell == -1 && hoverChip == -1)
        return;
    hoverCell = hoverChip = -1;
    repaint();
}

void ChordLabelEditor::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    for (const auto& chip : chips)
    {
        if (! chip.bounds.contains (p))
            continue;
        if (chip.index == -2)
        {
            definition.slash = ! definition.slash;
            if (onChange)
                onChange();
        }
        else
        {
            // The chip's index becomes the selected tone: an interval for TONE and OMIT chips, -1
            // for ROOT and QUALITY.
            mode = chip.kind;
            selectedTone = chip.index;
        }
        // Rebuilds the chips, which ends the life of the one referred to here, so the loop has to
        // be left at once.
        refresh();
        return;
    }
    if (addChip.contains (p))
    {
        mode = tonesMode;
        selectedTone = -1;
        refresh();
        return;
    }
    if (recaptureArea.contains (p) && onRecapture)
    {
        onRecapture();
        return;
    }
    for (const auto& cell : cells)
        if (cell.bounds.contains (p))
        {
            const auto copy = cell; // applyCell rebuilds the cells
            applyCell (copy);
            return;
        }
}

void ChordLabelEditor::paint (juce::Graphics& g)
{
    using namespace optionsInk;
    const float r = roundedCorners ? 8.0f : 0.0f;
    const auto captionStyle = labelCaptionFont (9.5f, 0.14f);

    // Header stats.
    int x = keyboardArea.getRight() + 16;
    // Draws a caption over a value and moves x past the wider of the two, so the arrow and the
    // next pair follow on.
    auto stat = [&] (const juce::String& caption, juce::Colour captionColour, const juce::String& value,
                     const juce::Font& valueFont, juce::Colour valueColour)
    {
        const int bw = juce::jmax (labelTextWidth (valueFont, value), labelTextWidth (captionStyle, caption.toUpperCase()));
        g.setFont (captionStyle);
        g.setColour (captionColour);
        g.drawText (caption.toUpperCase(), x, headerArea.getY() + 2, bw, 12, juce::Justification::centredLeft, false);
        g.setFont (valueFont);
        g.setColour (valueColour);
        g.drawText (value, x, headerArea.getY() + 16, bw, (int) valueFont.getHeight() + 8, juce::Justification::centredLeft,
                    false);
        x += bw + 14;
    };
    stat ("Harmolux calls it", textMuted(), readingName(), uiMonoFont (17.0f, 500), textTertiary());
    g.setFont (uiMonoFont (15.0f, 400));
    g.setColour (textMuted());
    g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92")), x, headerArea.getY(), 18, headerArea.getHeight(),
                juce::Justification::centred, false);
    x += 22;
    stat ("Yours", accent(), definitionName(), uiMonoFont (23.0f, 500), text());
    // The hint gives way when the names reach it. In the narrow layout its area starts at -36, so
    // it is not drawn there.
    if (x + 10 < recaptureArea.getX())
    {
        g.setFont (captionStyle);
        g.setColour (textMuted());
        g.drawText ("PLAY AGAIN TO RECAPTURE", recaptureArea, juce::Justification::centredRight, false);
    }

    // Chips.
    for (size_t i = 0; i < chips.size(); ++i)
    {
        const auto& chip = chips[i];
        const auto b = chip.bounds.toFloat();
        // The active tint wins over the hover fill, so pointing at the active chip does not change
        // its look.
        g.setColour (chip.active ? accentTint() : ((int) i == hoverChip ? hoverFill() : controlFill()));
        g.fillRoundedRectangle (b, r);
        g.setColour (chip.active ? accent().withMultipliedAlpha (0.75f) : border());
        g.drawRoundedRectangle (b.reduced (0.5f), r, 1.0f);
        g.setFont (labelCaptionFont (8.5f, 0.12f));
        g.setColour (chip.active ? accent() : textMuted());
        g.drawText (chip.caption, chip.bounds.getX() + 9, chip.bounds.getY() + 4, chip.bounds.getWidth() - 18, 10,
                    juce::Justification::centredLeft, false);
        const auto valueFont = uiMonoFont (14.0f, 500);
        g.setFont (valueFont);
        g.setColour (chip.off ? textMuted() : (chip.active ? text() : textSecondary()));
        const juce::Rectangle<int> valueArea (chip.bounds.getX() + 9, chip.bounds.getY() + 14, chip.bounds.getWidth() - 18,
                                              chip.bounds.getHeight() - 18);
        g.drawText (chip.value, valueArea, juce::Justification::centredLeft, false);
        if (chip.off)
        {
            g.setColour (textMuted());
            // Strikes out the bass name of a switched-off slash, measured in the font it was drawn
            // in so that the line matches the text.
            g.fillRect (valueArea.getX(), valueArea.getCentreY() + 1, labelTextWidth (valueFont, chip.value), 1);
        }
    }

    // The add chip.
    {
        const auto b = addChip.toFloat();
        g.setColour (hoverChip == -2 ? hoverFill() : fieldFill());
        g.fillRoundedRectangle (b, r);
        juce::Path outline, dashed;
        outline.addRoundedRectangle (b.reduced (0.5f), r);
        const float dashes[] = { 3.0f, 3.0f };
        // Produces an outline of the dashes, 3 px on and 3 px off, that is filled rather than
        // stroked.
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (mode == tonesMode ? accent().withMultipliedAlpha (0.7f) : borderStrong());
        g.fillPath (dashed);
        g.setFont (uiMonoFont (12.0f, 400));
        g.setColour (mode == tonesMode ? accent() : textTertiary());
        g.drawText ("+ ADD", addChip, juce::Justification::centred, false);
    }

    // The panel.
    g.setColour (panelFill());
    g.fillRoundedRectangle (panelArea.toFloat(), r);
    g.setColour (border());
    g.drawRoundedRectangle (panelArea.toFloat().reduced (0.5f), r, 1.0f);
    g.setFont (captionStyle);
    g.setColour (brighten (accent(), 0.4f));
    g.drawText (panelTitle, panelArea.getX() + 12, panelArea.getY(), panelArea.getWidth() - 24, 30,
                juce::Justification::centredLeft, false);
    g.setColour (divider());
    g.fillRect (panelArea.getX() + 1, panelArea.getY() + 30, panelArea.getWidth() - 2, 1);

    // The section titles use the caption font still set for the panel title, so a setFont in
    // between would change them too.
    g.setColour (textMuted());
    for (const auto& section : sections)
        g.drawText (section.title, section.bounds.getX() + 11, section.bounds.getY() + 6, section.bounds.getWidth() - 22,
                    section.bounds.getHeight() - 6, juce::Justification::centredLeft, false);

    for (size_t i = 0; i < cells.size(); ++i)
    {
        const auto& cell = cells[i];
        g.setColour (cell.active ? accentTint() : ((int) i == hoverCell ? hoverFill() : fieldFill()));
        g.fillRect (cell.bounds);
        if (cell.active)
        {
            g.setColour (accent().withAlpha ((juce::uint8) 0x99));
            g.drawRect (cell.bounds, 1);
        }
        g.setFont (uiMonoFont (12.5f, 400));
        g.setColour (cell.active ? brighten (accent(), 0.5f) : textSecondary());
        g.drawText (cell.label, cell.bounds, juce::Justification::centred, false);
        // A dot at the top left marks a spelling that does not change the suffix; the one at the
        // top right below marks a sounding note.
        if (cell.absorbed)
        {
            g.setColour (textMuted());
            g.fillEllipse ((float) cell.bounds.getX() + 5.0f, (float) cell.bounds.getY() + 5.0f, 3.0f, 3.0f);
        }
        if (cell.sounding)
        {
            g.setColour (cell.active ? accent() : textMuted());
            g.fillEllipse ((float) cell.bounds.getRight() - 8.0f, (float) cell.bounds.getY() + 5.0f, 3.0f, 3.0f);
        }
    }

    g.setColour (divider());
    g.fillRect (panelArea.getX() + 1, helpArea.getY() - 8, panelArea.getWidth() - 2, 1);
    g.setColour (textTertiary());
    g.setFont (uiFont (11.5f, 400));
    g.drawFittedText (helpText, helpArea, juce::Justification::topLeft, 40, 1.0f);

    // Footer.
    g.setColour (divider());
    g.fillRect (footerArea.getX(), footerArea.getY(), footerArea.getWidth(), 1);
    const int gapX = scope.getRight() + 12;
    // Leaves 12 px on each side of the note. With the switch ending at 164 and Cancel starting at
    // 418, 230 px remain; at 40 px or less the note is left out.
    const int gapW = cancelButton.getX() - scope.getRight() - 24;
    if (gapW > 40)
    {
        g.setColour (textMuted());
        g.drawFittedText (footerNote(),
                          gapX, footerArea.getY(), gapW, footerArea.getHeight(), juce::Justification::centredLeft, 2, 1.0f);
    }
}

juce::String ChordLabelEditor::footerNote() const
{
    // Tested first, because a definition that cannot be saved is lost on closing whichever scope
    // is chosen.
    if (! kept)
        return "Used until Harmolux closes - your settings file can't be written, so it won't be kept.";
    return session ? "Added to your definitions, switched off at the next launch." : "Added to your definitions.";
}
