/*
 * Shows a piano keyboard with note names, a sustain button and two wheel meters, and keeps its
 * settings in step with the keyboard component it owns. Setters store a value, pass it on and lay
 * out or repaint what depends on it. Snapshots bring the notes and chord, from which the label
 * texts are rebuilt; tick() then advances the lit keys. Layout starts from the strip width and
 * band height, which resized() and the paint methods both compute afresh, so the two have to
 * agree. The sustain button's clickable area is set while painting and read by mouseDown().
 */
#include "widgets/music/KeyboardWidget.h"

#include "canvas/MathHelpers.h"
#include "look/FramePacing.h"
#include "look/FontRegistry.h"
#include "look/Fonts.h"
#include "look/ThemePalette.h"
#include "theory/ChordToneSpelling.h"
#include "theory/ChordTypes.h"
#include "theory/KeySpelling.h"
#include "theory/NoteNames.h"
#include "widgets/music/KeyboardGeometry.h"
#include "widgets/music/KeyboardRangeChoices.h"

#include <algorithm>
#include <cmath>

KeyboardWidget::KeyboardWidget (juce::MidiKeyboardState& keyboardState, std::function<bool()> sustainGetter,
                                std::function<void (bool)> sustainSetter)
    : keyboard (keyboardState, juce::KeyboardComponentBase::horizontalKeyboard),
      kbStyle (keyboardStyles().front().name),
      isSustainOn (std::move (sustainGetter)),
      setSustainOn (std::move (sustainSetter))
{
    // The field defaults are pushed into the component by hand, because setters such as setRange()
    // return early on an unchanged value: setRange (21, 108) on a new widget would never reach the
    // keyboard.
    keyboard.setAvailableRange (kbLow, kbHigh);
    keyboard.setScrollButtonsVisible (false);
    keyboard.setOctaveForMiddleC (4);
    keyboard.setStyle (findKeyboardStyle (kbStyle));
    keyboard.setLabelFont (fontName);
    keyboard.setKeyColourMode (kbKeyColor);
    keyboard.setKeyEdge (kbKeyEdge);
    keyboard.sustainFade = kbSustainFade;
    keyboard.showOctaves = kbShowOctaves;
    keyboard.namingScheme = namingSchemeInUse();
    keyboard.keyIndex = keyIndex;
    // Only the widget's tick advances the keyboard, once per editor frame.
    keyboard.setExternallyDriven (true);
    addAndMakeVisible (keyboard);
    refreshLabels();
}

KeyboardWidget::~KeyboardWidget()
{
    isSustainOn = nullptr;
    setSustainOn = nullptr;
}

//==============================================================================
void KeyboardWidget::setRange (int low, int high)
{
    // Low stops at 126 to leave room for a second key: (127, 127) becomes 126..127, and (60, 50)
    // becomes 60..61. The range therefore has at least two notes.
    low = juce::jlimit (0, 126, low);
    high = high <= low ? low + 1 : juce::jmin (high, 127);
    if (low == kbLow && high == kbHigh)
        return;
    kbLow = low;
    kbHigh = high;
    // The full range goes in first; resized() may then narrow it to what fits the width.
    keyboard.setAvailableRange (low, high);
    refreshLabels();
    resized();
    repaint();
}

void KeyboardWidget::setKeyStyle (const juce::String& styleName)
{
    // An unknown name is kept (and saved again) while the first look is shown.
    kbStyle = styleName;
    keyboard.setStyle (findKeyboardStyle (styleName));
    resized(); // the black keys' width decides how far the top one reaches
}

void KeyboardWidget::setKeyColour (int mode)
{
    kbKeyColor = juce::jlimit (-1, 7, mode);
    keyboard.setKeyColourMode (kbKeyColor);
}

void KeyboardWidget::setKeyEdge (float strength)
{
    // NaN or infinity is dropped here, since clamping cannot turn NaN into a usable strength.
    if (! std::isfinite (strength))
        return;
    kbKeyEdge = juce::jlimit (0.0f, 1.0f, strength);
    if (keyboard.keyEdge != kbKeyEdge)
        keyboard.setKeyEdge (kbKeyEdge);
}

void KeyboardWidget::setSustainFade (bool on)
{
    kbSustainFade = on;
    // The test is against the component's own copy, so the field and the component end up equal
    // even if they differed before.
    if (keyboard.sustainFade != on)
    {
        keyboard.sustainFade = on;
        keyboard.repaint();
    }
}

void KeyboardWidget::setShowOctaves (bool on)
{
    kbShowOctaves = on;
    if (keyboard.showOctaves != on)
    {
        keyboard.showOctaves = on;
        keyboard.repaint();
    }
}

void KeyboardWidget::setShowSustain (bool on)
{
    if (on == kbShowSustain)
        return;
    // The button only changes the band's height while no names are shown above the keys; with
    // names there, the band is sized for them and the button shares it.
    kbShowSustain = on;
    resized();
    repaint();
}

void KeyboardWidget::setWheelStrips (bool on)
{
    if (on == kbWheelStrips)
        return;
    kbWheelStrips = on;
    resized();
    repaint();
}

void KeyboardWidget::setShowNoteNames (bool on)
{
    if (on == kbShowNoteNames)
        return;
    kbShowNoteNames = on;
    refreshLabels();
    resized();
    repaint();
}

void KeyboardWidget::setNoteLabelMode (int mode)
{
    // 0 shows note names, 1 Roman numerals, 2 degree numbers. No resized() is needed below, as the
    // band's height follows the key width and not the text.
    mode = juce::jlimit (0, 2, mode);
    if (mode == kbNoteLabelMode)
        return;
    kbNoteLabelMode = mode;
    refreshLabels();
    if (kbShowNoteNames)
        repaint();
}

void KeyboardWidget::setLabelPlacement (int placement)
{
    // 0 puts the names in the band, painted by this widget; 1 puts them on the keys, painted by
    // the keyboard from the map refreshLabels() gives it. The band's height changes with it, hence
    // the new layout.
    placement = juce::jlimit (0, 1, placement);
    if (placement == kbLabelPlacement)
        return;
    kbLabelPlacement = placement;
    refreshLabels();
    resized();
    repaint();
}

void KeyboardWidget::setBendGlide (bool on)
{
    if (on == kbBendGlide)
        return;
    kbBendGlide = on;
    applyBend();
}

void KeyboardWidget::setBendRange (int semitones)
{
    semitones = juce::jlimit (1, 48, semitones);
    if (semitones == kbBendRange)
        return;
    kbBendRange = semitones;
    applyBend();
}

void KeyboardWidget::setBendMode (int mode)
{
    // Any value other than 1 counts as 0.
    const int shift = mode == 1 ? 1 : 0;
    if (shift == kbBendMode)
        return;
    kbBendMode = shift;
    keyboard.setBendMode (shift);
}

//==============================================================================
void KeyboardWidget::setMusicSnapshot (const MusicSnapshot& s)
{
    // The live keyboard state shows the played keys with no delay; a snapshot's own list is
    // needed only when it shows something else (an own source, a kept chord or bass, a partner).
    if (midiSourceId.isNotEmpty() || s.differsFromLive || s.bassKept || ! s.trackNotes.empty())
        keyboard.setShownNotes (s.notes);
    else
        keyboard.clearShownNotes();
    keyboard.setTrackNotes (s.trackNotes, s.track);
    keyboard.setHeldNotes (s.heldNotes);

    const bool fade = s.holding && isHoldFadeHeld();
    if (keyboard.fadeAllHeld != fade)
    {
        keyboard.fadeAllHeld = fade;
        keyboard.repaint();
    }

    // Without a chord, fixed values stand in for whatever the snapshot's chord still contains, so
    // leftovers there neither reach the labels nor count as a change below.
    const bool chord = s.chord.hasChord();
    const int quality = chord ? s.chord.quality : 15;
    const IntervalSet intervals = chord ? s.chord.intervals : IntervalSet {};
    const SpellingMap spelling = chord ? s.chord.spelling : SpellingMap {};
    // The label texts depend on these five values and on settings whose setters refresh the labels
    // themselves, so an equal snapshot can stop here without any text layout.
    if (s.notes == labelNotes && s.root == labelRoot && quality == labelQuality && intervals == labelIntervals
        && spelling == labelSpelling)
        return;
    const bool namesShownAbove = kbShowNoteNames && kbLabelPlacement == 0;
    const int band = labelBandHeight();
    // The old names must be measured before the label fields are overwritten, because namesAbove()
    // reads those fields. The union with the new area further down then also erases names that
    // have gone.
    const auto before = namesShownAbove ? namesAboveArea (band) : juce::Rectangle<int>();
    labelNotes = s.notes;
    labelRoot = s.root;
    labelQuality = quality;
    labelIntervals = intervals;
    labelSpelling = spelling;
    refreshLabels();

    if (kbShowNoteNames)
    {
        if (fixedFrameRate() != 0 || band < 1)
            repaint();
        else if (namesShownAbove)
            repaint (before.getUnion (namesAboveArea (band))); // only the columns the names were and are in
        else
            repaint (0, 0, getWidth(), juce::jmin (band, getHeight()));
    }
}

void KeyboardWidget::tick()
{
    if (keyboard.externallyDriven)
    {
        keyboard.runBaseStateCheck();
        keyboard.refreshLitKeys();
    }
}

void KeyboardWidget::setMidiSource (const juce::String& id, const juce::String& name)
{
    // Compared before the base class gets the new values, as the old id and name are needed for
    // it.
    const bool changed = id != midiSourceId || name != midiSourceName;
    VizWidget::setMidiSource (id, name);
    if (! changed)
        return;
    // A note the mouse still holds would never get its note-off once the keys show another
    // source.
    keyboard.releaseHeldMouseNotes();
    if (id.isEmpty())
        keyboard.clearShownNotes();
    else
        keyboard.setShownNotes ({}); // dark until the source's first snapshot
}

void KeyboardWidget::setBendAndWheel (int bend, int wheel)
{
    if (bend == pitchBend && wheel == modWheel)
        return;
    pitchBend = bend;
    modWheel = wheel;
    applyBend();
    // Only the meters' columns below the band are repainted; the keys get the new bend through
    // applyBend().
    if (kbWheelStrips)
    {
        const int band = labelBandHeight();
        repaint (0, band, wheelStripWidth(), juce::jmax (getHeight() - band, 0));
    }
}

// Turns the raw wheel position into semitones for the keyboard, or 0 while gliding is off. Called
// after a change to the wheel, the range or the glide setting.
void KeyboardWidget::applyBend()
{
    // A 14-bit bend runs from -8192 to 8191, so each side has its own divisor and both ends reach
    // exactly -1 and 1. With a range of 2, -4096 gives -1 semitone.
    const float normalised = pitchBend < 0 ? (float) pitchBend / 8192.0f : (float) pitchBend / 8191.0f;
    keyboard.setBend (kbBendGlide ? (float) kbBendRange * normalised : 0.0f);
}

void KeyboardWidget::accentChanged()
{
    keyboard.clearGlowCaches();
}

int KeyboardWidget::namingSchemeInUse() const
{
    // A widget setting of 0 or more wins over the shared scheme, and the result is capped at 2: a
    // setting of 5 acts as 2, while -1 follows the shared one.
    return juce::jmin (2, noteNames >= 0 ? noteNames : noteNamingScheme());
}

void KeyboardWidget::spellingChanged()
{
    // The keyboard has its own copies of the scheme and key index, so both are updated here
    // besides the label texts, which are rebuilt from the widget's fields.
    const int scheme = namingSchemeInUse();
    if (keyboard.namingScheme != scheme)
    {
        keyboard.namingScheme = scheme;
        keyboard.repaint();
    }
    if (keyboard.keyIndex != keyIndex)
    {
        keyboard.keyIndex = keyIndex;
        keyboard.repaint();
    }
    refreshLabels();
    resized();
}

void KeyboardWidget::fontChanged()
{
    keyboard.setLabelFont (fontName);
}

//==============================================================================
juce::String KeyboardWidget::pitchClassName (int pc) const
{
    if (pc < 0)
        return "?";
    const int scheme = namingSchemeInUse();
    // With no key table loaded there is nothing to spell from, so plain flat names are used.
    if (keyTable().empty())
        return flatNoteName (pc, scheme);
    // The chord's tones are named as the chord spells them (F# in D major, never Gb).
    ChordSpelling chord;
    chord.root = labelRoot;
    chord.quality = labelQuality;
    chord.intervals = labelIntervals;
    chord.overrides = labelSpelling;
    return pitchClassNameInChord (pc, chord, scheme, keyIndex);
}

juce::String KeyboardWidget::noteLabel (int note) const
{
    const int pc = pitchClassOf (note);
    if (kbNoteLabelMode == 1 || kbNoteLabelMode == 2)
    {
        // Degrees count from the chord's root, or from the key's tonic while no root is known
        // (-1). With root 2, note 66 is named as the tone four semitones above it.
        const int tonic = labelRoot >= 0 ? labelRoot : keyAt (keyIndex).tonic;
        // degreeLabel keeps numbers with mode 1 and writes Roman numerals otherwise.
        const auto text = degreeLabel (pc, tonic, labelQuality, labelIntervals, kbNoteLabelMode == 2 ? 1 : 0, &labelSpelling);
        // An empty degree text falls through to the note name, so the label is not left blank.
        if (text.isNotEmpty())
            return text;
    }
    return pitchClassName (pc);
}

// Rebuilds the texts drawn on the keys and the probe text. With names off or above the keys the
// map stays empty, which removes labels set earlier.
void KeyboardWidget::refreshLabels()
{
    std::map<int, juce::String> labels;
    if (kbShowNoteNames && kbLabelPlacement == 1)
        for (const int note : labelNotes)
            if (note >= keyboard.getRangeStart() && note <= keyboard.getRangeEnd())
                labels[note] = noteLabel (note);

    // The degree modes use a fixed long text, so the probe stays the same from chord to chord.
    // Note names depend on key, chord and scheme, so the longest of the twelve, by character
    // count, is looked up each time.
    juce::String probe;
    if (kbNoteLabelMode == 1)
        probe = "bXIII";
    else if (kbNoteLabelMode == 2)
        probe = "#11";
    else
        for (int pc = 0; pc < 12; ++pc) // the later pitch class wins a tie
        {
            const auto name = pitchClassName (pc);
            if (name.length() >= probe.length())
                probe = name;
        }
    keyboard.setLabelProbe (probe);
    keyboard.setNoteLabels (labels);
}

//==============================================================================
namespace
{
/** The height of the names above the keys, from the white keys' width. */
float namesAboveFontHeight (float keyWidth)
{
    // A key 20 pixels wide gives 12.4; one 10 wide gives 6.2, raised to 9 to stay readable.
    return juce::jlimit (9.0f, 28.0f, keyWidth * 0.62f);
}
} // namespace

int KeyboardWidget::wheelStripWidth() const
{
    // A fifth of the height, within limits: 200 high gives 40, and 60 high gives 18 rather than
    // 12.
    return kbWheelStrips ? juce::jlimit (18, 56, juce::roundToInt (getHeight() * 0.2f)) : 0;
}

int KeyboardWidget::labelBandHeight() const
{
    const bool namesAboveKeys = kbShowNoteNames && kbLabelPlacement == 0;
    if (! namesAboveKeys)
        return kbShowSustain ? juce::jlimit (16, 44, juce::roundToInt (getHeight() * 0.16f)) : 0;

    // The key width is estimated from the configured range, not asked of the keyboard, because
    // resized() needs the band before it can place the keys. For 21..108 (52 white keys) and 1041
    // free pixels it is 20, so the font is 12.4 and the band 31.
    const int whites = whiteKeyCount (kbLow, kbHigh);
    const int free = getWidth() - wheelStripWidth();
    // The fixed 12 avoids dividing by zero and negative widths before the widget has a size.
    const float keyWidth = (whites == 0 || free < 1) ? 12.0f : (float) (free - 1) / (float) whites;
    const float fontHeight = namesAboveFontHeight (keyWidth);
    const int e = juce::roundToInt (fontHeight * 2.5f);
    // The band takes at most half the height but never less than 24: the 31 above becomes 25 in a
    // widget 50 high.
    return e < 24 ? 24 : juce::jmin (e, juce::jmax (getHeight() / 2, 24));
}

std::vector<int> KeyboardWidget::startNoteChoices() const
{
    return startNoteChoicesFor (kbLow, kbHigh);
}

void KeyboardWidget::resized()
{
    const int strip = wheelStripWidth();
    const int band = labelBandHeight();
    keyboard.setBounds (strip, band, juce::jmax (getWidth() - strip, 0), juce::jmax (getHeight() - band, 0));

    // The keys fill the width, the top black key's overhang included; a keyboard too narrow
    // for all its keys shows the middle of its range rather than running out of its frame.
    const int width = keyboard.getWidth();
    // While there is no width, the range and key width stay as they were; the next layout with a
    // real size sets them.
    if (width > 0)
    {
        // Fitting starts from the configured range, not the one now shown, so hidden keys come
        // back when the widget grows again.
        const auto fit = fitKeyboard (kbLow, kbHigh, width, keyboard.style.blackWidth);
        if (fit.low != keyboard.getRangeStart() || fit.high != keyboard.getRangeEnd())
            keyboard.setAvailableRange (fit.low, fit.high);
        if (! harmolux::approximatelyEqual (fit.keyWidth, keyboard.getKeyWidth()))
            keyboard.setKeyWidth (fit.keyWidth);
    }
}

//==============================================================================
void KeyboardWidget::paint (juce::Graphics& g)
{
    const int band = labelBandHeight();
    if (kbWheelStrips)
        paintWheelMeters (g, band, wheelStripWidth());
    if (band > 0)
    {
        if (kbShowNoteNames && kbLabelPlacement == 0 && ! labelNotes.empty())
            paintNamesAbove (g, band);
    }
    // Empty bounds serve twice: mouseDown() finds nothing to hit, and the next paint with the
    // button on measures it whatever the clip region is.
    if (band <= 0 || ! kbShowSustain)
        sustainButtonBounds = {};
    else if (sustainButtonBounds.isEmpty() || g.clipRegionIntersects (sustainButtonBounds.withTop (0).withHeight (band).expanded (8, 0)))
    {
        // Every repaint of the keys paints this widget too; the button's text is laid out and
        // drawn only when the repaint reaches it. A new size or look repaints the whole widget,
        // which measures the button again.
        paintSustainButton (g, band);
    }
}

void KeyboardWidget::paintWheelMeters (juce::Graphics& g, int band, int strip)
{
    const int available = juce::jmax (getHeight() - band, 0);
    // The 4-pixel margins above and below would use up all the height, leaving the strips none.
    if (available <= 8)
        return;
    const auto ink = juce::Colour (themePalette().text);
    // The 9 is three gaps of 3: left, between and right. A strip of 24 gives two meters 7.5 wide,
    // at 3 and at 13.5.
    const float sw = (float) (strip - 9) / 2.0f;
    const float H = (float) (available - 8);
    const float top = (float) band + 4.0f;
    const float r = juce::jmin (sw / 2.0f, 4.0f);
    const juce::Rectangle<float> bendStrip (3.0f, top, sw, H), wheelStrip (6.0f + sw, top, sw, H);
    for (const auto& s : { bendStrip, wheelStrip })
    {
        g.setColour (ink.withAlpha ((juce::uint8) 0x1A));
        g.fillRoundedRectangle (s, r);
        g.setColour (ink.withAlpha ((juce::uint8) 0x38));
        g.drawRoundedRectangle (s, r, 1.0f);
    }

    // The same scaling as in applyBend(), but without the range: the meter shows the wheel's
    // position even while gliding is off.
    const float b = pitchBend < 0 ? (float) pitchBend / 8192.0f : (float) pitchBend / 8191.0f;
    const float centre = top + H / 2.0f;
    // Tiny offsets draw no bar: a bend of 8 is about 0.00098 and is skipped, 9 is drawn.
    if (std::abs (b) > 0.001f)
    {
        // Y grows downwards, so an upward bend ends above the centre; 8191 reaches the strip's top
        // and -8192 its bottom. The bar's edges are ordered by min and max to keep its height
        // positive.
        const float end = centre - (H / 2.0f) * b;
        const auto bar = juce::Rectangle<float>::leftTopRightBottom (bendStrip.getX(), juce::jmin (centre, end), bendStrip.getRight(),
                                                                     juce::jmax (centre, end));
        // Maps -1..1 onto 0..1 of the accent, so the centre takes the colour at 0.5.
        g.setColour (juce::Colour (accentColourAt (0.5f + b / 2.0f)));
        g.fillRoundedRectangle (bar, juce::jmin (bar.getHeight() / 2.0f, r));
    }
    // The centre line comes after the bar, which would otherwise cover half of it.
    g.setColour (ink.withAlpha ((juce::uint8) 0x73));
    g.fillRect (juce::Rectangle<float> (4.0f, centre - 0.5f, sw - 2.0f, 1.0f));

    const float m = (float) juce::jlimit (0, 127, modWheel) / 127.0f;
    if (m > 0.0f)
    {
        // Filled from the bottom up: a wheel at 127 fills the strip, at 0 nothing is drawn.
        const float h = m * H;
        g.setColour (juce::Colour (accentColourAt (m)));
        g.fillRoundedRectangle (wheelStrip.withTop (wheelStrip.getBottom() - h), juce::jmin (h / 2.0f, r));
    }
}

// Lays out the names in the band: measures each text, sorts by key position, stacks overlapping
// names in rows and returns their boxes. Painting and the repaint area both use it, so they cannot
// disagree.
std::vector<KeyboardWidget::NameAbove> KeyboardWidget::namesAbove (int band) const
{
    const float f = namesAboveFontHeight (keyboard.getKeyWidth());
    const auto font = widgetFont (f, 500);

    struct Entry
    {
        float centre, half;
        juce::String text;
        int row = 0;
    };
    std::vector<Entry> entries;
    for (const int note : labelNotes)
    {
        // The keyboard may show fewer keys than configured, and a hidden key has no place for a
        // name.
        if (! keyboard.isInRange (note))
            continue;
        const auto key = keyboard.getRectangleForKey (note);
        if (key.isEmpty())
            continue;
        auto text = noteLabel (note);
        const float width = font.getStringWidthFloat (text);
        // Key rectangles are relative to the keyboard, so its x is added. The extra 3 pixels on
        // each side keep neighbours in a row at least 6 apart.
        entries.push_back ({ (float) keyboard.getX() + key.getCentreX(), width / 2.0f + 3.0f, std::move (text) });
    }
    if (entries.empty())
        return {};
    // The row search below compares only with each row's last right end, which is enough only when
    // names arrive from left to right.
    std::stable_sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.centre < b.centre; });

    // Greedy rows: each label goes into the first row it does not overlap.
    std::vector<float> rowEnds;
    // With centres 100, 110 and 130 and a half width of 10, the first takes row 0 up to 110, the
    // second starts at 100 and opens row 1, and the third starts at 120 and fits row 0 again.
    for (auto& e : entries)
    {
        const float left = e.centre - e.half;
        size_t row = 0;
        while (row < rowEnds.size() && rowEnds[row] > left)
            ++row;
        if (row == rowEnds.size())
            rowEnds.push_back (0.0f);
        rowEnds[row] = e.centre + e.half;
        e.row = (int) row;
    }

    // Rows shrink to share the band: at 31 high with a 12.4 font, one row is 16.4 high and three
    // are 10.3 each. There is at least one row here, so the division is valid.
    const float rowHeight = juce::jmin ((float) band / (float) rowEnds.size(), f + 4.0f);
    const float bottom = (float) juce::jmin (getHeight(), band);
    std::vector<NameAbove> names;
    for (auto& e : entries)
    {
        // The box has a minimum width and may overlap its neighbour's; rows were chosen by text
        // width, and the text is centred, so the texts still do not collide. Row 0 lies next to
        // the keys, later rows above it.
        const float boxWidth = juce::jmax (2.0f * e.half, juce::jmax (2.2f * f, 32.0f));
        const juce::Rectangle<float> box (e.centre - boxWidth / 2.0f, bottom - (float) (e.row + 1) * rowHeight, boxWidth, rowHeight);
        names.push_back ({ std::move (e.text), box.getSmallestIntegerContainer() });
    }
    return names;
}

juce::Rectangle<int> KeyboardWidget::namesAboveArea (int band) const
{
    juce::Rectangle<int> area;
    for (const auto& name : namesAbove (band))
        area = area.isEmpty() ? name.box : area.getUnion (name.box);
    if (area.isEmpty())
        return {};
    // A glyph's anti-aliasing may pass its box by a pixel.
    return { area.getX() - 2, 0, area.getWidth() + 4, juce::jmin (band, getHeight()) };
}

void KeyboardWidget::paintNamesAbove (juce::Graphics& g, int band)
{
    const auto names = namesAbove (band);
    if (names.empty())
        return;
    // Must be the same font as in namesAbove(), or the measured widths no longer fit the drawn
    // text.
    g.setFont (widgetFont (namesAboveFontHeight (keyboard.getKeyWidth()), 500));
    g.setColour (juce::Colour (themePalette().text));
    for (const auto& name : names)
        g.drawText (name.text, name.box, juce::Justification::centred, false);
}

void KeyboardWidget::paintSustainButton (juce::Graphics& g, int band)
{
    // Without a getter the button is drawn as off.
    const bool on = isSustainOn ? isSustainOn() : false;
    const auto& p = themePalette();
    const float B = (float) band;
    // A band of 24 gives a font of 11 and a dot of 9.6. The height stops at 20, so in a taller
    // band the button stays at the top.
    const float fh = juce::jlimit (11.0f, 24.0f, 0.4f * B);
    const float d = juce::jmin (0.4f * B, 20.0f);
    const float h = juce::jlimit (0.0f, 20.0f, B);

    const juce::Rectangle<float> dot (6.0f, (h - d) / 2.0f, d, d);
    if (on)
    {
        g.setColour (juce::Colour (p.accent));
        g.fillEllipse (dot);
    }
    else
    {
        g.setColour (juce::Colour (p.textFaint));
        g.drawEllipse (dot.reduced (0.75f), 1.5f);
    }

    // The widget's own font comes first, then the shared note font, then the built-in sans
    // typeface.
    juce::Font font = fontName.isNotEmpty()       ? fontForFamily (fontName, fh, 500)
                      : noteFontName().isNotEmpty() ? fontForFamily (noteFontName(), fh, 500)
                                                    : fontFromTypeface (FontRegistry::instance().sansTypeface (500), fh);
    const int roundedDot = juce::roundToInt (d);
    // Leaves 6 pixels at the left, 6 between dot and text and 6 at the right; 0 when the widget is
    // narrower than that.
    const int textWidth = juce::jmax (getWidth() - 12 - roundedDot - 6, 0);
    g.setFont (font);
    g.setColour (juce::Colour (on ? p.text : p.textSecondary));
    g.drawText ("Sustain", juce::Rectangle<float> ((float) (roundedDot + 12), 0.0f, (float) textWidth, h),
                juce::Justification::centredLeft, false);

    const int measured = juce::roundToInt (font.getStringWidthFloat ("Sustain"));
    // Covers the dot, the gap and the text with 4 pixels to spare, over the whole band and not
    // just the drawn height. paint() also uses it to decide whether a repaint reaches the button.
    sustainButtonBounds = { 6, 0, juce::jmax (roundedDot + 6 + juce::jmin (measured + 4, textWidth), 0),
                            juce::jmin (getHeight(), band) };
}

void KeyboardWidget::mouseDown (const juce::MouseEvent& e)
{
    // Both callbacks are needed, as the getter supplies the value to invert. The bounds are empty
    // until the button has been painted once.
    if (kbShowSustain && isSustainOn && setSustainOn && sustainButtonBounds.contains (e.getPosition()))
    {
        // The widget stores no sustain state; the repaint asks the getter again.
        setSustainOn (! isSustainOn());
        repaint();
    }
}
