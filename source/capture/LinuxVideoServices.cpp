// The video services on Linux. The window recorder (ffmpeg) and the shared-memory live output
// are not built yet: until they are, there is no recorder, window capture is reported as not
// supported (so the live output is refused) and no alpha codec is offered.

#include "capture/VideoRecorder.h"

std::unique_ptr<VideoRecorder> createVideoRecorder()
{
    return nullptr;
}

bool windowCaptureSupported()
{
    return false;
}

std::unique_ptr<LiveOutput> createLiveOutput()
{
    if (! windowCaptureSupported())
        return nullptr;
    return nullptr;
}

std::vector<AlphaVideoCodec> alphaVideoCodecs()
{
    return {};
}

juce::String liveOutputName()
{
    return "shared-memory";
}
