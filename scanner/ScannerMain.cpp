// HarmoluxPluginScanner: the helper process in which Harmolux examines plug-in files, so that a
// plug-in that crashes or hangs while it is loaded takes only this process down. It is started by
// the program (never by hand), serves one request at a time on its message thread and quits when
// the program lets go of it.

#include "instruments/ScanProtocol.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace
{
/** Ends the process when one examination runs past the time limit that came with it: the program
    has given up on it by then, and nothing here can stop a plug-in's own code. */
class Watchdog : private juce::Thread
{
public:
    Watchdog() : juce::Thread ("scan watchdog") { startThread(); }
    ~Watchdog() override { stopThread (1000); }

    void arm (int limitMs) { deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax (1000, limitMs); }
    void disarm() { deadline = 0.0; }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            const double due = deadline.load();
            if (due > 0.0 && juce::Time::getMillisecondCounterHiRes() > due)
                std::_Exit (3);
            wait (100);
        }
    }

    std::atomic<double> deadline { 0.0 };
};

class ScanWorker : public juce::ChildProcessWorker
{
public:
    ScanWorker() { formats.addFormat (new juce::VST3PluginFormat()); }

    void handleMessageFromCoordinator (const juce::MemoryBlock& message) override
    {
        // Plug-ins expect their host's message thread: examine there, one request at a time.
        auto request = scanprotocol::parseRequest (message);
        if (request.has_value() && request->timeLimitMs.has_value())
            watchdog.arm (*request->timeLimitMs);
        juce::MessageManager::callAsync ([this, request] { examine (request); });
    }

    void handleConnectionLost() override
    {
        // The program let go of this worker (or died). A plug-in may still be busy on the
        // message thread, so leave at once rather than wait for it.
        std::_Exit (0);
    }

private:
    void examine (const std::optional<scanprotocol::Request>& request)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        if (request.has_value())
            for (auto* format : formats.getFormats())
                if (format->getName() == request->formatName)
                    format->findAllTypesForFile (found, request->fileOrIdentifier);
        watchdog.disarm();

        const auto reply = scanprotocol::makeReply (found);
        const auto utf8 = reply.toUTF8();
        sendMessageToCoordinator (juce::MemoryBlock (utf8.getAddress(), std::strlen (utf8.getAddress())));
    }

    juce::AudioPluginFormatManager formats;
    Watchdog watchdog;
};
} // namespace

int main (int argc, char** argv)
{
    juce::String commandLine;
    for (int i = 1; i < argc; ++i)
        commandLine << (i > 1 ? " " : "") << juce::String::fromUTF8 (argv[i]);

    juce::ScopedJuceInitialiser_GUI juce;
    ScanWorker worker;
    if (! worker.initialiseFromCommandLine (commandLine, scanprotocol::workerId, 8000))
    {
        std::fputs ("HarmoluxPluginScanner examines plug-ins for Harmolux, which starts it; it does nothing on its own.\n", stderr);
        return 1;
    }
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
