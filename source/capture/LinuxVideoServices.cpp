// The video services on Linux. The window recorder runs ffmpeg; the live output and its platform
// queries are in LinuxLiveOutput.cpp.

#include "capture/VideoRecorder.h"

#include "capture/FfmpegProbe.h"
#include "capture/LinuxVideoRecorder.h"
#include "engine/Log.h"

std::unique_ptr<VideoRecorder> createVideoRecorder()
{
    if (! mp4EncodingAvailable())
    {
        const auto& probe = ffmpegProbe();
        logMessage ("Video: no window recorder -- "
                    + (probe.path.isEmpty() ? probe.error : probe.path + " lacks the libx264 or aac encoder."));
        return nullptr;
    }
    return std::make_unique<LinuxVideoRecorder>();
}

std::vector<AlphaVideoCodec> alphaVideoCodecs()
{
    std::vector<AlphaVideoCodec> codecs;
    if (! ffmpegAvailable())
        return codecs;
    if (alphaCodecAvailable (2))
        codecs.push_back ({ 2, "QuickTime Animation (lossless)", "Lossless, so files are large. Reads with alpha in every NLE." });
    if (alphaCodecAvailable (3))
        codecs.push_back ({ 3, "Apple ProRes 4444", "CPU-only -- realtime 1080p60 may drop frames." });
    return codecs;
}
