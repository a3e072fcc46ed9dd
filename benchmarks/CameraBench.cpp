// Camera costs for a 1280 x 720 picture.
// - CameraTakeFrame: what the camera widget does on the message thread when a new frame came:
//   the mirrored copy and the conversion to the native image type. Goal: at most 1.5 ms.
// - CameraConvertFrame: the capture thread's copy of one frame into an opaque ARGB image, for
//   the 24-bit BGR rows V4L2 delivers and for 32-bit rows. Goal: at most 2 ms.

#include "capture/CameraModes.h"
#include "widgets/CameraWidget.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int benchCameraWidth = 1280;
constexpr int benchCameraHeight = 720;

void BM_CameraTakeFrame (benchmark::State& state)
{
    juce::Image raw (juce::Image::ARGB, benchCameraWidth, benchCameraHeight, true, juce::SoftwareImageType());
    juce::Image display;
    for (auto _ : state)
    {
        // As the widget does it: the previous picture is handed back for its pixels.
        auto mirrored = mirrorCameraImage (raw, std::move (display));
        display = juce::NativeImageType().convert (mirrored);
        mirrored = {};
        benchmark::DoNotOptimize (display);
    }
}
BENCHMARK (BM_CameraTakeFrame)->Unit (benchmark::kMillisecond);


void BM_CameraConvertFrame (benchmark::State& state)
{
    const int bytesPerPixel = (int) state.range (0);
    const CameraFormat format { benchCameraWidth, benchCameraHeight, benchCameraWidth * bytesPerPixel, bytesPerPixel };
    std::vector<juce::uint8> buffer ((size_t) (format.pitch * format.height));
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = (juce::uint8) (i * 7);
    for (auto _ : state)
    {
        auto image = convertCameraFrame (format, cameraFirstRow (format, buffer.data(), buffer.size()));
        benchmark::DoNotOptimize (image);
    }
}
BENCHMARK (BM_CameraConvertFrame)->Arg (3)->Arg (4)->Unit (benchmark::kMillisecond);
} // namespace
