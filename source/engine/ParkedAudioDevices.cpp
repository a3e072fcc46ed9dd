/*
 * Keeps audio devices that stopped delivering blocks and closes each one once it delivers again or
 * its driver thread has ended. Both park overloads attach a counter as the device's callback and
 * move the entry into one store guarded by a mutex. Nothing here runs by itself: sweep has to be
 * called repeatedly to take out the entries whose counter has risen or whose thread is gone, and
 * it hands each to a detached thread for closing.
 */
#include "engine/ParkedAudioDevices.h"

#include "engine/Log.h"
#include "engine/ThreadIds.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
/** Counts the blocks a parked device delivers, and keeps its outputs silent. */
struct AnswerCounter final : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs != nullptr && outputs[ch] != nullptr)
                juce::FloatVectorOperations::clear (outputs[ch], numSamples);
        // Relaxed is enough: sweep only asks whether the count is above zero and reads no other
        // data on the strength of it.
        blocks.fetch_add (1, std::memory_order_relaxed);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    std::atomic<uint32_t> blocks { 0 };
};

/** A whole device manager (the input tap's) or a device taken out of one (the output). */
struct Parked
{
    std::unique_ptr<juce::AudioDeviceManager> devices;
    std::unique_ptr<juce::AudioIODevice> device;
    // Held by pointer so that its address, which was handed out as the callback, stays the same
    // when the entry is moved.
    std::unique_ptr<AnswerCounter> counter;
    // Stays 0 for a device manager; ThreadIds::hasEnded returns false for that, so such an entry
    // leaves the store only by delivering a block.
    int driverThreadId = 0;

    void close()
    {
        if (devices != nullptr)
        {
            devices->removeAudioCallback (counter.get());
            devices->closeAudioDevice();
        }
        if (device != nullptr)
        {
            device->stop();
            device->close();
        }
        // Members are destroyed in reverse order, the counter first, so the devices that were
        // given its address are destroyed here while it still exists.
        device.reset();
        devices.reset();
    }
};

struct Store
{
    std::mutex lock;
    std::vector<Parked> parked;
};

/** Never destroyed: a device that never answers again must not be closed at exit either. */
Store& store()
{
    static auto* s = new Store();
    return *s;
}

void keep (Parked entry)
{
    const std::lock_guard<std::mutex> hold (store().lock);
    store().parked.push_back (std::move (entry));
}
} // namespace

void ParkedAudioDevices::park (std::unique_ptr<juce::AudioDeviceManager> devices)
{
    if (devices == nullptr)
        return;
    Parked entry { std::move (devices), nullptr, std::make_unique<AnswerCounter>() };
    entry.devices->addAudioCallback (entry.counter.get());
    keep (std::move (entry));
}

void ParkedAudioDevices::park (std::unique_ptr<juce::AudioIODevice> device, int driverThreadId)
{
    if (device == nullptr)
        return;
    Parked entry { nullptr, std::move (device), std::make_unique<AnswerCounter>(), driverThreadId };
    entry.device->start (entry.counter.get());
    keep (std::move (entry));
}

int ParkedAudioDevices::sweep (int* outputsBack)
{
    std::vector<Parked> answering, ended;
    int left = 0;
    {
        // Held only while sorting the entries; logging and closing come after it, so a slow close
        // does not hold up park or another sweep.
        const std::lock_guard<std::mutex> hold (store().lock);
        auto& parked = store().parked;
        for (auto it = parked.begin(); it != parked.end();)
        {
            if (it->counter->blocks.load (std::memory_order_relaxed) > 0)
            {
                answering.push_back (std::move (*it));
                it = parked.erase (it);
            }
            else if (ThreadIds::hasEnded (it->driverThreadId))
            {
                ended.push_back (std::move (*it));
                it = parked.erase (it);
            }
            else
            {
                ++it;
            }
        }
        left = (int) parked.size();
    }
    // Counted before the loop below moves the entries out, which leaves their device pointers
    // null.
    if (outputsBack != nullptr)
        *outputsBack = (int) std::count_if (answering.begin(), answering.end(), [] (const Parked& p) { return p.device != nullptr; });
    for (auto& entry : answering)
    {
        logMessage (juce::String (entry.devices != nullptr ? "Audio input" : "Audio output")
                    + ": a device that had stopped answering is back; closing it");
        std::thread ([entry = std::move (entry)]() mutable { entry.close(); }).detach();
    }
    for (auto& entry : ended)
    {
        logMessage ("Audio output: the driver thread of a device set aside has ended (its server went away); closing it");
        std::thread ([entry = std::move (entry)]() mutable { entry.close(); }).detach();
    }
    return left;
}
