#pragma once

#include "capture/FfmpegProcess.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

/** What one ffmpeg encode is asked to write. The defaults are a fresh encoder's. */
struct AlphaEncoderSettings
{
    int inputWidth = 0, inputHeight = 0;
    int outputWidth = 0, outputHeight = 0; // below 1: the input's
    int framesPerSecond = 60;
    int codec = 2;                         // 2 QuickTime Animation, 3 ProRes 4444 (alpha takes)
    bool mp4 = false;                      // H.264 and AAC into MP4 instead of an alpha codec
    bool unpremultiply = true;             // frames carry premultiplied alpha
    bool audio = true;
    double sampleRate = 48000.0;
    int channels = 2;
    int audioTracks = 1;
    int audioBitRate = 128000;
    int videoBitRate = 0;                  // H.264 only; below 1: output pixels x fps / 8
    juce::String outputFile;
    juce::String ffmpegPath;               // empty: the probed ffmpeg
    juce::File guardProgram;               // empty: HarmoluxEncoderGuard beside this module
};

/** One take's ffmpeg encode: raw BGRA pictures, each with its time (TimedPictureStream), into
    stream 0 and each track's interleaved audio
    into its own stream (32-bit float for alpha codecs, 16-bit for MP4). Frames are written by one
    thread at a time, each audio track by one thread. */
class AlphaVideoEncoder
{
public:
    AlphaVideoEncoder() = default;
    ~AlphaVideoEncoder();

    /** False with one sentence in error and no process left running. */
    bool start (const AlphaEncoderSettings& settings, juce::String& error);

    /** One picture of input width x height pixels (B, G, R, A bytes, rows top to bottom), shown
        from timeMs (milliseconds from the take's start, growing). A failure refuses every later
        picture. deadlineMs < 0: the process's write time-out. */
    bool writeFrame (const uint8_t* pixels, int rowStrideBytes, int64_t timeMs, int deadlineMs = -1);

    /** Every track's sound has been written: ffmpeg reads the end of each sound stream. It
        reads the pictures after the last sound only then, since it always serves the stream that
        is furthest behind, which the sound of a take's end is. */
    void endSound();

    /** ffmpeg has opened this track's stream; never blocks or logs. */
    bool isAudioPipeReady (int track);

    /** Interleaved float frames of one track; a failure refuses every later audio write. */
    bool writeAudio (int track, const float* samples, int frames);

    /** Writes as many whole frames of one track as its stream takes now, without waiting; returns
        them, or -1 (and refuses later audio) when the stream is broken. */
    int writeAudioAvailable (int track, const float* samples, int frames);

    bool waitForPipe (int pipeIndex, int timeoutMs) { return process.waitForPipe (pipeIndex, timeoutMs); }
    void cancelWrites() { process.cancelWrites(); }

    /** Closes the streams, waits for ffmpeg and removes the private files. True only when ffmpeg
        exited with 0 and the file is not empty. The output file is never deleted. */
    bool finish();

    bool isRunning() const { return running.load(); }
    FfmpegProcess& pipes() { return process; }

    /** The complete argument vector of an encode (the first entry the program). */
    static juce::StringArray buildArguments (const AlphaEncoderSettings& s, const juce::StringArray& pipeNames);

    /** 16-bit PCM of a float sample: clamped to -1..1, times 32767, truncated toward zero. */
    static int16_t toPcm16 (float sample)
    {
        return (int16_t) (juce::jlimit (-1.0f, 1.0f, sample) * 32767.0f);
    }

    /** The H.264 bit rate of an MP4 encode: the asked one, else output pixels x fps / 8. */
    static int h264BitRate (int requested, int width, int height, int fps)
    {
        return requested >= 1 ? requested : (int) ((int64_t) width * height * fps / 8);
    }

    /** The AAC bit rate of each track: the asked one, else 192000. */
    static int aacBitRate (int requested) { return requested >= 1 ? requested : 192000; }

    /** How long ffmpeg may take to open the video stream, and the wait for an audio stream. */
    int pipeOpenMs = 10000;

private:
    AlphaEncoderSettings settings;
    FfmpegProcess process;
    std::vector<uint8_t> scratch;
    std::vector<int16_t> pcm;
    std::atomic<bool> running { false }, videoFailed { false }, audioFailed { false };
    bool headerSent = false; // the picture stream's header went before its first picture
};
