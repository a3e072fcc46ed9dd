/*
 * Draws the sounding notes as a chord on a staff and lets the user pick the key from a label or
 * the settings panel. A snapshot brings in the notes and the chord's spelling; engrave turns them,
 * with the size, clef and key, into positions, and paint only draws what engrave placed.
 * chordInkArea uses the same positions to keep repaints small, so the two must agree on what is
 * drawn where. Paint also leaves behind the label's click area and the glow amount, which mouse
 * handling and the next repaint area rely on.
 */
#include "widgets/music/MusicStaffWidget.h"

#include "canvas/SettingsStack.h"
#include "fx/Bloom.h"
#include "fx/GlowColourField.h"
#include "look/ColourOverride.h"
#include "look/Fonts.h"
#include "look/TextMetrics.h"
#include "theory/KeySpelling.h"
#include "theory/NoteNames.h"
#include "widgets/music/MusicInk.h"
#include "widgets/music/StaffEngraving.h"
#include "widgets/music/StaffGlyphs.h"

#include <algorithm>
#include <cmath>

namespace
{
// The origin is the left end of the glyph's baseline, not the corner of its box, as it is for the
// origins engrave hands out.
void drawGlyph (juce::Graphics& g, const juce::Font& font, juce::juce_wchar c, juce::Point<float> origin)
{
    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText (font, juce::String::charToString (c), origin.x, origin.y);
    arrangement.draw (g);
}

// Fetched once and then shared, so the row numbers in the settings panel and the lookup in its
// callback refer to the same list.
const juce::StringArray& staffFontNames()
{
    static const juce::StringArray names = musicFontNames();
    return names;
}
} // namespace

// Defined here so that the header needs only the name and does not have to include the bloom.
struct MusicStaffWidget::Glow
{
    Bloom noteGlow { Bloom::Node };
};

MusicStaffWidget::MusicStaffWidget() : glow (std::make_unique<Glow>()) {}

// Defaulted here rather than in the header, because the unique_ptr can only delete Glow where its
// full definition is known.
MusicStaffWidget::~MusicStaffWidget() = default;

//==============================================================================
void MusicStaffWidget::setMusicSnapshot (const MusicSnapshot& snapshot)
{
    auto spelling = ChordSpelling::of (snapshot.chord);
    if (snapshot.notes == notes && spelling == chord)
        return;
    // Only around the chord's ink before and after: the staff, clefs, key signature and label
    // keep their pixels.
    const auto before = chordInkArea();
    // chordInkArea reads these members through engrave, so the old area has to be taken before
    // they are overwritten. Joining it with the new one clears the notes that ended and draws
    // those that began.
    notes = snapshot.notes;
    chord = std::move (spelling);
    lastChordRepaint = before.getUnion (chordInkArea());
    if (! lastChordRepaint.isEmpty())
        repaint (lastChordRepaint);
}

// Gives an empty rectangle when there is no chord to draw or the widget has no size. Anything new
// that paint draws for a chord must be covered here too, or pieces of it stay on screen after the
// notes change.
juce::Rectangle<int> MusicStaffWidget::chordInkArea() const
{
    if (notes.empty() || getWidth() <= 0 || getHeight() <= 0)
        return {};
    const auto e = engrave();
    if (e.notes.empty())
        return {};
    const float u = e.metrics.u;
    const float t = e.metrics.lineThickness;
    const auto& layout = clefLayout (clef);
    juce::Rectangle<float> ink;
    // The first box replaces the empty starting rectangle, so the widget's origin is not drawn
    // into the area.
    auto add = [&ink] (juce::Rectangle<float> r) { ink = ink.isEmpty() ? r : ink.getUnion (r); };
    for (const auto& n : e.notes)
    {
        add (n.headBox);
        if (n.accidentalColumn >= 0)
            add (n.accidentalBox);
        // Has the same overhang of 1.2 u on both sides as the ledger lines in paint, and is twice
        // the line's thickness in height, centred on it.
        for (int step : ledgerLineSteps (layout, n.note.step))
            add ({ n.headBox.getX() - 1.2f * u, e.metrics.y (step) - t, n.headBox.getWidth() + 2.4f * u, 2.0f * t });
    }
    // Glyph ink past its measured box (anti-aliasing, rounding of the glyph's place), and the
    // glow's widest layer (0.65 x the head's width x the glow amount) with its blur rounding.
    float reach = 0.25f * u + 3.0f;
    if (accentNotes)
    {
        // The pixels to clear were painted with the last paint's amount, while the new ones use
        // the present amount, so the larger counts. With a head 20 wide and an amount of 1.5 the
        // reach grows by 0.65 x 20 x 1.5 + 6 = 25.5 pixels.
        const float amount = std::max ({ paintedGlowAmount, effectiveGlowAmount(), 1.0f });
        reach += 0.65f * e.notes.front().headBox.getWidth() * amount + 6.0f;
    }
    // Rounds outwards to whole pixels before clipping to the widget, so that partly covered edge
    // pixels are repainted too.
    return ink.expanded (reach).getSmallestIntegerContainer().getIntersection (getLocalBounds());
}

// 0 is the grand staff, 1 treble, 2 bass and 3 alto; other values move to the nearest end, so 7
// becomes 3. A change repaints the whole widget, since lines, clefs and notes all move.
void MusicStaffWidget::setClef (int value)
{
    const int clamped = juce::jlimit (0, 3, value);
    if (clamped == clef)
        return;
    clef = clamped;
    repaint();
}

void MusicStaffWidget::setShowKeyLabel (bool on)
{
    if (on == showKeyLabel)
        return;
    showKeyLabel = on;
    repaint();
}

void MusicStaffWidget::setAccentNotes (bool on)
{
    if (on == accentNotes)
        return;
    accentNotes = on;
    repaint();
}

// The glyph boxes need no reset here: engrave notices that the font differs and measures again.
void MusicStaffWidget::setStaffFont (const juce::String& name)
{
    if (name == staffFont)
        return;
    staffFont = name;
    repaint();
}

void MusicStaffWidget::saveSettings (juce::XmlElement& element)
{
    element.setAttribute ("keyIndex", keyIndex);
    element.setAttribute ("staffClef", clef);
    element.setAttribute ("staffShowKey", showKeyLabel ? "1" : "0");
    element.setAttribute ("staffAccentNotes", accentNotes ? "1" : "0");
    // An empty name is left out, and loadSettings reads the missing attribute back as empty.
    if (staffFont.isNotEmpty())
        element.setAttribute ("staffFont", staffFont);
}

void MusicStaffWidget::loadSettings (const juce::XmlElement& element)
{
    // Stored layouts rely on these rules: a missing clef or font resets it (unlike the flags,
    // which keep their values), and the key comes back only as the stored key.
    // A stored key goes on to the processor as the global key: keep it inside the key table.
    const int stored = element.getIntAttribute ("keyIndex", -1);
    // -1 means that no key is stored, which is also what a missing attribute gives. The widget's
    // present keyIndex is not touched.
    storedKey = stored < 0 ? -1 : std::min (stored, numKeys - 1);
    setClef (element.getIntAttribute ("staffClef", 0));
    setShowKeyLabel (element.getBoolAttribute ("staffShowKey", showKeyLabel));
    setAccentNotes (element.getBoolAttribute ("staffAccentNotes", accentNotes));
    setStaffFont (element.getStringAttribute ("staffFont", {}));
}

// The callbacks reach the widget through a SafePointer, so the panel may outlive it; they then
// skip the widget but still call onChange. The Mode and Key rows work as a pair through applyKey,
// which reads both.
std::unique_ptr<juce::Component> MusicStaffWidget::createSettingsPanel (std::function<void()> onChange)
{
    auto stack = std::make_unique<SettingsStack>();
    auto* panel = stack.get();
    juce::Component::SafePointer<MusicStaffWidget> safe (this);

    const auto& key = keyAt (keyIndex);
    // Shared, because the Mode callback changes it and applyKey reads it long after this function
    // has returned.
    auto minorMode = std::make_shared<bool> (key.minor != 0);
    // The Mode row needs the number of the Key row, which is added later, so it is filled in
    // afterwards.
    auto keyRow = std::make_shared<int> (-1);

    auto keyItems = [safe] (bool minor)
    {
        juce::StringArray items;
        const int scheme = safe != nullptr ? widgetNamingScheme (safe->noteNames) : noteNamingScheme();
        const auto& table = keyTable();
        // The key table holds the 12 major keys first and the minor keys from 12 on.
        for (int k = minor ? 12 : 0, end = k + 12; k < end && k < (int) table.size(); ++k)
            items.add (localizeNoteName (table[(size_t) k].name, scheme));
        return items;
    };
    auto applyKey = [safe, panel, minorMode, keyRow, onChange]
    {
        const int row = panel->choiceIndex (*keyRow);
        if (row < 0)
            return;
        // Turns the row back into a table index: row 9 is key 9 in major and key 21 in minor.
        const int index = row + (*minorMode ? 12 : 0);
        if (safe != nullptr)
        {
            safe->setKeyIndex (index);
            if (safe->onSetGlobalKey)
                safe->onSetGlobalKey (index);
        }
        if (onChange)
            onChange();
    };

    panel->addSection ("Notation");
    panel->addChoice ("Clef", { "Grand staff", "Treble", "Bass", "Alto" }, clef, [safe, onChange] (int index)
                      {
                          if (safe != nullptr)
                              safe->setClef (index);
                          if (onChange)
                              onChange();
                      });
    panel->addChoice ("Mode", { "Major", "Minor" }, *minorMode ? 1 : 0,
                      [panel, minorMode, keyRow, keyItems, applyKey] (int index)
                      {
                          *minorMode = index == 1;
                          // Keeps the selected row when the mode changes, so the tonic stays and
                          // only major or minor switches. The mode has to be set before this,
                          // since both the new names and applyKey depend on it.
                          panel->setChoiceItems (*keyRow, keyItems (*minorMode), panel->choiceIndex (*keyRow));
                          applyKey();
                      });
    *keyRow = panel->addChoice ("Key", keyItems (*minorMode), key.tonic, [applyKey] (int) { applyKey(); });

    panel->addSection ("Look");
    panel->addToggle ("Show key label", showKeyLabel, [safe, onChange] (bool on)
                      {
                          if (safe != nullptr)
                              safe->setShowKeyLabel (on);
                          if (onChange)
                              onChange();
                      });
    panel->addToggle ("Accent notes", accentNotes, [safe, onChange] (bool on)
                      {
                          if (safe != nullptr)
                              safe->setAccentNotes (on);
                          if (onChange)
                              onChange();
                      });
    // An empty or unknown font name is not found and gives -1, which is raised to the first row.
    panel->addChoice ("Staff font", staffFontNames(), std::max (0, staffFontNames().indexOf (staffFont)),
                      [safe, onChange] (int index)
                      {
                          if (safe != nullptr && index >= 0 && index < staffFontNames().size())
                              safe->setStaffFont (staffFontNames()[index]);
                          if (onChange)
                              onChange();
                      });
    return stack;
}

//==============================================================================
juce::PopupMenu MusicStaffWidget::buildKeyMenu() const
{
    const int scheme = widgetNamingScheme (noteNames);
    juce::PopupMenu major, minor;
    const auto& table = keyTable();
    for (int k = 0; k < (int) table.size(); ++k)
    {
        // Item numbers start at 1 because a PopupMenu reports 0 when it is dismissed. The current
        // key is ticked.
        const auto& info = table[(size_t) k];
        (info.minor != 0 ? minor : major).addItem (k + 1, localizeNoteName (info.name, scheme), true, k == keyIndex);
    }

    juce::PopupMenu menu;
    menu.addSectionHeader ("Key");
    menu.addSubMenu ("Major", major);
    menu.addSubMenu ("Minor", minor);
    return menu;
}

// Undoes the offset of the menu, so result 10 selects key 9. The widget takes the key first, then
// the application, and onChanged comes last.
void MusicStaffWidget::applyKeyMenuResult (int result)
{
    if (result <= 0)
        return;
    setKeyIndex (result - 1);
    if (onSetGlobalKey)
        onSetGlobalKey (result - 1);
    if (onChanged)
        onChanged();
}

// The menu returns at once and answers later, when the widget may already be deleted, hence the
// SafePointer. It opens at the label's place from the last paint.
void MusicStaffWidget::showKeyMenu()
{
    juce::Component::SafePointer<MusicStaffWidget> safe (this);
    buildKeyMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (keyLabelArea)),
                                  [safe] (int result)
                                  {
                                      if (safe != nullptr)
                                          safe->applyKeyMenuResult (result);
                                  });
}

// Paint empties the area when the label is hidden, so a click there then opens nothing.
void MusicStaffWidget::mouseDown (const juce::MouseEvent& e)
{
    // Rectangle::contains takes the left and top edges in and leaves the right and bottom out.
    if (keyLabelArea.contains (e.getPosition()))
        showKeyMenu();
}

//==============================================================================
StaffEngraving MusicStaffWidget::engrave() const
{
    const auto& key = keyAt (keyIndex);
    const auto m = computeStaffMetrics (getWidth(), getHeight(), clef, showKeyLabel, key.signature);
    // An em is 8 u, that is 8 units of the staff metrics. Paint must build its note font the same
    // way, or the glyphs no longer fit the boxes measured here.
    const auto noteFont = musicFontForEm (8.0f * m.u, staffFont);
    // The flag is needed for the first call, when measuredFont is only a default font and no boxes
    // have been measured. Filling this cache changes mutable members although the method is const.
    if (! haveMeasuredBoxes || ! (noteFont == measuredFont))
    {
        measuredBoxes = measureStaffGlyphs (noteFont);
        measuredFont = noteFont;
        haveMeasuredBoxes = true;
    }
    return engraveStaff (m, clefLayout (clef), key, notes, chord, measuredBoxes);
}

// Works from back to front: label, staff, clefs and signature, ledger lines, glow, then the notes.
// It stops after the key signature when there are no notes.
void MusicStaffWidget::paint (juce::Graphics& g)
{
    const auto e = engrave();
    const auto& m = e.metrics;
    const auto& layout = clefLayout (clef);
    const auto ink = musicInk::textPrimary();
    // Kept so that chordInkArea can later cover the glow that this paint leaves on screen, even if
    // the amount has changed by then.
    paintedGlowAmount = effectiveGlowAmount();
    const float u = m.u;
    const float t = m.lineThickness;
    // Cleared first, so that a label that is not drawn this time leaves no click area behind.
    keyLabelArea = {};

    // Key label.
    if (m.hasLabel)
    {
        const auto text = "Key: " + keyName (keyIndex, widgetNamingScheme (noteNames));
        const auto font = widgetFont (0.72f * m.labelHeight, 500);
        const juce::Rectangle<int> area (8, 8, (int) m.availW, m.labelBand);
        g.setColour (musicInk::textSecondary());
        g.setFont (font);
        g.drawText (text, area, juce::Justification::centredLeft, false);

        const int textWidth = juce::roundToInt (glyphRunWidth (font, text));
        // The click area follows the text with 12 pixels to spare but stays within the available
        // width. It starts at the same corner as the drawn text.
        keyLabelArea = { 8, 8, std::max (0, std::min (textWidth + 12, (int) m.availW)), m.labelBand };
    }

    // Staff lines and bar lines.
    g.setColour (ink);
    // Steps count lines and spaces alike, so neighbouring staff lines are two steps apart.
    for (const auto* staff : layout.staves)
        for (int s = staff->bottomLine; s <= staff->topLine; s += 2)
            g.drawLine (m.xL, m.y (s), m.xR, m.y (s), t);

    // The first staff in the layout is the top one and the last the bottom one. With a single
    // staff both are the same, and the bar lines span just that staff.
    const float systemTop = m.y (layout.staves.front()->topLine);
    const float systemBottom = m.y (layout.staves.back()->bottomLine);
    g.drawLine (m.xL, systemTop, m.xL, systemBottom, layout.grand ? 1.6f * t : t);
    g.drawLine (m.xR, systemTop, m.xR, systemBottom, t);

    // The grand staff's brace, stretched to the system's height.
    const auto clefFont = musicFontForEm (8.0f * u * 0.82f, staffFont);
    const auto noteFont = musicFontForEm (8.0f * u, staffFont);
    if (! e.braceArea.isEmpty())
    {
        auto brace = staffGlyphOutline (noteFont, smufl::brace, 0.0f, 0.0f);
        // An outline without size cannot be scaled to fit, so the brace is then left out.
        if (! brace.getBounds().isEmpty())
        {
            // The false lets width and height scale separately, so the brace fills its area
            // whatever the glyph's own proportions.
            brace.applyTransform (brace.getTransformToScaleToFit (e.braceArea, false));
            g.fillPath (brace);
        }
    }

    // Clefs and key signature.
    for (const auto* staff : layout.staves)
        drawGlyph (g, clefFont, staff->clefGlyph, { m.clefX, m.y (staff->clefLine) });
    for (const auto& sign : e.signature)
        drawGlyph (g, noteFont, sign.glyph, sign.origin);

    // The chord.
    if (e.notes.empty())
        return;

    const float range = (float) (layout.topStep - layout.bottomStep);
    std::vector<juce::Colour> colours;
    for (const auto& n : e.notes)
    {
        if (accentNotes)
        {
            // Maps the note's height to 0 at the layout's bottom step and 1 at its top step. With
            // a range of 8, a note 2 steps above the bottom gets 0.25; notes beyond either end
            // take the end's colour.
            const float position = juce::jlimit (0.0f, 1.0f, (float) (n.note.step - layout.bottomStep) / range);
            colours.push_back (juce::Colour (accentColourAt (position)).withAlpha ((juce::uint8) 255));
        }
        else
            colours.push_back (ink);
    }

    // Ledger lines keep the plain ink even when the notes are coloured, and come before the notes
    // so that the heads lie over them.
    g.setColour (ink);
    for (const auto& n : e.notes)
        for (int s : ledgerLineSteps (layout, n.note.step))
            g.drawLine (n.headBox.getX() - 1.2f * u, m.y (s), n.headBox.getRight() + 1.2f * u, m.y (s), t);

    // Coloured notes glow, each in its own colour.
    const float headWidth = e.notes.front().headBox.getWidth();
    if (accentNotes && glowEnabledNow())
    {
        // All glyph outlines go into one path for a single blur, while the field records which
        // colour belongs to each box. That keeps the cost to one glow for the whole chord.
        GlowColourField field (std::max (headWidth, 1.0f));
        juce::Path shapes;
        for (size_t i = 0; i < e.notes.size(); ++i)
        {
            const auto& n = e.notes[i];
            const auto argb = colours[i].getARGB();
            shapes.addPath (staffGlyphOutline (noteFont, smufl::noteheadWhole, n.headOrigin.x, n.headOrigin.y));
            field.addRect (n.headBox, argb);
            if (n.accidentalColumn >= 0)
            {
                shapes.addPath (staffGlyphOutline (noteFont, accidentalGlyph (n.note.shownAccidental),
                                                   n.accidentalOrigin.x, n.accidentalOrigin.y));
                field.addRect (n.accidentalBox, argb);
            }
        }
        glow->noteGlow.setArea (getLocalBounds(), 0);
        field.applyTo (glow->noteGlow);
        // If all the notes share one colour, the glow takes it from the field; otherwise the first
        // note's colour is passed along with the field.
        const auto glowColour = ! field.isMultiColour() ? juce::Colour (field.firstColour()).withAlpha ((juce::uint8) 255)
                                                        : colours.front();
        glow->noteGlow.drawGlow (g, shapes, glowColour, headWidth, 1.0f);
    }

    // The sharp glyphs go on last, over the glow. `colours` was filled in the order of e.notes, so
    // the same index serves both.
    for (size_t i = 0; i < e.notes.size(); ++i)
    {
        const auto& n = e.notes[i];
        g.setColour (colours[i]);
        drawGlyph (g, noteFont, smufl::noteheadWhole, n.headOrigin);
        if (n.accidentalColumn >= 0)
            drawGlyph (g, noteFont, accidentalGlyph (n.note.shownAccidental), n.accidentalOrigin);
    }
}
