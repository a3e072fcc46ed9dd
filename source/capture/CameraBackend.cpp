/*
 * Keeps one atomic override pointer, not owned here; while it is null, callers get the platform's
 * backend instead.
 */
#include "capture/CameraBackend.h"

#include <atomic>

namespace
{
std::atomic<CameraBackend*> installedCameraBackend { nullptr };
} // namespace

CameraBackend& cameraBackend()
{
    if (auto* backend = installedCameraBackend.load())
        return *backend;
    return platformCameraBackend();
}

void setCameraBackend (CameraBackend* backend)
{
    installedCameraBackend.store (backend);
}
