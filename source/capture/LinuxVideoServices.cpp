// The video services on Linux. The window recorder (ffmpeg) is not built yet: until it is, there
// is no recorder and no alpha codec is offered. The live output and its platform queries are in
// LinuxLiveOutput.cpp.

#include "capture/VideoRecorder.h"

std::unique_ptr<VideoRecorder> createVideoRecorder()
{
    return nullptr;
}

std::vector<AlphaVideoCodec> alphaVideoCodecs()
{
    return {};
}
