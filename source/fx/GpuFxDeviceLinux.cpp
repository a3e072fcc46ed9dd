#include "fx/GlGpuFxDevice.h"

// On Linux the effect device is OpenGL through EGL's surfaceless platform (GlContextLinux.cpp):
// no window or X server is needed, and without EGL or a GPU driver the device does not build
// and every drawer keeps its CPU path.
std::unique_ptr<GpuFxDevice> createPlatformGpuFxDevice()
{
    return std::make_unique<GlGpuFxDevice>();
}
