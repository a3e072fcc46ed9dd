#pragma once

/** Process-wide frame time of the editor's tick (message thread only). Per-tick animations count
    in frames of 1/60 s and advance by frameDeltaScale() each tick. */

/** Stores and returns the time between two ticks in seconds: 1/60 in the fixed mode or for the
    first tick, else the measured gap clamped to 0.001..0.1. */
double updateFrameDelta (double nowMs, double lastMs);
double frameDelta();
/** The tick's length in 60 Hz frames: exactly 1 in the fixed mode. */
double frameDeltaScale();
void setFixedFrameRate (int fixed);
int fixedFrameRate();

/** Puts every window's pending paint on the screen now, last window first. */
void flushWindowPaints();

/** Adds the frame step to the counter; true when it crossed a multiple of n (at most once a call). */
bool everyFrames (double& counter, double n);
/** Adds the frame step to the counter; true only in the one call in which it passes n. */
bool afterFrames (double& counter, double n);
