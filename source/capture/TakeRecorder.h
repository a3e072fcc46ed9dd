#pragma once

#include "engine/AudioRing.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <memory>

/** Records WAV takes: one threaded writer per record track, fed by the audio callback under the
    writer lock. Takes are started by the editor's recording controls. */
class TakeRecorder
{
public:
    static constexpr int maxTracks = 4;

    explicit TakeRecorder (AudioRing& recordRing);
    ~TakeRecorder();

    /** Closes the writers of a running take (outside the writer lock); safe when idle. */
    void stop();

    /** Audio thread: hands each track's two channels to its writer; a full writer drops the block. */
    void writeBlock (const float* const* channelList, int numTrackChannels, int numFrames);

    bool isRunning() const { return running.load (std::memory_order_acquire); }

    juce::CriticalSection writerLock;

private:
    AudioRing& ring;
    std::atomic<bool> running { false };
    int writerCount = 0;
    std::array<std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter>, maxTracks> writers;
};
