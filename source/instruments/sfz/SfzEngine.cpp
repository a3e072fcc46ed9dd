/*
 * Turns queued notes and controller changes into stereo sound. The event calls only fill a queue;
 * renderBlock() renders up to each event's frame and then applies it, so changes land inside a
 * block. A note-on is tested against every region, and each match goes through choke groups and
 * polyphony limits before it gets a voice. A note-off, or the lift of the pedal that delayed it,
 * releases the key's voices and may start release regions. Voices point into the instrument, so
 * they must be stopped before it is replaced.
 */
#include "instruments/sfz/SfzEngine.h"

#include <cmath>

namespace sfz
{
namespace
{
/** Voices beyond the limit that only serve stolen voices while they fade out. */
int spareVoices (int limit) { return juce::jmax (8, limit / 4); }
} // namespace

Engine::Engine()
{
    // Reserved up front and never exceeded by push(), so queueing an event does not allocate.
    events.reserve (maxEvents);
    setNumVoices (128);
}

Engine::~Engine() = default;

void Engine::setSampleRate (double rate)
{
    // Written as a negated comparison so that NaN is refused too. An unchanged rate returns early
    // and leaves sounding voices alone.
    if (! (rate > 0.0) || ! std::isfinite (rate) || rate == sampleRate)
        return;
    sampleRate = rate;
    // Sounding voices were started with the old output rate.
    killAll();
}

void Engine::setSamplesPerBlock (int) {}

void Engine::setNumVoices (int count)
{
    count = juce::jlimit (1, 256, count);
    // The constructor asks for 128, which voiceLimit already holds; the test for an empty list
    // makes that first call build the voices.
    if (count == voiceLimit && ! voices.empty())
        return;
    voiceLimit = count;
    // A limit of 128 makes 160 voices and a limit of 16 makes 24. Replacing the list cuts off
    // whatever was sounding.
    voices.assign ((size_t) (count + spareVoices (count)), Voice {});
}

bool Engine::loadSfzFile (const juce::File& file, juce::String& reason, const ShouldStop& stop)
{
    killAll();
    instrument.reset(); // release the old samples before decoding the new ones
    auto loaded = loadInstrument (file, reason, stop);
    if (loaded == nullptr)
        return false;
    setInstrument (std::move (loaded));
    return true;
}

void Engine::setInstrument (std::unique_ptr<Instrument> newInstrument)
{
    killAll();
    instrument = std::move (newInstrument);
    // Comes after the new instrument is in place, because the counters, controller values and
    // keyswitch are taken from it.
    resetState();
}

void Engine::resetState()
{
    events.clear();
    sequenceCounters.assign (instrument != nullptr ? instrument->regions.size() : 0, 0);
    ccValues = instrument != nullptr ? instrument->initialCc : std::array<int, 128> {};
    keyDown.fill (false);
    pendingRelease.fill (false);
    // Zero marks a key not yet struck. releaseKey() returns on it before reading noteStartFrame,
    // which therefore needs no reset.
    noteVelocity.fill (0);
    pedalDown = ccValues[64] >= 64;
    lastKeyswitch = instrument != nullptr ? instrument->keyswitchDefault : -1;
    bendValue = 0;
}

void Engine::killAll()
{
    for (auto& v : voices)
        v.stop();
}

int Engine::numActiveVoices() const
{
    int n = 0;
    for (const auto& v : voices)
        n += v.isActive() ? 1 : 0;
    return n;
}

void Engine::push (int delay, EventType type, int a, int b)
{
    if (events.size() >= (size_t) maxEvents)
        return;
    delay = juce::jmax (0, delay);
    // Keep the queue ordered by delay, stable for equal delays; events mostly arrive in order.
    events.push_back ({ delay, type, a, b });
    // With delays 0, 10 and 20 queued, a new 10 moves ahead of the 20 only and stays behind the
    // earlier 10.
    for (size_t i = events.size() - 1; i > 0 && events[i - 1].delay > delay; --i)
        std::swap (events[i - 1], events[i]);
}

void Engine::noteOn (int delay, int note, int velocity)
{
    // A note-on with velocity 0 is MIDI's other way of writing a note-off.
    if (velocity <= 0)
        noteOff (delay, note, 0);
    else
        push (delay, EventType::noteOn, note, velocity);
}
void Engine::noteOff (int delay, int note, int velocity) { push (delay, EventType::noteOff, note, velocity); }
void Engine::cc (int delay, int number, int value) { push (delay, EventType::cc, number, value); }
void Engine::pitchWheel (int delay, int value) { push (delay, EventType::pitchWheel, value, 0); }
void Engine::allSoundOff (int delay) { push (delay, EventType::allSoundOff, 0, 0); }

void Engine::renderBlock (float* const* outputs, int frames)
{
    if (frames <= 0)
        return;
    float* left = outputs[0];
    float* right = outputs[1];
    // Several voices are mixed into the same buffers, so these must start from silence.
    juce::FloatVectorOperations::clear (left, frames);
    juce::FloatVectorOperations::clear (right, frames);

    int done = 0;
    size_t next = 0;
    // In a block of 64 frames with events at 16 and 100, this renders 16 frames, applies the first
    // event, renders the other 48 and applies the second at frame 64.
    while (done < frames || next < events.size())
    {
        const int until = next < events.size() ? juce::jmin (events[next].delay, frames) : frames;
        if (until > done)
        {
            for (auto& v : voices)
                if (v.isActive())
                    v.render (left + done, right + done, until - done);
            // Advanced before the event is applied, so a note's start and end are timed to their
            // own frame and not to the block.
            frameClock += until - done;
            done = until;
        }
        if (next < events.size())
            apply (events[next++]);
        else
            break;
    }
    events.clear();
}

void Engine::apply (const Event& e)
{
    switch (e.type)
    {
        case EventType::noteOn:
            if (e.a >= 0 && e.a < 128)
                startNote (e.a, juce::jlimit (1, 127, e.b));
            break;
        case EventType::noteOff:
            if (e.a >= 0 && e.a < 128)
                endNote (e.a);
            break;
        case EventType::cc:
            if (e.a >= 0 && e.a < 128)
            {
                ccValues[(size_t) e.a] = juce::jlimit (0, 127, e.b);
                if (e.a == 64)
                {
                    const bool down = e.b >= 64;
                    if (pedalDown && ! down)
                    {
                        pedalDown = false;
                        // A key struck again while the pedal was down is still held, so it is
                        // passed over here; its own note-off will release it.
                        for (int k = 0; k < 128; ++k)
                            if (pendingRelease[(size_t) k] && ! keyDown[(size_t) k])
                                releaseKey (k);
                        pendingRelease.fill (false);
                    }
                    pedalDown = down;
                }
            }
            break;
        case EventType::pitchWheel:
            // Limited to 8191 on both sides so that currentBend() stays within -1 to 1; -8192 is
            // treated as -8191.
            bendValue = juce::jlimit (-8191, 8191, e.a);
            for (auto& v : voices)
                if (v.isActive())
                    v.setBend (currentBend());
            break;
        case EventType::allSoundOff:
            killAll();
            // Otherwise a later pedal lift would start release samples for notes already silenced.
            pendingRelease.fill (false);
            break;
    }
}

void Engine::startNote (int key, int velocity)
{
    if (instrument == nullptr)
        return;
    // Counted before this key is marked as down; otherwise a first trigger would never match, as
    // the key would count itself.
    int heldBefore = 0;
    for (bool down : keyDown)
        heldBefore += down ? 1 : 0;

    // Updated before the regions are tested, so a region on a keyswitch key already sees its own
    // switch.
    if (instrument->keyswitchLo >= 0 && key >= instrument->keyswitchLo && key <= instrument->keyswitchHi)
        lastKeyswitch = key;

    keyDown[(size_t) key] = true;
    noteVelocity[(size_t) key] = velocity;
    noteStartFrame[(size_t) key] = frameClock;
    // Drawn once per note and shared by all regions, so that ranges which divide 0 to 1 between
    // them give one choice. A draw of 0.3 plays the range 0 to 0.5 and skips 0.5 to 1.
    const float randomValue = random.nextFloat();

    const auto& regions = instrument->regions;
    for (size_t i = 0; i < regions.size(); ++i)
    {
        const auto& r = regions[i];
        if (r.trigger == Trigger::release || ! r.matchesKeyAndVelocity (key, velocity))
            continue;
        if ((r.trigger == Trigger::first && heldBefore > 0) || (r.trigger == Trigger::legato && heldBefore == 0))
            continue;
        if (r.swLast >= 0 && r.swLast != lastKeyswitch)
            continue;
        bool ccOk = true;
        for (const auto& range : r.ccRanges)
        {
            const int v = ccValues[(size_t) range.controller];
            ccOk = ccOk && v >= range.lo && v <= range.hi;
        }
        if (! ccOk)
            continue;
        if (randomValue < r.lorand || (randomValue >= r.hirand && r.hirand < 1.0f))
            continue;
        if (r.seqLength > 1)
        {
            // Counts only notes that passed every test above, whether or not the region then
            // plays. With seqLength 3 and seqPosition 2, counts 1 and 4 match, which are the
            // second and fifth such notes.
            const auto count = sequenceCounters[i]++;
            if ((int) (count % (uint32_t) r.seqLength) + 1 != r.seqPosition)
                continue;
        }
        startRegion (i, key, velocity, 1.0f);
    }
}

void Engine::endNote (int key)
{
    keyDown[(size_t) key] = false;
    if (pedalDown)
        pendingRelease[(size_t) key] = true;
    else
        releaseKey (key);
}

void Engine::releaseKey (int key)
{
    if (instrument == nullptr)
        return;
    // Voices of release regions are left out: they start when a key is let go, and another release
    // of that key would cut them short.
    for (auto& v : voices)
        if (v.isActive() && v.getKey() == key && v.getRegion()->trigger != Trigger::release)
            v.release();

    const int velocity = noteVelocity[(size_t) key];
    if (velocity <= 0)
        return;
    // Time held by the pedal is included, since this runs only once the pedal lets the key go.
    const double heldSeconds = (double) (frameClock - noteStartFrame[(size_t) key]) / sampleRate;
    const auto& regions = instrument->regions;
    for (size_t i = 0; i < regions.size(); ++i)
    {
        const auto& r = regions[i];
        if (r.trigger != Trigger::release || ! r.matchesKeyAndVelocity (key, velocity))
            continue;
        if (r.swLast >= 0 && r.swLast != lastKeyswitch)
            continue;
        // A release sample gets quieter the longer the note was held: an rtDecay of 6 over 2
        // seconds gives -12 dB, a gain of about 0.25.
        const auto decayDb = (float) (-(double) r.rtDecay * heldSeconds);
        startRegion (i, key, velocity, juce::Decibels::decibelsToGain (decayDb, -144.0f));
    }
}

void Engine::startRegion (size_t index, int key, int velocity, float extraGain)
{
    const auto& r = instrument->regions[index];

    // Choke groups: this region's group silences voices whose off_by names it.
    for (auto& v : voices)
        if (v.isActive() && ! v.isFading() && v.getRegion()->hasOffBy && v.getRegion()->offBy == r.group)
        {
            if (v.getRegion()->offModeNormal)
                v.release();
            else
                v.fadeOut();
        }

    // Polyphony limits: the oldest voices of the group (and of the note) make room.
    auto limit = [this] (int maxVoices, auto&& belongs)
    {
        // Zero or less means no limit.
        if (maxVoices <= 0)
            return;
        // Each pass fades one voice, which then no longer counts, so the loop ends. With a limit
        // of 2 and two voices sounding, one is faded and the new voice brings the count back to 2.
        for (;;)
        {
            int count = 0;
            Voice* oldest = nullptr;
            for (auto& v : voices)
                if (v.isActive() && ! v.isFading() && belongs (v))
                {
                    ++count;
                    if (oldest == nullptr || v.getOrder() < oldest->getOrder())
                        oldest = &v;
                }
            if (count < maxVoices || oldest == nullptr)
                return;
            oldest->fadeOut();
        }
    };
    limit (r.polyphony, [&r] (const Voice& v) { return v.getRegion()->group == r.group; });
    limit (r.notePolyphony, [&r, key] (const Voice& v) { return v.getRegion()->group == r.group && v.getKey() == key; });

    auto* voice = takeVoice();
    if (voice == nullptr)
        return;

    Voice::Start s;
    s.region = &r;
    // Samples and regions share the same index.
    s.sample = instrument->samples[index].get();
    s.key = key;
    s.velocity = velocity;
    // The last factor is 1 for a note-on and the decay gain for a release region.
    s.gain = juce::Decibels::decibelsToGain (r.volumeDb, -144.0f) * r.velocityGain[(size_t) velocity]
             * r.crossfadeGain (key, velocity) * extraGain;
    s.outputRate = sampleRate;
    s.bend = currentBend();
    // Rises with every start, so a smaller order means an older voice; the limits above and
    // takeVoice() depend on this.
    s.order = ++voiceOrder;
    voice->start (s);
}

Voice* Engine::takeVoice()
{
    int sounding = 0;
    Voice* oldest = nullptr;
    Voice* oldestReleased = nullptr;
    for (auto& v : voices)
        if (v.isActive() && ! v.isFading())
        {
            ++sounding;
            if (oldest == nullptr || v.getOrder() < oldest->getOrder())
                oldest = &v;
            if (v.isReleased() && (oldestReleased == nullptr || v.getOrder() < oldestReleased->getOrder()))
                oldestReleased = &v;
        }
    // Released voices go first because their keys are already up. The limit is at least 1, so
    // reaching it means that oldest is set.
    if (sounding >= voiceLimit)
        (oldestReleased != nullptr ? oldestReleased : oldest)->fadeOut();

    Voice* oldestFading = nullptr;
    for (auto& v : voices)
    {
        // An idle voice is taken at once; the voice just stolen goes on fading in its own slot.
        if (! v.isActive())
            return &v;
        if (v.isFading() && (oldestFading == nullptr || v.getOrder() < oldestFading->getOrder()))
            oldestFading = &v;
    }
    // Every spare voice is still fading: cut the oldest of them short.
    if (oldestFading != nullptr)
    {
        oldestFading->stop();
        return oldestFading;
    }
    return nullptr;
}
} // namespace sfz
