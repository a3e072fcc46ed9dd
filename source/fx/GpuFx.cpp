#include "fx/GpuFx.h"

#include "engine/Log.h"
#include "fx/GpuFxDevice.h"
#include "fx/GpuFxSelfTest.h"
#include "fx/GpuFxTesting.h"

#include <mutex>
#include <utility>

namespace
{
// Run-wide state of the switch. The flags are plain booleans used on the message thread; the
// one-time decision about the device is guarded, as the first question may come from any paint.
struct SwitchState
{
    std::unique_ptr<GpuFxDevice> device;
    std::mutex decisionLock;
    bool availableDecided = false;
    bool available = false;
    bool effectsEnabled = true;
    bool disabledForSession = false;
    bool selfTestDone = false;
    int users = 0; // GpuFxUser holders (the editors): the device lets go when the last goes
};

SwitchState& state()
{
    // The device lives until the program's statics go and holds images. JUCE's count of live
    // images (checked in debug builds when it goes) is a static made by the first image: an
    // image made here first makes the count older than the state, so it goes after the device
    // and the device's images are not reported as leaked.
    static const bool imageCountMadeFirst = [] { return ! juce::Image().isValid(); }();
    juce::ignoreUnused (imageCountMadeFirst);
    static SwitchState s;
    return s;
}

juce::String environmentText (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}
} // namespace

GpuFxDevice& GpuFxDevice::instance()
{
    auto& s = state();
    if (s.device == nullptr)
        s.device = createPlatformGpuFxDevice();
    return *s.device;
}

const std::vector<GpuMatrix>& GpuFxDevice::identityTransforms (size_t count)
{
    if (identities.size() < count)
        identities.resize (count, GpuMatrix {});
    return identities;
}

bool GpuFxDevice::takeResetToRebuild() noexcept
{
    return std::exchange (resetToRebuild, false);
}

bool GpuFxDevice::countReset() noexcept
{
    // One reset is a driver's recovery from a hang; a rebuilt device that resets again before it
    // drew anything would only fail again.
    resetToRebuild = ++resetsWithoutADrawnPass == 1;
    return resetToRebuild;
}

void GpuFxDevice::countDrawnPass() noexcept
{
    resetsWithoutADrawnPass = 0;
}

GpuFxUser::GpuFxUser()
{
    ++state().users;
}

GpuFxUser::~GpuFxUser()
{
    auto& s = state();
    // Nothing draws with the device until an editor opens again: its context, textures and
    // thread (and the driver's threads) go now, and the next pass builds them again. In a
    // host this is what a closed plug-in window leaves behind: nothing.
    if (--s.users == 0 && s.device != nullptr)
        s.device->dropResources();
}

void installGpuFxDeviceForTesting (std::unique_ptr<GpuFxDevice> device)
{
    auto& s = state();
    const std::lock_guard<std::mutex> guard (s.decisionLock);
    s.device = std::move (device);
    s.availableDecided = false;
    s.available = false;
    s.effectsEnabled = true;
    s.disabledForSession = false;
    s.selfTestDone = false;
    resetGpuGlowDumpForTesting();
    resetBloomCompareForTesting();
}

bool gpuFxDeviceAvailable()
{
    auto& s = state();
    const std::lock_guard<std::mutex> guard (s.decisionLock);
    if (! s.availableDecided)
    {
        s.availableDecided = true;
        // Only exactly "0" keeps the device unbuilt; any other text, or none, allows it.
        s.available = environmentText ("HARMOLUX_GPUFX") != "0" && GpuFxDevice::instance().initialise() != 0;
    }
    return s.available;
}

bool gpuFxActive()
{
    auto& s = state();
    if (! s.selfTestDone && gpuFxDeviceAvailable())
    {
        // Once per run, whatever the preference and the disabled flag say.
        s.selfTestDone = true;
        const auto folder = environmentText ("HARMOLUX_GPUFX_SELFTEST");
        if (folder.isNotEmpty())
            runGpuFxSelfTest (folder);
    }
    return s.effectsEnabled && ! s.disabledForSession && gpuFxDeviceAvailable();
}

void gpuFxDisableForSession (const char* where)
{
    auto& s = state();
    if (s.disabledForSession)
        return;
    // A reset the device rebuilds from costs the drawer this one frame on the CPU (the device
    // logged it), not the effects for the run.
    if (s.device != nullptr && s.device->takeResetToRebuild())
        return;
    s.disabledForSession = true;
    // Nothing draws on the device again in this run: its textures, context and thread go now.
    if (s.device != nullptr)
        s.device->dropResources();
    logMessage ("GpuFx: disabled for this session after a failure in " + juce::String (where != nullptr ? where : "?")
                + " -- falling back to CPU effects");
}

bool gpuFxDisabledForSession()
{
    return state().disabledForSession;
}

void setGpuEffectsEnabled (bool on)
{
    auto& s = state();
    // Switched off, the device lets everything go (it is built again when switched back on).
    if (s.effectsEnabled && ! on && s.device != nullptr)
        s.device->dropResources();
    s.effectsEnabled = on;
}

bool gpuEffectsEnabled()
{
    return state().effectsEnabled;
}
