/*
 * Launches jackd as a child process and steers JACK clients to it through environment variables,
 * which this process and the child share. A successful launch says only that the process exists:
 * openIn() polls the device list until the server really answers. The destructor stops the server
 * and collects it.
 */
#include "support/PrivateJackServer.h"

#include "support/TestSupport.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace harmolux::test
{
PrivateJackServer::PrivateJackServer (int period, int rate)
{
    // The process id in the name keeps test programs that run side by side on separate servers.
    const auto name = "harmolux-test-" + juce::String (::getpid());
    setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1); // the server's environment and ours
    setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    // Named variables, because argv keeps pointers into their text until the spawn call.
    const auto rateText = juce::String (rate), periodText = juce::String (period);
    const char* argv[] = { "jackd", "--no-realtime", "-d", "dummy", "-r", rateText.toRawUTF8(), "-p", periodText.toRawUTF8(), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    const auto logPath = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("jackd.log").getFullPathName();
    posix_spawn_file_actions_addopen (&actions, 1, logPath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the opening of the log: standard error copies whatever standard output is at
    // that moment, so both end up in the file.
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);
    if (posix_spawnp (&pid, "jackd", &actions, nullptr, const_cast<char**> (argv), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy (&actions);
}

PrivateJackServer::~PrivateJackServer()
{
    if (pid > 0)
    {
        ::kill (pid, SIGTERM);
        // Waiting collects the child, which would otherwise stay a zombie until this process ends.
        int status = 0;
        ::waitpid (pid, &status, 0);
    }
    unsetenv ("JACK_DEFAULT_SERVER");
}

bool PrivateJackServer::isInstalled()
{
    return juce::File ("/usr/bin/jackd").existsAsFile();
}

bool PrivateJackServer::openIn (juce::AudioDeviceManager& manager)
{
    std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    if (! started() || jack == nullptr)
        return false;
    // The manager takes ownership below; this pointer stays usable for polling because the manager
    // keeps the type.
    auto* jackType = jack.get();
    manager.addAudioDeviceType (std::move (jack));
    const bool listed = pumpUntil ([&]
    {
        // Device names are those of the last scan, so each round scans again.
        jackType->scanForDevices();
        return jackType->getDeviceNames (false).contains ("system");
    }, 15000);
    if (! listed)
        return false;
    manager.setCurrentAudioDeviceType (jackType->getTypeName(), true);
    return manager.getCurrentAudioDevice() != nullptr;
}
} // namespace harmolux::test
