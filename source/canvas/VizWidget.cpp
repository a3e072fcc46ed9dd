/*
 * Holds the state that canvas widgets share and turns each change into the hook call and repaint
 * it needs. The setters clamp their input, return early when nothing changed, and otherwise store
 * the value before calling hooks such as spellingChanged, so an override reads the new value.
 * updateOwnSnapshot is a polling path: it compares the MIDI input's change counter with the last
 * one seen, rebuilds the note lists, passes them through the bass and chord hold filters and
 * delivers the result through setMusicSnapshot. Accent and font lookups fall through from the
 * widget's own choice to shared ones.
 */
#include "canvas/VizWidget.h"

#include "canvas/MathHelpers.h"
#include "canvas/SettingsStack.h"
#include "look/FontRegistry.h"
#include "look/Fonts.h"
#include "look/ThemePalette.h"
#include "midi/PerformerTrack.h"
#include "theory/KeySpelling.h"

VizWidget::VizWidget() = default;

VizWidget::~VizWidget() = default;

void VizWidget::collectNoteBursts (const MusicSnapshot&, const std::vector<int>&, int, std::vector<ParticleEmitter>&) {}

void VizWidget::collectChordLinks (const MusicSnapshot&, std::vector<ParticleEmitter>&) {}

bool VizWidget::collectKeyGlow (const MusicSnapshot&, KeyGlowRequest&)
{
    return false;
}

std::unique_ptr<juce::Component> VizWidget::createSettingsPanel (std::function<void()>)
{
    return nullptr;
}

void VizWidget::setMidiSource (const juce::String& id, const juce::String& name)
{
    if (id == midiSourceId && name == midiSourceName)
        return;

    midiSourceId = id;
    midiSourceName = name;

    // Closes, then finds the track or opens the device. An empty id is stored too, so that the
    // input's reconnect timer stops reopening the device the widget no longer listens to.
    midiInput.setSource (id, name);

    // One behind the source's counter, so the next frame rebuilds the note lists.
    lastSourceCounter = midiInput.currentChangeCount() - 1u;

    accentChanged();
    repaint();
}

// An empty key table or a negative index gives 0, and an index past the end gives the last entry:
// with 12 entries, 15 becomes 11. The early return means that setting the current key again does
// not call spellingChanged.
void VizWidget::setKeyIndex (int index)
{
    const int size = (int) keyTable().size();
    const int clamped = (size == 0 || index < 0) ? 0 : juce::jmin (index, size - 1);
    if (clamped == keyIndex)
        return;
    keyIndex = clamped;
    spellingChanged();
    repaint();
}

void VizWidget::setFont (const juce::String& name)
{
    if (name == fontName)
        return;
    fontName = name;
    fontChanged();
    repaint();
}

void VizWidget::setGlow (int mode, float amount)
{
    const int m = juce::jlimit (-1, 1, mode);
    // A NaN or infinite amount keeps the current one, because a NaN would pass through the clamp
    // and then compare unequal on every later call. For example, mode 5 with a NaN amount gives
    // mode 1 and leaves the amount alone.
    const float a = std::isfinite (amount) ? juce::jlimit (0.0f, 2.0f, amount) : glowAmount;
    if (m == glowMode && harmolux::approximatelyEqual (a, glowAmount))
        return;
    glowMode = m;
    glowAmount = a;
    repaint();
}

void VizWidget::setNoteNames (int naming)
{
    const int n = juce::jlimit (-1, 2, naming);
    if (n == noteNames)
        return;
    noteNames = n;
    spellingChanged();
    repaint();
}

// Runs the hook unconditionally, for cases where the naming inputs changed outside this widget and
// the setters would return early.
void VizWidget::refreshSpelling()
{
    spellingChanged();
    repaint();
}

void VizWidget::setAccentPaint (const juce::String& text)
{
    if (text == accentPaintText)
        return;
    // The text is stored even when it cannot be parsed. It then still counts as an own accent in
    // effectiveAccent, which returns the solid fallback and not a track's paint.
    accentPaintText = text;
    accentPaint = AccentPaint::fromString (text, AccentPaint::solid (AccentPaint::defaultColour));
    accentChanged();
}

// Copies the track's paint into the widget only when its text differs from the cached text. The
// returned reference points at that one cache, so a later call for a track with another accent
// changes what it refers to.
const AccentPaint& VizWidget::trackPaint (const PerformerTrack& track) const
{
    if (track.accentPaintText != trackAccentText)
    {
        trackAccentText = track.accentPaintText;
        trackAccent = track.accentPaint;
    }
    return trackAccent;
}

const AccentPaint& VizWidget::effectiveAccent() const
{
    if (accentPaintText.isNotEmpty())
        return accentPaint;
    // A track with empty accent text is passed over and the search goes on. ignoresTrackAccent
    // blocks only the snapshot track below, not the track chosen as the widget's own source.
    if (midiInput.track != nullptr && midiInput.track->accentPaintText.isNotEmpty())
        return trackPaint (*midiInput.track);
    if (snapshotTrack != nullptr && snapshotTrack->accentPaintText.isNotEmpty() && ! ignoresTrackAccent())
        return trackPaint (*snapshotTrack);
    return appAccentPaint();
}

void VizWidget::updateOwnSnapshot()
{
    if (midiSourceId.isEmpty())
        return;

    // Read before the notes are scanned: if the counter moves during the scan, it differs from the
    // stored value and the next call rebuilds the lists.
    const uint32_t counter = midiInput.currentChangeCount();
    const double now = juce::Time::getMillisecondCounterHiRes();
    const bool counterMoved = counter != lastSourceCounter;

    if (counterMoved)
    {
        lastSourceCounter = counter;
        ownSounding.clear();
        ownHeld.clear();
        auto* track = midiInput.track;
        for (int note = 0; note < 128; ++note)
        {
            const auto v = track != nullptr ? track->velocity[(size_t) note].load()
                                            : midiInput.velocity[(size_t) note].load();
            if (v == 0)
                continue;
            ownSounding.push_back (note);
            // A device has no sustain state: what sounds is held.
            if (track == nullptr || track->held[(size_t) note].load())
                ownHeld.push_back (note);
        }
    }

    // The bass filter may add a kept bass to the notes; the stored lists stay the source's own.
    auto notes = ownSounding;
    // Runs on every call, even with an unmoved counter, since its result also depends on the time.
    // The comparison below needs the previous call's lastBassKept, so it must come before either
    // branch overwrites that field.
    const bool kept = ownBassHold.update (notes, ownHeld, now);
    if (lastBassKept && ! kept)
        ownChordHold.adoptNext = true;

    MusicSnapshot snapshot;
    // A chord label takes the hold path whatever isHoldLabelOnly says; other widgets take it only
    // while that setting is off.
    if (showsHeldChord() && (isChordLabel() || ! isHoldLabelOnly()))
    {
        const bool previousKept = lastBassKept;
        lastBassKept = kept;
        const bool changed = ownChordHold.update (notes, ownHeld, now);
        if (! changed && kept == previousKept)
            return;
        snapshot = makeMusicSnapshot (ownChordHold.shownNotes, ownChordHold.shownHeld, 0);
        snapshot.holding = ownChordHold.holding;
        snapshot.differsFromLive = ownChordHold.differsFromLive;
    }
    else
    {
        // A change in the kept bass alone must still be delivered, because it alters the notes
        // without moving the source counter.
        if (! counterMoved && kept == lastBassKept)
            return;
        lastBassKept = kept;
        snapshot = makeMusicSnapshot (notes, ownHeld, 0);
    }

    snapshot.bassKept = kept;
    setMusicSnapshot (snapshot);
}

juce::Font VizWidget::widgetFont (float height, int weight) const
{
    if (fontName.isNotEmpty())
        return fontForFamily (fontName, height, weight);
    if (noteFontName().isNotEmpty())
        return fontForFamily (noteFontName(), height, weight);
    return fontFromTypeface (FontRegistry::instance().sansTypeface (weight), height);
}

void VizWidget::writeLookAttributes (juce::XmlElement& element) const
{
    element.setAttribute ("font", fontName);
    element.setAttribute ("glowMode", glowMode);
    element.setAttribute ("glowAmount", (double) glowAmount);
    element.setAttribute ("noteNames", noteNames);
    element.setAttribute ("accentPaint", accentPaintText);
}

void addBackgroundRows (SettingsStack& stack, bool flags[2], VizWidget& widget,
                        std::function<void()> onChange, bool withGuides)
{
    // The toggle callbacks outlive this call, so they capture the flags pointer, the safe pointer
    // and onChange by value.
    juce::Component::SafePointer<VizWidget> safeWidget (&widget);

    auto addFlagRow = [&] (const char* label, int which)
    {
        stack.addToggle (label, flags[which], [flags, which, safeWidget, onChange] (bool on)
        {
            // The flags live in the widget: once it is gone they are gone too.
            if (safeWidget == nullptr)
                return;
            flags[which] = on;
            safeWidget->repaint();
            if (onChange)
                onChange();
        });
    };

    addFlagRow ("Background", 0);
    if (withGuides)
        addFlagRow ("Guides", 1);
}

void writeBackgroundFlags (juce::XmlElement& element, const bool flags[2])
{
    element.setAttribute ("showBg", flags[0] ? "1" : "0");
    element.setAttribute ("showGuides", flags[1] ? "1" : "0");
}
