#pragma once

#include <atomic>

/** The standalone program's audio input, opened on its own device and pushed into a source slot.
    Closed until the user turns audio input on. */
class InputMeterTap
{
public:
    ~InputMeterTap() { close(); }
    void close() { running = false; }
    bool isRunning() const { return running; }
    double getSampleRate() const { return sampleRate; }
    int getInputLatencySamples() const { return inputLatency; }

    /** When true only the first input channel is taken (and heard on both channels). */
    std::atomic<bool> mono { true };

private:
    bool running = false;
    double sampleRate = 0.0;
    int inputLatency = 0;
};
