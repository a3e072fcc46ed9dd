/*
 * Maps notes to horizontal positions and decides when the roll must be redrawn. With an attached
 * keyboard in the same window, key positions are converted from that keyboard into the roll's
 * coordinates; otherwise the roll divides its own width among the keys of its range. The tick
 * prunes the trail and compares a hash of the keyboard's geometry, because the keyboard can move
 * without the roll itself changing.
 */
#include "widgets/music/PianoRollWidget.h"

#include "widgets/music/KeyboardGeometry.h"

#include "canvas/CanvasHost.h"
#include "fx/GpuFx.h"
#include "fx/ParticleLayer.h"
#include "widgets/music/KeyboardRangeChoices.h"
#include "widgets/music/KeyboardWidget.h"

#include <cmath>

namespace
{
// Key positions within an octave in white-key units.
constexpr float octavePositions[12] { 0.0f, 0.7f, 1.0f, 1.7f, 2.0f, 3.0f, 3.7f, 4.0f, 4.7f, 5.0f, 5.7f, 6.0f };

float roundHalfAway (float v) { return std::round (v); }
} // namespace

// The player may be null, so its users check it. clock counts in seconds and is the one time
// source for trail entries, pruning and painting.
PianoRollWidget::PianoRollWidget (MidiFilePlayer* playerToUse) : player (playerToUse)
{
    clock = [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; };
    // Only with particles on, the GPU effects active (never on this platform) and the richer styles.
    highlightGate = [] { return Fx::particlesEnabled && gpuFxActive() && Fx::currentParticleStyle >= 4; };
}

PianoRollWidget::~PianoRollWidget() = default;

// Keeps at least two keys within 0 to 127; low stops at 126 to leave room for the second. A
// request for 130 to 130 becomes 126 to 127.
void PianoRollWidget::setRange (int low, int high)
{
    low = juce::jlimit (0, 126, low);
    high = std::min (high, 127);
    if (high < low + 1)
        high = low + 1;
    if (low == rollLow && high == rollHigh)
        return;
    rollLow = low;
    rollHigh = high;
    repaint();
}

KeyboardWidget* PianoRollWidget::attachedKeyboard() const
{
    if (rollAnchor.isEmpty() || host == nullptr)
        return nullptr;
    auto* keyboard = dynamic_cast<KeyboardWidget*> (host->findWidgetByUid (rollAnchor));
    if (keyboard == nullptr)
        return nullptr;
    // A keyboard in another window (a popped-out frame) lies in other coordinates.
    if (keyboard->getTopLevelComponent() != getTopLevelComponent())
        return nullptr;
    // A keyboard without width has no usable key positions, so the roll falls back to its own
    // range.
    if (keyboard->getWidth() <= 0)
        return nullptr;
    return keyboard;
}

PianoRollWidget::KeyMapping PianoRollWidget::keyboardMapping (KeyboardWidget* keyboard) const
{
    KeyMapping m;
    if (keyboard == nullptr)
        return m;
    // Converting a 100 px wide strip yields scale and offset at once: if it lands at x 30 with
    // width 150, the scale is 1.5 and a key at 20 is drawn at 60.
    const auto area = getLocalArea (keyboard, juce::Rectangle<float> (0.0f, 0.0f, 100.0f, 1.0f));
    m.keyboard = keyboard;
    m.scale = area.getWidth() / 100.0f;
    m.offset = area.getX();
    return m;
}

// Returns the left and right sides in roll coordinates, or two zeros for a note without a visible
// key.
std::pair<float, float> PianoRollWidget::keySpan (int note, const KeyMapping& mapping) const
{
    if (mapping.keyboard != nullptr)
    {
        const auto& kb = mapping.keyboard->keyboard;
        if (note < kb.getRangeStart() || note > kb.getRangeEnd())
            return { 0.0f, 0.0f };
        const auto r = kb.getRectangleForKey (note);
        if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
            return { 0.0f, 0.0f };
        const float k = (float) kb.getX() + r.getX();
        const float left = k * mapping.scale + mapping.offset;
        return { left, std::max ((k + r.getWidth()) * mapping.scale + mapping.offset, left) };
    }

    if (note < rollLow || note > rollHigh || getWidth() <= 0)
        return { 0.0f, 0.0f };
    const int n = std::max (1, whiteKeyCount (rollLow, rollHigh));
    const float u = (float) getWidth() / (float) n;
    // x counts white keys from the lowest note. With rollLow 48 and u = 20, note 61 lies at (0.7 +
    // 7) * 20 = 154 and, as a black key, is 14 wide.
    const float x = (octavePositions[note % 12] - octavePositions[rollLow % 12] + (float) (note / 12 - rollLow / 12) * 7.0f) * u;
    const float w = isBlackKey (note) ? 0.7f * u : u;
    const float left = roundHalfAway (x);
    // Rounding both sides, not the width, makes neighbouring white keys meet without gaps.
    return { left, std::max (roundHalfAway (x + w), left) };
}

double PianoRollWidget::leadInSeconds() const
{
    return rollMode == 1 ? (double) rollSpeed : 0.0;
}

double PianoRollWidget::largestLeadIn (CanvasHost& canvas)
{
    double largest = 0.0;
    for (const auto& ref : canvas.findWidgetsOfType ("pianoRoll"))
        if (const auto* roll = dynamic_cast<const PianoRollWidget*> (ref.widget))
            if (const double v = roll->leadInSeconds(); v > largest)
                largest = v;
    return juce::jlimit (0.0, 20.0, largest);
}

juce::uint64 PianoRollWidget::keyboardGeometryHash (const KeyMapping& mapping) const
{
    if (mapping.keyboard == nullptr)
        return 0;
    const int lo = mapping.keyboard->kbLow, hi = mapping.keyboard->kbHigh;
    // Sixteenths of a pixel, so 12.5 becomes 200 and tiny float differences do not force a
    // repaint.
    auto toFixed = [] (float v) { return (juce::int64) (int32_t) std::nearbyint (v * 16.0f); };
    const juce::int64 values[] { lo, hi, toFixed (keySpan (lo, mapping).first), toFixed (keySpan (hi, mapping).second),
                                 toFixed (mapping.keyboard->keyboard.getKeyWidth()) };
    juce::uint64 h = 0x14650FB0739D0383ull;
    for (const auto v : values)
        h = (h ^ (juce::uint64) v) * 0x100000001B3ull;
    return h;
}

void PianoRollWidget::tick()
{
    const double now = clock();
    const auto before = trail.size();
    pruneTrail (now);
    const bool pruned = trail.size() != before;

    const auto previousHash = keyboardHash;
    keyboardHash = keyboardGeometryHash (keyboardMapping (attachedKeyboard()));

    bool moving = false;
    if (rollMode == 1 && player != nullptr)
    {
        // The negated equality also counts a NaN position as movement.
        const double p = player->publishedPosition.load();
        moving = player->playing.load() || ! (p == lastPlayerPosition) || player->generation.load() != positionJumpCount;
    }

    // pruned matters when the last entry has just gone: the trail is empty, but its bar must still
    // be wiped from view.
    if (! trail.empty() || pruned || keyboardHash != previousHash || moving)
        repaint();
}

void PianoRollWidget::setMode (int mode)
{
    rollMode = juce::jlimit (0, 1, mode);
    // Entries from before the switch would otherwise reappear with old times on returning to the
    // live trail.
    trail.clear();
    shownPosition = 0.0;
    repaint();
}
