// A real audio driver: a private JACK server with its dummy backend, found through JUCE's JACK
// device type, adopted by the editor as the pinned output and reported at the server's rate and
// period.

#include "editor/EditorRig.h"
#include "editor/StandaloneHooks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace jackoutputtest
{
using namespace editortest;

/** jackd with the dummy backend under a private server name, stopped by its pid. */
class PrivateJackServer
{
public:
    PrivateJackServer()
    {
        const auto name = "harmolux-test-" + juce::String (::getpid());
        setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1); // the server's environment and ours
        setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const char* argv[] = { "jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "512", nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        const auto logPath = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("jackd.log").getFullPathName();
        posix_spawn_file_actions_addopen (&actions, 1, logPath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        if (posix_spawnp (&pid, "jackd", &actions, nullptr, const_cast<char**> (argv), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
    }
    ~PrivateJackServer()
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

juce::AudioDeviceManager*& jackManager()
{
    static juce::AudioDeviceManager* manager = nullptr;
    return manager;
}

TEST (JackAudioOutputIsolated, TheEditorAdoptsJacksOutputAndLogsItsRateAndPeriod)
{
    if (juce::File ("/usr/bin/jackd").existsAsFile() == false)
        GTEST_SKIP() << "jackd is not installed (scripts/setup.sh installs it)";
    PrivateJackServer server;
    ASSERT_GT (server.pid, 0);

    juce::AudioDeviceManager manager;
    std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    ASSERT_NE (jack, nullptr) << "built with JUCE_JACK";
    auto* jackType = jack.get();
    manager.addAudioDeviceType (std::move (jack));
    const bool listed = harmolux::test::pumpUntil ([&]
    {
        jackType->scanForDevices();
        return jackType->getDeviceNames (false).contains ("system");
    }, 15000);
    ASSERT_TRUE (listed) << "the JACK type lists the server's \"system\" ports";
    manager.setCurrentAudioDeviceType (jackType->getTypeName(), true);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);

    jackManager() = &manager;
    const auto previousHook = standaloneDeviceManagerHook;
    standaloneDeviceManagerHook = [] { return jackManager(); };
    {
        EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
        auto& p = rig.processor();
        p.adoptOutputPin = true; // a preferences file from before pins
        p.audioOutputDevicePin = {};
        p.audioOutputDeviceType = {};
        const int logStart = logText().length();
        rig.editor->tick(); // the first tick opens the output and logs its state

        const auto log = logText().substring (logStart);
        EXPECT_TRUE (log.contains ("Audio output: adopted 'system' as the pin")) << log;
        EXPECT_TRUE (log.contains ("Audio output: system @ 48000 Hz, 512 samples [pinned: system]")) << log;
        EXPECT_EQ (p.audioOutputDevicePin, "system");
        EXPECT_EQ (p.audioOutputDeviceType, "JACK");
        rig.editor->openAudioOutput();
        EXPECT_EQ (p.audioOutputRate, 48000.0);
        EXPECT_EQ (p.audioOutputBuffer, 512);
    }
    standaloneDeviceManagerHook = previousHook;
    jackManager() = nullptr;
    manager.closeAudioDevice();
}
} // namespace jackoutputtest
