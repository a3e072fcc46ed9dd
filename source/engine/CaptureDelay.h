#pragma once

/** Inputs of the delay that lines the instrument's own signal up with captured sources. */
struct CaptureDelayInputs
{
    double sampleRate = 0.0;
    int blockSize = 0;
    int captureSyncMs = 0;
    bool inputTapRunning = false;
    double inputTapSampleRate = 0.0;
    int inputTapLatencySamples = 0;
    bool desktopCaptureOn = false;
    int delayRingMask = 0;
};

/** The delay in frames (0 for none): (sync ms + one block + input latency, at least 20 ms while
    desktop capture runs) at the sample rate, rounded half to even and kept inside the ring. */
int captureDelayFrames (const CaptureDelayInputs& in);

/** Size of the delay ring: the smallest power of two above block + 0.4 s + 3 frames. */
int captureDelayRingSize (double sampleRate, int blockSize);
