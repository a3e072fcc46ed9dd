/*
 * Holds the keyboard's settings and works out from them which keys are lit, in which colour and in
 * what shape. The setters store a value and ask for a repaint, and most do nothing when the value
 * is unchanged. The queries start from isKeyDown(), which reads either an explicit note list or
 * the MIDI state, and add the bend shift to get from the played key to the displayed one.
 * buildLitKeys() gathers the result into a map, and litKeyInputs() condenses what that map depends
 * on into one number. A frame timer set up in the constructor drives refreshLitKeys().
 */
#include "widgets/music/VorlaKeyboardComponent.h"

#include "fx/CacheKey.h"
#include "look/ColourOverride.h"
#include "look/ThemePalette.h"
#include "midi/PerformerTrack.h"
#include "widgets/music/KeyColours.h"
#include "widgets/music/KeyboardGeometry.h"

#include <algorithm>
#include <cmath>

namespace
{
bool containsSorted (const std::vector<int>& list, int value)
{
    // The list must be in ascending order, or the binary search can miss a note that is there.
    return std::binary_search (list.begin(), list.end(), value);
}

/** Notes in exactly one of two sorted lists. */
std::vector<int> symmetricDifference (const std::vector<int>& a, const std::vector<int>& b)
{
    std::vector<int> out;
    // Both inputs must be sorted: {60, 64} and {60, 67} give {64, 67}.
    std::set_symmetric_difference (a.begin(), a.end(), b.begin(), b.end(), std::back_inserter (out));
    return out;
}
} // namespace

VorlaKeyboardComponent::VorlaKeyboardComponent (juce::MidiKeyboardState& keyboardState, Orientation keyboardOrientation)
    : juce::MidiKeyboardComponent (keyboardState, keyboardOrientation),
      style (keyboardStyles().front()),
      state (keyboardState),
      glowCaches (makeGlowCaches())
{
    // The base draws neither separator lines nor its top shadow; every key look is ours.
    setColour (keySeparatorLineColourId, juce::Colours::transparentBlack);
    setColour (shadowColourId, juce::Colours::transparentBlack);

    dropShadow.colour = juce::Colours::black;
    dropShadow.radius = 7;
    dropShadow.offset = { 0, 2 };

    // Needs the glow caches to exist already, since setStyle() empties them.
    setStyle (keyboardStyles().front());

    frameTimer.callback = [this] { refreshLitKeys(); };
    // 16 milliseconds is about 60 refreshes a second.
    frameTimer.startTimer (16);
}

VorlaKeyboardComponent::~VorlaKeyboardComponent()
{
    // A note still held by the mouse would otherwise sound for ever: the base class forgets
    // it without a note-off when it is destroyed.
    releaseHeldMouseNotes();
    // The callback captures this, so it is dropped before the caches are torn down.
    frameTimer.callback = nullptr;
    frameTimer.stopTimer();
    emptyGlowCaches();
    dropGrandLayers();
}

// The call into the base is qualified, so it bypasses this class's own focusLost() override. Notes
// played from the computer keyboard are tracked separately in computerKeysDown and need the second
// release.
void VorlaKeyboardComponent::releaseHeldMouseNotes()
{
    // The base releases the notes held by the mouse and the computer keyboard when it loses the
    // focus; that is the one public way into its bookkeeping.
    juce::MidiKeyboardComponent::focusLost (focusChangedDirectly);
    releaseComputerKeys();
}

//==============================================================================
void VorlaKeyboardComponent::setStyle (const KeyboardStyle& newStyle)
{
    // Stored first because isGrand() below must judge the new style.
    style = newStyle;
    // The base declares the component opaque only when this colour is, so Neon's transparent
    // background shows whatever lies behind the keyboard.
    setColour (whiteNoteColourId, juce::Colour (style.background));
    setColour (textLabelColourId, juce::Colour (style.labelText));
    if (getBlackNoteLengthProportion() != style.blackLength)
        setBlackNoteLengthProportion (style.blackLength);
    if (getBlackNoteWidthProportion() != style.blackWidth)
        setBlackNoteWidthProportion (style.blackWidth);
    emptyGlowCaches();
    keyFaceCache.clear();
    dropShadow.clear();
    // Only a style outside Grand mode drops these layers; a change from one Grand style to another
    // keeps them.
    if (! isGrand())
        dropGrandLayers();
    repaint();
}

void VorlaKeyboardComponent::setKeyColourMode (int mode)
{
    if (mode == keyColourMode)
        return;
    keyColourMode = mode;
    emptyGlowCaches();
    repaint();
}

void VorlaKeyboardComponent::setKeyEdge (float strength)
{
    if (strength == keyEdge)
        return;
    keyEdge = strength;
    repaint();
}

void VorlaKeyboardComponent::setLabelFont (const juce::String& family)
{
    if (family == labelFontName)
        return;
    labelFontName = family;
    repaint();
}

void VorlaKeyboardComponent::setLabelProbe (const juce::String& probe)
{
    if (probe == labelProbe)
        return;
    labelProbe = probe;
    repaint();
}

void VorlaKeyboardComponent::setBend (float semitones)
{
    // Compared with the last accepted bend, not the last one received, so slow drift still gets
    // through: from 0, a value of 0.0015 is ignored but 0.003 is taken.
    if (std::abs (semitones - bend) < 0.002f)
        return;
    const float old = bend;
    bend = semitones;
    // Going from 0.05 to 0.01 still repaints, to clear the old bend from the screen; going from
    // 0.01 to 0.02 doesn't, as neither is drawn.
    if (! (std::abs (old) < 0.03f && std::abs (semitones) < 0.03f))
        repaint();
}

void VorlaKeyboardComponent::setBendMode (int mode)
{
    // Any mode other than 1 counts as glide and is stored as 0.
    const int shift = mode == 1 ? 1 : 0;
    if (shift == bendMode)
        return;
    bendMode = shift;
    repaint();
}

void VorlaKeyboardComponent::setShownNotes (std::vector<int> notes)
{
    // Sorting makes the comparison independent of the caller's order and lets isKeyDown() use a
    // binary search.
    std::sort (notes.begin(), notes.end());
    // The flag is tested too, so that a first call with an empty list still takes over from the
    // MIDI state and shows no key down.
    if (useShownNotes && notes == shownNotes)
        return;
    shownNotes = std::move (notes);
    useShownNotes = true;
    repaint();
}

void VorlaKeyboardComponent::clearShownNotes()
{
    if (! useShownNotes)
        return;
    useShownNotes = false;
    shownNotes.clear();
    repaint();
}

void VorlaKeyboardComponent::setTrackNotes (const std::vector<int>& notes, PerformerTrack* track)
{
    if (notes == trackNotes && track == trackSource)
        return;
    // Kept in the order given, so the caller must pass ascending notes for the search in
    // keyColour(). The track is not owned: it must outlive its use here or be replaced by a call
    // with null, since keyColour() and litKeyInputs() read through the pointer.
    trackNotes = notes;
    trackSource = track;
    repaint();
}

void VorlaKeyboardComponent::setHeldNotes (std::vector<int> notes)
{
    std::sort (notes.begin(), notes.end());
    if (notes == heldNotes)
        return;
    // Taken before the old list is overwritten. From {60, 64} to {60} only key 64 is repainted.
    const auto changed = symmetricDifference (heldNotes, notes);
    heldNotes = std::move (notes);
    // Held notes affect only the sustain tint, so with sustainFade off the list is stored without
    // a repaint.
    if (sustainFade)
        repaintKeys (changed);
}

void VorlaKeyboardComponent::setNoteLabels (const std::map<int, juce::String>& labels)
{
    if (labels == noteLabels)
        return;
    // The first pass finds new and altered labels, the second those that have gone. Both need the
    // old map, so it is replaced only afterwards.
    std::vector<int> changed;
    for (const auto& [note, text] : labels)
    {
        const auto old = noteLabels.find (note);
        if (old == noteLabels.end() || old->second != text)
            changed.push_back (note);
    }
    for (const auto& entry : noteLabels)
        if (labels.find (entry.first) == labels.end())
            changed.push_back (entry.first);
    noteLabels = labels;
    repaintKeys (changed);
}

void VorlaKeyboardComponent::clearGlowCaches()
{
    emptyGlowCaches();
    repaint();
}

//==============================================================================
bool VorlaKeyboardComponent::isKeyDown (int note) const
{
    if (useShownNotes)
        return containsSorted (shownNotes, note);
    // Callers pass a note minus the bend shift, which can fall outside 0 to 127: key 1 with a
    // shift of 2 asks for -1. The mask 0xffff covers all 16 channels.
    return note >= 0 && note < 128 && state.isNoteOnForChannels (0xffff, note);
}

int VorlaKeyboardComponent::bendShift() const noexcept
{
    if (bendMode != 1 || std::abs (bend) < 0.03f || ! isHorizontal())
        return 0;
    // So 0.5 gives 0, 0.6 gives 1 and 1.5 gives 2.
    return juce::roundToInt (bend); // halves go to the even neighbour
}

bool VorlaKeyboardComponent::isSustainTinted (int note) const
{
    // Takes precedence over sustainFade and the explicit note list: every key shown down is
    // tinted.
    if (fadeAllHeld)
        return isKeyShownDown (note);
    if (! sustainFade || useShownNotes)
        return false;
    // The argument is a displayed key, while heldNotes has played ones. With a shift of 1, key 61
    // is tinted when 60 is sounding but not held.
    return isKeyShownDown (note) && ! containsSorted (heldNotes, note - bendShift());
}

float VorlaKeyboardComponent::rangePosition (int note) const noexcept
{
    return rangePositionOf (note, getRangeStart(), getRangeEnd());
}

juce::Colour VorlaKeyboardComponent::keyColour (int note) const
{
    if (trackSource != nullptr && trackSource->accentPaintText.isNotEmpty() && containsSorted (trackNotes, note))
    {
        // The copied paint is renewed only when the text differs, so a change to accentPaint goes
        // unseen unless accentPaintText changes with it.
        if (trackPaintText != trackSource->accentPaintText)
        {
            trackPaintText = trackSource->accentPaintText;
            trackPaint = trackSource->accentPaint;
        }
        return accentKeyColour (trackPaint, rangePosition (note));
    }
    const auto& o = colourOverride();
    const auto& accent = o.active ? o.paint : appAccentPaint();
    return keyColourByMode (effectiveKeyColourMode (keyColourMode, isNeon()), note, keyIndex, accent, rangePosition (note));
}

juce::Colour VorlaKeyboardComponent::litColour (int note) const
{
    return litKeyColour (keyColour (note), isNeon(), style.saturation);
}

juce::Colour VorlaKeyboardComponent::sustainTint (juce::Colour c, int note) const
{
    return isSustainTinted (note) ? sustainTintColour (c, isNeon()) : c;
}

VorlaKeyboardComponent::LitKeyMap VorlaKeyboardComponent::buildLitKeys() const
{
    LitKeyMap lit;
    const int shift = bendShift();
    // Walks the displayed keys, so a note played just outside the range can still light a key
    // inside it: in a range from 48, note 47 with a shift of 2 lights 49, in the colour of 49.
    for (int i = getRangeStart(); i <= getRangeEnd(); ++i)
        if (isKeyDown (i - shift))
            lit.emplace (i, LitKey { keyColour (i).getARGB(), isSustainTinted (i) });
    return lit;
}

// Anything new that buildLitKeys() comes to depend on must be mixed in here as well, or a change
// to it won't trigger a rebuild.
uint64_t VorlaKeyboardComponent::litKeyInputs() const
{
    uint64_t h = emptyKey;
    auto mix = [&h] (uint64_t v) { h = mixIntoKey (h, v); };
    const int shift = bendShift();
    uint64_t down[2] = {};
    for (int i = getRangeStart(); i <= getRangeEnd(); ++i)
        if (i >= 0 && i < 128 && isKeyDown (i - shift))
            down[i >> 6] |= uint64_t { 1 } << (i & 63);
    // One bit per displayed key across two words: key 69 is bit 5 of down[1].
    mix (down[0]);
    mix (down[1]);
    mix ((uint64_t) (uint32_t) getRangeStart() << 32 | (uint32_t) getRangeEnd());
    // The casts to 32 bits keep a negative shift or a hover note of -1 from spreading into the
    // other half.
    mix ((uint64_t) (uint32_t) shift << 32 | (uint32_t) hoverNote);
    mix ((uint64_t) (uint32_t) keyColourMode << 32 | (uint32_t) keyIndex);
    mix ((uint64_t) (sustainFade ? 1 : 0) | (fadeAllHeld ? 2 : 0) | (useShownNotes ? 4 : 0) | (isNeon() ? 8 : 0));
    mix ((uint64_t) juce::roundToInt (style.saturation * 10000.0f));
    for (const int n : heldNotes)
        mix ((uint64_t) n + 1000);
    // Marks where the held notes end and the track notes begin; with the offsets, note 60 enters
    // as 1060 in one list and 2060 in the other.
    mix (0xFEEDu);
    for (const int n : trackNotes)
        mix ((uint64_t) n + 2000);
    mix ((uint64_t) reinterpret_cast<uintptr_t> (trackSource));
    // The text stands in for the track's paint, just as it does in keyColour().
    if (trackSource != nullptr)
        mix ((uint64_t) trackSource->accentPaintText.hashCode64());
    const auto& o = colourOverride();
    const auto& accent = o.active ? o.paint : appAccentPaint();
    mix (accent.colour);
    for (const auto& stop : accent.stops)
        mix ((uint64_t) stop.colour << 32 | (uint32_t) juce::roundToInt (stop.position * 100000.0f));
    return h;
}

//==============================================================================
juce::Range<float> VorlaKeyboardComponent::getKeyPosition (int midiNoteNumber, float targetKeyWidth) const
{
    // Computed from this keyboard's own black width: the base class keeps its offsets in a
    // table shared by every keyboard, fixed by whichever asked first.
    return keyRangeFor (midiNoteNumber, targetKeyWidth, getBlackNoteWidthProportion());
}

VorlaKeyboardComponent::KeyFaces VorlaKeyboardComponent::keyFaces (int note, float inset) const
{
    KeyFaces faces;
    // A key outside the range gives two empty rectangles, and addKeyShape() then adds nothing.
    if (! isInRange (note))
        return faces;
    const auto r = getRectangleForKey (note);
    const float kw = getKeyWidth();
    const float H = (float) getHeight();
    const float m = neonTopBand (isNeon(), H, kw);
    const float BL = blackKeyLength (style.blackLength, H, m);
    const float L = usableKeyLength (H, m);

    if (isBlackKey (note))
    {
        const auto face = isGrand() ? blackKeyFaceRect (r, (float) getWidth(), isKeyShownDown (note)) : r;
        // Only the lower part is set, so addKeyShape() rounds the bottom corners of a black key;
        // the inset is not applied.
        faces.lower = { face.getX(), m, face.getWidth(), BL };
        return faces;
    }
    if (! isHorizontal())
    {
        faces.upper = r.reduced (0.0f, inset);
        return faces;
    }
    // A white key's upper part stops at its black neighbours, but only at those in range;
    // otherwise its own edge counts. If the neighbours end at 30 and start at 39, an inset of 1
    // gives 31 to 38.
    const float left = (isBlackKey (note - 1) && isInRange (note - 1)) ? getRectangleForKey (note - 1).getRight() + inset
                                                                        : r.getX() + inset;
    const float right = (isBlackKey (note + 1) && isInRange (note + 1)) ? getRectangleForKey (note + 1).getX() - inset
                                                                         : r.getRight() - inset;
    // The extra pixel overlaps the lower part, which starts at m + BL, so no seam opens between
    // them.
    faces.upper = { left, m, juce::jmax (right - left, 1.0f), BL + 1.0f };
    faces.lower = { r.getX() + inset, m + BL, juce::jmax (r.getWidth() - 2.0f * inset, 1.0f), L - BL };
    return faces;
}

void VorlaKeyboardComponent::addKeyShape (juce::Path& path, int note) const
{
    // Uses the displayed state, so with a bend shift it is the shifted key that loses its gap.
    const bool flush = ! isNeon() && glowEnabledNow() && isKeyLit (note);
    const auto faces = keyFaces (note, flush ? 0.0f : style.whiteGap);
    if (! faces.upper.isEmpty())
        path.addRectangle (faces.upper);
    if (! faces.lower.isEmpty())
        addRoundedBottomRect (path, faces.lower.getX(), faces.lower.getY(), faces.lower.getWidth(), faces.lower.getHeight(),
                              isBlackKey (note) ? style.blackCorner : style.whiteCorner);
}
