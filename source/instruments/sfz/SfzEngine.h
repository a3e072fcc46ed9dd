#pragma once

#include "instruments/sfz/SfzInstrument.h"
#include "instruments/sfz/SfzVoice.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace sfz
{
/** The SFZ sampler: plays a loaded instrument from note, controller and pitch-wheel events, each
    taking effect a given number of frames into the next rendered block. Not thread-safe: the
    owner serialises calls (the sampled instrument holds its lock around them). Event calls and
    renderBlock never allocate; loading and the setters do. */
class Engine
{
public:
    static constexpr int maxEvents = 8192; // events queued between two renders; more are dropped

    Engine();
    ~Engine();

    void setSampleRate (double rate);
    void setSamplesPerBlock (int frames);
    /** Voices that may sound at once (default 128); a few more exist to let stolen ones fade. */
    void setNumVoices (int voices);

    /** Loads the .sfz file, replacing what was loaded (every voice stops). On failure the engine
        keeps nothing loaded and `reason` says why, naming the file and line where there is one.
        `stop` is asked now and then; when it says so the load ends early and fails. */
    bool loadSfzFile (const juce::File& file, juce::String& reason, const ShouldStop& stop = {});
    /** Plays an instrument already read (tests build them from text). */
    void setInstrument (std::unique_ptr<Instrument> instrument);

    void noteOn (int delay, int note, int velocity);
    void noteOff (int delay, int note, int velocity);
    void cc (int delay, int number, int value);
    /** -8192..8191; bends by the regions' bend_up / bend_down (200 cents by default). */
    void pitchWheel (int delay, int value);
    /** Every voice stops at once, without release tails. */
    void allSoundOff (int delay);

    /** Writes exactly `frames` frames into the two channels (overwriting them). Events queued
        with a delay at or past the block's end take effect at its end. */
    void renderBlock (float* const* outputs, int frames);

    int numActiveVoices() const;
    int numRegions() const { return instrument != nullptr ? (int) instrument->regions.size() : 0; }
    /** How long the loaded instrument may sound after its last note-off, in seconds (0 with
        none loaded): its longest release, or a one-shot or release-triggered sample's length. */
    float longestTail() const { return instrument != nullptr ? longestTailOf (*instrument) : 0.0f; }
    size_t sampleBytes() const { return instrument != nullptr ? instrument->sampleBytes() : 0; }
    double getSampleRate() const { return sampleRate; }

private:
    enum class EventType : uint8_t
    {
        noteOn,
        noteOff,
        cc,
        pitchWheel,
        allSoundOff
    };
    struct Event
    {
        int delay;
        EventType type;
        int a, b;
    };

    void push (int delay, EventType type, int a, int b);
    void apply (const Event& e);
    void startNote (int key, int velocity);
    void endNote (int key);
    void releaseKey (int key);
    void startRegion (size_t regionIndex, int key, int velocity, float extraGain);
    Voice* takeVoice();
    void killAll();
    void resetState();
    float currentBend() const { return (float) bendValue / 8191.0f; }

    std::unique_ptr<Instrument> instrument;
    std::vector<Voice> voices;
    int voiceLimit = 128;
    double sampleRate = 48000.0;

    std::vector<Event> events;
    std::vector<uint32_t> sequenceCounters;
    std::array<int, 128> ccValues {};
    std::array<bool, 128> keyDown {}, pendingRelease {};
    std::array<int, 128> noteVelocity {};
    std::array<int64_t, 128> noteStartFrame {};
    bool pedalDown = false;
    int lastKeyswitch = -1;
    int bendValue = 0;
    int64_t frameClock = 0;
    uint64_t voiceOrder = 0;
    juce::Random random;
};
} // namespace sfz
