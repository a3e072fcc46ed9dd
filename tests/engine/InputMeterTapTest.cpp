// The audio input's device stops answering (its sound server stopped feeding it), and opening one
// waits as long: turning the input off, choosing another input, preparing again (the output's
// reopen) and quitting do not wait on it, at any moment of the stall, and the program goes on.

#include "engine/ParkedAudioDevices.h"
#include "engine/ProcessorFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using harmolux::test::ProcessorHarness;

namespace
{
/** Inputs whose driver thread can be made to hang as in a read that never returns: while a device
    does not answer, its thread waits, stopping the device waits for that thread, and opening one
    waits too (as an open on a stopped sound server does). */
struct HangingInputs
{
    std::mutex lock;
    std::condition_variable changed;
    bool answering = true;
    int hanging = 0; // driver threads waiting now
};

class HangingInputDevice final : public juce::AudioIODevice
{
public:
    HangingInputDevice (const juce::String& deviceName, std::shared_ptr<HangingInputs> s) : AudioIODevice (deviceName, "Hanging"), inputs (std::move (s)) {}
    ~HangingInputDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return {}; }
    juce::StringArray getInputChannelNames() override { return { "In 1", "In 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 240 }; }
    int getDefaultBufferSize() override { return 240; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
    {
        {
            std::unique_lock<std::mutex> hold (inputs->lock);
            inputs->changed.wait (hold, [this] { return inputs->answering; });
        }
        isOpenNow = true;
        return {};
    }
    void close() override
    {
        stop();
        isOpenNow = false;
    }
    bool isOpen() override { return isOpenNow; }
    void start (juce::AudioIODeviceCallback* cb) override
    {
        if (cb == nullptr || driver.joinable())
            return;
        cb->audioDeviceAboutToStart (this);
        quit = false;
        driver = std::thread ([this, cb]
        {
            std::vector<float> l (240, 0.1f), r (240, 0.1f);
            const float* in[2] = { l.data(), r.data() };
            while (! quit.load())
            {
                {
                    std::unique_lock<std::mutex> hold (inputs->lock);
                    if (! inputs->answering)
                    {
                        ++inputs->hanging;
                        inputs->changed.notify_all();
                        inputs->changed.wait (hold, [this] { return inputs->answering; }); // deaf to stop()
                        --inputs->hanging;
                    }
                }
                cb->audioDeviceIOCallbackWithContext (in, 2, nullptr, 0, 240, {});
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
            cb->audioDeviceStopped();
        });
    }
    void stop() override
    {
        quit = true;
        if (driver.joinable())
            driver.join();
    }
    bool isPlaying() override { return driver.joinable(); }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 240; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override { return 3; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    std::shared_ptr<HangingInputs> inputs;
    std::thread driver;
    std::atomic<bool> quit { false };
    bool isOpenNow = false;
};

class HangingInputDriver final : public juce::AudioIODeviceType
{
public:
    explicit HangingInputDriver (std::shared_ptr<HangingInputs> s) : AudioIODeviceType ("Hanging"), inputs (std::move (s)) {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray { "Mic A", "Mic B" } : juce::StringArray();
    }
    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? 0 : -1; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device != nullptr && asInput ? getDeviceNames (true).indexOf (device->getName()) : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String& inputName) override
    {
        return getDeviceNames (true).contains (inputName) ? new HangingInputDevice (inputName, inputs) : nullptr;
    }

private:
    std::shared_ptr<HangingInputs> inputs;
};

/** Runs `action` while a guard lets the devices answer again after 2 s if it has not returned by
    then (so a failing build does not hang); true when it returned without that help. */
bool returnsWithoutTheDevice (HangingInputs& inputs, const std::function<void()>& action)
{
    std::mutex lock;
    std::condition_variable done;
    bool returned = false, helped = false;
    std::thread guard ([&]
    {
        std::unique_lock<std::mutex> hold (lock);
        if (! done.wait_for (hold, std::chrono::seconds (2), [&] { return returned; }))
        {
            helped = true;
            const std::lock_guard<std::mutex> answer (inputs.lock);
            inputs.answering = true;
            inputs.changed.notify_all();
        }
    });
    action();
    {
        const std::lock_guard<std::mutex> hold (lock);
        returned = true;
    }
    done.notify_all();
    guard.join();
    return ! helped;
}
} // namespace

TEST (InputMeterTap, ADeviceThatStoppedAnsweringIsNotWaitedForWhenClosedChangedPreparedOrQuit)
{
    using Harness = std::unique_ptr<ProcessorHarness>;
    const auto prepare = [] (Harness& h) { h->processor->prepareToPlay (48000.0, 512); };
    struct Case
    {
        const char* name;
        std::function<void (Harness&)> action;
    };
    const Case cases[] = {
        { "turning the input off", [] (Harness& h) { h->processor->setAudioInputEnabled (false); } },
        { "choosing another input", [] (Harness& h) { h->processor->setInputDevice ("Mic B"); } },
        { "preparing again", prepare },
        { "quitting", [] (Harness& h) { h.reset(); } },
        { "preparing again, then quitting (the reopen's open waits)", [prepare] (Harness& h) { prepare (h); h.reset(); } },
    };
    // From the first moments of the stall, when the device was heard from lately, to well after.
    for (const int stalledMs : { 100, 200, 600, 1200 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + juce::String (stalledMs) + " ms into the stall");
            auto inputs = std::make_shared<HangingInputs>();
            auto h = std::make_unique<ProcessorHarness>();
            auto& p = *h->processor;
            p.inputTap.addDeviceTypes = [inputs] (juce::AudioDeviceManager& m) { m.addAudioDeviceType (std::make_unique<HangingInputDriver> (inputs)); };
            p.setInputDevice ("Mic A");
            p.setAudioInputEnabled (true);
            ASSERT_TRUE (harmolux::test::inputTapSettles (p));
            ASSERT_TRUE (p.inputTap.isRunning());
            ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return p.sourceHub.slots[SourceHub::inputSlot].writeIndex.load() > 0; }, 10000));

            {
                std::unique_lock<std::mutex> hold (inputs->lock);
                inputs->answering = false;
                ASSERT_TRUE (inputs->changed.wait_for (hold, std::chrono::seconds (10), [&] { return inputs->hanging > 0; }));
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (stalledMs));

            EXPECT_TRUE (returnsWithoutTheDevice (*inputs, [&] { c.action (h); }));

            // The hung device answers again: the program goes on, and the set-aside device is
            // closed for good.
            {
                const std::lock_guard<std::mutex> hold (inputs->lock);
                inputs->answering = true;
                inputs->changed.notify_all();
            }
            if (h != nullptr)
            {
                auto& again = *h->processor;
                again.setInputDevice ("Mic B");
                again.setAudioInputEnabled (true);
                ASSERT_TRUE (harmolux::test::inputTapSettles (again));
                EXPECT_TRUE (again.inputTap.isRunning()) << "another input opens";
                EXPECT_EQ (again.inputTap.getDeviceName(), "Mic B");
                again.setAudioInputEnabled (false);
                EXPECT_TRUE (harmolux::test::inputTapSettles (again));
            }

            EXPECT_TRUE (harmolux::test::pumpUntil ([] { return ParkedAudioDevices::sweep() == 0; }, 10000));
            h.reset();
        }
}
