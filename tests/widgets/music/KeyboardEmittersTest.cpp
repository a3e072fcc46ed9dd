// The keyboard's particle requests per style: bursts for struck keys, streams over sounding
// keys and the key-glow request.

#include "fx/ParticleLayer.h"
#include "look/ThemePalette.h"
#include "widgets/music/KeyboardEmitters.h"
#include "widgets/music/KeyboardWidget.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Screen y grows downwards, so an angle of -halfPi points straight up from the key.
constexpr float halfPi = juce::MathConstants<float>::halfPi;

// Bits 1, 3, 6, 8 and 10 of the mask are set, the five black pitch classes: note 61 gives 61 % 12
// = 1, a black key. A negative note would make the shift negative, so the range check in keyRect
// has to come before the call.
bool isBlack (int note) { return ((0x54A >> (note % 12)) & 1) != 0; }

/** A keyboard of notes 48..72 laid out one key per 20 px from x 0, keys from y 100: white keys
    80 high, black keys 12 wide and 50 high. */
class KeyboardEmitters : public ::testing::Test
{
protected:
    // The input points at the fixture's own random source and strike times, so emitter calls
    // within one test share both, and a strike written by one call is seen by the next. The clock
    // is copied, so a change to nowMs counts only for inputs built after it.
    KeyEmitterInput input (int style)
    {
        KeyEmitterInput in;
        in.style = style;
        in.keyWidth = 20.0f;
        in.headroom = 0.0f;
        in.nowMs = nowMs;
        in.random = &random;
        in.strikeTimes = &strikeTimes;
        in.keyRect = [] (int note) -> juce::Rectangle<float>
        {
            // An empty rectangle stands for a note that has no key on this keyboard; the
            // out-of-range test relies on it.
            if (note < 48 || note > 72)
                return {};
            // Black keys get a 20 px slot of their own, with 4 px free on both sides, so no two
            // keys overlap. Note 60 starts at (60 - 48) * 20 = 240 and has its centre at 250.
            const float x = (float) (note - 48) * 20.0f;
            return isBlack (note) ? juce::Rectangle<float> (x + 4.0f, 100.0f, 12.0f, 50.0f)
                                  : juce::Rectangle<float> (x, 100.0f, 20.0f, 80.0f);
        };
        // The alpha is half on purpose: the bursts are expected to come out with alpha 0xFF, which
        // an opaque colour here could not show.
        in.keyColour = [] (int) { return 0x80336699u; };
        return in;
    }

    // A note in notes but not in held sounds through the pedal alone. The root is a pitch class
    // from 0 to 11, or -1 for none.
    static MusicSnapshot sounding (std::vector<int> notes, std::vector<int> held, int root)
    {
        MusicSnapshot s;
        s.notes = std::move (notes);
        s.heldNotes = std::move (held);
        s.root = root;
        return s;
    }

    // The struck note is passed as sounding, held and new at once. Records that are compared with
    // one another should come from a single call, because the random source is shared and may have
    // moved on between two calls.
    std::vector<ParticleEmitter> bursts (int style, int note, int root = -1)
    {
        std::vector<ParticleEmitter> out;
        keyboardNoteBursts (input (style), sounding ({ note }, { note }, root), { note }, out);
        return out;
    }

    std::vector<ParticleEmitter> links (int style, const MusicSnapshot& s)
    {
        std::vector<ParticleEmitter> out;
        keyboardChordLinks (input (style), s, out);
        return out;
    }

    juce::Random random { 77 };
    // One slot per MIDI note. A slot left at 0 lies 500 seconds before nowMs, so its flare has
    // long died away.
    std::array<double, 128> strikeTimes {};
    double nowMs = 500000.0;
};

/** A record's kind: 'b' burst, 'g' single glint (star), 'f' single flash (dot), 'l' line,
    't' travel. */
char kindOf (const ParticleEmitter& e)
{
    // Travel is tested before single, so a line or a travelling record that is also single still
    // counts as 'l' or 't'.
    if (e.travel == 2)
        return 'l';
    if (e.travel == 1)
        return 't';
    if (e.single)
        return e.shape == 3 ? 'g' : 'f';
    return 'b';
}

// The kinds string fixes the order of the records as well as their number. The indexed checks
// further down depend on that order: in Beam's "llllgb" the records 0 to 3 are the lines, so
// beam[2] is the core and beam[3] the cross beam.
TEST_F (KeyboardEmitters, EachStyleBurstsFromAStruckMiddleC)
{
    struct Case
    {
        int style;
        const char* kinds;
    };
    const Case cases[] = { { 0, "b" }, { 1, "b" }, { 2, "b" }, { 3, "b" }, { 4, "bfb" },
                           { 5, "gbbb" }, { 6, "gb" }, { 7, "llllgb" }, { 8, "gtttt" }, { 9, "gbb" } };
    for (const auto& c : cases)
    {
        const auto out = bursts (c.style, 60);
        std::string kinds;
        for (const auto& e : out)
        {
            kinds += kindOf (e);
            EXPECT_EQ (e.colour >> 24, 0xFFu) << c.style << ": key colours are opaque";
            EXPECT_FLOAT_EQ (e.size, 20.0f) << c.style;
            EXPECT_EQ (e.rate, 0.0f) << c.style << ": one-off";
        }
        EXPECT_EQ (kinds, c.kinds) << "style " << c.style;
        ASSERT_FALSE (out.empty());
        EXPECT_FLOAT_EQ (out.front().x, 250.0f) << "middle C's centre (key 12 from 48)";
    }

    // Styles 0-3: one burst of 12 rising from the key's top.
    const auto plain = bursts (0, 60).front();
    EXPECT_EQ (plain.count, 12);
    EXPECT_FLOAT_EQ (plain.y, 101.0f);
    EXPECT_FLOAT_EQ (plain.angle, -halfPi);
    EXPECT_FLOAT_EQ (plain.spread, 0.38f);
    EXPECT_FLOAT_EQ (plain.jitterX, 16.0f);
    EXPECT_FLOAT_EQ (plain.life, 1.0f);

    // Plume notes the strike time and sends a flowing column, a flash and a few sparks.
    const auto plume = bursts (4, 60);
    // The burst call itself writes the strike time, through the pointer in the input;
    // keyboardChordLinks later reads it to work out the flare.
    EXPECT_DOUBLE_EQ (strikeTimes[60], nowMs);
    EXPECT_GE (plume[0].count, 55);
    EXPECT_LE (plume[0].count, 89);
    EXPECT_FLOAT_EQ (plume[0].flow, 0.9f);
    EXPECT_TRUE (plume[2].spark);
    EXPECT_FLOAT_EQ (plume[2].angle, plume[0].angle) << "the sparks follow the column";

    // Sparkler: the second shower bursts again into three.
    EXPECT_EQ (bursts (5, 60)[2].children, 3);
    // Beam: the white core is 0.8 of the first beam's length; a cross beam lies flat.
    const auto beam = bursts (7, 60);
    EXPECT_FLOAT_EQ (beam[2].growth, 0.8f * beam[0].growth);
    EXPECT_EQ (beam[2].colour, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ (beam[3].lineAngle, 0.0f);
    EXPECT_FLOAT_EQ (beam[0].lineAngle, -halfPi);
    // Ripple: waves to both sides above the key.
    const auto ripple = bursts (8, 60);
    EXPECT_LT (ripple[1].dx, 0.0f);
    // The middle wave travels three key widths to the left, 3 * 20 = 60 px.
    EXPECT_FLOAT_EQ (ripple[2].dx, -60.0f);
    EXPECT_GT (ripple[3].dx, 0.0f);
    // The waves start 0.42 of a key width above the usual burst height: 101 - 8.4 = 92.6.
    EXPECT_FLOAT_EQ (ripple[1].y, 101.0f - 0.42f * 20.0f);
    // Fizz: bubbles are rings that sway and split in two.
    const auto fizz = bursts (9, 60);
    EXPECT_EQ (fizz[1].shape, 1);
    EXPECT_FLOAT_EQ (fizz[1].wobble, 3.0f);
    EXPECT_EQ (fizz[1].children, 2);
}

// Note 60 has pitch class 60 % 12 = 0, so root 0 matches it and root 2 does not. The glint then
// grows from 1.9 to 1.9 * 1.25 = 2.375, while the echo keeps the -60 it has without a root.
TEST_F (KeyboardEmitters, TheRootBurstsBigger)
{
    EXPECT_FLOAT_EQ (bursts (6, 60, 0)[0].sizeFactor, 1.9f * 1.25f) << "the glint of the root";
    EXPECT_FLOAT_EQ (bursts (6, 60, 2)[0].sizeFactor, 1.9f);
    EXPECT_FLOAT_EQ (bursts (8, 60, 0)[2].dx, -60.0f) << "the echo is not scaled";
}

// Note 30 merely has no key here, but 200 also lies past the 128 strike slots, so it must be
// turned away before a style uses it as an index. The links get one held and one pedalled note,
// which covers both paths.
TEST_F (KeyboardEmitters, ANoteOutOfRangeGivesNothing)
{
    for (int style = 0; style < 10; ++style)
    {
        EXPECT_TRUE (bursts (style, 30).empty()) << style;
        EXPECT_TRUE (bursts (style, 200).empty()) << style;
        EXPECT_TRUE (links (style, sounding ({ 30, 127 }, { 30 }, -1)).empty()) << style;
    }
}

// Both keys are down, so the counts are those of held keys: Sparkler's 3 per key make 6 records
// for the two.
TEST_F (KeyboardEmitters, ChordLinksPerStyle)
{
    const auto held = sounding ({ 60, 64 }, { 60, 64 }, -1);
    struct Case
    {
        int style;
        size_t perKey;
    };
    const Case cases[] = { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 3, 1 }, { 4, 1 }, { 5, 3 }, { 6, 2 }, { 7, 2 }, { 8, 3 }, { 9, 2 } };
    for (const auto& c : cases)
    {
        const auto out = links (c.style, held);
        EXPECT_EQ (out.size(), 2 * c.perKey) << "style " << c.style;
        for (const auto& e : out)
            EXPECT_GT (e.rate, 0.0f) << c.style << ": every link streams";
    }
    const auto embers = links (2, held).front();
    EXPECT_FLOAT_EQ (embers.rate, 9.0f);
    EXPECT_FLOAT_EQ (embers.wobble, 2.5f);
    EXPECT_FLOAT_EQ (embers.gravity, -0.12f);

    // The face records spread over the key's face: a white key's middle 40 %.
    const auto face = links (6, held)[1];
    EXPECT_FLOAT_EQ (face.jitterX, 8.0f);
    EXPECT_FLOAT_EQ (face.x, 250.0f);
    // The face begins 6 % down the 80 px key, at 104.8, and 3 px stay free at both ends. That puts
    // y at 107.8 and leaves 75.2 - 6 = 69.2 of height, ending at 177, 3 px above the key's bottom.
    EXPECT_FLOAT_EQ (face.y, 100.0f + 0.06f * 80.0f + 3.0f);
    EXPECT_FLOAT_EQ (face.jitterY, 0.94f * 80.0f - 6.0f);
}

// The rate is flicker * (230 * exp (-2.6 * seconds) + 34). At the strike that is 264, after one
// second about 17.1 + 34 = 51.1, and in the end 34. The strike time is moved instead of the clock
// because the flicker follows the clock and has to cancel out.
TEST_F (KeyboardEmitters, PlumeFlaresWhenStruckAndSettles)
{
    const auto s = sounding ({ 60 }, { 60 }, -1);
    strikeTimes[60] = nowMs;
    const float atOnce = links (4, s).front().rate;
    strikeTimes[60] = nowMs - 1000.0;
    const float oneSecond = links (4, s).front().rate;
    strikeTimes[60] = 0.0; // struck long ago, or under another style
    const float settled = links (4, s).front().rate;

    // Same clock, so the flicker factor is the same in all three.
    const float flicker = atOnce / 264.0f;
    // The flicker may dim the stream to 0.3 of its rate but never raise it above 1; the small
    // margins allow for float rounding.
    EXPECT_GE (flicker, 0.3f - 1.0e-4f);
    EXPECT_LE (flicker, 1.0f + 1.0e-4f);
    EXPECT_NEAR (oneSecond / flicker, 230.0f * std::exp (-2.6f) + 34.0f, 0.01f) << "about 51";
    EXPECT_NEAR (settled / flicker, 34.0f, 1.0e-3f);
}

// The same note is compared with its key down and with the pedal alone holding it. Ratios are
// checked, so a style's base rate can change without breaking the test. Beam is looked up at
// record 1 because its record 0 keeps the rate of 13 and shows the difference in its intensity
// instead.
TEST_F (KeyboardEmitters, PedalHeldKeysStreamAtAThirdAndTheRootMore)
{
    const auto down = sounding ({ 60 }, { 60 }, -1);
    const auto pedal = sounding ({ 60 }, {}, -1);
    struct Case
    {
        int style;
        size_t record;
    };
    // For each style the first record whose rate follows the key being down.
    const Case cases[] = { { 5, 0 }, { 6, 0 }, { 7, 1 }, { 8, 0 }, { 9, 0 } };
    for (const auto& c : cases)
    {
        const auto a = links (c.style, down), b = links (c.style, pedal);
        ASSERT_GT (a.size(), c.record);
        ASSERT_GT (b.size(), c.record);
        EXPECT_NEAR (b[c.record].rate / a[c.record].rate, 0.35f, 1.0e-5f) << "style " << c.style;
    }
    EXPECT_EQ (links (5, pedal).size(), 2u) << "Sparkler's glint only while the key is down";
    EXPECT_FLOAT_EQ (links (7, down)[0].intensity, 0.42f);
    EXPECT_FLOAT_EQ (links (7, pedal)[0].intensity, 0.18f);
    EXPECT_FLOAT_EQ (links (7, pedal)[0].rate, 13.0f) << "the beam's rate is not scaled";

    const auto root = sounding ({ 60 }, { 60 }, 0);
    EXPECT_NEAR (links (6, root)[0].rate / links (6, down)[0].rate, 1.5f, 1.0e-5f);
    EXPECT_NEAR (links (8, root)[0].dx / links (8, down)[0].dx, 1.2f, 1.0e-5f);
    EXPECT_FLOAT_EQ (links (8, root)[0].rate, 1.5f) << "the travel is longer, not more frequent";
}

//==============================================================================
/** The real keyboard widget, 61 keys from C2, 900 x 160. */
class KeyboardWidgetEffects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        widget.setRange (36, 96);
        widget.setSize (900, 160);
        // The widget reads the test's clock through this function, so strike times can be compared
        // exactly.
        widget.effectsClock = [this] { return nowMs; };
        widget.effectsRandom.setSeed (3);
    }
    // The particle style is shared by the whole process, so a test that left it at 4 or 6 would
    // change what later tests see.
    void TearDown() override { Fx::setCurrentParticleStyle (0); }

    // Declared before the widget, which is built on it: members are made in this order and
    // destroyed in reverse, so the state outlives the widget.
    juce::MidiKeyboardState state;
    KeyboardWidget widget { state, [] { return false; }, [] (bool) {} };
    double nowMs = 20000.0;
};

TEST_F (KeyboardWidgetEffects, AStruckMiddleCRisesFromItsKey)
{
    Fx::setCurrentParticleStyle (0);
    MusicSnapshot s;
    s.notes = s.heldNotes = { 60 };
    s.root = 0;
    std::vector<ParticleEmitter> out;
    widget.collectNoteBursts (s, { 60 }, -1, out);
    ASSERT_EQ (out.size(), 1u);
    // Key rectangles are relative to the keyboard component, while emitters are in the widget's
    // coordinates, so the keyboard's position has to be added.
    const auto key = widget.keyboard.getRectangleForKey (60).translated ((float) widget.keyboard.getX(),
                                                                         (float) widget.keyboard.getY());
    EXPECT_FLOAT_EQ (out[0].x, key.getCentreX());
    EXPECT_FLOAT_EQ (out[0].y, key.getY() + 1.0f);
    EXPECT_EQ (out[0].count, 12);
    EXPECT_FLOAT_EQ (out[0].size, widget.keyboard.getKeyWidth());

    // Cleared so that an empty list speaks for the next call alone.
    out.clear();
    widget.collectNoteBursts (s, { 20 }, -1, out);
    EXPECT_TRUE (out.empty()) << "below the keyboard's range";

    Fx::setCurrentParticleStyle (4);
    widget.collectNoteBursts (s, { 60 }, -1, out);
    EXPECT_DOUBLE_EQ (widget.strikeTimes[60], nowMs) << "Plume remembers the strike on the widget's clock";
}

TEST_F (KeyboardWidgetEffects, TheKeyGlowRequest)
{
    MusicSnapshot s;
    s.notes = { 20, 60, 64 };
    KeyGlowRequest request;
    for (int style = 0; style < 4; ++style)
    {
        Fx::setCurrentParticleStyle (style);
        EXPECT_FALSE (widget.collectKeyGlow (s, request)) << style;
    }

    Fx::setCurrentParticleStyle (6);
    ASSERT_TRUE (widget.collectKeyGlow (s, request));
    EXPECT_FLOAT_EQ (request.x, (float) widget.keyboard.getX());
    EXPECT_FLOAT_EQ (request.y, (float) widget.keyboard.getY());
    EXPECT_FLOAT_EQ (request.width, (float) widget.keyboard.getWidth());
    EXPECT_FLOAT_EQ (request.strength, 1.0f);
    EXPECT_FLOAT_EQ (request.height, widget.keyboard.getKeyWidth());
    EXPECT_EQ (request.accent, themePalette().accent);
    ASSERT_EQ (request.keys.size(), 2u) << "note 20 is out of range";
    // A key's id is its note plus one: 60 gives 61 and 64 gives 65.
    EXPECT_EQ (request.keys[0].id, 61);
    EXPECT_EQ (request.keys[1].id, 65);
    EXPECT_FLOAT_EQ (request.keys[0].width, widget.keyboard.getRectangleForKey (60).getWidth());

    // The request still holds the two keys of the call before, so an empty list also proves that
    // old keys are dropped.
    s.notes.clear();
    EXPECT_TRUE (widget.collectKeyGlow (s, request));
    EXPECT_TRUE (request.keys.empty()) << "nothing sounds: true, with no keys";

    // The call just before succeeded with the same empty snapshot, so the size alone is what makes
    // this one fail.
    widget.setSize (0, 0);
    EXPECT_FALSE (widget.collectKeyGlow (s, request)) << "a keyboard of no size";
}
} // namespace
