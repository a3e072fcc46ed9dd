// The ffmpeg encode of one video take: the checks, the argument vector and the byte formats on
// the streams. The process and its FIFOs are FfmpegProcess.

#include "capture/AlphaVideoEncoder.h"

#include "capture/FfmpegProbe.h"
#include "capture/TimedPictureStream.h"
#include "engine/Log.h"

#include <array>
#include <cstring>

namespace
{
juce::String logPrefix (const AlphaEncoderSettings& s)
{
    return s.mp4 ? "Video: " : "Alpha video: ";
}

juce::String codecLabel (const AlphaEncoderSettings& s)
{
    if (s.mp4)
        return "libx264";
    return s.codec == 3 ? "prores_ks 4444" : "qtrle";
}
} // namespace

AlphaVideoEncoder::~AlphaVideoEncoder()
{
    cancelWrites();
    finish();
}

juce::StringArray AlphaVideoEncoder::buildArguments (const AlphaEncoderSettings& s, const juce::StringArray& pipeNames)
{
    const int n = juce::jmax (0, pipeNames.size() - 1);
    const int width = s.outputWidth < 1 ? s.inputWidth : s.outputWidth;
    const int height = s.outputHeight < 1 ? s.inputHeight : s.outputHeight;
    const auto fps = juce::String (s.framesPerSecond);

    juce::StringArray a { s.ffmpegPath, "-hide_banner", "-loglevel", "error", "-y" };
    // Each picture carries its time (never when ffmpeg reads it, which comes an encode later), so
    // the sound stays with it; the stream says its size and pixel format itself. One picture waits
    // in ffmpeg: a writer the encoder cannot keep up with feels it at once and sends it fewer.
    a.addArray ({ "-probesize", "32", "-analyzeduration", "0" });
    a.addArray ({ "-f", "matroska", "-thread_queue_size", "1", "-i", pipeNames[0] });
    for (int k = 1; k <= n; ++k)
        a.addArray ({ "-probesize", "32", "-analyzeduration", "0", "-f", s.mp4 ? "s16le" : "f32le",
                      "-ar", juce::String ((int) s.sampleRate), "-ac", juce::String (s.channels),
                      "-thread_queue_size", "512", "-i", pipeNames[k] });

    juce::StringArray filters;
    if (s.unpremultiply && ! s.mp4)
        filters.add ("unpremultiply=inplace=1");
    if (width != s.inputWidth || height != s.inputHeight)
        filters.add ("scale=" + juce::String (width) + ":" + juce::String (height));
    const bool animation = ! s.mp4 && s.codec != 3;
    if (animation)
    {
        // QuickTime Animation makes a key frame every so many pictures and ignores forced ones, so
        // with pictures only on change a still passage (a picture every half second) had key frames
        // six seconds apart. Every frame of the rate is encoded instead, the picture before a gap
        // repeated in its place, so a count of pictures is a count of frames. A repeat costs one
        // comparison of the picture with the last (the encoder's delta is empty), so the pixel
        // format is converted before the repeats, once per picture sent. The fps filter, not
        // "-fps_mode cfr": that fills a gap with the picture after it from one frame early. The
        // pictures on the pipe carry no length, so the last one ends where it starts and the
        // filter's usual end would leave it out; "pass" keeps it.
        filters.add ("format=argb");
        filters.add ("fps=" + fps + ":eof_action=pass");
    }
    if (! filters.isEmpty())
        a.addArray ({ "-vf", filters.joinIntoString (",") });

    // The pictures keep their times on the frame rate's grid, with gaps where nothing new was
    // shown or the encoder was given fewer (filled above for QuickTime Animation).
    a.addArray ({ "-fps_mode", "vfr", "-r", fps });
    if (s.mp4)
    {
        // No B-frames: their reordering delays the first picture by two frames, which a
        // fragmented file (its index written before any picture) cannot take back with an edit
        // list, so every picture would show two frames after its sound. No look-ahead and no
        // frames held by frame threads either: with pictures only when something changed, those
        // would hold a still window's pictures for seconds, and a killed take would lose them.
        // A key frame at least once a second of the take's time, not only every so many pictures:
        // a still window sends a picture only every half second, so a count of pictures put key
        // frames up to half a minute apart, and seeking there decoded all of it.
        a.addArray ({ "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-bf", "0", "-b:v",
                      juce::String (h264BitRate (s.videoBitRate, width, height, s.framesPerSecond)), "-g", fps,
                      "-force_key_frames", "expr:gte(t,n_forced*1)", "-pix_fmt", "yuv420p" });
    }
    else if (animation)
    {
        a.addArray ({ "-c:v", "qtrle", "-g", fps, "-pix_fmt", "argb" });
    }
    else
    {
        // Slices rather than frames in flight: each frame thread holds a picture back from the file.
        // A fixed quantiser of 2 (visually lossless, 60 dB and more on a window) instead of the
        // search for one in every slice, which costs three times as much: 0.45 s of one core
        // for a 2560 x 1440 picture, so a busy machine without a GPU encoded a picture or two a
        // second and a killed take lost the seconds in flight.
        a.addArray ({ "-c:v", "prores_ks", "-profile:v", "4444", "-q:v", "2", "-thread_type", "slice", "-pix_fmt",
                      "yuva444p10le" });
    }

    if (n >= 1)
    {
        a.addArray ({ "-c:a", "aac", "-b:a", juce::String (s.mp4 ? aacBitRate (s.audioBitRate) : s.audioBitRate),
                      "-map", "0:v" });
        for (int k = 1; k <= n; ++k)
            a.addArray ({ "-map", juce::String (k) + ":a" });
    }
    // Fragments (a small index before each run of samples) instead of one index written at the
    // end: a take whose program or ffmpeg is killed keeps every fragment written so far, and the
    // file still opens. A fragment for every picture and every block of sound, written as soon as
    // it is encoded (a fragment of half a second waited for the picture after it, which a slow
    // encoder takes a good part of a second to make, and a kill lost it), and each goes to the
    // file whole at once (not in blocks of 32 KiB, which left a killed file ending inside one whose
    // tail then decoded with errors). The small indexes cost about 1 % of an MP4 take's size, and
    // a take stopped on purpose is copied into an ordinary file without them.
    a.addArray ({ "-movflags", "+frag_every_frame+empty_moov+default_base_moof", "-flush_packets", "1" });
    // "file:" keeps a name that looks like a protocol or an option from being read as one.
    a.add ("file:" + s.outputFile);
    return a;
}

bool AlphaVideoEncoder::start (const AlphaEncoderSettings& requested, juce::String& error)
{
    if (running.load())
    {
        error = "An encode is already running.";
        return false;
    }

    auto s = requested;
    if (s.ffmpegPath.isEmpty())
    {
        const auto& probe = ffmpegProbe();
        if (s.mp4 && ! mp4EncodingAvailable())
        {
            error = probe.path.isEmpty() || probe.error == "ffmpeg could not be run." ? probe.error
                                                                                      : "this ffmpeg has no libx264 and aac encoders.";
            return false;
        }
        if (! s.mp4 && ! ffmpegAvailable())
        {
            error = probe.error;
            return false;
        }
        s.ffmpegPath = probe.path;
    }
    if ((! s.mp4 && ! (s.codec == 2 || s.codec == 3))
        || (! s.mp4 && requested.ffmpegPath.isEmpty() && ! alphaCodecAvailable (s.codec)))
    {
        error = "This ffmpeg cannot encode the selected alpha codec.";
        return false;
    }
    if (s.inputWidth <= 0 || s.inputHeight <= 0)
    {
        error = "Invalid frame size.";
        return false;
    }
    if (s.outputWidth < 1)
        s.outputWidth = s.inputWidth;
    if (s.outputHeight < 1)
        s.outputHeight = s.inputHeight;
    settings = s;
    videoFailed = false;
    audioFailed = false;
    headerSent = false;

    const int n = s.audio ? juce::jmax (0, s.audioTracks) : 0;
    process.guardProgram = s.guardProgram != juce::File() ? s.guardProgram : FfmpegProcess::defaultGuardProgram();
    if (! process.prepare (n + 1, error))
        return false;

    juce::StringArray names;
    for (int i = 0; i <= n; ++i)
        names.add (process.pipePath (i));
    if (! process.launch (buildArguments (s, names), error))
    {
        process.removeFiles();
        return false;
    }
    running = true;
    logMessage (logPrefix (s) + "ffmpeg started (" + codecLabel (s) + ", " + juce::String (s.outputWidth) + "x"
                + juce::String (s.outputHeight) + " @ " + juce::String (s.framesPerSecond) + ", " + juce::String (n)
                + " audio track(s))");
    return true;
}

bool AlphaVideoEncoder::writeFrame (const uint8_t* pixels, int rowStrideBytes, int64_t timeMs, int deadlineMs)
{
    if (! running.load() || videoFailed.load() || process.cancelled() || pixels == nullptr)
        return false;
    const auto rowBytes = (size_t) settings.inputWidth * 4;
    const auto frameBytes = rowBytes * (size_t) settings.inputHeight;
    const uint8_t* source = pixels;
    if ((size_t) rowStrideBytes != rowBytes)
    {
        scratch.resize (frameBytes);
        for (int y = 0; y < settings.inputHeight; ++y)
            std::memcpy (scratch.data() + (size_t) y * rowBytes, pixels + (ptrdiff_t) y * rowStrideBytes, rowBytes);
        source = scratch.data();
    }
    bool ok = process.waitForPipe (0, pipeOpenMs);
    if (ok && ! headerSent)
    {
        const auto header = timedpictures::header (settings.inputWidth, settings.inputHeight);
        ok = process.write (0, header.data(), header.size(), deadlineMs);
        headerSent = ok;
    }
    const auto head = timedpictures::pictureHead (timeMs, frameBytes);
    if (! ok || ! process.write (0, head.bytes.data(), head.size, deadlineMs) || ! process.write (0, source, frameBytes, deadlineMs))
    {
        videoFailed = true;
        return false;
    }
    return true;
}

void AlphaVideoEncoder::endSound()
{
    for (int k = 1; k <= (settings.audio ? settings.audioTracks : 0); ++k)
        process.endStream (k);
}

bool AlphaVideoEncoder::isAudioPipeReady (int track)
{
    return running.load() && ! process.cancelled() && process.waitForPipe (track + 1, 0);
}

bool AlphaVideoEncoder::writeAudio (int track, const float* samples, int frames)
{
    if (! running.load() || audioFailed.load() || process.cancelled() || samples == nullptr)
        return false;
    if (process.pipePath (track + 1).isEmpty() || track < 0 || frames <= 0)
        return false;

    const auto count = (size_t) frames * (size_t) settings.channels;
    bool ok = process.waitForPipe (track + 1, pipeOpenMs);
    if (ok && settings.mp4)
    {
        pcm.resize (count);
        for (size_t i = 0; i < count; ++i)
            pcm[i] = toPcm16 (samples[i]);
        ok = process.write (track + 1, pcm.data(), count * sizeof (int16_t));
    }
    else if (ok)
    {
        ok = process.write (track + 1, samples, count * sizeof (float));
    }
    if (! ok)
        audioFailed = true;
    return ok;
}

int AlphaVideoEncoder::writeAudioAvailable (int track, const float* samples, int frames)
{
    if (! running.load() || audioFailed.load() || process.cancelled() || samples == nullptr || track < 0
        || frames <= 0 || ! process.waitForPipe (track + 1, 0))
        return audioFailed.load() ? -1 : 0;
    // Pieces of at most 4096 bytes, which a FIFO takes whole or not at all, converted one at a
    // time: a long wait for a stream converts only what the stream takes.
    const auto channels = (size_t) juce::jlimit (1, 8, settings.channels);
    const size_t frameBytes = channels * (settings.mp4 ? sizeof (int16_t) : sizeof (float));
    const size_t pieceFrames = 4096 / frameBytes;
    std::array<int16_t, 2048> piece {};
    int done = 0;
    while (done < frames)
    {
        const auto n = juce::jmin (pieceFrames, (size_t) (frames - done));
        const float* from = samples + (size_t) done * channels;
        int64_t bytes = 0;
        if (settings.mp4)
        {
            for (size_t i = 0; i < n * channels; ++i)
                piece[i] = toPcm16 (from[i]);
            bytes = process.writeAvailable (track + 1, piece.data(), n * frameBytes);
        }
        else
        {
            bytes = process.writeAvailable (track + 1, from, n * frameBytes);
        }
        if (bytes < 0)
        {
            audioFailed = true;
            return -1;
        }
        done += (int) ((size_t) bytes / frameBytes);
        if ((size_t) bytes < n * frameBytes)
            break;
    }
    return done;
}

bool AlphaVideoEncoder::finish()
{
    if (! running.load() && ! process.hasProcess())
        return false;

    const int code = process.finish();
    if (code != 0)
    {
        const auto summary = process.logSummary();
        logMessage (logPrefix (settings) + "ffmpeg exited with code " + juce::String (code)
                    + (summary.isNotEmpty() ? " -- " + summary : juce::String()));
    }
    running = false;
    process.removeFiles();
    if (code != 0)
        return false;

    const juce::File output (settings.outputFile);
    if (output.existsAsFile() && output.getSize() > 0)
        return true;
    logMessage (logPrefix (settings) + "ffmpeg reported success but the file is empty.");
    return false;
}
