#pragma once

#include <juce_core/juce_core.h>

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

/** The process-wide probe: the first caller finds ffmpeg and lists its encoders (at most 10 s),
    every other caller waits for that answer. */
const FfmpegProbeResult& ffmpegProbe();

/** ffmpeg was found and can write at least one of the two alpha codecs. */
bool ffmpegAvailable();

/** 2 needs qtrle, 3 prores_ks; any other id is false. */
bool alphaCodecAvailable (int codecId);

/** ffmpeg was found and can write MP4 takes (libx264 and aac). */
bool mp4EncodingAvailable();

namespace harmolux
{
/** Fills the encoder flags from the output of "ffmpeg -hide_banner -encoders": an encoder counts
    when its name is the second word of a line. Sets the error when neither alpha codec is there. */
void parseEncoderList (const juce::String& text, FfmpegProbeResult& result);

/** Finds and probes ffmpeg: "ffmpeg/ffmpeg" and "ffmpeg" beside the given module folder, then
    the absolute entries of the search path. A probe that outlives timeoutMs is killed. */
FfmpegProbeResult probeFfmpeg (const juce::File& moduleFolder, const juce::String& searchPath, int timeoutMs);

/** Runs ffmpeg's encoder list at this path; false (and the text untouched) when it could not be
    run or took longer than timeoutMs, in which case the child is killed. */
bool runEncoderList (const juce::String& ffmpegPath, int timeoutMs, juce::String& text);
} // namespace harmolux
