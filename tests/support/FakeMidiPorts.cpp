/*
 * Simulates MIDI devices in memory. The device list, the records of open ports, the sent messages
 * and the counters live in one State, which the fake and its ports share and one mutex guards.
 * Opening a port copies the device's current generation into it; delivering and sending compare
 * that number with the plugged device's, so unplugging closes no port but silences those already
 * open. Input runs from deliver to the port's callback, output from a port into the sent list or
 * into one of the two fault counters.
 */
#include "support/FakeMidiPorts.h"

#include <algorithm>

namespace harmolux::test
{
struct FakeMidiPorts::State
{
    struct Device
    {
        juce::MidiDeviceInfo info;
        bool output = false;
        bool refuses = false;
        int generation = 0; // new on every plug: ports opened on an earlier plug-in are dead
    };
    struct InputRecord
    {
        juce::String identifier;
        int generation = 0;
        juce::MidiInputCallback* callback = nullptr;
        bool started = false;
    };
    struct OutputRecord
    {
        juce::String identifier;
        int generation = 0;
        bool threadRunning = false;
    };

    // Recursive because locked calls nest on one thread: openInput holds it while the port's
    // constructor locks it again, and deliver holds it while a callback runs that may itself send
    // through a fake output port.
    mutable std::recursive_mutex mutex;
    std::vector<Device> devices;
    // These point into the port objects. A port adds its record when built and removes it when
    // destroyed, both under the mutex, so an entry here belongs to a port that still exists.
    std::vector<InputRecord*> inputs;
    std::vector<OutputRecord*> outputs;
    std::vector<Sent> sent;
    // Goes up by one for a whole block, while lost goes up by one for each message.
    int misuse = 0;
    int lost = 0;
    // The last number given out. It is raised before use, so the first device gets 1 and no device
    // has a record's initial 0.
    int generations = 0;
    bool deviceManager = false;
    juce::StringArray enabledInputs;
    juce::MidiDeviceInfo defaultOutput;

    // The caller must hold the mutex and drop the pointer before devices changes, since it points
    // into the vector. Direction is part of the key, so an input and an output may share an
    // identifier.
    Device* find (const juce::String& identifier, bool output)
    {
        for (auto& d : devices)
            if (d.info.identifier == identifier && d.output == output)
                return &d;
        return nullptr;
    }

    // Finding the identifier is not enough: a port opened at generation 1 stays dead after its
    // device is unplugged and plugged again as generation 2. The caller must hold the mutex.
    bool live (const juce::String& identifier, bool output, int generation)
    {
        const auto* d = find (identifier, output);
        return d != nullptr && d->generation == generation;
    }

    // Takes the mutex itself, unlike find and live, and lists the devices in the order they were
    // plugged.
    juce::Array<juce::MidiDeviceInfo> list (bool output) const
    {
        const std::lock_guard<std::recursive_mutex> g (mutex);
        juce::Array<juce::MidiDeviceInfo> result;
        for (const auto& d : devices)
            if (d.output == output)
                result.add (d.info);
        return result;
    }
};

namespace
{
using State = FakeMidiPorts::State;

class FakeInputPort final : public MidiInputPort
{
public:
    // The record is filled in before it is registered, because a delivery on another thread may
    // read it as soon as the mutex is free. It is registered by address, so the port must stay
    // where it was built.
    FakeInputPort (std::shared_ptr<State> s, juce::MidiDeviceInfo i, int generation, juce::MidiInputCallback& callback)
        : state (std::move (s)), info (std::move (i))
    {
        record.identifier = info.identifier;
        record.generation = generation;
        record.callback = &callback;
        const std::lock_guard<std::recursive_mutex> g (state->mutex);
        state->inputs.push_back (&record);
    }
    // Waits for a delivery in progress on another thread, so the callback is not called through
    // this port once it is gone. The erase relies on the constructor having added the record.
    ~FakeInputPort() override
    {
        const std::lock_guard<std::recursive_mutex> g (state->mutex);
        state->inputs.erase (std::find (state->inputs.begin(), state->inputs.end(), &record));
    }
    void start() override
    {
        const std::lock_guard<std::recursive_mutex> g (state->mutex);
        record.started = true;
    }
    void stop() override
    {
        // Delivery holds the same lock, so no callback runs once this returns.
        const std::lock_guard<std::recursive_mutex> g (state->mutex);
        record.started = false;
    }
    juce::MidiDeviceInfo getDeviceInfo() const override { return info; }

private:
    std::shared_ptr<State> state;
    juce::MidiDeviceInfo info;
    State::InputRecord record;
};

class FakeOutputPort final : public MidiOutputPort
{
public:
    FakeOutputPort (std::shared_ptr<State> s, juce::MidiDeviceInfo i, int generation) : state (std::move (s)), info (std::move (i))
    {
        record.identifier = info.identifier;
        record.generation = generation;
        const std::lock_guard<std::recursive_mutex> g (state->mutex);
        state->outputs.push_back (&record);
    }
    ~FakeOutputPort() override
    {
        const std::lock_guard<std::recursive_mutex> g (state->mutex);
        state->outputs.erase (std::find (state->outputs.begin(), state->outputs.end(), &record));
    }
    // Needs no background thread, unlike a block. Whether the device is still there is checked at
    // each send, so a port can go dead between two messages.
    void sendMessageNow (const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::recursive_mutex> g (state->mutex);
        if (! state->live (record.identifier, true, record.generation))
        {
            ++state->lost;
            return;
        }
        state->sent.push_back ({ record.identifier, message, true, 0.0 });
    }
    // The missing thread is checked first: three events sent without it add 1 to misuse and
    // nothing to lost, even if the device is gone. With the thread running and the device
    // unplugged they add 3 to lost. Recorded events all carry the block's start time; their places
    // within the block remain in the messages' time stamps.
    void sendBlockOfMessages (const juce::MidiBuffer& buffer, double startMs, double) override
    {
        const std::lock_guard<std::recursive_mutex> g (state->mutex);
        if (! record.threadRunning)
        {
            ++state->misuse;
            return;
        }
        if (! state->live (record.identifier, true, record.generation))
        {
            state->lost += buffer.getNumEvents();
            return;
        }
        for (const auto event : buffer)
            state->sent.push_back ({ record.identifier, event.getMessage(), false, startMs });
    }
    void startBackgroundThread() override
    {
        const std::lock_guard<std::recursive_mutex> g (state->mutex);
        record.threadRunning = true;
    }
    void stopBackgroundThread() override
    {
        const std::lock_guard<std::recursive_mutex> g (state->mutex);
        record.threadRunning = false;
    }
    juce::MidiDeviceInfo getDeviceInfo() const override { return info; }

private:
    std::shared_ptr<State> state;
    juce::MidiDeviceInfo info;
    State::OutputRecord record;
};
} // namespace

FakeMidiPorts::FakeMidiPorts() : state (std::make_shared<State>())
{
}

// Device threads call deliver through this object, so they must end before its members go;
// destroying a std::thread that is still joinable would also end the process.
FakeMidiPorts::~FakeMidiPorts()
{
    joinDeviceThreads();
}

// An identifier that is already plugged is only renamed: it keeps its generation, so its open
// ports stay live.
void FakeMidiPorts::plugInput (const juce::String& name, const juce::String& identifier)
{
    const std::lock_guard<std::recursive_mutex> g (state->mutex);
    if (auto* d = state->find (identifier, false))
        d->info.name = name;
    else
        state->devices.push_back ({ { name, identifier }, false, false, ++state->generations });
}

void FakeMidiPorts::plugOutput (const juce::String& name, const juce::String& identifier)
{
    const std::lock_guard<std::recursive_mutex> g (state->mutex);
    if (auto* d = state->find (identifier, true))
        d->info.name = name;
    else
        state->devices.push_back ({ { name, identifier }, true, false, ++state->generations });
}

// Removes the input and the output of that identifier alike. Their ports remain registered, and
// counted as open, until their owners delete them.
void FakeMidiPorts::unplug (const juce::String& identifier)
{
    const std::lock_guard<std::recursive_mutex> g (state->mutex);
    // A device that comes back is a new device: ports opened before stay dead.
    state->devices.erase (std::remove_if (state->devices.begin(), state->devices.end(),
                                          [&] (const State::Device& d) { return d.info.identifier == identifier; }),
                          state->devices.end());
}

// Touches only devices plugged now, in both directions, and only later opens; ports already open
// go on working. The setting goes with the device, so one plugged in again opens normally.
void FakeMidiPorts::refuseToOpen (const juce::String& identifier, bool refuse)
{
    const std::lock_guard<std::recursive_mutex> g (state->mutex);
    for (auto& d : state->devices)
        if (d.info.identifier == identifier)
            d.refuses = refuse;
}

// The callback runs with the mutex held. It must not open or close an input port, as the loop is
// walking that list, nor wait for another thread that needs the fake.
void FakeMidiPorts::deliver (const juce::String& identifier, const juce::MidiMessage& message)
{
    auto stamped = message;
    stamped.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    const std::lock_guard<std::recursive_mutex> g (state->mutex);
    for (auto* input : state->inputs)
        if (input->identifier == identifier && input->started && state->live (identifier, false, input->generation))
            input->callback->handleIncomingMidiMessage (nullptr, stamped);
}

void FakeMidiPorts::deliverFromDeviceThread (const juce::String& identifier, std::vector<juce::MidiMessage> messages,
                                             int gapMs)
{
    // The pause follows the last message too, so three messages with a gap of 10 keep the thread
    // alive for at least 30 ms.
    deviceThreads.emplace_back ([this, identifier, messages = std::move (messages), gapMs] {
        for (const auto& m : messages)
        {
            deliver (identifier, m);
            std::this_thread::sleep_for (std::chrono::milliseconds (gapMs));
        }
    });
}

// Must not be called from a callback on a device thread, which would then wait for itself. The
// mutex does not guard deviceThreads, so start and join from one thread.
void FakeMidiPorts::joinDeviceThreads()
{
    for (auto& t : deviceThreads)
        if (t.joinable())
            t.join();
    deviceThreads.clear();
}

// Returns a copy, which later sends do not change.
std::vector<FakeMidiPorts::Sent> FakeMidiPorts::sent (const juce::String& identifier) const
{
    const std::lock_guard<std::recursive_mutex> g (state->mutex);
    std::vector<Sent> result;
    for (const auto& s : state->sent)
        if (identifier.isEmpty() || s.identifier == identifier)
            result.push_back (s);
    return result;
}

// The misuse and lost counters keep their values.
void FakeMidiPorts::clearSent()
{
    const std::lock_guard<std::recursive_mutex> g (state->mutex);
    state->sent.clear();
}

int FakeMidiPorts::misuseCount() const
{
    const std::lock_guard<std::recursive_mutex> g (state->mutex);
    return state->misuse;
}

int FakeMidiPorts::lostCount() const
{
    const std::lock_guard<std::recursive_mutex> g (state->mutex);
    return state->lost;
}

int FakeMidiPorts::openPortCount() const
{
    const std::lock_guard<std::recursive_mutex> g (state->mutex);
    return (int) (state->inputs.size() + state->outputs.size());
}

// Looks only at the started flag, so a started port whose device was unplugged still counts.
int FakeMidiPorts::startedInputCount (const juce::String& identifier) const
{
    const std::lock_guard<std::recursive_mutex> g (state->mutex);
    return (int) std::count_if (state->inputs.begin(), state->inputs.end(),
                                [&] (const State::InputRecord* r) { return r->identifier == identifier && r->started; });
}

void FakeMidiPorts::setDefaultOutput (const juce::MidiDeviceInfo& device)
{
    const std::lock_guard<std::recursive_mutex> g (state->mutex);
    state->defaultOutput = device;
}

juce::Array<juce::MidiDeviceInfo> FakeMidiPorts::getInputs()
{
    return state->list (false);
}

juce::Array<juce::MidiDeviceInfo> FakeMidiPorts::getOutputs()
{
    return state->list (true);
}

// Holding the mutex from the lookup to the end of the port's constructor keeps d valid and the
// generation current. An absent or refusing device gives null, and nothing is registered.
std::unique_ptr<MidiInputPort> FakeMidiPorts::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    const std::lock_guard<std::recursive_mutex> g (state->mutex);
    auto* d = state->find (identifier, false);
    if (d == nullptr || d->refuses)
        return nullptr;
    return std::make_unique<FakeInputPort> (state, d->info, d->generation, callback);
}

// The new port's background thread is not running yet: the caller must start it before sending
// blocks.
std::unique_ptr<MidiOutputPort> FakeMidiPorts::openOutput (const juce::String& identifier)
{
    const std::lock_guard<std::recursive_mutex> g (state->mutex);
    auto* d = state->find (identifier, true);
    if (d == nullptr || d->refuses)
        return nullptr;
    return std::make_unique<FakeOutputPort> (state, d->info, d->generation);
}

// Only whether there is a manager is kept. Enabled inputs and the default output survive its
// removal, hidden from the getters until a manager is set again.
void FakeMidiPorts::setDeviceManager (juce::AudioDeviceManager* manager)
{
    const std::lock_guard<std::recursive_mutex> g (state->mutex);
    state->deviceManager = manager != nullptr;
}

bool FakeMidiPorts::hasDeviceManager() const
{
    const std::lock_guard<std::recursive_mutex> g (state->mutex);
    return state->deviceManager;
}

// Unplugging leaves the list alone, so an enabled input still reads as enabled until
// setInputEnabled is next called for it.
bool FakeMidiPorts::isInputEnabled (const juce::String& identifier) const
{
    const std::lock_guard<std::recursive_mutex> g (state->mutex);
    return state->deviceManager && state->enabledInputs.contains (identifier);
}

void FakeMidiPorts::setInputEnabled (const juce::String& identifier, bool enabled)
{
    const std::lock_guard<std::recursive_mutex> g (state->mutex);
    if (! state->deviceManager)
        return;
    // Removing first serves both cases: it is the whole of disabling, and it keeps a second enable
    // from adding a duplicate.
    state->enabledInputs.removeString (identifier);
    // Like JUCE's device manager: an input that is not there or refuses to open stays closed.
    if (const auto* d = state->find (identifier, false); enabled && d != nullptr && ! d->refuses)
        state->enabledInputs.add (identifier);
}

juce::MidiDeviceInfo FakeMidiPorts::getDefaultOutput() const
{
    const std::lock_guard<std::recursive_mutex> g (state->mutex);
    return state->deviceManager ? state->defaultOutput : juce::MidiDeviceInfo();
}

void FakeMidiPorts::clearDefaultOutput()
{
    const std::lock_guard<std::recursive_mutex> g (state->mutex);
    if (state->deviceManager)
        state->defaultOutput = {};
}

std::vector<std::array<int, 3>> bytesOf (const std::vector<FakeMidiPorts::Sent>& sent)
{
    std::vector<std::array<int, 3>> result;
    for (const auto& s : sent)
    {
        const auto* d = s.message.getRawData();
        const int n = s.message.getRawDataSize();
        // A missing byte becomes -1, which no real byte can equal: a program change C0 05 gives {
        // 192, 5, -1 }. Longer messages are cut to their first three bytes.
        result.push_back ({ n > 0 ? d[0] : -1, n > 1 ? d[1] : -1, n > 2 ? d[2] : -1 });
    }
    return result;
}
} // namespace harmolux::test
