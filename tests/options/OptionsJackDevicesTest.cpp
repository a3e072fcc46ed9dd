// The Devices page on a real driver: a private JACK server with its dummy backend at 256 samples.

#include "options/OptionsPanel.h"
#include "options/OptionsTestSupport.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
/** jackd with the dummy backend under a private server name, stopped by its pid. */
class OptionsJackServer
{
public:
    OptionsJackServer()
    {
        const auto name = "harmolux-options-" + juce::String (::getpid());
        setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
        setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const char* argv[] = { "jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256", nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        if (posix_spawnp (&pid, "jackd", &actions, nullptr, const_cast<char**> (argv), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
    }
    ~OptionsJackServer()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            int status = 0;
            ::waitpid (pid, &status, 0);
        }
        unsetenv ("JACK_DEFAULT_SERVER");
    }
    pid_t pid = -1;
};
} // namespace

TEST (OptionsJackDevicesIsolated, TheDevicesPageShowsJacksRateAndPeriod)
{
    if (! juce::File ("/usr/bin/jackd").existsAsFile())
        GTEST_SKIP() << "jackd is not installed (scripts/setup.sh installs it)";
    OptionsJackServer server;
    ASSERT_GT (server.pid, 0);

    juce::AudioDeviceManager manager;
    std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    ASSERT_NE (jack, nullptr);
    auto* jackType = jack.get();
    manager.addAudioDeviceType (std::move (jack));
    const bool listed = harmolux::test::pumpUntil ([&]
    {
        jackType->scanForDevices();
        return jackType->getDeviceNames (false).contains ("system");
    }, 15000);
    ASSERT_TRUE (listed);
    manager.setCurrentAudioDeviceType (jackType->getTypeName(), true);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);

    {
        OptionsPanel panel;
        panel.setSize (760, 560);
        panel.setDeviceManager (&manager);
        panel.showPage (0);
        EXPECT_EQ (panel.driverChoice.getNumItems(), 1);
        EXPECT_EQ (panel.driverChoice.getItemText (0), "JACK");
        EXPECT_EQ (panel.rateChoice.getText(), "48000 Hz");
        EXPECT_EQ (panel.bufferChoice.getText(), "256 (5.3 ms)");
        EXPECT_TRUE (panel.outputChoice.getText().startsWith ("System default"));
        panel.setDeviceManager (nullptr);
    }
    manager.closeAudioDevice();
}
