#pragma once

// A window recorder for the editor tests that records nothing: a take "ends" by writing a small
// file and reporting it on the message thread, as the real one does.

#include "capture/VideoRecorder.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace editortest
{
/** What the stand-in recorder was asked and has done; shared with the test. */
struct StandInVideo
{
    int starts = 0;
    bool recording = false;
    bool stopAtSizeLimit = false;
    juce::String takeNote; // what lastTakeNote reports after a take
    juce::String path;
    VideoRecorder::FinishedCallback finished;
    bool holdFinish = false; // stop leaves the take finishing until the test calls finished itself
    float finishing = -1.0f; // what finishingProgress reports
};

class StandInVideoRecorder final : public VideoRecorder
{
public:
    explicit StandInVideoRecorder (std::shared_ptr<StandInVideo> s) : state (std::move (s)) {}
    bool start (juce::ComponentPeer* peer, const VideoSettings& settings, AudioPull, ErrorCallback, FinishedCallback onFinished) override
    {
        if (peer == nullptr)
            return false;
        ++state->starts;
        state->recording = true;
        state->path = settings.outputPath;
        state->finished = std::move (onFinished);
        return true;
    }
    bool isRecording() const override { return state->recording; }
    juce::String lastTakeNote() const override { return state->takeNote; }
    float finishingProgress() const override { return state->finishing; }
    void stop() override
    {
        if (! state->recording)
            return;
        state->recording = false;
        juce::File (state->path).replaceWithText ("mp4");
        if (state->holdFinish)
            return;
        juce::MessageManager::callAsync ([s = state, path = state->path, limit = state->stopAtSizeLimit]
                                         { s->finished (path, true, limit); });
    }

private:
    std::shared_ptr<StandInVideo> state;
};
} // namespace editortest
