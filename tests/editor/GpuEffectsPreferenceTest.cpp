#include "editor/EditorRig.h"
#include "fx/GpuFx.h"

#include <gtest/gtest.h>

namespace
{
// The editor hands the stored GPU-effects preference to the effects layer when it is built.
TEST (GpuEffectsPreference, EditorCopiesThePreferenceIntoTheEffectsSwitch)
{
    for (bool on : { false, true, false })
    {
        harmolux::test::ProcessorHarness harness (juce::AudioProcessor::wrapperType_VST3);
        harness.processor->gpuEffects = on;
        setGpuEffectsEnabled (! on);
        {
            AudioPluginAudioProcessorEditor editor (*harness.processor);
            EXPECT_EQ (gpuEffectsEnabled(), on);
        }
    }
    setGpuEffectsEnabled (true);
}
} // namespace
