#pragma once

// A private PulseAudio daemon per test (scoped to the test's fixture): its own runtime folder (mode 0700) under the test's HOME,
// so tests running side by side never share a socket; stopped by its pid afterwards.

#include "engine/LogCapture.h"
#include "engine/ProcessorFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace harmolux::test
{
class PrivatePulseServer
{
public:
    /** Makes the runtime folder and points this process (and the programs it starts) at it. */
    PrivatePulseServer()
    {
        runtimeDir = testHome().getChildFile ("pulse-runtime-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        runtimeDir.createDirectory();
        ::chmod (runtimeDir.getFullPathName().toRawUTF8(), 0700);
        setenv ("XDG_RUNTIME_DIR", runtimeDir.getFullPathName().toRawUTF8(), 1);
        unsetenv ("PULSE_SERVER");
        unsetenv ("PULSE_RUNTIME_PATH");
    }

    ~PrivatePulseServer()
    {
        player.reset();
        stopServer();
    }

    static bool installed() { return juce::File ("/usr/bin/pulseaudio").existsAsFile(); }

    /** Starts the daemon with one null sink "harmolux_test" (48 kHz, stereo) and waits for it to
        answer; false (with the reason in the failure) when it does not within ten seconds. */
    bool startServer()
    {
        if (! installed())
            return false;
        const auto logPath = runtimeDir.getChildFile ("pulseaudio.log").getFullPathName();
        std::vector<std::string> args { "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                                        "--use-pid-file=no", "--log-target=stderr",
                                        "--load=module-native-protocol-unix",
                                        "--load=module-null-sink sink_name=harmolux_test rate=48000 channels=2" };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, logPath.toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen (&actions, 2, logPath.toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int rc = posix_spawnp (&serverPid, "pulseaudio", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        if (rc != 0)
        {
            serverPid = 0;
            return false;
        }
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            if (pactl ({ "info" }))
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        ADD_FAILURE() << "pulseaudio did not answer: " << runtimeDir.getChildFile ("pulseaudio.log").loadFileAsString();
        return false;
    }

    void stopServer()
    {
        if (serverPid <= 0)
            return;
        ::kill (serverPid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100; ++i)
        {
            if (::waitpid (serverPid, &status, WNOHANG) == serverPid)
            {
                serverPid = 0;
                return;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        ::kill (serverPid, SIGKILL);
        ::waitpid (serverPid, &status, 0);
        serverPid = 0;
    }

    /** Runs pactl with the arguments; true when it succeeded. */
    static bool pactl (juce::StringArray args, juce::String* output = nullptr)
    {
        args.insert (0, "pactl");
        juce::ChildProcess child;
        if (! child.start (args))
            return false;
        const auto text = child.readAllProcessOutput();
        if (! child.waitForProcessToFinish (5000))
        {
            child.kill();
            return false;
        }
        if (output != nullptr)
            *output = text;
        return child.getExitCode() == 0;
    }

    /** A 16-bit stereo WAV of a sine at the level (peak), written now. */
    juce::File writeTone (double frequency, float level, double seconds, double rate = 48000.0)
    {
        const auto file = runtimeDir.getChildFile ("tone-" + juce::String ((int) frequency) + ".wav");
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
        if (writer == nullptr)
            return {};
        stream.release();
        juce::AudioBuffer<float> buffer (2, (int) (seconds * rate));
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float v = level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return file;
    }

    /** Plays a file into a sink, in the background; with no sink named, into the default output,
        which it then follows when another output becomes the default. */
    void play (const juce::File& file, const juce::String& device = "harmolux_test")
    {
        player = std::make_unique<juce::ChildProcess>();
        juce::StringArray args { "paplay" };
        if (device.isNotEmpty())
            args.add ("--device=" + device);
        args.add (file.getFullPathName());
        player->start (args);
    }

    /** Runs the processor's blocks at the pace of its clock for the given time. */
    static void runBlocksInRealTime (ProcessorHarness& harness, int milliseconds)
    {
        const double blockSeconds = harness.blockSize / 48000.0;
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b * blockSeconds * 1000.0 < milliseconds; ++b)
        {
            harness.run();
            std::this_thread::sleep_until (start + std::chrono::microseconds ((long long) ((b + 1) * blockSeconds * 1e6)));
        }
    }

    /** Runs the processor's blocks on one schedule of the machine's clock for as long as it
        lives: what the caller does between two calls (measuring, say) is made up by the next
        call, as an output's callback would, so the blocks take the frames of 48 kHz on average. */
    struct RealTimeBlocks
    {
        explicit RealTimeBlocks (ProcessorHarness& h) : harness (h) {}

        void run (int milliseconds)
        {
            const double blockSeconds = harness.blockSize / 48000.0;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
            for (;;)
            {
                const auto due = start + std::chrono::microseconds ((long long) (blocks * blockSeconds * 1e6));
                if (due >= until)
                    break;
                std::this_thread::sleep_until (due);
                harness.run();
                ++blocks;
            }
        }

        ProcessorHarness& harness;
        const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        long long blocks = 0;
    };

    struct Tone
    {
        double frequency = 0.0, rms = 0.0;
    };

    /** Frequency and RMS level of the newest 4800 frames of one channel of the analysis ring.
        The frequency comes from the spacing of the rising zero crossings, each placed between its
        two samples (the mean of the middle half of the spacings): a late packet's gap in the
        window is one long spacing, left out, where counting the crossings would bend the pitch. */
    static Tone measure (const AnalysisTap& tap, int channel = 0)
    {
        std::vector<float> left (4800), right (4800);
        tap.readLatest (left.data(), right.data(), 4800);
        const auto& x = channel == 0 ? left : right;
        double sum = 0.0;
        std::vector<double> spacings;
        double lastRise = -1.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            sum += (double) x[i] * x[i];
            if (i > 0 && x[i - 1] < 0.0f && x[i] >= 0.0f)
            {
                const double rise = (double) (i - 1) + (double) x[i - 1] / ((double) x[i - 1] - (double) x[i]);
                if (lastRise >= 0.0)
                    spacings.push_back (rise - lastRise);
                lastRise = rise;
            }
        }
        double frequency = 0.0;
        if (spacings.size() >= 4)
        {
            std::sort (spacings.begin(), spacings.end());
            const size_t from = spacings.size() / 4, to = spacings.size() - spacings.size() / 4;
            double spacing = 0.0;
            for (size_t k = from; k < to; ++k)
                spacing += spacings[k];
            frequency = 48000.0 / (spacing / (double) (to - from));
        }
        return { frequency, std::sqrt (sum / (double) x.size()) };
    }

    /** Runs blocks in real time until the newest frames of the channel carry a steady tone near
        the level (the player and the server may start late on a busy machine), for at most the
        given time; returns the last measurement. */
    static Tone runUntilSteadyTone (ProcessorHarness& harness, double rms, int timeoutMs, int channel = 0)
    {
        // Steady means the level is right and two windows in a row agree on the pitch: on a busy
        // machine a window can still hold a late packet's gap, which bends the pitch estimate.
        Tone last, previous;
        for (int waited = 0; waited < timeoutMs; waited += 250)
        {
            runBlocksInRealTime (harness, 250);
            previous = last;
            last = measure (harness.processor->analysisTap, channel);
            const bool levelRight = std::abs (last.rms - rms) < 0.1 * rms;
            const bool pitchSteady = previous.frequency > 0.0
                                     && std::abs (last.frequency - previous.frequency) < 0.01 * last.frequency;
            if (levelRight && pitchSteady && waited >= 500)
                break;
        }
        return last;
    }

    /** Waits (pumping nothing) until the log has a line containing the text. */
    static bool waitForLog (const LogCapture& log, const juce::String& text, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! log.contains (text))
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return true;
    }

    juce::File runtimeDir;
    pid_t serverPid = 0;

    std::unique_ptr<juce::ChildProcess> player;
};
} // namespace harmolux::test
