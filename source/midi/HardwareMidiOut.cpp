#include "midi/HardwareMidiOut.h"

#include <thread>

HardwareMidiOut::HardwareMidiOut() = default;

HardwareMidiOut::~HardwareMidiOut()
{
    drainer.stopTimer();
}

bool HardwareMidiOut::enterSpinLock (juce::SpinLock& lock)
{
    // Twenty quick attempts, then yield between attempts.
    for (int i = 0; i < 20; ++i)
        if (lock.tryEnter())
            return true;
    while (! lock.tryEnter())
        std::this_thread::yield();
    return true;
}

void HardwareMidiOut::prepare (double rate)
{
    sampleRate = rate;
    enterSpinLock (fifoLock);
    fifo.ensureSize (4096);
    fifoLock.exit();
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
    enterSpinLock (fifoLock);
    fifo.clear();
    queuedEvents = 0;
    fifoLock.exit();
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
    enterSpinLock (fifoLock);
    for (const auto metadata : midi)
    {
        if (queuedEvents >= maxQueuedEvents)
            break;
        fifo.addEvent (metadata.data, metadata.numBytes, 0);
        ++queuedEvents;
    }
    fifoLock.exit();
}

void HardwareMidiOut::drain()
{
    drainBuffer.clear();
    enterSpinLock (fifoLock);
    drainBuffer.swapWith (fifo);
    queuedEvents = 0;
    fifoLock.exit();

    if (drainBuffer.isEmpty())
        return;
    const juce::ScopedTryLock sl (portLock);
    if (sl.isLocked() && port != nullptr)
        port->sendBlockOfMessagesNow (drainBuffer);
}
