#pragma once

// jackd with its dummy backend under a private server name: a real audio driver for tests on a
// machine without a sound card. The server runs as long as the object, stopped by its pid.

#include <juce_audio_devices/juce_audio_devices.h>

#include <sys/types.h>

namespace harmolux::test
{
class PrivateJackServer
{
public:
    /** Starts "jackd --no-realtime -d dummy -r <rate> -p <period>" under a server name of this
        process's own; its output goes to "jackd.log" in HOME. */
    explicit PrivateJackServer (int period, int rate = 48000);
    ~PrivateJackServer();

    static bool isInstalled();
    bool started() const { return pid > 0; }

    /** Adds JUCE's JACK type to the manager, waits (up to 15 s) until it lists the server's
        "system" ports and opens it; false when any of that fails. */
    bool openIn (juce::AudioDeviceManager& manager);

    pid_t pid = -1;
};
} // namespace harmolux::test
