#include "capture/TakeRecorder.h"

#include "engine/Log.h"

TakeRecorder::TakeRecorder (AudioRing& recordRing) : ring (recordRing)
{
}

TakeRecorder::~TakeRecorder()
{
    ShutdownStepTimer timer ("recorder");
    stop();
}

void TakeRecorder::stop()
{
    std::array<std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter>, maxTracks> closing;
    {
        const juce::ScopedLock sl (writerLock);
        running = false;
        for (int i = 0; i < maxTracks; ++i)
            closing[(size_t) i] = std::move (writers[(size_t) i]);
        writerCount = 0;
    }
    for (auto& w : closing)
        w.reset(); // flushes and closes the file outside the lock
}

void TakeRecorder::writeBlock (const float* const* channelList, int numTrackChannels, int numFrames)
{
    if (! isRunning() || channelList == nullptr || numTrackChannels <= 0)
        return;
    const juce::ScopedLock sl (writerLock);
    const int tracks = juce::jmin (numTrackChannels / 2, writerCount);
    for (int i = 0; i < tracks; ++i)
        if (auto& w = writers[(size_t) i])
            w->write (channelList + 2 * i, numFrames);
}
