// The instrument under held notes: the default sampled piano arrives in the background after the
// plug-in is created, and a host may change the preset while a note sounds. Neither may cut a
// note (a step in the output), revive one whose note-off has passed, or make an offline render
// depend on how quickly the instrument loaded.

#include "StateEnvelope.h"
#include "Validator.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace validator
{
namespace
{
constexpr double checkRate = 48000.0;
constexpr int checkBlock = 512;
/** A step between neighbouring samples above this is a click: the held note's own waveform
    stays far below it (a low note moves by about 0.01 per sample at 48 kHz). */
constexpr float largestAllowedStep = 0.05f;
/** Output below this counts as silence. */
constexpr float silenceLevel = 1.0e-3f;

/** Runs blocks at about the pace of real time, so that a background load ends part-way through
    (not after minutes of audio rendered at full speed). Stops after `seconds`, or earlier once
    `until` holds, checked every few blocks; returns whether it held. */
bool runPaced (Rig& rig, double seconds, const std::function<bool()>& until = {})
{
    const auto blocks = (int) std::ceil (seconds * rig.rate / rig.block);
    const int blockMs = juce::jmax (1, (int) std::lround (1000.0 * rig.block / rig.rate));
    for (int b = 0; b < blocks; ++b)
    {
        rig.run (rig.block);
        pumpMessages (blockMs);
        if (until && b % 4 == 3 && until())
            return true;
    }
    return ! until || until();
}

/** Waits up to `seconds` for `arrived` with a note held on the synthesiser: the first blocks run at
    about the pace of real time (a quick load ends part-way through them), then one block every
    quarter of a second, so that however long a busy machine takes over the load, about a second
    of audio at most has run when it ends. The synthesiser's notes die away by themselves within
    about two seconds of audio, as a struck string does, and a note that had died before the piano
    arrived would show nothing about how the arrival treats it. Returns whether it arrived. */
bool waitUnderHeldNote (Rig& rig, double seconds, const std::function<bool()>& arrived)
{
    constexpr double realTimeAudio = 0.25;
    constexpr int trickleGapMs = 250;
    const int blockMs = juce::jmax (1, (int) std::lround (1000.0 * rig.block / rig.rate));
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    for (int b = 0; juce::Time::getMillisecondCounterHiRes() < giveUpAt; ++b)
    {
        rig.run (rig.block);
        const bool realTime = (double) (b + 1) * rig.block / rig.rate < realTimeAudio;
        pumpMessages (realTime ? blockMs : trickleGapMs);
        if (arrived())
            return true;
    }
    return arrived();
}

/** Loads of the sampled instrument finished since `before` (a count of completedLoads). */
std::function<bool()> loadsSince (int before)
{
    return [before] { return completedInstrumentLoads() > before; };
}

float largestStep (const std::vector<float>& x, size_t from)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < x.size(); ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));
    return step;
}

float peakOf (const std::vector<float>& x, size_t from, size_t to)
{
    float peak = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

/** Chooses another internal instrument through the host, as a preset change would. */
bool chooseInstrument (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    Envelope envelope;
    if (! envelope.read (hostState))
        return false;
    auto xml = juce::AudioProcessor::getXmlFromBinary (envelope.inner.getData(), (int) envelope.inner.getSize());
    if (xml == nullptr)
        return false;
    xml->setAttribute ("internalInstrument", id);
    juce::MemoryBlock inner;
    juce::AudioProcessor::copyXmlToBinary (*xml, inner);
    const auto changed = envelope.wrap (inner.getData(), inner.getSize());
    plugin.setStateInformation (changed.getData(), (int) changed.getSize());
    return true;
}

/** Chooses another instrument as a host changes a preset: the state goes in on this (the
    message) thread while another thread goes on rendering blocks at the device's pace, so the
    plug-in's audio does not stop for the change. (Rendering on this thread too would stop the
    audio for as long as the change takes, which on a loaded machine is longer than the plug-in
    waits for a fade that needs audio to run.) */
bool chooseInstrumentWhilePlaying (Rig& rig, const juce::String& id)
{
    std::atomic<bool> changed { false };
    std::thread audio ([&rig, &changed]
    {
        const int blockMs = juce::jmax (1, (int) std::lround (1000.0 * rig.block / rig.rate));
        while (! changed.load())
        {
            rig.run (rig.block);
            std::this_thread::sleep_for (std::chrono::milliseconds (blockMs));
        }
    });
    const bool ok = chooseInstrument (*rig.plugin, id);
    changed = true;
    audio.join();
    return ok;
}

/** A note held while the default piano finishes loading, released, then a preset change; then a
    note of the new instrument held through a second preset change. */
void heldNoteSwitch (Subject& subject, Report& report)
{
    const juce::String name = "instrument switch under a held note";
    const int loadsBefore = completedInstrumentLoads();
    Rig rig;
    juce::String error;
    if (! rig.open (subject, checkRate, checkBlock, error))
    {
        report.fail (name, error);
        return;
    }
    std::vector<float> out;
    rig.capture = &out;
    const int releaseSamples = (int) (0.5 * checkRate); // the synthesiser's release and then some

    // 1. The note starts on the stand-in synthesiser; the piano arrives while it is held.
    rig.run (checkBlock, { { 0, on (48) } });
    const auto attackEnd = (size_t) (0.02 * checkRate);
    const bool arrived = waitUnderHeldNote (rig, 20.0, loadsSince (loadsBefore));
    const double arrivalSeconds = (double) out.size() / checkRate;
    runPaced (rig, 0.3); // longer than the synthesiser's release: a note let go on arrival has ended
    const auto heldEnd = out.size();
    const float arrivalStep = largestStep (out, attackEnd);
    const float heldLevel = peakOf (out, heldEnd - (size_t) checkBlock * 4, heldEnd);
    rig.run (checkBlock, { { 0, off (48) } });
    rig.runFor ((double) releaseSamples / checkRate);
    const auto releasedAt = out.size();
    runPaced (rig, 0.5);
    const float afterRelease = peakOf (out, releasedAt, out.size());

    // 2. A preset change with nothing held must stay silent: a voice that missed its note-off
    // would sound again here.
    const int loadsBeforeChange = completedInstrumentLoads();
    const auto changeAt = out.size();
    const bool changed = chooseInstrumentWhilePlaying (rig, "wurlitzer");
    const bool wurlitzer = changed && runPaced (rig, 10.0, loadsSince (loadsBeforeChange));
    runPaced (rig, 0.3);
    const float duringChange = peakOf (out, changeAt, out.size());

    // 3. A note of the loaded instrument held through a preset change fades without a click.
    const auto secondStart = out.size();
    rig.run (checkBlock, { { 0, on (48) } });
    runPaced (rig, 0.3);
    const float secondLevel = peakOf (out, out.size() - (size_t) checkBlock * 4, out.size());
    const int loadsBeforeBack = completedInstrumentLoads();
    const bool changedBack = chooseInstrumentWhilePlaying (rig, "cp80");
    runPaced (rig, 10.0, loadsSince (loadsBeforeBack));
    runPaced (rig, 0.1);
    const float switchStep = largestStep (out, secondStart + attackEnd);
    rig.run (checkBlock, { { 0, off (48) } });
    rig.runFor ((double) releaseSamples / checkRate);
    runPaced (rig, 3.0); // the piano's release and its reverb
    const float afterSecond = peakOf (out, out.size() - (size_t) (0.5 * checkRate), out.size());
    rig.capture = nullptr;
    rig.plugin->releaseResources();

    const bool ok = arrived && wurlitzer && changedBack && arrivalStep <= largestAllowedStep && heldLevel > 0.05f
                 && afterRelease < silenceLevel && duringChange < silenceLevel && secondLevel > 0.05f
                 && switchStep <= largestAllowedStep && afterSecond < silenceLevel;
    report.check (ok, name,
                  juce::String ("piano arrived under the note ") + (arrived ? "yes" : "NO") + " after "
                      + juce::String (arrivalSeconds, 2) + " s of the note, held level there "
                      + juce::String (heldLevel, 3) + ", largest step " + juce::String (arrivalStep, 4)
                      + ", after note-off + release " + juce::String (afterRelease, 5) + "; preset change "
                      + (wurlitzer ? "loaded" : "NOT LOADED") + ", output meanwhile " + juce::String (duringChange, 5)
                      + "; note held through a second change: level " + juce::String (secondLevel, 3)
                      + ", largest step " + juce::String (switchStep, 4) + ", after note-off + tail "
                      + juce::String (afterSecond, 5) + " (steps at most " + juce::String (largestAllowedStep, 2)
                      + ", silence below " + juce::String (silenceLevel, 4) + ")");
}

/** A chord rendered offline: 1 s held, released, 1.5 s of tail; channel 0. */
std::vector<float> renderOffline (Rig& rig)
{
    std::vector<float> out;
    rig.capture = &out;
    rig.run (rig.block, { { 0, on (60) }, { 0, on (64) }, { 0, on (67) } });
    rig.runFor (1.0);
    rig.run (rig.block, { { 0, off (60) }, { 0, off (64) }, { 0, off (67) } });
    rig.runFor (1.5);
    rig.capture = nullptr;
    return out;
}

void offlineRenderAtOnce (Subject& subject, Report& report)
{
    const juce::String name = "offline render at once equals one after a settle";
    juce::String error;

    // Started at once: created, prepared offline and rendered while the piano still loads.
    Rig atOnce;
    atOnce.plugin = subject.create (checkRate, checkBlock, error);
    if (atOnce.plugin == nullptr)
    {
        report.fail (name, error);
        return;
    }
    atOnce.plugin->enableAllBuses();
    atOnce.plugin->setNonRealtime (true);
    atOnce.prepare (checkRate, checkBlock);
    const auto first = renderOffline (atOnce);
    atOnce.plugin->releaseResources();

    // Started after the instrument settled in real time.
    const int loadsBefore = completedInstrumentLoads();
    Rig settled;
    if (! settled.open (subject, checkRate, checkBlock, error))
    {
        report.fail (name, error);
        return;
    }
    const bool arrived = runPaced (settled, 10.0, loadsSince (loadsBefore));
    settled.plugin->releaseResources();
    settled.plugin->setNonRealtime (true);
    settled.prepare (checkRate, checkBlock);
    const auto second = renderOffline (settled);
    settled.plugin->releaseResources();

    float difference = 0.0f, peak = 0.0f;
    for (size_t i = 0; i < std::min (first.size(), second.size()); ++i)
    {
        difference = std::max (difference, std::abs (first[i] - second[i]));
        peak = std::max (peak, std::abs (second[i]));
    }
    report.check (arrived && first.size() == second.size() && difference <= 1.0e-5f && peak > 0.05f, name,
                  juce::String ((double) first.size() / checkRate, 2) + " s each, largest difference " + juce::String (difference, 6)
                      + ", peak " + juce::String (peak, 3) + (arrived ? "" : ", the instrument never settled"));
}

} // namespace

void instrumentChecks (Subject& subject, Report& report)
{
    // Both checks need the electric pianos the build renders into the bundle; a bundle built
    // without them (the sanitizer tree builds no instruments) has only the synthesiser.
    if (! subject.options.bundle.getChildFile ("Contents/x86_64-linux/Instruments").isDirectory())
    {
        for (const char* name : { "instrument switch under a held note", "offline render at once equals one after a settle" })
            report.warn (name, "the bundle carries no sampled instruments (Contents/x86_64-linux/Instruments): nothing to switch to");
        return;
    }
    heldNoteSwitch (subject, report);
    offlineRenderAtOnce (subject, report);
}
} // namespace validator
