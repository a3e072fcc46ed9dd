/*
 * Brackets the GPU path of a meter's paint: beginGpuMeterPaint picks the path and the pixel scale,
 * the widget fills its quad lists in physical pixels, and finishGpuMeterPaint draws them into an
 * image and puts that on the widget.
 */
#include "widgets/audio/AudioWidgetCommon.h"

#include "fx/GpuFx.h"

#include <cmath>

struct MeterGpuState
{
    GpuMeterBatch batch;
};

// Stands where MeterGpuState is complete, which delete needs to run the batch's destructor.
void MeterGpuStateDeleter::operator() (MeterGpuState* state) const noexcept
{
    delete state;
}

MeterGpuStatePtr makeMeterGpuState()
{
    return MeterGpuStatePtr (new MeterGpuState());
}

MeterGpuStep beginGpuMeterPaint (juce::Graphics& g, bool cpuOnly, float width, float height, float& scale)
{
    scale = 1.0f;
    if (cpuOnly || ! gpuFxActive())
        return MeterGpuStep::cpu;
    scale = physicalPixelScale (g);
    // A side that rounds to no physical pixel, such as 0.4 at scale 1, has no image to draw into.
    if (std::lround (width * scale) < 1 || std::lround (height * scale) < 1)
        return MeterGpuStep::nothing;
    return MeterGpuStep::gpu;
}

bool finishGpuMeterPaint (juce::Graphics& g, MeterGpuState& state, float width, float height, float scale,
                          const MeterQuadList& bodyQuads, const MeterQuadList& glowQuads,
                          MeterGlowRequest glow, const char* failureTag, const std::function<void()>& beneathImage)
{
    const auto layers = glowLayers (glow.radius, scale, glow.intensity, glow.spread);
    const auto image = gpuDrawMeterQuads (state.batch, (int) std::lround (width * scale), (int) std::lround (height * scale),
                                          bodyQuads, glowQuads, &layers);
    // Nothing has been drawn on g yet, so after false the caller can still paint the whole trace
    // on the CPU.
    if (! image.isValid())
    {
        gpuFxDisableForSession (failureTag);
        return false;
    }
    if (beneathImage)
        beneathImage();
    g.setOpacity (1.0f);
    // The image is in physical pixels: at scale 2 a 100 wide widget has a 200 wide image, drawn at
    // half size.
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale));
    return true;
}
