#pragma once

#include "fx/GlGpuFxDevice.h"
#include "fx/GpuFxTesting.h"

#include <memory>

namespace harmolux::test
{
/** Installs a new OpenGL effect device as the process's, allowed on a software rasteriser (the
    tests run on Mesa's llvmpipe), and returns it. */
inline GlGpuFxDevice& installGlDeviceForTests()
{
    auto owned = std::make_unique<GlGpuFxDevice>();
    owned->allowSoftwareRenderer (true);
    auto& device = *owned;
    installGpuFxDeviceForTesting (std::move (owned));
    return device;
}
} // namespace harmolux::test
