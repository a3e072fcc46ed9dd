#pragma once

#include "fx/GpuFxDevice.h"

#include <memory>

/*  Test-only hooks of the GPU effects. Not for the program: it always runs on the platform's
    device and its run-wide state is decided once. */

/** Replaces the process-wide device (null puts the platform's back) and forgets every run-wide
    decision (device available, disabled for the session, self-test done, environment values),
    so the next question asks the new device. */
void installGpuFxDeviceForTesting (std::unique_ptr<GpuFxDevice> device);

/** Forgets the path glow dump's folder and count (read again at the next render). */
void resetGpuGlowDumpForTesting();

/** Forgets the glow compare harness's environment values and counters. */
void resetBloomCompareForTesting();
