#include "widgets/audio/AudioWidgetCommon.h"

// The GPU side of the audio widgets. The GPU effects layer (fx/GpuFx.h) is not in the build yet:
// until it is, every paint takes the CPU branch, as it does on a machine without a GPU device.
// GPU-EFFECTS SEAM: replace the bodies below with gpuFxActive / gpuDrawMeterQuads / glowLayers /
// gpuFxDisableForSession once that layer has landed.

struct MeterGpuState
{
};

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
    juce::ignoreUnused (g, cpuOnly, width, height);
    scale = 1.0f;
    return MeterGpuStep::cpu;
}

bool finishGpuMeterPaint (juce::Graphics&, MeterGpuState&, float, float, float, const MeterQuadList&,
                          const MeterQuadList&, MeterGlowRequest, const char*)
{
    return false;
}
