#pragma once

#include "capture/LiveOutput.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/** What a window video take is asked to produce. 0 in a number means the recorder's default. */
struct VideoSettings
{
    int outputHeight = 0;        // 1080, 720 or 0 for the window's own size
    int cropTop = 0;             // logical pixels cut from the top, never negative
    int framesPerSecond = 60;    // 30 or 60
    bool audio = true;
    double sampleRate = 48000.0;
    int trackCount = 1;          // record tracks, two channels each
    juce::String outputPath;
    bool alpha = false;
    int alphaCodec = 0;
    int64_t sizeBudgetBytes = 0;
    int videoBitRate = 0;        // bits per second
    int audioBitRate = 0;        // bits per second
    int soundLagFrames = 0;      // how far the pulled sound lags what the window shows (the app
                                 // source's capture delay): skipped at the start of the sound
    juce::Image firstPicture;    // made ahead by makeCaptureBuffer at the size the take copies: its
                                 // first picture is drawn there; one of another size is let go
};

/** Records the program's window to a video file. One implementation per platform. */
class VideoRecorder
{
public:
    /** Fills the destination with up to frames interleaved frames; returns how many it wrote. */
    using AudioPull = std::function<int (float* destination, int frames)>;
    using ErrorCallback = std::function<void (const juce::String& message)>;
    using FinishedCallback = std::function<void (const juce::String& path, bool saved, bool stoppedAtSizeLimit)>;

    virtual ~VideoRecorder() = default;

    /** Starts a take of the window. On failure returns false after reporting the reason through
        onError. During the take the audio pull runs on the recorder's audio thread and onError may
        come from any of its threads; onFinished is posted to the message thread once when the take
        ends. */
    virtual bool start (juce::ComponentPeer* peer, const VideoSettings& settings, AudioPull pullAudio,
                        ErrorCallback onError, FinishedCallback onFinished)
    {
        juce::ignoreUnused (peer, settings, pullAudio, onFinished);
        if (onError)
            onError ("Video recording isn't available on this system.");
        return false;
    }

    /** True between a successful start and the end of the take. */
    virtual bool isRecording() const = 0;

    /** Asks a running take to finish; the finished callback follows. Does nothing when idle. */
    virtual void stop() = 0;

    /** The window is about to show a change that was made at that time (juce::Time
        high-resolution ticks), before its repaint was asked for: a note the audio thread played,
        which the editor draws at its next frame. The take's first picture that shows a change
        counts from there rather than from the repaint. Message thread; ignored between takes. */
    virtual void noteChangeMadeAt (int64_t highResolutionTicks) { juce::ignoreUnused (highResolutionTicks); }

    /** While a stopped take's file is being made whole (after the take, before its finished
        callback): how far that has come, 0 to 1; -1 at any other time. Message thread. */
    virtual float finishingProgress() const { return -1.0f; }

    /** What the user should know about the last finished take beyond its file (a take shorter
        than the time it ran, and why); empty when nothing. Message thread, from the take's
        finished callback on. */
    virtual juce::String lastTakeNote() const { return {}; }
};

/** An alpha-capable codec that the video encoder on this system can write. */
struct AlphaVideoCodec
{
    int id = 0;
    juce::String name;
    juce::String note;
};

/** The window recorder of this platform, or null while the platform has none. */
std::unique_ptr<VideoRecorder> createVideoRecorder();

/** Does ahead what the first recorder's start would otherwise wait for (here: finding ffmpeg and
    listing its encoders). Blocks the calling thread, which its owner joins; returns soon after
    `stop` is raised, leaving what is undone to the first take. */
void prepareVideoRecorder (const std::atomic<bool>& stop);

/** The alpha-capable codecs the encoder can write here; empty when there is none. Waits for the
    process's probe of ffmpeg when it has not answered yet. */
std::vector<AlphaVideoCodec> alphaVideoCodecs();

struct FfmpegProbeResult;
/** The same list for a given answer of the probe. */
std::vector<AlphaVideoCodec> alphaVideoCodecs (const FfmpegProbeResult& probe);

/** Whether alphaVideoCodecs answers without waiting (the probe has answered); never waits. */
bool alphaVideoCodecsKnown();

/** The video services the processor uses, replaceable as a whole by tests: by default the
    functions above and the free space of a folder's volume. */
struct VideoServices
{
    std::function<std::unique_ptr<VideoRecorder>()> makeRecorder = [] { return createVideoRecorder(); };
    /** Run once on a thread of the processor's before the first take (see prepareVideoRecorder). */
    std::function<void (const std::atomic<bool>& stop)> prepareRecorder = [] (const std::atomic<bool>& stop)
    { prepareVideoRecorder (stop); };
    std::function<std::unique_ptr<LiveOutput>()> makeLiveOutput = [] { return createLiveOutput(); };
    std::function<bool()> captureSupported = [] { return windowCaptureSupported(); };
    std::function<std::vector<AlphaVideoCodec>()> alphaCodecs = [] { return alphaVideoCodecs(); };
    /** Whether alphaCodecs answers without waiting: a stand-in for alphaCodecs stands in for this too. */
    std::function<bool()> alphaCodecsKnown = [] { return alphaVideoCodecsKnown(); };
    /** Free bytes on the folder's volume; 0 when unknown. */
    std::function<int64_t (const juce::File& folder)> freeBytes = [] (const juce::File& folder)
    { return (int64_t) folder.getBytesFreeOnVolume(); };
};
