// The real editor with fake MIDI ports, as a new user would meet them: an input marked silent
// lights the keyboard while nothing sounds, and a keyboard that follows its own device shows that
// device's notes beside one that follows the processor.

#include "canvas/WidgetCanvas.h"
#include "editor/EditorRig.h"
#include "support/FakeMidiPorts.h"
#include "widgets/music/KeyboardWidget.h"

#include <thread>

using namespace editortest;
using harmolux::test::FakeMidiPorts;

namespace
{
std::vector<int> litKeys (KeyboardWidget& w)
{
    std::vector<int> lit;
    for (int n = 21; n <= 108; ++n)
        if (w.keyboard.isKeyLit (n))
            lit.push_back (n);
    return lit;
}

juce::Colour keyColourIn (const juce::Image& image, KeyboardWidget& w, juce::Component& root, int note)
{
    // Low on a white key, below where black keys reach and above the octave labels.
    const auto key = w.keyboard.getRectangleForKey (note);
    const auto p = root.getLocalPoint (&w.keyboard, juce::Point<float> (key.getCentreX(), key.getBottom() - 25.0f)).toInt();
    return image.getPixelAt (p.x, p.y);
}

class MidiPortsInEditor : public EditorTest
{
};

TEST_F (MidiPortsInEditor, SilentInputLightsTheKeyboardAndADeviceKeyboardShowsItsOwnNotes)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";

    FakeMidiPorts ports;
    ports.plugInput ("Quiet Keys", "quiet:1");
    ports.plugInput ("Student Keys", "student:1");
    ScopedMidiPorts scoped (ports);

    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& canvas = rig.canvas();
    canvas.clearFrames();
    auto* followsProcessor = dynamic_cast<KeyboardWidget*> (canvas.createFrame ("keyboard", 0, 0, 12, 3, {}));
    auto* followsDevice = dynamic_cast<KeyboardWidget*> (canvas.createFrame ("keyboard", 0, 3, 12, 3, {}));
    ASSERT_NE (followsProcessor, nullptr);
    ASSERT_NE (followsDevice, nullptr);
    followsDevice->setMidiSource ("student:1", "Student Keys");
    ASSERT_TRUE (followsDevice->midiInput.isConnected());
    rig.editor->setSize (1100, 640);
    // The canvas steps only widgets that are on the screen.
    rig.editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    rig.editor->setVisible (true);

    ASSERT_TRUE (rig.processor().silentInputs.sync ({ juce::MidiDeviceInfo ("Quiet Keys", "quiet:1") }));

    // Each device plays from a thread of its own while the audio callback runs.
    ports.deliverFromDeviceThread ("quiet:1", { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
                                                juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100),
                                                juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100) }, 2);
    ports.deliverFromDeviceThread ("student:1", { juce::MidiMessage::noteOn (1, 50, (juce::uint8) 90),
                                                  juce::MidiMessage::noteOn (1, 53, (juce::uint8) 90),
                                                  juce::MidiMessage::noteOn (1, 57, (juce::uint8) 90) }, 2);
    float peak = 0.0f;
    const auto deadline = juce::Time::getMillisecondCounter() + 3000;
    while (rig.processor().getHeldNotes() != std::vector<int> { 60, 64, 67 } && juce::Time::getMillisecondCounter() < deadline)
    {
        rig.harness.run();
        peak = juce::jmax (peak, rig.harness.peak());
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    ports.joinDeviceThreads();
    for (int i = 0; i < 3; ++i)
    {
        rig.harness.run();
        peak = juce::jmax (peak, rig.harness.peak());
        rig.editor->tick();
    }

    EXPECT_EQ (peak, 0.0f) << "a silent input is never heard";
    EXPECT_EQ (litKeys (*followsProcessor), (std::vector<int> { 60, 64, 67 }));
    EXPECT_EQ (litKeys (*followsDevice), (std::vector<int> { 50, 53, 57 }));

    const auto image = snapshotOf (*rig.editor);
    harmolux::test::savePng (image, "midi_ports_two_keyboards.png");
    // What was drawn: a lit key differs from an unlit white key of the same keyboard, and each
    // keyboard lights only its own source's keys (C4 lit above, D3 lit below; C6 lit in neither).
    const auto unlitAbove = keyColourIn (image, *followsProcessor, *rig.editor, 84);
    const auto unlitBelow = keyColourIn (image, *followsDevice, *rig.editor, 84);
    EXPECT_NE (keyColourIn (image, *followsProcessor, *rig.editor, 60), unlitAbove);
    EXPECT_EQ (keyColourIn (image, *followsProcessor, *rig.editor, 50), unlitAbove);
    EXPECT_NE (keyColourIn (image, *followsDevice, *rig.editor, 50), unlitBelow);
    EXPECT_EQ (keyColourIn (image, *followsDevice, *rig.editor, 60), unlitBelow);

    // Unplugging the student's keyboard clears its widget at the next reconnect tick.
    ports.unplug ("student:1");
    followsDevice->midiInput.timerCallback();
    rig.editor->tick();
    EXPECT_TRUE (litKeys (*followsDevice).empty());
    EXPECT_EQ (litKeys (*followsProcessor), (std::vector<int> { 60, 64, 67 }));
    rig.editor->removeFromDesktop();
}
} // namespace
