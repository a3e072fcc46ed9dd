#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

/** What the ffmpeg found on this system can do, decided once per process. */
struct FfmpegProbeResult
{
    juce::String path;       // empty when none was found
    bool hasQtrle = false;
    bool hasProres = false;
    bool hasLibx264 = false;
    bool hasAac = false;
    juce::String error;      // why alpha takes can't use it; empty when they can
};

/** One answer to what the ffmpeg here can do, worked out once and shared by every caller. The
    program keeps one for the process (ffmpegProbeCache); tests make their own around a probe
    they control. Any thread. */
class FfmpegProbeCache
{
public:
    /** Works the answer out; returns nothing when `stop` was raised before it was done. */
    using Probe = std::function<std::optional<FfmpegProbeResult> (const std::atomic<bool>& stop)>;

    explicit FfmpegProbeCache (Probe probe);

    /** The answer: worked out on this thread when nobody has begun, else waited for. */
    const FfmpegProbeResult& get();

    /** The answer when it is known, else null; never waits. */
    const FfmpegProbeResult* known() const { return ready.load(); }

    /** Works the answer out ahead of the first get, on the caller's thread (one it owns and can
        join). Returns once the answer is known, at once when it is or another caller works on it,
        or soon after `stop` is raised: the abandoned work then falls to the next get. */
    void prepare (const std::atomic<bool>& stop);

private:
    /** Runs the probe with the lock released; false when it stopped without an answer. */
    bool run (std::unique_lock<std::mutex>& held, const std::atomic<bool>& stop);

    Probe probe;
    std::mutex lock;
    std::condition_variable done;
    bool running = false;
    std::optional<FfmpegProbeResult> answer;
    std::atomic<const FfmpegProbeResult*> ready { nullptr };
};

/** The process's probe of the ffmpeg beside the program or on PATH (at most 10 s). */
FfmpegProbeCache& ffmpegProbeCache();

/** The process's answer: the first caller finds ffmpeg and lists its encoders, every other caller
    waits for that answer. */
const FfmpegProbeResult& ffmpegProbe();

/** ffmpeg was found and can write at least one of the two alpha codecs. */
bool ffmpegAvailable();

/** 2 needs qtrle, 3 prores_ks; any other id is false. */
bool alphaCodecAvailable (int codecId);

/** ffmpeg was found and can write MP4 takes (libx264 and aac). */
bool mp4EncodingAvailable();

/** The same three questions of a given answer. */
bool ffmpegAvailable (const FfmpegProbeResult& probe);
bool alphaCodecAvailable (const FfmpegProbeResult& probe, int codecId);
bool mp4EncodingAvailable (const FfmpegProbeResult& probe);

/** Why this answer rules MP4 takes out, for the log; empty when it does not. */
juce::String mp4EncodingProblem (const FfmpegProbeResult& probe);

namespace harmolux
{
/** Fills the encoder flags from the output of "ffmpeg -hide_banner -encoders": an encoder counts
    when its name is the second word of a line. Sets the error when neither alpha codec is there. */
void parseEncoderList (const juce::String& text, FfmpegProbeResult& result);

/** Finds and probes ffmpeg: "ffmpeg/ffmpeg" and "ffmpeg" beside the given module folder, then
    the absolute entries of the search path. A probe that outlives timeoutMs, or is still running
    when `stop` is raised, is killed. */
FfmpegProbeResult probeFfmpeg (const juce::File& moduleFolder, const juce::String& searchPath, int timeoutMs,
                               const std::atomic<bool>* stop = nullptr);

/** Runs ffmpeg's encoder list at this path; false (and the text untouched) when it could not be
    run, took longer than timeoutMs or was still running when `stop` was raised, in which case the
    child is killed. */
bool runEncoderList (const juce::String& ffmpegPath, int timeoutMs, juce::String& text,
                     const std::atomic<bool>* stop = nullptr);
} // namespace harmolux
