/*
 * Turns one region's opcodes into the values it plays with, and derives its crossfade gain and its
 * longest tail from them. Opcodes are applied in text order, so a later one overrides an earlier
 * one, and a value that cannot be read is reported and leaves its field as it was. What depends on
 * several opcodes, such as the velocity gain table, is worked out after the last of them. The tail
 * and crossfade functions then read the finished region without changing it.
 */
#include "instruments/sfz/SfzRegion.h"

#include "instruments/sfz/SfzNumbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sfz
{
namespace
{
constexpr double maxFrames = 4294967295.0; // sample positions are read as 32-bit unsigned values
constexpr double maxGroup = 2147483647.0;

// With lo 20 and hi 60, value 30 gives t = 10 / 40 = 0.25: a gain of 0.25 on the gain curve and
// 0.5 on the power curve.
float crossfadeIn (int value, int lo, int hi, CrossfadeCurve curve)
{
    // 0 and 0 mean no fade-in; without this test key or velocity 0 would be silent.
    if (lo == 0 && hi == 0)
        return 1.0f;
    // These two tests also guard the division: with lo equal to hi, or above it, one of them
    // returns first.
    if (value <= lo)
        return 0.0f;
    if (value >= hi)
        return 1.0f;
    const float t = (float) (value - lo) / (float) (hi - lo);
    return curve == CrossfadeCurve::power ? std::sqrt (t) : t;
}

// Mirrors crossfadeIn. With the same 20 and 60, value 30 gives t = 30 / 40 = 0.75. On the power
// curve the squares of both gains add up to 1 (0.25 + 0.75), and on the gain curve the gains
// themselves do.
float crossfadeOut (int value, int lo, int hi, CrossfadeCurve curve)
{
    // 127 and 127 mean no fade-out, the counterpart of 0 and 0 above.
    if (lo == 127 && hi == 127)
        return 1.0f;
    if (value <= lo)
        return 1.0f;
    if (value >= hi)
        return 0.0f;
    const float t = (float) (hi - value) / (float) (hi - lo);
    return curve == CrossfadeCurve::power ? std::sqrt (t) : t;
}

// Holds references to the region and the report function, so both must outlive it. Call apply for
// each opcode, then finishVelocityGain once.
struct Builder
{
    Region& r;
    const std::function<void (const juce::String&, const Opcode&)>& report;
    std::array<float, 128> curvePoints;
    bool hasCurve = false;

    Builder (Region& region, const std::function<void (const juce::String&, const Opcode&)>& rep)
        : r (region), report (rep)
    {
        // -1 marks a velocity without a point of its own; points from the text are clamped to
        // 0..1, so they cannot be mistaken for it.
        curvePoints.fill (-1.0f);
    }

    void bad (const Opcode& op) { report ("its value \"" + op.value + "\" is not a number in range", op); }

    // Out-of-range numbers are clamped without a report; only text that is not a number is
    // reported. Integer targets are rounded, so "63.5" becomes 64.
    template <typename T>
    void number (const Opcode& op, T& target, double lo, double hi)
    {
        if (const auto v = parseClamped (op.value, lo, hi))
        {
            if constexpr (std::is_integral_v<T>)
                target = (T) std::llround (*v);
            else
                target = (T) *v;
        }
        else
            bad (op);
    }

    void note (const Opcode& op, int& target)
    {
        // parseNote takes names and 0..127. What it refuses gets a second chance as a clamped
        // number: "-1" stays -1, and "200" becomes 127 without a report.
        if (const auto n = parseNote (op.value))
            target = *n;
        else if (const auto v = parseClamped (op.value, -1.0, 127.0)) // -1 switches a range off
            target = (int) std::lround (*v);
        else
            bad (op);
    }

    static CrossfadeCurve crossfadeCurve (const juce::String& value)
    {
        return value.trim().equalsIgnoreCase ("gain") ? CrossfadeCurve::gain : CrossfadeCurve::power;
    }

    void apply (const Opcode& op)
    {
        const auto& n = op.name;
        if (n == "sample") r.sample = op.value.replaceCharacter ('\\', '/');
        else if (n == "key")
        {
            // Starts at -1 so that a refused value, or -1 itself, changes nothing. A good one sets
            // all three fields, so a lokey or pitch_keycenter has to come after key to override
            // it.
            int k = -1;
            note (op, k);
            if (k >= 0)
                r.lokey = r.hikey = r.keycenter = k;
        }
        else if (n == "lokey") note (op, r.lokey);
        else if (n == "hikey") note (op, r.hikey);
        else if (n == "pitch_keycenter") note (op, r.keycenter);
        else if (n == "lovel") number (op, r.lovel, 0, 127);
        else if (n == "hivel") number (op, r.hivel, 0, 127);
        else if (n == "tune") number (op, r.tune, -9600, 9600);
        else if (n == "transpose") number (op, r.transpose, -127, 127);
        else if (n == "pitch_keytrack") number (op, r.keytrack, -1200, 1200);
        else if (n == "bend_up") number (op, r.bendUp, -9600, 9600);
        else if (n == "bend_down") number (op, r.bendDown, -9600, 9600);
        else if (n == "volume") number (op, r.volumeDb, -144, 24);
        else if (n == "pan") number (op, r.pan, -100, 100);
        else if (n == "amp_veltrack") number (op, r.ampVeltrack, -100, 100);
        else if (n.startsWith ("amp_velcurve_"))
        {
            // For "amp_velcurve_64" this is "64". The suffix becomes an array index, so it must be
            // all digits and at most 127 before it is used.
            const auto index = n.fromLastOccurrenceOf ("_", false, false);
            if (! index.containsOnly ("0123456789") || index.isEmpty() || index.getIntValue() > 127)
                report ("unknown opcode", op);
            else if (const auto v = parseClamped (op.value, 0.0, 1.0))
            {
                curvePoints[(size_t) index.getIntValue()] = (float) *v;
                hasCurve = true;
            }
            else
                bad (op);
        }
        else if (n == "ampeg_delay") number (op, r.egDelay, 0, 100);
        else if (n == "ampeg_start") number (op, r.egStart, 0, 100);
        else if (n == "ampeg_attack") number (op, r.egAttack, 0, 100);
        else if (n == "ampeg_hold") number (op, r.egHold, 0, 100);
        else if (n == "ampeg_decay") number (op, r.egDecay, 0, 100);
        else if (n == "ampeg_sustain") number (op, r.egSustain, 0, 100);
        else if (n == "ampeg_release") number (op, r.egRelease, 0, 100);
        else if (n == "trigger")
        {
            const auto v = op.value.trim().toLowerCase();
            if (v == "attack") r.trigger = Trigger::attack;
            else if (v == "release") r.trigger = Trigger::release;
            else if (v == "first") r.trigger = Trigger::first;
            else if (v == "legato") r.trigger = Trigger::legato;
            else report ("unknown trigger \"" + op.value + "\"", op);
        }
        else if (n == "rt_decay") number (op, r.rtDecay, 0, 200);
        else if (n == "group") number (op, r.group, -maxGroup, maxGroup);
        else if (n == "off_by")
        {
            // number() does not tell its caller whether it took the value, so the text is tested
            // first; hasOffBy is then set only along with a real group number.
            if (parseNumber (op.value))
            {
                number (op, r.offBy, -maxGroup, maxGroup);
                r.hasOffBy = true;
            }
            else
                bad (op);
        }
        else if (n == "off_mode") r.offModeNormal = op.value.trim().equalsIgnoreCase ("normal");
        else if (n == "polyphony") number (op, r.polyphony, 1, 256);
        else if (n == "note_polyphony") number (op, r.notePolyphony, 1, 256);
        else if (n == "loop_mode" || n == "loopmode")
        {
            const auto v = op.value.trim().toLowerCase();
            if (v == "no_loop") r.loopMode = LoopMode::noLoop;
            else if (v == "one_shot") r.loopMode = LoopMode::oneShot;
            else if (v == "loop_continuous") r.loopMode = LoopMode::continuous;
            else if (v == "loop_sustain") r.loopMode = LoopMode::sustain;
            else report ("unknown loop mode \"" + op.value + "\"", op);
        }
        else if (n == "loop_start" || n == "loopstart") number (op, r.loopStart, 0, maxFrames);
        else if (n == "loop_end" || n == "loopend") number (op, r.loopEnd, 0, maxFrames);
        else if (n == "offset") number (op, r.offset, 0, maxFrames);
        else if (n == "end") number (op, r.end, 0, maxFrames);
        else if (n == "lorand") number (op, r.lorand, 0, 1);
        else if (n == "hirand") number (op, r.hirand, 0, 1);
        else if (n == "seq_length") number (op, r.seqLength, 1, 100);
        else if (n == "seq_position") number (op, r.seqPosition, 1, 100);
        else if ((n.startsWith ("locc") || n.startsWith ("hicc")) && n.substring (4).containsOnly ("0123456789")
                 && n.length() > 4)
        {
            const int controller = n.substring (4).getIntValue();
            // Refused before findRange, which would otherwise add a range for a controller that
            // does not exist.
            if (controller > 127)
            {
                report ("unknown opcode", op);
                return;
            }
            auto* range = findRange (controller);
            if (n.startsWith ("locc")) number (op, range->lo, 0, 127);
            else number (op, range->hi, 0, 127);
        }
        else if (n == "sw_lokey") note (op, r.swLokey);
        else if (n == "sw_hikey") note (op, r.swHikey);
        else if (n == "sw_last") note (op, r.swLast);
        else if (n == "sw_default") note (op, r.swDefault);
        else if (n == "xfin_lokey") note (op, r.xfinLokey);
        else if (n == "xfin_hikey") note (op, r.xfinHikey);
        else if (n == "xfout_lokey") note (op, r.xfoutLokey);
        else if (n == "xfout_hikey") note (op, r.xfoutHikey);
        else if (n == "xfin_lovel") number (op, r.xfinLovel, 0, 127);
        else if (n == "xfin_hivel") number (op, r.xfinHivel, 0, 127);
        else if (n == "xfout_lovel") number (op, r.xfoutLovel, 0, 127);
        else if (n == "xfout_hivel") number (op, r.xfoutHivel, 0, 127);
        else if (n == "xf_keycurve") r.xfKeyCurve = crossfadeCurve (op.value);
        else if (n == "xf_velcurve") r.xfVelCurve = crossfadeCurve (op.value);
        else report ("unknown opcode", op);
    }

    // Finds the controller's range or adds one, so locc64 and hicc64 fill the same entry whichever
    // comes first. A new range starts at 0..127, which leaves the side that is not given open. Use
    // the pointer at once: the next push_back may move the ranges.
    CcRange* findRange (int controller)
    {
        for (auto& range : r.ccRanges)
            if (range.controller == controller)
                return &range;
        r.ccRanges.push_back ({ controller, 0, 127 });
        return &r.ccRanges.back();
    }

    // Fills velocityGain for all 128 velocities. It needs the final amp_veltrack and all curve
    // points, so it must run after the last opcode.
    void finishVelocityGain()
    {
        std::array<float, 128> curve {};
        if (hasCurve)
        {
            // The two ends are pinned to 0 and 1 unless the text gives them, so each velocity
            // between lies between two known points.
            if (curvePoints[0] < 0.0f) curvePoints[0] = 0.0f;
            if (curvePoints[127] < 0.0f) curvePoints[127] = 1.0f;
            int last = 0;
            curve[0] = curvePoints[0];
            for (int i = 1; i < 128; ++i)
            {
                if (curvePoints[(size_t) i] < 0.0f)
                    continue;
                // Draws a straight line from the last known point up to this one. With points 0 at
                // velocity 0 and 0.5 at 100, velocity 50 gets 0.5 * 50 / 100 = 0.25.
                for (int j = last + 1; j <= i; ++j)
                    curve[(size_t) j] = curvePoints[(size_t) last]
                                        + (curvePoints[(size_t) i] - curvePoints[(size_t) last]) * (float) (j - last)
                                              / (float) (i - last);
                last = i;
            }
        }
        else
        {
            // Without points the gain is the square of the velocity: 64 gives 4096 / 16129, about
            // 0.25.
            for (int v = 0; v < 128; ++v)
                curve[(size_t) v] = (float) (v * v) / (127.0f * 127.0f);
        }

        // amp_veltrack mixes full gain with the curve: 100 follows the curve, 0 gives 1 at all
        // velocities, and 50 with a curve value of 0.25 gives 0.5 + 0.5 * 0.25 = 0.625. A negative
        // setting turns the curve upside down, so harder notes get quieter.
        const float track = std::abs (r.ampVeltrack) / 100.0f;
        for (int v = 0; v < 128; ++v)
        {
            const float c = r.ampVeltrack >= 0.0f ? curve[(size_t) v] : 1.0f - curve[(size_t) v];
            r.velocityGain[(size_t) v] = 1.0f - track + track * c;
        }
    }
};
} // namespace

float regionTailSeconds (const Region& r, const SampleExtent& sample)
{
    const bool oneShot = r.loopMode == LoopMode::oneShot;
    const bool releaseTriggered = r.trigger == Trigger::release;
    // Other regions fade with their release. A sample of unknown length or rate also falls back to
    // it; the rate test is written so that NaN fails it too.
    if ((! oneShot && ! releaseTriggered) || sample.frames <= 0 || ! (sample.sampleRate > 0.0))
        return r.egRelease;
    const bool loops = r.loopMode == LoopMode::continuous || r.loopMode == LoopMode::sustain
                    || (r.loopMode == LoopMode::fromFile && sample.hasFileLoop);
    // A looping sample has no end to wait for, so its length says nothing about the tail.
    if (releaseTriggered && ! oneShot && loops)
        return r.egRelease;

    // The voice plays from the offset to the end, at its slowest at the end of its key range
    // that lies lowest and with the wheel bent down.
    const int64_t endFrame = r.end >= 0 ? std::min (r.end + 1, sample.frames) : sample.frames;
    // `end` names the last frame played, hence the + 1 above: end 999 with offset 200 plays 800
    // frames. An offset past the end is pulled back to the last frame, so the count does not go
    // negative.
    const int64_t played = endFrame - std::min (r.offset, std::max ((int64_t) 0, endFrame - 1));
    // Both ends of the key range are tried because a negative keytrack makes the high key the slow
    // one. With lokey 48, centre 60 and keytrack 100 the low end gives -1200 cents.
    const double keyCents = std::min ((double) (r.lokey - r.keycenter) * r.keytrack, (double) (r.hikey - r.keycenter) * r.keytrack);
    const double bendCents = std::min ({ 0.0, (double) r.bendDown, (double) r.bendUp });
    const double cents = keyCents + r.transpose * 100.0 + r.tune + bendCents;
    // -1200 cents halves the speed, so 48000 frames at 48000 Hz take 2 seconds.
    const double seconds = (double) played / (sample.sampleRate * std::pow (2.0, cents / 1200.0));
    const double delay = releaseTriggered ? (double) r.egDelay : 0.0;
    return (float) std::max ((double) r.egRelease, seconds + delay);
}

// The four fades multiply, so any one at 0 silences the region, and those not set count as 1.
float Region::crossfadeGain (int key, int velocity) const
{
    return crossfadeIn (key, xfinLokey, xfinHikey, xfKeyCurve) * crossfadeOut (key, xfoutLokey, xfoutHikey, xfKeyCurve)
           * crossfadeIn (velocity, xfinLovel, xfinHivel, xfVelCurve)
           * crossfadeOut (velocity, xfoutLovel, xfoutHivel, xfVelCurve);
}

Region buildRegion (const RegionText& text, const std::map<int, std::vector<float>>&,
                    const std::function<void (const juce::String&, const Opcode&)>& report)
{
    Region region;
    region.file = text.file;
    region.line = text.line;
    Builder builder (region, report);
    for (const auto& op : text.opcodes)
        builder.apply (op);
    builder.finishVelocityGain();
    // Put in order once both are known, since either may come first in the text.
    if (region.lorand > region.hirand)
        std::swap (region.lorand, region.hirand);
    // Also has to wait for the last opcode: seq_position 5 with a seq_length of 3 becomes 3,
    // whichever was written first.
    region.seqPosition = juce::jmin (region.seqPosition, region.seqLength);
    return region;
}
} // namespace sfz
