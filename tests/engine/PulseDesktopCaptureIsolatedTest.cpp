// Desktop audio and the audio input against a real PulseAudio daemon of the test's own: a tone
// played into the null sink reaches the source mixer and the analysis ring; a lost sink is
// reopened, or given up on; no server at all is told apart.

#include "engine/PulseDesktopCapture.h"
#include "engine/PulseServerFixture.h"
#include "support/HangGuard.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iostream>
#include <thread>

using harmolux::test::LogCapture;
using harmolux::test::ProcessorHarness;

namespace
{
using Pulse = harmolux::test::PrivatePulseServer;

class PulseDesktopCaptureIsolated : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! Pulse::installed())
            GTEST_SKIP() << "pulseaudio is not installed (scripts/setup.sh)";
    }

    void startCapture (ProcessorHarness& h)
    {
        h.processor->setDesktopCaptureEnabled (true);
        ASSERT_TRUE (Pulse::waitForLog (log, "Desktop capture: started (48000 Hz, 2 ch)", harmolux::test::hangGuardMs)) << log.text();
        EXPECT_TRUE (h.processor->desktopCaptureOn.load());
        EXPECT_TRUE (h.processor->sourceHub.isSourceActive (SourceHub::desktopSlot));
    }

    /** The notice is raised on the capture thread just after its log line: waits for it. */
    static bool waitForFailureNotice (ProcessorHarness& h, int& code)
    {
        return harmolux::test::waitUntil ([&] { return h.processor->takeCaptureFailureNotice (code); }, harmolux::test::hangGuardMs);
    }

    Pulse pulse;
    LogCapture log;
};
} // namespace

TEST_F (PulseDesktopCaptureIsolated, ToneReachesTheMixerAndTheCaptureFollowsTheSinkChanges)
{
    ASSERT_TRUE (pulse.startServer());
    ProcessorHarness h;
    startCapture (h);

    const auto tone = pulse.writeTone (1000.0, 0.5f, 10.0);
    pulse.play (tone);
    const auto heard = Pulse::runUntilSteadyTone (h, 0.5 / std::sqrt (2.0), 6000);
    EXPECT_NEAR (heard.frequency, 1000.0, 20.0);
    EXPECT_NEAR (heard.rms, 0.5 / std::sqrt (2.0), 0.03) << "unity gain on the way";
    const auto st = h.processor->sourceHub.getStats (SourceHub::desktopSlot);
    EXPECT_GT (st.fill, 0u) << "slot 1 carries the capture";
    EXPECT_EQ (st.overruns, 0u);

    // The sink goes away: the stream ends with it (it may not be moved to another device).
    ASSERT_TRUE (Pulse::pactl ({ "unload-module", "module-null-sink" }));
    ASSERT_TRUE (Pulse::waitForLog (log, "Desktop capture: endpoint lost at ", harmolux::test::hangGuardMs)) << log.text();
    EXPECT_TRUE (log.contains ("reopening (attempt 1)"));

    // A new default output at 44.1 kHz is picked up.
    ASSERT_TRUE (Pulse::pactl ({ "load-module", "module-null-sink", "sink_name=harmolux_44k", "rate=44100", "channels=2" }));
    ASSERT_TRUE (Pulse::waitForLog (log, "Desktop capture: reopened (44100 Hz, 2 ch)", harmolux::test::hangGuardMs)) << log.text();
    int code = 0;
    EXPECT_FALSE (h.processor->takeCaptureFailureNotice (code)) << "a reopened endpoint is no failure";

    h.processor->setDesktopCaptureEnabled (false);
    EXPECT_TRUE (log.contains ("Desktop capture: stopped"));
}

// The output is replaced by one at another rate: the capture follows it to the new monitor and the
// tone comes through again, resampled from the new rate.
TEST_F (PulseDesktopCaptureIsolated, ToneArrivesAgainAfterReopeningAtANewRate)
{
    ASSERT_TRUE (pulse.startServer());
    ProcessorHarness h;
    startCapture (h);
    ASSERT_TRUE (Pulse::pactl ({ "unload-module", "module-null-sink" }));
    ASSERT_TRUE (Pulse::pactl ({ "load-module", "module-null-sink", "sink_name=harmolux_44k", "rate=44100", "channels=2" }));
    ASSERT_TRUE (Pulse::waitForLog (log, "Desktop capture: reopened (44100 Hz, 2 ch)", harmolux::test::hangGuardMs)) << log.text();
    pulse.play (pulse.writeTone (1000.0, 0.5f, 10.0), "harmolux_44k");
    const auto again = Pulse::runUntilSteadyTone (h, 0.5 / std::sqrt (2.0), 6000);
    EXPECT_EQ (h.processor->sourceHub.slots[SourceHub::desktopSlot].sourceRate.load(), 44100.0);
    EXPECT_NEAR (again.frequency, 1000.0, 20.0);
    EXPECT_NEAR (again.rms, 0.5 / std::sqrt (2.0), 0.04);
}

// A tone plays into the default output, a 48 kHz sink, and a 44.1 kHz sink becomes the default:
// the tone moves there, the capture reopens on its monitor, and the server starts the new monitor
// after a gap. The blocks run on meanwhile, as the output's callback does. Once the tone is back,
// it is at its pitch as the new sink's clock plays it, and the slot's estimate of that clock is
// near the truth (both sinks and the blocks here run on the machine's clock), and it stays there.
TEST_F (PulseDesktopCaptureIsolated, ANewDefaultOutputAtAnotherRateKeepsTheTonesPitch)
{
    using harmolux::test::hangGuardMs;
    ASSERT_TRUE (pulse.startServer());
    ASSERT_TRUE (Pulse::pactl ({ "load-module", "module-null-sink", "sink_name=harmolux_44k", "rate=44100", "channels=2" }));
    ASSERT_TRUE (Pulse::pactl ({ "set-default-sink", "harmolux_test" }));
    ProcessorHarness h;
    startCapture (h);
    Pulse::RealTimeBlocks blocks (h);
    const auto runningFor = [&h] (long long since) { return (double) since * h.blockSize / 48000.0; };
    // A tone at 44.1 kHz: a server moves an idle sink to the rate of the one stream it gets, and
    // the new sink is to stay at its own.
    pulse.play (pulse.writeTone (1000.0, 0.5f, 120.0, 44100.0), {});
    const double level = 0.5 / std::sqrt (2.0);
    const auto atLevel = [level] (const Pulse::Tone& t) { return std::abs (t.rms - level) < 0.1 * level; };
    // The tone as it sounds, waited for within the hang guard: at its level in two windows in a
    // row that agree on the pitch. A busy machine can stall the private server: the slot then runs
    // dry and primes again (silent for a moment by design), or a window holds a late packet's gap,
    // which bends the estimate. A tone that sounds steadily off its pitch still fails.
    const auto soundingTone = [&]
    {
        const long long from = blocks.blocks;
        Pulse::Tone tone = Pulse::measure (h.processor->analysisTap), previous;
        const auto steady = [&]
        { return atLevel (tone) && atLevel (previous) && std::abs (tone.frequency - previous.frequency) < 0.01 * tone.frequency; };
        while (! steady() && runningFor (blocks.blocks - from) * 1000.0 < hangGuardMs)
        {
            blocks.run (100);
            previous = tone;
            tone = Pulse::measure (h.processor->analysisTap);
        }
        return tone;
    };
    auto heard = soundingTone();
    ASSERT_TRUE (atLevel (heard)) << "the tone never arrived: rms " << heard.rms;
    blocks.run (250);
    heard = soundingTone();
    EXPECT_NEAR (heard.frequency, 1000.0, 1.0) << "before the switch, rms " << heard.rms;

    // pactl waits for the server: the blocks go on beside it.
    std::atomic<int> switched { -1 };
    std::thread setDefault ([&switched] { switched = Pulse::pactl ({ "set-default-sink", "harmolux_44k" }) ? 1 : 0; });
    const long long switchedAt = blocks.blocks;

    // How long the server leaves the new monitor silent is its own affair (about two seconds here,
    // longer on a busy machine): wait for the tone to come back at its level from the new sink,
    // the frames measured all played since the capture reopened there (the slot starts empty then).
    const auto& slot = h.processor->sourceHub.slots[SourceHub::desktopSlot];
    long long reopenedAt = -1;
    bool back = false;
    while (! back && runningFor (blocks.blocks - switchedAt) * 1000.0 < hangGuardMs)
    {
        blocks.run (100);
        if (reopenedAt < 0 && switched.load() == 1 && slot.sourceRate.load() == 44100.0)
            reopenedAt = blocks.blocks;
        heard = Pulse::measure (h.processor->analysisTap);
        back = reopenedAt >= 0 && (blocks.blocks - reopenedAt) * h.blockSize >= 4800 && atLevel (heard);
    }
    setDefault.join();
    ASSERT_EQ (switched.load(), 1);
    EXPECT_TRUE (log.contains ("Desktop capture: reopened (44100 Hz, 2 ch)")) << log.text();
    ASSERT_TRUE (back) << "rms " << heard.rms << " at " << slot.sourceRate.load() << " Hz";
    const long long backAt = blocks.blocks;

    // A slot whose ring ran dry primes again, so the tone is at its pitch within three seconds of
    // audio after it came back. A slot that played on from the empty ring refilled its cushion by
    // playing up to half a percent slow, 4 Hz flat for tens of seconds. The truth here: the sinks
    // and the blocks all run on the machine's clock, so the source's true clock is the output's
    // and the tone's true pitch 1000 Hz. A loaded machine delivers the capture milliseconds early
    // or late for seconds at a time, which the estimate cannot tell from a clock at first: it
    // strayed up to 200 ppm from the truth in the first minute (the heard tone up to 0.35 Hz,
    // with the fill correction), where a loop that took a stall for drift bent it by 2 to 4 Hz.
    // Both are judged against the truth with 500 ppm.
    const double estimateTolerancePpm = 500.0, pitchTolerance = 1000.0 * estimateTolerancePpm * 1.0e-6;
    double driftPpm = 0.0;
    bool atPitch = false;
    while (! atPitch && runningFor (blocks.blocks - backAt) < 3.0)
    {
        blocks.run (100);
        heard = Pulse::measure (h.processor->analysisTap);
        driftPpm = h.processor->sourceHub.getStats (SourceHub::desktopSlot).driftPpm;
        atPitch = atLevel (heard) && std::abs (heard.frequency - 1000.0) <= pitchTolerance && std::abs (driftPpm) <= estimateTolerancePpm;
    }
    const auto underruns = h.processor->sourceHub.getStats (SourceHub::desktopSlot).underruns;
    RecordProperty ("silent_after_switch_ms", juce::roundToInt (runningFor (backAt - switchedAt) * 1000.0));
    std::cout << "tone back " << juce::roundToInt (runningFor (backAt - switchedAt) * 1000.0) << " ms of blocks after the switch, at pitch "
              << juce::roundToInt (runningFor (blocks.blocks - backAt) * 1000.0) << " ms later (" << heard.frequency << " Hz, estimate "
              << driftPpm << " ppm); " << underruns << " underruns\n";
    EXPECT_TRUE (atPitch) << heard.frequency << " Hz, rms " << heard.rms << ", drift " << driftPpm << " ppm, " << underruns << " underruns";

    // And it stays there once the estimate, learning again two seconds after the slot primed,
    // has had time to stray.
    blocks.run (5000);
    heard = soundingTone();
    const auto later = h.processor->sourceHub.getStats (SourceHub::desktopSlot);
    std::cout << "five seconds later: " << heard.frequency << " Hz, estimate " << later.driftPpm << " ppm, " << later.underruns
              << " underruns\n";
    EXPECT_NEAR (heard.frequency, 1000.0, pitchTolerance) << "rms " << heard.rms;
    EXPECT_NEAR (later.driftPpm, 0.0, estimateTolerancePpm) << "the source's true clock";
}

TEST_F (PulseDesktopCaptureIsolated, NoOutputLeftGivesUpAfterTenReopensAndRaisesNotice2)
{
    ASSERT_TRUE (pulse.startServer());
    ProcessorHarness h;
    startCapture (h);
    ASSERT_TRUE (Pulse::pactl ({ "unload-module", "module-null-sink" }));
    ASSERT_TRUE (Pulse::waitForLog (log, "Desktop capture failed: giving up after 10 failed reopens (",
                                   harmolux::test::hangGuardMs)) << log.text();
    EXPECT_EQ (log.count ("Desktop capture: endpoint lost at "), 10);
    EXPECT_TRUE (log.contains ("Desktop capture: reopen failed -- no default output device"));
    EXPECT_TRUE (log.contains ("Desktop capture: giving up after 10 failed reopens ("))
        << "the capture's own line comes first";
    int code = 0;
    EXPECT_TRUE (waitForFailureNotice (h, code));
    EXPECT_EQ (code, 2);
    EXPECT_TRUE (harmolux::test::waitUntil ([&] { return ! h.processor->desktopCapture->isRunning(); }, harmolux::test::hangGuardMs))
        << "the capture thread ended";
}

TEST_F (PulseDesktopCaptureIsolated, NoSoundServerFailsTheOpenWithItsReason)
{
    // No daemon in this runtime folder, and none is started on demand.
    ProcessorHarness h;
    h.processor->setDesktopCaptureEnabled (true);
    ASSERT_TRUE (Pulse::waitForLog (log, "Desktop capture failed: could not connect to the sound server (pa_context_connect 0x", harmolux::test::hangGuardMs))
        << log.text();
    EXPECT_TRUE (log.contains ("Desktop capture: could not connect to the sound server"));
    int code = 0;
    EXPECT_TRUE (waitForFailureNotice (h, code));
    EXPECT_EQ (code, 2);
    EXPECT_FALSE (pulse.runtimeDir.getChildFile ("pulse").getChildFile ("native").exists()) << "no server was spawned";
}

TEST_F (PulseDesktopCaptureIsolated, StopDuringTheReopenWaitReturnsAtOnce)
{
    ASSERT_TRUE (pulse.startServer());
    ProcessorHarness h;
    startCapture (h);
    ASSERT_TRUE (Pulse::pactl ({ "unload-module", "module-null-sink" }));
    ASSERT_TRUE (Pulse::waitForLog (log, "reopening (attempt 1)", harmolux::test::hangGuardMs)) << log.text();

    const auto started = juce::Time::getMillisecondCounterHiRes();
    h.processor->setDesktopCaptureEnabled (false);
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_FALSE (h.processor->desktopCapture->isRunning());
    // Had the stop waited for the thread to run out of reopens, the log would hold all of them.
    EXPECT_LT (log.count ("reopening (attempt"), PulseDesktopCapture::maxReopens) << "the stop took " << took << " ms";
    EXPECT_FALSE (log.contains ("giving up"));
    EXPECT_FALSE (h.processor->sourceHub.isSourceActive (SourceHub::desktopSlot));
}

//==============================================================================
namespace
{
/** Writes float frames into the pipe source's FIFO at the pace of its clock from its own thread:
    a 440 Hz sine on the left, silence on the right. */
class FifoWriter
{
public:
    explicit FifoWriter (const juce::File& fifo)
    {
        thread = std::thread ([this, path = fifo.getFullPathName().toStdString()]
        {
            // Never blocks: when the server does not read, frames are dropped, not waited on.
            const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                return;
            std::vector<float> frames (480 * 2);
            double phase = 0.0;
            const auto start = std::chrono::steady_clock::now();
            for (int chunk = 0; ! quit.load(); ++chunk)
            {
                for (int i = 0; i < 480; ++i)
                {
                    frames[(size_t) (2 * i)] = 0.5f * (float) std::sin (phase);
                    frames[(size_t) (2 * i + 1)] = 0.0f;
                    phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / 48000.0;
                }
                if (::write (fd, frames.data(), frames.size() * sizeof (float)) < 0 && errno != EAGAIN)
                    break;
                std::this_thread::sleep_until (start + std::chrono::milliseconds (10 * (chunk + 1)));
            }
            ::close (fd);
        });
    }
    ~FifoWriter()
    {
        quit = true;
        thread.join();
    }

private:
    std::atomic<bool> quit { false };
    std::thread thread;
};
} // namespace

TEST_F (PulseDesktopCaptureIsolated, InputThroughTheAlsaPulsePluginReachesSlot2)
{
    ASSERT_TRUE (pulse.startServer());
    const auto fifo = pulse.runtimeDir.getChildFile ("in.fifo");
    ASSERT_TRUE (Pulse::pactl ({ "load-module", "module-pipe-source", "source_name=harmolux_in", "file=" + fifo.getFullPathName(),
                          "format=float32le", "rate=48000", "channels=2" }));
    ASSERT_TRUE (Pulse::pactl ({ "set-default-source", "harmolux_in" }));
    FifoWriter writer (fifo);

    // JUCE's ALSA type lists the pulse plug-in under the name ALSA's hint gives it ("Pulseaudio
    // input" when it gives none).
    juce::String pulseInput;
    {
        juce::AudioDeviceManager devices;
        for (auto* type : devices.getAvailableDeviceTypes())
            if (type->getTypeName() == "ALSA")
                for (const auto& name : type->getDeviceNames (true))
                    if (pulseInput.isEmpty() && name.containsIgnoreCase ("pulse"))
                        pulseInput = name;
    }
    ASSERT_TRUE (pulseInput.isNotEmpty()) << "no ALSA input reaches the sound server";

    ProcessorHarness h;
    auto& p = *h.processor;
    p.inputTap.mono = true;
    p.setInputDevice (pulseInput);
    p.setAudioInputEnabled (true);
    ASSERT_TRUE (harmolux::test::inputTapSettles (p));
    ASSERT_TRUE (p.inputTap.isRunning()) << p.inputTap.getLastError();
    EXPECT_EQ (p.inputTap.getDeviceName(), pulseInput) << "listed: no fallback";
    EXPECT_TRUE (p.sourceHub.isSourceActive (SourceHub::inputSlot));
    EXPECT_GT (p.inputTap.getSampleRate(), 0.0);

    const auto left = Pulse::runUntilSteadyTone (h, 0.5 / std::sqrt (2.0), 6000);
    const auto right = Pulse::measure (p.analysisTap, 1);
    EXPECT_NEAR (left.frequency, 440.0, 15.0);
    EXPECT_NEAR (left.rms, 0.5 / std::sqrt (2.0), 0.04);
    EXPECT_NEAR (right.frequency, 440.0, 15.0) << "mono: input channel 1 on both sides";
    EXPECT_NEAR (right.rms, left.rms, 0.01);
    EXPECT_GT (p.sourceHub.getStats (SourceHub::inputSlot).fill, 0u);

    // The same name again keeps the open device: nothing is asked of the device thread.
    p.inputTap.open (pulseInput);
    EXPECT_TRUE (p.inputTap.isSettled()) << "no new request";
    EXPECT_TRUE (p.inputTap.isRunning());

    // Mono off: both channels pass, and the right one is silent.
    p.inputTap.mono = false;
    EXPECT_NEAR (Pulse::runUntilSteadyTone (h, 0.5 / std::sqrt (2.0), 6000).frequency, 440.0, 15.0);
    EXPECT_LT (Pulse::measure (p.analysisTap, 1).rms, 0.01);

    p.setAudioInputEnabled (false);
    EXPECT_FALSE (p.inputTap.isRunning());
    EXPECT_FALSE (p.sourceHub.isSourceActive (SourceHub::inputSlot));
    EXPECT_TRUE (harmolux::test::inputTapSettles (p));
}

TEST_F (PulseDesktopCaptureIsolated, AbsentSavedInputFallsBackToTheDefaultAndSaysSoOnce)
{
    ASSERT_TRUE (pulse.startServer());
    ProcessorHarness h;
    auto& p = *h.processor;
    p.setInputDevice ("USB Mic That Is Unplugged");
    p.setAudioInputEnabled (true);
    ASSERT_TRUE (harmolux::test::inputTapSettles (p));
    ASSERT_TRUE (p.inputTap.isRunning()) << log.text();
    EXPECT_EQ (p.inputDevice.get(), "USB Mic That Is Unplugged") << "the saved choice is kept";
    EXPECT_TRUE (log.contains ("Audio input: \"USB Mic That Is Unplugged\" is not connected -- falling back to the system "
                               "default for now (the saved choice is kept)."));
    juce::String notice;
    ASSERT_TRUE (p.takeInputNotice (notice));
    EXPECT_EQ (notice, "USB Mic That Is Unplugged isn't connected. Using the system default");
    EXPECT_FALSE (p.takeInputNotice (notice)) << "one notice";
    int code = 0;
    EXPECT_FALSE (p.takeCaptureFailureNotice (code));
}
