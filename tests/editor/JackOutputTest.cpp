// A real audio driver: a private JACK server with its dummy backend, found through JUCE's JACK
// device type, adopted by the editor as the pinned output and reported at the server's rate and
// period.

#include "editor/EditorRig.h"
#include "editor/StandaloneHooks.h"
#include "support/PrivateJackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace jackoutputtest
{
using namespace editortest;

juce::AudioDeviceManager*& jackManager()
{
    static juce::AudioDeviceManager* manager = nullptr;
    return manager;
}

TEST (JackAudioOutputIsolated, TheEditorAdoptsJacksOutputAndLogsItsRateAndPeriod)
{
    if (! harmolux::test::PrivateJackServer::isInstalled())
        GTEST_SKIP() << "jackd is not installed (scripts/setup.sh installs it)";
    harmolux::test::PrivateJackServer server (512);
    juce::AudioDeviceManager manager;
    ASSERT_TRUE (server.openIn (manager)) << "the JACK type (built with JUCE_JACK) opens the server's \"system\" ports";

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
