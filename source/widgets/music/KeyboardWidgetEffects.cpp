// The keyboard's part in the particle effects: bursts from struck keys, streams over sounding
// keys and the key-glow request, built from the keyboard's own key geometry.

#include "widgets/music/KeyboardWidget.h"

#include "fx/ParticleLayer.h"
#include "look/ThemePalette.h"
#include "widgets/music/KeyboardEmitters.h"

namespace
{
// Gathers what the emitter functions need. The result points into the widget (random generator,
// strike times, keyboard), so it must not outlive it; the callers here use it for one call only.
KeyEmitterInput emitterInput (KeyboardWidget& w)
{
    KeyEmitterInput in;
    in.style = juce::jlimit (0, 9, Fx::currentParticleStyle);
    in.keyWidth = w.keyboard.getKeyWidth();
    in.headroom = w.headroom;
    in.nowMs = w.effectsClock ? w.effectsClock() : juce::Time::getMillisecondCounterHiRes();
    in.random = &w.effectsRandom;
    in.strikeTimes = &w.strikeTimes;
    auto& kb = w.keyboard;
    in.keyRect = [&kb] (int note) -> juce::Rectangle<float>
    {
        // An empty rectangle stands for a key that is not on show.
        if (kb.getWidth() <= 0 || kb.getHeight() <= 0 || ! kb.isInRange (note))
            return {};
        // Moves the key from keyboard to widget coordinates.
        return kb.getRectangleForKey (note).translated ((float) kb.getX(), (float) kb.getY());
    };
    in.keyColour = [&kb] (int note) { return kb.keyColour (note).getARGB(); };
    return in;
}
} // namespace

void KeyboardWidget::collectNoteBursts (const MusicSnapshot& snapshot, const std::vector<int>& newNotes, int,
                                        std::vector<ParticleEmitter>& out)
{
    keyboardNoteBursts (emitterInput (*this), snapshot, newNotes, out);
}

void KeyboardWidget::collectChordLinks (const MusicSnapshot& snapshot, std::vector<ParticleEmitter>& out)
{
    keyboardChordLinks (emitterInput (*this), snapshot, out);
}

bool KeyboardWidget::collectKeyGlow (const MusicSnapshot& snapshot, KeyGlowRequest& out)
{
    // Styles below 4 have no key glow, and a keyboard without a size has no keys to light; the
    // request is then left untouched.
    if (Fx::currentParticleStyle < 4 || keyboard.getWidth() <= 0 || keyboard.getHeight() <= 0)
        return false;
    out.x = (float) keyboard.getX();
    out.y = (float) keyboard.getY();
    out.width = (float) keyboard.getWidth();
    out.strength = 1.0f;
    out.height = keyboard.getKeyWidth();
    out.accent = themePalette().accent;
    // Clearing first lets the caller reuse one request without keeping old keys.
    out.keys.clear();
    for (int note : snapshot.notes)
    {
        if (! keyboard.isInRange (note))
            continue;
        const auto key = keyboard.getRectangleForKey (note);
        if (key.isEmpty())
            continue;
        // The colour is forced opaque, and the id is the note plus one, so note 0 gets 1 and not
        // 0.
        out.keys.push_back ({ (float) keyboard.getX() + key.getCentreX(), key.getWidth(),
                              keyboard.keyColour (note).getARGB() | 0xFF000000u, (int64_t) note + 1 });
    }
    // True even when no sounding key is on show: the key list is then empty.
    return true;
}
