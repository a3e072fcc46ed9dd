#include "midi/HardwareMidiOut.h"

HardwareMidiOut::HardwareMidiOut() = default;

HardwareMidiOut::~HardwareMidiOut()
{
    drainer.stopTimer();
}

void HardwareMidiOut::prepare (double rate)
{
    sampleRate = rate;
    {
        const juce::SpinLock::ScopedLockType fifoScope (fifoLock);
        fifo.ensureSize (4096);
    }
    drainBuffer.ensureSize (4096);
    if (! drainer.isTimerRunning())
        drainer.startTimer (4);
}

void HardwareMidiOut::release()
{
    drainer.stopTimer();
    {
        const juce::ScopedLock sl (portLock);
        if (port != nullptr)
            for (int ch = 1; ch <= 16; ++ch)
                port->sendMessageNow (juce::MidiMessage::allNotesOff (ch));
    }
    const juce::SpinLock::ScopedLockType fifoScope (fifoLock);
    fifo.clear();
    queuedEvents = 0;
}

void HardwareMidiOut::selectDevice (const juce::String&, const juce::String&)
{
}

bool HardwareMidiOut::isPortOpen() const
{
    const juce::ScopedLock sl (portLock);
    return port != nullptr;
}

juce::String HardwareMidiOut::getOpenPortName() const
{
    const juce::ScopedLock sl (portLock);
    return port != nullptr ? port->getName() : juce::String();
}

void HardwareMidiOut::queueBlock (const juce::MidiBuffer& midi)
{
    if (! portOpen.load (std::memory_order_acquire))
        return;
    const juce::SpinLock::ScopedLockType fifoScope (fifoLock);
    for (const auto metadata : midi)
    {
        if (queuedEvents >= maxQueuedEvents)
            break;
        fifo.addEvent (metadata.data, metadata.numBytes, 0);
        ++queuedEvents;
    }
}

void HardwareMidiOut::drain()
{
    drainBuffer.clear();
    {
        const juce::SpinLock::ScopedLockType fifoScope (fifoLock);
        drainBuffer.swapWith (fifo);
        queuedEvents = 0;
    }

    if (drainBuffer.isEmpty())
        return;
    const juce::ScopedTryLock sl (portLock);
    if (sl.isLocked() && port != nullptr)
        port->sendBlockOfMessagesNow (drainBuffer);
}
