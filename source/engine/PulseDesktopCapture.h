#pragma once

#include "engine/DesktopAudioCapture.h"
#include "engine/DesktopCaptureSamples.h"

#include <atomic>
#include <thread>

/** Desktop audio through PulseAudio (PipeWire's pulse server speaks the same): records the monitor
    of the server's default output in the output's own format, on a capture thread that owns its
    main loop and connection and polls every 5 ms. The stream may not be moved, so a removed
    output ends it instead of the server moving it to a microphone; a removed output, a lost
    server or a new default output is an "endpoint lost", reopened up to ten times in a row. */
class PulseDesktopCapture : public DesktopAudioCapture
{
public:
    static constexpr int maxReopens = 10;
    static constexpr int reopenWaitMs = 200;

    PulseDesktopCapture() = default;
    ~PulseDesktopCapture() override;

    bool start (AudioCallback audio, FormatCallback format, ErrorCallback error) override;
    bool stop() override;
    bool isRunning() const override { return running.load(); }

private:
    void run();
    void reportError (const juce::String& message);

    std::atomic<bool> running { false };
    std::atomic<bool> stopRequested { false };
    std::thread thread;
    AudioCallback audioCallback;
    FormatCallback formatCallback;
    ErrorCallback errorCallback;
};

/** The conversion for a PulseAudio sample format (a pa_sample_format_t), or none with the words
    for the refusal ("8-bit int", "16-bit int big-endian", ...) in unsupported. */
CaptureSampleKind pulseSampleKind (int paSampleFormat, juce::String& unsupported);
