#pragma once

#include "capture/FfmpegProbe.h"
#include "capture/VideoRecorder.h"

#include <atomic>
#include <memory>
#include <thread>

/** The window recorder on Linux: the message thread snapshots the top-level window component into
    a pool of reused images at the take's rate; a writer thread sends them to ffmpeg, each at its
    frame's time on the rate's grid (MP4 and alpha takes alike); an audio pump feeds each record track; a size watcher ends a take at its limit. Everything that can block
    at the end of a take runs on a finisher thread, which posts the finished callback. */
class LinuxVideoRecorder : public VideoRecorder, private juce::Timer
{
public:
    /** Time-outs in milliseconds; tests shorten them. */
    struct Timeouts
    {
        int pipeOpenMs = 10000;
        int writeMs = 10000;
        int lastFrameMs = 2000;
        int exitMs = 30000;
        int terminateMs = 5000;
        int sizeCheckMs = 250;
    };
    Timeouts timeouts;

    /** The ffmpeg to run; empty: the one the probe found. */
    juce::String ffmpegPath;
    /** Whose answer an empty ffmpegPath takes: the process's probe unless a test gives its own.
        An MP4 take's start never waits for it (its writer thread does); an alpha take's does. */
    FfmpegProbeCache* probe = &ffmpegProbeCache();
    /** The program ffmpeg runs under; empty: HarmoluxEncoderGuard beside this module. */
    juce::File encoderGuard;

    LinuxVideoRecorder();
    ~LinuxVideoRecorder() override;

    bool start (juce::ComponentPeer* peer, const VideoSettings& settings, AudioPull pullAudio, ErrorCallback onError,
                FinishedCallback onFinished) override;
    bool isRecording() const override { return recording.load(); }
    void stop() override { finishTake (false); }
    juce::String lastTakeNote() const override;
    void noteChangeMadeAt (int64_t highResolutionTicks) override;

    /** One snapshot of the window into the take (what the recorder's timer runs each period). */
    void captureFrame();

    /** Whether a finished take's blocking half is still running. */
    bool isFinishing() const;
    float finishingProgress() const override;

    /** The counters of the running or last take: pictures captured and frames written. */
    int64_t picturesCaptured() const;
    int64_t framesWritten() const;
    /** The pictures of the running or last take handed to ffmpeg. */
    int64_t picturesSent() const;

    struct Take;

private:
    void timerCallback() override { captureFrame(); }
    void finishTake (bool forced);
    /** Undoes a start that failed half way (its error is already posted); returns false. */
    bool failTake();

    std::shared_ptr<Take> take;
    std::shared_ptr<std::atomic<bool>> alive;
    std::atomic<bool> recording { false }, setUp { false };
    std::thread finisher;
    std::shared_ptr<std::atomic<bool>> finisherRunning;
};

/** A recorder whose takes run the ffmpeg of this probe's answer; null when the answer is known
    and rules MP4 takes out. */
std::unique_ptr<VideoRecorder> createVideoRecorder (FfmpegProbeCache& probe);
