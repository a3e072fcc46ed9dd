#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

/** Opens a fresh audio output (makes the device and opens it) on a thread of its own. A sound
    server that has stopped holds such an open for as long as it stays stopped, so nobody ever
    waits for it: the owner polls `finished` from its tick and takes the result with `collect`, or
    leaves a running open behind with `abandon` (also when it is destroyed); a device that open
    still makes is then closed on that thread, and nothing of the owner is touched. */
class OutputReopenWorker
{
public:
    struct Result
    {
        std::unique_ptr<juce::AudioIODevice> device; // open, not started; null on failure
        juce::String error;
    };
    using Open = std::function<Result()>;

    OutputReopenWorker();
    ~OutputReopenWorker() { abandon(); }

    /** Starts `open` on a new thread; false (and nothing started) while one is still owned. */
    bool start (Open open);
    /** An open was started and has been neither collected nor abandoned. */
    bool busy() const;
    /** The started open has returned. */
    bool finished() const;
    /** The finished open's result (an empty result with an error when it has not finished). */
    Result collect();
    /** Leaves a running open to end alone; nothing is owned afterwards. */
    void abandon();

private:
    struct Shared;
    std::shared_ptr<Shared> shared; // the thread holds it too

    OutputReopenWorker (const OutputReopenWorker&) = delete;
    OutputReopenWorker& operator= (const OutputReopenWorker&) = delete;
};
