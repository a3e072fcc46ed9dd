#pragma once

#include "engine/PluginProcessor.h"

// What the editor asks before it moves or resizes the window or reopens the audio device: a
// running take must not see its window change size or its device change under it.

inline bool videoTakeRunning (const AudioPluginAudioProcessor& p)
{
    return p.videoRecorder != nullptr && p.videoRecorder->isRecording();
}

inline bool anyRecordingActive (const AudioPluginAudioProcessor& p)
{
    return p.takeRecorder.isRunning() || p.performanceRecorder.recording.load() || videoTakeRunning (p);
}
