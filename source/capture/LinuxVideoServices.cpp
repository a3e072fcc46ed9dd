// The video services on Linux. The window recorder runs ffmpeg; the live output and its platform
// queries are in LinuxLiveOutput.cpp.

#include "capture/VideoRecorder.h"

#include "capture/FfmpegProbe.h"
#include "capture/LinuxVideoRecorder.h"
#include "engine/Log.h"

std::unique_ptr<VideoRecorder> createVideoRecorder (FfmpegProbeCache& probe)
{
    // The first take must not wait for the probe: while it runs the recorder is made anyway, and
    // its take learns the answer on its writer thread.
    if (const auto* known = probe.known(); known != nullptr && ! mp4EncodingAvailable (*known))
    {
        logMessage ("Video: no window recorder -- " + mp4EncodingProblem (*known));
        return nullptr;
    }
    auto recorder = std::make_unique<LinuxVideoRecorder>();
    recorder->probe = &probe;
    return recorder;
}

std::unique_ptr<VideoRecorder> createVideoRecorder()
{
    return createVideoRecorder (ffmpegProbeCache());
}

void prepareVideoRecorder (const std::atomic<bool>& stop)
{
    ffmpegProbeCache().prepare (stop);
}

std::vector<AlphaVideoCodec> alphaVideoCodecs (const FfmpegProbeResult& probe)
{
    std::vector<AlphaVideoCodec> codecs;
    if (! ffmpegAvailable (probe))
        return codecs;
    if (alphaCodecAvailable (probe, 2))
        codecs.push_back ({ 2, "QuickTime Animation (lossless)", "Lossless, so files are large. Reads with alpha in every NLE." });
    if (alphaCodecAvailable (probe, 3))
        codecs.push_back ({ 3, "Apple ProRes 4444", "CPU-only -- realtime 1080p60 may drop frames." });
    return codecs;
}

std::vector<AlphaVideoCodec> alphaVideoCodecs()
{
    return alphaVideoCodecs (ffmpegProbe());
}

bool alphaVideoCodecsKnown()
{
    return ffmpegProbeCache().known() != nullptr;
}
