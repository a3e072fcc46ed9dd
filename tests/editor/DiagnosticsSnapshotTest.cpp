// The diagnostics a bug report carries, from the real editor: the system keys, then the editor's,
// in the standalone program with and without an open device and in the plug-in.

#include "editor/EditorRig.h"
#include "editor/FakeAudioDevices.h"
#include "support/FakeMidiPorts.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace diagnosticstest
{
using namespace editortest;
using harmolux::test::FakeMidiPorts;

// The names come back in the order the object holds them, which for JUCE is the order they were
// set. Joining them later therefore checks the order of the keys as well as their presence.
juce::StringArray keysOf (juce::DynamicObject& o)
{
    juce::StringArray keys;
    for (const auto& p : o.getProperties())
        keys.add (p.name.toString());
    return keys;
}

TEST (DiagnosticsSnapshot, KeysInEachProgramAndState)
{
    // deviceOpen may be true only together with withDevices: the device is started inside the
    // withDevices block, while the checks on its name and type look at deviceOpen alone.
    struct Case
    {
        const char* label;
        bool standalone, withDevices, deviceOpen;
        const char* keys;
    };
    const Case cases[] = {
        { "standalone with a device", true, true, true,
          "appVersion os osIs64Bit device cpu cpuCores ramMB language wrapper sampleRate blockSize layout editorSize "
          "sourceMode audioDeviceType audioDevice midiInputs" },
        { "standalone without a device", true, true, false,
          "appVersion os osIs64Bit device cpu cpuCores ramMB language wrapper sampleRate blockSize layout editorSize "
          "sourceMode audioDevice midiInputs" },
        { "plug-in", false, false, false,
          "appVersion os osIs64Bit device cpu cpuCores ramMB language wrapper host sampleRate blockSize layout editorSize "
          "sourceMode midiInputs" },
    };
    // A configured service key must never reach a report.
    setenv ("HARMOLUX_ANALYTICS_KEY", "secret-key-123", 1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The fakes are declared before the rig, so in each round the rig is destroyed first and
        // never outlives the ports and devices it was built on. The port is plugged in before the
        // editor exists.
        FakeMidiPorts ports;
        ScopedMidiPorts scoped (ports);
        ports.plugInput ("Keys", "k1");
        std::unique_ptr<FakeAudioSystem> audio;
        if (c.withDevices)
        {
            audio = std::make_unique<FakeAudioSystem>();
            audio->alpha->outputs = { "A1" };
            audio->alpha->defaultOutput = "A1";
            // The returned list is dropped. The call is made for its effect, which in JUCE is to
            // create and scan the device types, so it has to follow the lines that give the fake
            // its output.
            audio->manager.getAvailableDeviceTypes();
            if (c.deviceOpen)
                audio->start ("Alpha");
        }
        EditorRig rig (c.standalone ? juce::AudioProcessor::wrapperType_Standalone : juce::AudioProcessor::wrapperType_VST3);
        rig.editor->setSize (1280, 800);
        rig.editor->reconcileMidiInputs();
        const auto snapshot = rig.editor->diagnosticsSnapshot();
        ASSERT_NE (snapshot, nullptr);

        // One comparison of the whole string catches a missing, an extra and a misplaced key
        // alike. A new key in the report therefore needs a place in each matching row of the
        // table.
        EXPECT_EQ (keysOf (*snapshot).joinIntoString (" "), c.keys);
        EXPECT_EQ (snapshot->getProperty ("wrapper").toString(), c.standalone ? "Standalone" : "VST3");
        EXPECT_EQ (snapshot->getProperty ("device").toString(), "Linux (Desktop)");
        EXPECT_EQ (snapshot->getProperty ("editorSize").toString(), "1280x800");
        EXPECT_EQ (snapshot->getProperty ("layout").toString(), rig.editor->activePresetName);
        EXPECT_GT ((int) snapshot->getProperty ("cpuCores"), 0);
        EXPECT_GT ((int) snapshot->getProperty ("ramMB"), 0);
        // With no device open the audioDevice key stays and carries a placeholder, while
        // audioDeviceType is left out altogether.
        if (c.withDevices && ! c.deviceOpen)
        {
            EXPECT_EQ (snapshot->getProperty ("audioDevice").toString(), "(none open)");
        }
        if (c.deviceOpen)
        {
            EXPECT_EQ (snapshot->getProperty ("audioDevice").toString(), "A1");
            EXPECT_EQ (snapshot->getProperty ("audioDeviceType").toString(), "Alpha");
        }
        // getArray() gives null for a value that is no array, so the test stops here before it
        // dereferences the pointer.
        const auto* inputs = snapshot->getProperty ("midiInputs").getArray();
        ASSERT_NE (inputs, nullptr);
        ASSERT_EQ (inputs->size(), 1);
        EXPECT_EQ ((*inputs)[0]["name"].toString(), "Keys");
        EXPECT_EQ ((bool) (*inputs)[0]["listening"], c.withDevices) << "only a managed input listens";
        EXPECT_FALSE (snapshot->hasProperty ("recentCrashes")) << "no crash recorded: no key at all";

        // The search runs over the whole serialised report, so a key nested inside another value
        // would be found too.
        const auto json = juce::JSON::toString (juce::var (snapshot.get()));
        EXPECT_FALSE (json.contains ("secret-key-123"));
    }
    unsetenv ("HARMOLUX_ANALYTICS_KEY");
}
} // namespace diagnosticstest
