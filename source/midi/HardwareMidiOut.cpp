/*
 * Carries MIDI events from the audio thread to a chosen hardware port and keeps that port open
 * across disconnections. queueMessage() fills a bounded FIFO, drain() empties it into the port,
 * and selectDevice() and the timer open, close and re-open the port. Draining needs both prepare()
 * and an open port, in either order. Where locks nest, the choice lock is taken before the port
 * lock, and the port lock before the FIFO lock.
 */
#include "midi/HardwareMidiOut.h"

#include "engine/Log.h"

namespace
{
juce::String describe (const juce::String& identifier, const juce::String& name)
{
    return "'" + (name.isNotEmpty() ? name : identifier) + "'";
}
} // namespace

HardwareMidiOut::HardwareMidiOut() : HardwareMidiOut (MidiPorts::current())
{
}

HardwareMidiOut::HardwareMidiOut (MidiPorts& p) : ports (p)
{
}

HardwareMidiOut::~HardwareMidiOut()
{
    // The timer goes first so that it cannot re-open a port during destruction; closeDevice() then
    // silences and releases the one that is open.
    stopTimer();
    drainer.stopTimer();
    closeDevice();
}

void HardwareMidiOut::prepare (double rate)
{
    // A rate of zero or below falls back to 44100.
    sampleRate = rate > 0 ? rate : 44100.0;
    {
        const juce::SpinLock::ScopedLockType fifoScope (fifoLock);
        // Reserving the room here lets queueMessage() append on the audio thread without
        // allocating. The lock keeps the storage from moving under a drain.
        fifo.ensureSize (fifoBytes);
    }
    sendBuffer.ensureSize (fifoBytes);
    prepared = true;
    updateDrainer();
}

// Called after either condition changes, so whichever of prepare() and selectDevice() comes last
// starts the drainer.
void HardwareMidiOut::updateDrainer()
{
    // The drainer thread wakes every 4 ms: only while there is a port to send to.
    if (prepared.load() && isOpen())
    {
        if (! drainer.isTimerRunning())
            drainer.startTimer (4);
    }
    else if (drainer.isTimerRunning())
    {
        drainer.stopTimer();
    }
}

// Silences the port but leaves it open, so a later prepare() can resume draining without selecting
// again. Events still waiting are discarded.
void HardwareMidiOut::release()
{
    prepared = false;
    drainer.stopTimer();
    {
        const juce::ScopedLock sl (lock);
        if (device != nullptr)
            sendAllNotesOff();
    }
    const juce::SpinLock::ScopedLockType fifoScope (fifoLock);
    fifo.clear();
    // The two counters mirror the FIFO's contents and must be reset with it, or its capacity would
    // shrink for good.
    queuedEvents = 0;
    queuedBytes = 0;
}

void HardwareMidiOut::sendAllNotesOff()
{
    for (int channel = 1; channel <= 16; ++channel)
    {
        // The sustain pedal is lifted first, because a receiver may hold released notes for as
        // long as it is down.
        device->sendMessageNow (juce::MidiMessage::controllerEvent (channel, 64, 0));
        device->sendMessageNow (juce::MidiMessage::allNotesOff (channel));
    }
}

juce::String HardwareMidiOut::resolveDeviceId (const juce::Array<juce::MidiDeviceInfo>& devices) const
{
    return MidiPorts::resolve (devices, chosenId, chosenName);
}

void HardwareMidiOut::selectDevice (const juce::String& identifier, const juce::String& name)
{
    // Held for the whole selection, including the callback below. timerCallback() already holds it
    // when it calls here, which works because a CriticalSection can be re-entered by its own
    // thread.
    const juce::ScopedLock choice (choiceLock);

    if (identifier != chosenId || (name.isNotEmpty() && name != chosenName))
        unavailableLogged = false; // a new choice is reported afresh
    chosenId = identifier;
    if (name.isNotEmpty() || identifier.isEmpty())
        chosenName = name;

    closeDevice();

    if (chosenId.isEmpty() && chosenName.isEmpty())
    {
        stopTimer(); // nothing chosen: nothing to re-open
        return;
    }
    // Started before the attempt to open, so a failure below is retried.
    if (! isTimerRunning())
        startTimer (1000);

    const auto resolved = resolveDeviceId (ports.getOutputs());
    if (resolved.isNotEmpty() && resolved != chosenId)
    {
        chosenId = resolved;
        if (onDeviceChanged)
            onDeviceChanged (resolved);
    }

    // A port that left the list after it was read fails here, and the timer tries again.
    auto port = resolved.isNotEmpty() ? ports.openOutput (resolved) : nullptr;
    if (port == nullptr)
    {
        if (! unavailableLogged)
            logMessage ("MIDI out: " + describe (chosenId, chosenName)
                        + " is not available -- will open it when it is connected (checked every second)");
        unavailableLogged = true;
        return;
    }

    {
        // The port is opened before this lock is taken, so the lock covers only the hand-over. The
        // background thread must run before sendBlockOfMessages() is used.
        const juce::ScopedLock sl (lock);
        device = std::move (port);
        device->startBackgroundThread();
        openedId = resolved;
        opened = true;
        if (chosenName.isEmpty())
            chosenName = device->getDeviceInfo().name;
    }
    unavailableLogged = false;
    logMessage ("MIDI out: opened " + describe (resolved, chosenName));
    updateDrainer();
}

void HardwareMidiOut::closeDevice()
{
    // Stopped before the port lock is taken: stopping waits for a drain in progress.
    drainer.stopTimer();
    const juce::ScopedLock sl (lock);
    if (device != nullptr)
    {
        sendAllNotesOff();
        device->stopBackgroundThread();
        device.reset();
    }
    openedId.clear();
    opened = false;
}

juce::String HardwareMidiOut::getDeviceName() const
{
    const juce::ScopedLock sl (lock);
    // The name of the port that is open now, empty when there is none; getChosenName() keeps its
    // value while the port is away.
    return device != nullptr ? device->getDeviceInfo().name : juce::String();
}

juce::String HardwareMidiOut::getChosenId() const
{
    const juce::ScopedLock choice (choiceLock);
    return chosenId;
}

juce::String HardwareMidiOut::getChosenName() const
{
    const juce::ScopedLock choice (choiceLock);
    return chosenName;
}

int HardwareMidiOut::getQueuedEventCount() const
{
    const juce::SpinLock::ScopedLockType fifoScope (fifoLock);
    return queuedEvents;
}

void HardwareMidiOut::queueMessage (const juce::uint8* data, int numBytes)
{
    if (! opened.load (std::memory_order_acquire) || numBytes <= 0)
        return;

    // Room per event in a MidiBuffer: its sample position and size header, then the bytes.
    const int bytes = (int) (sizeof (int32_t) + sizeof (uint16_t)) + numBytes;
    {
        const juce::SpinLock::ScopedLockType fifoScope (fifoLock);
        if (queuedEvents < maxQueuedEvents && queuedBytes + bytes <= fifoBytes)
        {
            fifo.addEvent (data, numBytes, 0);
            ++queuedEvents;
            queuedBytes += bytes;
            return;
        }
    }
    droppedEvents.fetch_add (1, std::memory_order_relaxed);
}

void HardwareMidiOut::drain()
{
    {
        // Only tried: while another thread holds the port, this pass sends nothing and the events
        // wait for the next one.
        const juce::ScopedTryLock sl (lock);
        if (sl.isLocked() && device != nullptr)
        {
            bool haveEvents = false;
            {
                const juce::SpinLock::ScopedLockType fifoScope (fifoLock);
                if (! fifo.isEmpty())
                {
                    // Copied out so that the audio thread waits at most for the copy, never for
                    // the send.
                    sendBuffer.clear();
                    for (const auto event : fifo)
                        if (event.samplePosition >= 0)
                            sendBuffer.addEvent (event.data, event.numBytes, event.samplePosition);
                    fifo.clear();
                    queuedEvents = 0;
                    queuedBytes = 0;
                    haveEvents = true;
                }
            }
            if (haveEvents)
                device->sendBlockOfMessages (sendBuffer, juce::Time::getMillisecondCounterHiRes() + 1.0, sampleRate);
        }
    }
    // Reported from here so that the audio thread only counts and does not log.
    reportDrops();
}

void HardwareMidiOut::reportDrops()
{
    if (droppedEvents.load (std::memory_order_relaxed) == 0)
        return;
    const double now = juce::Time::getMillisecondCounterHiRes();
    // At most one report a second; zero means none has been made yet.
    if (lastDropReportMs != 0.0 && now - lastDropReportMs < 1000.0)
        return;
    lastDropReportMs = now;
    // Reads and clears in one step, so a drop counted meanwhile goes into the next report.
    const auto dropped = droppedEvents.exchange (0);
    logMessage ("MIDI out: dropped " + juce::String (dropped) + " event(s) -- more than "
                + juce::String (maxQueuedEvents) + " were waiting between two sends, so a note may hang");
}

void HardwareMidiOut::timerCallback()
{
    const juce::ScopedLock choice (choiceLock);
    const auto devices = ports.getOutputs();

    juce::String openNow;
    {
        const juce::ScopedLock sl (lock);
        openNow = openedId;
    }
    if (openNow.isNotEmpty() && ! MidiPorts::listsIdentifier (devices, openNow))
    {
        closeDevice();
        logMessage ("MIDI out: " + describe (openNow, chosenName) + " was disconnected -- will reopen it when it returns");
    }

    if (isOpen())
        return;
    if (chosenId.isEmpty() && chosenName.isEmpty())
        return;
    // The name is tried too, since a port may return under a new identifier. selectDevice() runs
    // only once a match is listed, not on each tick.
    bool listed = chosenId.isNotEmpty() && MidiPorts::listsIdentifier (devices, chosenId);
    if (! listed && chosenName.isNotEmpty())
        for (const auto& d : devices)
            listed = listed || d.name == chosenName;
    if (listed)
        selectDevice (chosenId, chosenName);
}
