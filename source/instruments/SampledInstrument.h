#pragma once

#include "engine/LeavableWorker.h"
#include "instruments/sfz/SfzEngine.h"
#include "instruments/BoundedMidiBuffer.h"
#include "instruments/PeakLimiter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

/** Plays SFZ instruments through the SFZ engine, with a light stereo reverb on top. Loading runs
    on a thread of its own and never makes the audio thread wait: while nothing is loaded, while a
    load runs, or whenever the lock is busy, the built-in synthesiser takes the new notes instead
    (the processor's NoteHandover decides per note).

    A switch never cuts what sounds: after an unload the engine plays its held notes to their
    note-offs, releases and reverb tail; a new load first lets the audio thread fade the old
    voices out over a few milliseconds (waiting for that at most loadFadeWaitMs while no audio
    runs) before it replaces them. */
class SampledInstrument
{
public:
    /** Message thread, when a load ends: the instrument id, whether it loaded, and why not. The
        editor fills it while it is open and clears it when it closes. */
    std::function<void (const juce::String& id, bool success, const juce::String& reason)> onLoaded;

    SampledInstrument();
    ~SampledInstrument();

    /** From the processor's prepare step: stores the rates, and applies them at once unless a
        load holds the lock (the load applies them when it ends). */
    void prepareToPlay (double sampleRate, int blockSize);

    /** Applies the stored rates to the engine, the render buffer and the reverb. Lock held. */
    void prepare();

    /** Message thread: starts loading the .sfz file in the background; a later load or unload
        supersedes it and abandons it where it is. A failure is logged with the engine's reason and reported to onLoaded.
        The destructor never waits long for a load: one stalled in a read (a slow or dead disk)
        is left to end on its own thread, and publishes nothing. */
    void load (const juce::String& id, const juce::File& sfzFile);

    /** Message thread: nothing is loaded any more (a running load is abandoned and publishes nothing). */
    void unload();

    /** Audio thread: adds the block into every output channel (channel 0 the left, the others
        the right) scaled by gain and returns true, while an instrument is loaded or the engine
        still sounds from one (finishing its notes after an unload, or fading before a load).
        A block longer than prepared is rendered in parts of the prepared length. Returns false
        without touching the output when there is nothing to play or the lock is busy; a busy
        lock keeps the block's events, which reach the engine at the start of the next block it
        renders (a note-off sent here alone must never be lost, or its voice would sound on). A
        loaded instrument that has had no voice and no event since its reverb rang out rests: it
        returns false and adds nothing, but its limiter still keeps what is already in the
        output within full scale. */
    bool render (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi, float gain);

    /** Audio thread: whether new notes of a block of this length go here (an instrument is
        loaded and the block fits the prepared size; the notes of a longer one go to the
        synthesiser, as they always have, while what sounds here plays on). */
    bool takesNotes (int blockLength) const
    {
        return isLoaded() && blockLength <= preparedFrames.load (std::memory_order_relaxed);
    }

    bool isLoaded() const { return state.load (std::memory_order_acquire) == LoadState::loaded; }
    /** How long a released note keeps sounding, plus the reverb's fade (any thread): the longest
        release of the regions the engine holds (or the length of a one-shot or release-triggered
        sample, at its slowest pitch), which still play their notes to the end after an
        unload, and while a load runs of the instrument being loaded too, read from its .sfz text
        when the load began (or, for a text too large to read then, as soon as the load has parsed
        it); 0 while the engine holds nothing and nothing loads. */
    double tailSeconds() const;
    /** Any thread: blocks until no load is queued or running, or the time is up (false). The
        processor's first offline block waits here so that an offline render plays the chosen
        instrument every time. */
    bool waitForLoads (int timeoutMs) const;
    /** The reverb at its room size fades below -100 dB within this time. */
    static constexpr float reverbTailSeconds = 2.0f;
    bool isLoading() const { return state.load (std::memory_order_acquire) == LoadState::loading; }
    /** The id loaded or being loaded; empty when none. Any thread. */
    juce::String getCurrentId() const
    {
        const std::lock_guard<std::mutex> hold (link->ownerLock);
        return currentId;
    }
    /** Audio thread: whether a render would still be heard: a voice sounds (a one-shot or a
        release-triggered sample plays on without a key), or the reverb still rings, or a fade
        before a load is under way. The processor renders an instrument that is no longer chosen
        for as long as this holds, so what it plays is neither frozen nor revived later. */
    bool sounds() const
    {
        if (isLoaded())
            return ! resting;
        return engineSounding.load (std::memory_order_acquire);
    }

    /** Guards the engine, the render buffer and the reverb between the audio thread, the load
        thread and the prepare step. */
    juce::CriticalSection lock;
    std::atomic<float> reverbWet { 0.15f };
    std::atomic<float> releaseTail { 0.0f };  // how long the loaded regions sound after a note-off
    std::atomic<float> loadingTail { 0.0f };  // the same for the instrument being loaded
    /** The old voices fade over this time when a load is about to replace them. */
    static constexpr double fadeSeconds = 0.005;
    /** How long a load waits for the audio thread to fade the old voices before it takes the
        engine regardless (no audio is running then, so nobody hears the cut). */
    std::atomic<int> loadFadeWaitMs { 250 };
    /** How long a load's start may spend on the message thread reading the .sfz text for the
        tail. A text that takes longer (far larger than any instrument's) is left to the load
        thread, which sets the tail as soon as it has parsed the text. */
    std::atomic<int> tailReadBudgetMs { 100 };
    /** Any thread: the longest release in the .sfz text (no samples read), or none when reading
        it took longer than tailReadBudgetMs or failed. */
    std::optional<float> readReleaseWithinBudget (const juce::File& sfzFile) const;
    /** How long the destructor waits for a running load to notice that it is abandoned before it
        leaves the load to end on its own thread. Tests lengthen it, so that a busy machine cannot
        make a load that ends at its next check look like one stalled in a read. */
    std::atomic<int> leaveLoadAfterMs { harmolux::LeavableWorker::defaultWaitMs };

    /** Counts loads, unloads and the destructor: a load started by a call shows as a change. */
    uint32_t getGeneration() const { return link->generation.load(); }

    /** For tests: the engine (lock held by the caller). */
    sfz::Engine& getEngine() { return engine; }
    /** For tests: called on the load thread by a load that is about to publish, after it has
        found itself the latest choice and before the state changes (its generation passed). */
    std::function<void (uint32_t generation)> onPublishChecked;
    /** For tests: called on the load thread, with the owner lock held, each time a load's job
        finds the engine's lock busy (it tries again a millisecond later). */
    std::function<void()> onEngineLockBusy;

private:
    /** What a load job shares with the instrument. A job reaches the instrument only through
        here, holding ownerLock, so the destructor can leave a job that is stuck in a read. */
    struct LoadLink
    {
        /** Also the one lock of the load state: the state changes only under it, together with
            the generation (a load or an unload) or after checking it (a load that publishes), so
            the last choice always wins and a finishing load never writes over a newer one. */
        std::mutex ownerLock;
        SampledInstrument* owner = nullptr; // cleared by the destructor
        std::atomic<uint32_t> generation { 0 };
    };

    static void runLoad (const std::shared_ptr<LoadLink>& link, uint32_t startedGeneration, const juce::String& id,
                         const juce::File& sfzFile, bool tailRead);
    enum class EngineLock
    {
        needed,
        notNeeded
    };
    /** Load thread: runs `work` on the instrument while the load started as `startedGeneration`
        is still the latest choice, with ownerLock held and, when needed, the engine's lock too
        (the one place that takes both, in this order). Tries again every millisecond while the
        engine's lock is busy or `mayTakeEngine` (given the tries so far) declines; false once the
        load is superseded or the instrument gone. */
    static bool asLatestLoad (LoadLink& link, uint32_t startedGeneration, EngineLock engineLock,
                              const std::function<bool (SampledInstrument&, int attempt)>& mayTakeEngine,
                              const std::function<void (SampledInstrument&)>& work);
    /** Load thread: the fade of what the engine still plays, then the old instrument goes (its
        samples before the new ones are decoded). False when the load is superseded or the
        instrument gone. */
    static bool clearForLoad (LoadLink& link, uint32_t startedGeneration);
    /** Load thread: hands the loaded instrument (or the failure) over, unless superseded. */
    static void publishLoad (const std::shared_ptr<LoadLink>& link, uint32_t startedGeneration, const juce::String& id,
                             std::unique_ptr<sfz::Instrument> instrument, const juce::String& reason);
    /** Audio thread, lock held: the next frames of the fade before a load, applied to the
        render buffer (silent from where the gain reaches 0). */
    void applyFade (int frames);
    void followVoices (bool takingNotes, int frames);

    enum class LoadState : uint8_t
    {
        empty,
        loading,
        loaded
    };

    sfz::Engine engine;
    std::atomic<LoadState> state { LoadState::empty }; // written under link->ownerLock only
    /** Set by load: the engine is about to be replaced, so what it plays fades out now. */
    std::atomic<bool> fadeRequested { false };
    /** The engine has voices or a reverb tail that the audio thread still renders (written with
        the lock held; the load job reads it while waiting for the fade). */
    std::atomic<bool> engineSounding { false };
    std::atomic<int> preparedFrames { 0 };
    float fadeGain = 1.0f;  // audio thread, lock held
    int64_t quietFrames = 0; // frames rendered since the last voice ended, while finishing
    /** Loaded, no voice and no event for the reverb's tail: the engine and the reverb are skipped
        until the next event (audio thread, lock held). */
    bool resting = false;
    /** Audio thread, lock held: whether the block may be skipped (see resting), counting the
        quiet frames of a loaded instrument. */
    bool restsThisBlock (bool hasEvents, int frames);
    /** Audio thread, lock held: the engine renders `frames` (at most the render buffer's
        length) and they are added into the output from `start`. */
    void renderPart (juce::AudioBuffer<float>& output, int start, int frames, float gain, bool takingNotes);
    void sendToEngine (const juce::MidiMessageMetadata& event, int delay);
    /** Events of blocks the lock was busy for (audio thread): played at sample 0 of the next
        block. A lock busy for so long that it fills up loses what does not fit. */
    BoundedMidiBuffer pendingMidi { 16384 };
    std::shared_ptr<LoadLink> link { std::make_shared<LoadLink>() };
    harmolux::LeavableWorker loadWorker;
    juce::String currentId; // under link->ownerLock: loads may be asked for on any thread
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<int> blockSize { 1024 };
    juce::AudioBuffer<float> renderBuffer;
    juce::Reverb reverb;
    PeakLimiter limiter; // a stack of loud notes through the reverb stays within full scale
    float appliedWet = -1.0f;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SampledInstrument)
    JUCE_DECLARE_NON_COPYABLE (SampledInstrument)
};
