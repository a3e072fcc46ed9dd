// Devices outlive the drivers they came from: a device set aside unclosed (its sound server
// stopped) outlives its device manager and the manager's drivers, and a reopen's own driver is
// freed while the program's other devices play on. Neither may reach a freed driver or undo
// what the process's other devices rely on. Real drivers: JACK's (a private dummy jackd) and
// ALSA's (the PulseAudio plug-in on a private daemon).

#include "engine/DeviceWithOwnDriver.h"
#include "engine/FreshAudioDrivers.h"
#include "engine/PulseServerFixture.h"
#include "support/HangGuard.h"
#include "support/PrivateJackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <atomic>
#include <fcntl.h>
#include <vector>
#include <unistd.h>

namespace devicedriverstest
{
using harmolux::test::hangGuardMs;
using harmolux::test::pumpUntil;

/** Counts the calls a driver makes to tell of changed devices. */
struct DriverChanges final : juce::AudioIODeviceType::Listener
{
    void audioDeviceListChanged() override { ++calls; }
    int calls = 0;
};

/** Counts the blocks a device delivers. */
struct BlockCounter final : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs != nullptr && outputs[ch] != nullptr)
                juce::FloatVectorOperations::clear (outputs[ch], numSamples);
        blocks.fetch_add (1);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
    /** Blocks keep coming: a few dozen more within the hang guard. */
    bool advances()
    {
        const auto from = blocks.load();
        return pumpUntil ([&] { return blocks.load() - from >= 20; }, hangGuardMs);
    }
    std::atomic<int> blocks { 0 };
};

TEST (DeviceDriversIsolated, AJackDeviceSetAsideFromItsManagerNeverReachesTheManagersFreedDriver)
{
    if (! harmolux::test::PrivateJackServer::isInstalled())
        GTEST_SKIP() << "jackd is not installed (scripts/setup.sh installs it)";
    harmolux::test::PrivateJackServer server (256);
    auto manager = std::make_unique<juce::AudioDeviceManager>();
    ASSERT_TRUE (server.openIn (*manager));
    DriverChanges changes; // outlives the driver, as the program's memory outlives a freed one
    manager->getCurrentDeviceTypeObject()->addListener (&changes);

    // The output is set aside unclosed, as the watchdog does with a stalled one.
    auto device = manager->releaseCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    // Its ports change (opened on one channel): it tells its driver, which lives.
    const auto reopenOn = [&] (int channels)
    {
        device->close();
        juce::BigInteger outputs;
        outputs.setRange (0, channels, true);
        return device->open ({}, outputs, 48000.0, 256);
    };
    ASSERT_EQ (reopenOn (1), juce::String());
    pumpUntil ([] { return false; }, 200); // the port callbacks reach the message thread
    ASSERT_GT (changes.calls, 0) << "the device tells its living driver of port changes";

    // The program quits: the device manager goes, with its drivers; the device lives on. Drivers
    // of the same kind made now take the freed one's memory again (the allocator hands a freed
    // block out again), each telling `changes`: a device that still calls its freed driver then
    // reaches one of them instead of memory that reads as an empty list.
    const void* freedDriver = manager->getCurrentDeviceTypeObject();
    manager.reset();
    std::vector<std::unique_ptr<juce::AudioIODeviceType>> occupants;
    while (occupants.size() < 4096 && (occupants.empty() || occupants.back().get() != freedDriver))
    {
        occupants.emplace_back (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
        occupants.back()->addListener (&changes);
    }
    if (occupants.back().get() != freedDriver)
        GTEST_SKIP() << "the freed driver's memory was not handed out again (AddressSanitizer holds freed memory back)";
    const int callsWhileTheDriverLived = changes.calls;
    ASSERT_EQ (reopenOn (2), juce::String());
    pumpUntil ([] { return false; }, 200);
    EXPECT_EQ (changes.calls, callsWhileTheDriverLived) << "the device reached its freed driver";
    device.reset();
    for (auto& occupant : occupants)
        occupant->removeListener (&changes);
}

/** What this process writes to its standard error meanwhile. */
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        file = harmolux::test::testHome().getNonexistentChildFile ("stderr", ".txt");
        std::fflush (stderr);
        saved = ::dup (2);
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2 (fd, 2);
        ::close (fd);
    }
    ~StandardErrorCapture() { text(); }
    juce::String text()
    {
        if (saved >= 0)
        {
            std::fflush (stderr);
            ::dup2 (saved, 2);
            ::close (saved);
            saved = -1;
        }
        return file.loadFileAsString();
    }

private:
    juce::File file;
    int saved = -1;
};

TEST (DeviceDriversIsolated, FreeingAReopensAlsaDriverLeavesTheLiveDevicesAndAlsaItselfWorking)
{
    harmolux::test::PrivatePulseServer pulse;
    if (! harmolux::test::PrivatePulseServer::installed())
        GTEST_SKIP() << "needs pulseaudio";
    ASSERT_TRUE (pulse.startServer());

    // The program's output: an ALSA output of the device manager, on the sound server.
    juce::AudioDeviceManager manager;
    manager.addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_ALSA()));
    manager.setCurrentAudioDeviceType ("ALSA", true);
    auto* alsa = manager.getCurrentDeviceTypeObject();
    alsa->scanForDevices();
    juce::String name;
    for (const auto& n : alsa->getDeviceNames (false))
        if (name.isEmpty() && n.containsIgnoreCase ("pulse"))
            name = n;
    ASSERT_TRUE (name.isNotEmpty()) << "no ALSA output reaches the sound server";
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = name;
    setup.inputDeviceName = {};
    setup.sampleRate = 48000.0;
    setup.bufferSize = 512;
    ASSERT_EQ (manager.setAudioDeviceSetup (setup, true), juce::String());
    BlockCounter playing;
    manager.addAudioCallback (&playing);
    ASSERT_TRUE (playing.advances());

    // A reopen's device, made from an ALSA driver of its own, opened and freed with its driver.
    const auto makeAlsa = FreshAudioDrivers::makerFor ("ALSA");
    ASSERT_TRUE (makeAlsa);
    StandardErrorCapture standardError;
    for (int i = 0; i < 2; ++i)
    {
        juce::String error;
        auto fresh = DeviceWithOwnDriver::make (makeAlsa, name, {}, error);
        ASSERT_NE (fresh, nullptr) << error;
        juce::BigInteger outputs;
        outputs.setRange (0, 2, true);
        EXPECT_EQ (fresh->open ({}, outputs, 48000.0, 512), juce::String());
        fresh.reset();
    }

    // ALSA still reports to the program (which keeps it quiet), not to the terminal.
    snd_pcm_t* pcm = nullptr;
    EXPECT_LT (snd_pcm_open (&pcm, "harmolux_no_such_pcm", SND_PCM_STREAM_PLAYBACK, 0), 0);
    EXPECT_EQ (standardError.text(), juce::String()) << "ALSA's own messages reached stderr";

    // The program's output plays on, and a new device still opens.
    EXPECT_TRUE (playing.advances());
    juce::String error;
    auto another = DeviceWithOwnDriver::make (makeAlsa, name, {}, error);
    ASSERT_NE (another, nullptr) << error;
    juce::BigInteger outputs;
    outputs.setRange (0, 2, true);
    ASSERT_EQ (another->open ({}, outputs, 48000.0, 512), juce::String());
    BlockCounter second;
    another->start (&second);
    EXPECT_TRUE (second.advances());
    another.reset();
    manager.removeAudioCallback (&playing);
}
} // namespace devicedriverstest
