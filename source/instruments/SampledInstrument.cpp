#include "instruments/SampledInstrument.h"

#include "engine/CrashHandler.h"
#include "engine/Log.h"

namespace
{
constexpr int engineVoices = 128;

juce::Reverb::Parameters reverbParameters (float wet)
{
    juce::Reverb::Parameters p;
    p.roomSize = 0.45f;
    p.damping = 0.5f;
    p.wetLevel = wet;
    p.dryLevel = 1.0f;
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    return p;
}
} // namespace

SampledInstrument::SampledInstrument()
{
    renderBuffer.setSize (2, 0);
    link->owner = this;
}

SampledInstrument::~SampledInstrument()
{
    ShutdownStepTimer timer ("sampledInstrument");
    ++link->generation;
    {
        // A job works on this object only while holding ownerLock, and never again after this.
        const std::lock_guard<std::mutex> hold (link->ownerLock);
        link->owner = nullptr;
    }
    // A running load sees the new generation between lines and sample chunks and ends at once;
    // one stuck in a read cannot see it, and is left to end on its own.
    if (! loadWorker.stop (leaveLoadAfterMs.load()))
        logMessage ("Sampled instrument: a load still waiting on a file read is left to end on its own");
    masterReference.clear();
}

void SampledInstrument::prepareToPlay (double rate, int size)
{
    sampleRate = rate;
    blockSize = size;
    const juce::ScopedTryLock tryLock (lock);
    if (tryLock.isLocked())
        prepare();
}

void SampledInstrument::prepare()
{
    const int size = juce::jmax (1, blockSize.load());
    engine.setSampleRate (sampleRate.load());
    limiter.setSampleRate (sampleRate.load());
    engine.setSamplesPerBlock (size);
    engine.setNumVoices (engineVoices);
    if (renderBuffer.getNumSamples() < size)
        renderBuffer.setSize (2, size, false, false, false);
    preparedFrames = renderBuffer.getNumSamples();
    // The reverb glides to new parameters over 10 ms from the ones it had, and its sample rate
    // makes it jump to them: set them first, so the first notes after a prepare sound the same
    // whether this instance played before or not.
    appliedWet = reverbWet.load();
    reverb.setParameters (reverbParameters (appliedWet));
    reverb.setSampleRate (sampleRate.load());
    reverb.reset();
}

void SampledInstrument::load (const juce::String& id, const juce::File& sfzFile)
{
    // The tail the host reads must already cover the instrument on its way: its .sfz text alone
    // (no samples) tells the longest release.
    const auto tail = readReleaseWithinBudget (sfzFile);
    uint32_t started = 0;
    {
        const std::lock_guard<std::mutex> hold (link->ownerLock);
        loadingTail = tail.value_or (0.0f);
        state = LoadState::loading;
        fadeRequested = true;
        started = ++link->generation;
        currentId = id;
    }

    loadWorker.post ([shared = link, started, id, sfzFile, tailRead = tail.has_value()]
    {
        harmolux::prepareThreadForCrashes();
        runLoad (shared, started, id, sfzFile, tailRead);
    });
}

std::optional<float> SampledInstrument::readReleaseWithinBudget (const juce::File& sfzFile) const
{
    // A text too large to read in a moment (up to 64 MiB with its #include files) would keep the
    // window, and a quit, waiting for seconds.
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + tailReadBudgetMs.load();
    return sfz::longestTailOf (sfzFile, [giveUpAt] { return juce::Time::getMillisecondCounterHiRes() >= giveUpAt; });
}

void SampledInstrument::runLoad (const std::shared_ptr<LoadLink>& link, uint32_t started, const juce::String& id,
                                 const juce::File& sfzFile, bool tailRead)
{
    if (! clearForLoad (*link, started))
        return;
    // Read and decoded without the instrument: the audio thread and a prepare go on meanwhile,
    // and the instrument may go away. A later load, an unload or the destructor abandons this one.
    juce::String reason;
    const sfz::ShouldStop stop = [&shared = *link, started] { return shared.generation.load() != started; };
    sfz::ParsedText parsed;
    std::unique_ptr<sfz::Instrument> instrument;
    if (sfz::parseSfzFile (sfzFile, parsed, reason, stop))
    {
        if (! tailRead)
        {
            const auto tail = sfz::longestTailOf (parsed, sfzFile, stop);
            const std::lock_guard<std::mutex> hold (link->ownerLock);
            if (link->owner != nullptr && link->generation.load() == started)
                link->owner->loadingTail = tail;
        }
        instrument = sfz::buildInstrument (parsed, sfzFile, reason, stop);
    }
    publishLoad (link, started, id, std::move (instrument), reason);
}

bool SampledInstrument::asLatestLoad (LoadLink& link, uint32_t started, EngineLock engineLock,
                                      const std::function<bool (SampledInstrument&, int attempt)>& mayTakeEngine,
                                      const std::function<void (SampledInstrument&)>& work)
{
    for (int attempt = 0;; ++attempt, juce::Thread::sleep (1))
    {
        // load() and unload() change the state and the generation under the same lock: while this
        // holds it, the check below stays true until the work is done.
        const std::lock_guard<std::mutex> hold (link.ownerLock);
        auto* self = link.owner;
        if (self == nullptr || link.generation.load() != started)
            return false;
        if (engineLock == EngineLock::notNeeded)
        {
            work (*self);
            return true;
        }
        if (mayTakeEngine && ! mayTakeEngine (*self, attempt))
            continue;
        // The engine's lock is only tried: a thread holding it may be waiting for ownerLock,
        // which this job holds.
        const juce::ScopedTryLock sl (self->lock);
        if (sl.isLocked())
        {
            work (*self);
            return true;
        }
        if (self->onEngineLockBusy)
            self->onEngineLockBusy();
    }
}

bool SampledInstrument::clearForLoad (LoadLink& link, uint32_t started)
{
    // The audio thread fades out what the engine still plays before the engine is emptied (or no
    // audio runs, and the wait ends): a try a millisecond.
    const auto fadedOrWaitedEnough = [] (SampledInstrument& self, int attempt)
    { return ! self.engineSounding.load() || attempt >= self.loadFadeWaitMs.load(); };
    return asLatestLoad (link, started, EngineLock::needed, fadedOrWaitedEnough, [] (SampledInstrument& self)
    {
        self.engineSounding = false;
        self.fadeRequested = false;
        self.fadeGain = 1.0f;
        self.engine.setInstrument (nullptr);
        self.releaseTail = 0.0f;
        self.prepare();
    });
}

void SampledInstrument::publishLoad (const std::shared_ptr<LoadLink>& link, uint32_t started, const juce::String& id,
                                     std::unique_ptr<sfz::Instrument> instrument, const juce::String& reason)
{
    const bool success = instrument != nullptr;
    const int regions = success ? (int) instrument->regions.size() : 0;
    const bool published = asLatestLoad (*link, started, success ? EngineLock::needed : EngineLock::notNeeded, {},
                                         [&instrument, success, started] (SampledInstrument& self)
    {
        if (success)
        {
            self.engine.setInstrument (std::move (instrument));
            self.releaseTail = self.engine.longestTail();
            self.prepare();
        }
        if (self.onPublishChecked)
            self.onPublishChecked (started);
        self.state = success ? LoadState::loaded : LoadState::empty;
    });
    if (! published)
        return;

    if (! success)
        logMessage ("Sampled instrument: could not load " + id + ": " + reason);
    else
        logMessage ("Sampled instrument: loaded " + id + " (" + juce::String (regions) + " regions)");

    juce::MessageManager::callAsync ([link, started, id, success, reason]
    {
        std::function<void (const juce::String&, bool, const juce::String&)> report;
        {
            const std::lock_guard<std::mutex> ownerHeld (link->ownerLock);
            if (link->owner != nullptr && link->generation.load() == started)
                report = link->owner->onLoaded;
        }
        if (report)
            report (id, success, reason);
    });
}

double SampledInstrument::tailSeconds() const
{
    // After an unload the engine keeps its regions and plays its held notes to their ends, so
    // their release still counts; a load empties the engine (and resets releaseTail) first.
    auto release = (double) releaseTail.load();
    if (isLoading())
        release = juce::jmax (release, (double) loadingTail.load());
    const bool holdsRegions = release > 0.0 || isLoaded() || isLoading() || engineSounding.load();
    if (! holdsRegions)
        return 0.0;
    return release + (reverbWet.load() > 0.0f ? (double) reverbTailSeconds : 0.0);
}

void SampledInstrument::unload()
{
    // The engine plays its held notes on to their note-offs and tails (unless a load asked for a
    // fade already, which then finishes: turning a fade back up would click).
    {
        const std::lock_guard<std::mutex> hold (link->ownerLock);
        state = LoadState::empty;
        ++link->generation;
        currentId.clear();
    }
}

bool SampledInstrument::waitForLoads (int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! loadWorker.isIdle() || isLoading())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

void SampledInstrument::applyFade (int frames)
{
    // The gain falls by 1 over fadeSeconds: it reaches 0 within this block's first rampFrames,
    // and everything after that is silent (a ramp spread over the whole block would leave the
    // note sounding to its end however long the block).
    const auto fadeFrames = juce::jmax (1.0, fadeSeconds * sampleRate.load());
    const float start = fadeGain;
    const int rampFrames = juce::jmin (frames, (int) std::ceil ((double) start * fadeFrames));
    fadeGain = juce::jmax (0.0f, start - (float) ((double) frames / fadeFrames));
    const float end = rampFrames < frames ? 0.0f : fadeGain;
    for (int ch = 0; ch < renderBuffer.getNumChannels(); ++ch)
    {
        if (rampFrames > 0)
            renderBuffer.applyGainRamp (ch, 0, rampFrames, start, end);
        if (rampFrames < frames)
            renderBuffer.clear (ch, rampFrames, frames - rampFrames);
    }
}

bool SampledInstrument::restsThisBlock (bool hasEvents, int frames)
{
    if (hasEvents || fadeRequested.load (std::memory_order_acquire) || engine.numActiveVoices() > 0)
    {
        resting = false;
        quietFrames = 0;
        return false;
    }
    if (resting)
        return true;
    // Silence in, silence out once the reverb has rung out: rendering it would only spend the
    // audio thread's time on zeros. The reverb starts from empty again (what is left of its tail
    // lies below -100 dB).
    const bool reverbOn = reverbWet.load (std::memory_order_relaxed) > 0.001f;
    if (reverbOn && (quietFrames += frames) < (int64_t) (reverbTailSeconds * sampleRate.load()))
        return false;
    resting = true;
    reverb.reset();
    return true;
}

void SampledInstrument::followVoices (bool takingNotes, int frames)
{
    if (takingNotes)
    {
        engineSounding = true;
        return;
    }
    // Finishing after an unload: the held notes play on until their note-offs and releases,
    // then the reverb rings out, then the engine rests.
    if (engine.numActiveVoices() > 0)
        quietFrames = 0;
    else if ((quietFrames += frames) >= (int64_t) (reverbTailSeconds * sampleRate.load()))
        engineSounding = false;
}

void SampledInstrument::sendToEngine (const juce::MidiMessageMetadata& event, int delay)
{
    const auto* data = event.data;
    if (event.numBytes < 1)
        return;
    const int status = data[0] & 0xF0;
    const int d1 = event.numBytes > 1 ? data[1] & 0x7F : 0;
    const int d2 = event.numBytes > 2 ? data[2] & 0x7F : 0;
    if (status == 0x90 && d2 > 0)
        engine.noteOn (delay, d1, d2);
    else if (status == 0x80 || status == 0x90)
        engine.noteOff (delay, d1, status == 0x80 ? d2 : 0);
    else if (status == 0xB0 && (d1 == 123 || d1 == 120))
        engine.allSoundOff (delay);
    else if (status == 0xB0)
        engine.cc (delay, d1, d2);
    else if (status == 0xE0)
        engine.pitchWheel (delay, d2 * 128 + d1 - 8192);
}

void SampledInstrument::renderPart (juce::AudioBuffer<float>& output, int start, int frames, float gain, bool takingNotes)
{
    if (! renderBuffer.hasBeenCleared())
        renderBuffer.clear();
    float* stereo[2] = { renderBuffer.getWritePointer (0), renderBuffer.getWritePointer (1) };
    engine.renderBlock (stereo, frames);

    const float wet = reverbWet.load (std::memory_order_relaxed);
    if (wet > 0.001f)
    {
        if (wet != appliedWet)
        {
            reverb.setParameters (reverbParameters (wet));
            appliedWet = wet;
        }
        reverb.processStereo (stereo[0], stereo[1], frames);
    }

    if (fadeRequested.load (std::memory_order_acquire) && ! takingNotes)
    {
        // A load waits to replace the engine: fade what sounds, then stop it and tell the load.
        applyFade (frames);
        if (fadeGain <= 0.0f)
        {
            engine.allSoundOff (0);
            reverb.reset();
            engineSounding.store (false, std::memory_order_release);
        }
    }
    else
    {
        followVoices (takingNotes, frames);
    }

    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        output.addFrom (ch, start, renderBuffer, ch == 0 ? 0 : 1, 0, frames, gain);
}

bool SampledInstrument::render (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi, float gain)
{
    const bool takingNotes = isLoaded();
    if (! takingNotes && ! engineSounding.load (std::memory_order_acquire))
    {
        pendingMidi.clear(); // nothing sounds that these could still reach
        return false;
    }
    const juce::ScopedTryLock tryLock (lock);
    const int partFrames = tryLock.isLocked() ? renderBuffer.getNumSamples() : 0;
    if (partFrames <= 0)
    {
        pendingMidi.keepAtStart (midi);
        return false;
    }

    const int frames = output.getNumSamples();
    if (output.getNumChannels() <= 0 || frames <= 0)
        return false;

    if (takingNotes && restsThisBlock (! midi.isEmpty() || ! pendingMidi.isEmpty(), frames))
    {
        limiter.process (output, 0, frames);
        return false;
    }

    for (const auto event : pendingMidi.events())
        sendToEngine (event, 0);
    pendingMidi.clear();

    // A block longer than the render buffer plays in parts, each with its own events: nothing
    // in it is skipped, a note-off least of all.
    auto next = midi.cbegin();
    const auto end = midi.cend();
    for (int start = 0; start < frames; start += partFrames)
    {
        const int part = juce::jmin (partFrames, frames - start);
        const bool lastPart = start + part >= frames;
        for (; next != end && (lastPart || (*next).samplePosition < start + part); ++next)
            sendToEngine (*next, juce::jlimit (0, part - 1, (*next).samplePosition - start));
        renderPart (output, start, part, gain, takingNotes);
    }
    limiter.process (output, 0, frames);
    return true;
}
