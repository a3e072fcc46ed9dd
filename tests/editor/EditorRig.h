#pragma once

// A processor as a wrapper would create it, with an editor over it: what the editor tests drive.

#include "canvas/WidgetCanvas.h"
#include "editor/EditorTestSupport.h"
#include "editor/PluginEditor.h"
#include "engine/Log.h"
#include "engine/ProcessorFixture.h"
#include "look/FramePacing.h"

namespace editortest
{
struct EditorRig
{
    explicit EditorRig (juce::AudioProcessor::WrapperType type = juce::AudioProcessor::wrapperType_VST3)
        : harness (type)
    {
        editor = std::make_unique<AudioPluginAudioProcessorEditor> (*harness.processor);
    }

    ~EditorRig() { editor.reset(); }

    AudioPluginAudioProcessor& processor() { return *harness.processor; }
    WidgetCanvas& canvas() { return *editor->getCanvas(); }

    harmolux::test::ProcessorHarness harness;
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor;
};

/** The whole component painted into ARGB pixels, as a window's are. A snapshot of an opaque
    component (the editor) is RGB, where nothing can write straight into the pixels. */
inline juce::Image paintIntoArgb (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

/** While it lives, every editor tick is exactly one 60 Hz frame. A test that runs ticks back to
    back would otherwise advance the meters' smoothing by the measured gap, clamped to 1 ms on a
    fast machine and to 100 ms on a loaded one, so what it reads would depend on the machine's
    speed. The editor applies its frame-rate preference when it is made: make this after it. */
struct WholeFrameTicks
{
    WholeFrameTicks() { setFixedFrameRate (1); }
    ~WholeFrameTicks()
    {
        setFixedFrameRate (0);
        updateFrameDelta (0.0, 0.0); // widgets ticked alone next start from one frame again
    }
    WholeFrameTicks (const WholeFrameTicks&) = delete;
    WholeFrameTicks& operator= (const WholeFrameTicks&) = delete;
};

/** The editor on the desktop (1100 x 740), driven as a user drives it: mouse events through its
    window. Skipped without a display. */
class EditorOnDesktopTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (! harmolux::test::hasDisplay())
            GTEST_SKIP() << "needs a display";
        rig = std::make_unique<EditorRig>();
        auto& e = *rig->editor;
        e.setBounds (0, 0, 1100, 740);
        e.addToDesktop (0);
        e.setVisible (true);
        harmolux::test::pumpMessages (100);
        peer = e.getPeer();
        ASSERT_NE (peer, nullptr);
    }

    void TearDown() override
    {
        if (rig != nullptr)
        {
            rig->editor->removeFromDesktop();
            rig.reset();
        }
        EditorTest::TearDown();
    }

    /** One mouse event at an editor point, as the window delivers it. */
    void send (juce::Point<int> p, juce::ModifierKeys mods, bool pump = true)
    {
        time += 20;
        juce::ModifierKeys::currentModifiers = mods;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        if (pump)
            harmolux::test::pumpMessages (5);
    }
    /** Move, down and up back to back: pumping between them would also deliver the crossing
        events of the real pointer, which windows of other tests on the shared display cause. */
    void clickAt (juce::Point<int> p)
    {
        send (p, {}, false);
        send (p, juce::ModifierKeys::leftButtonModifier, false);
        send (p, {});
        time += 400; // the next press is no double click
    }
    void click (juce::Component& c) { clickAt (rig->editor->getLocalPoint (&c, c.getLocalBounds().getCentre())); }

    std::unique_ptr<EditorRig> rig;
    juce::ComponentPeer* peer = nullptr;
    juce::int64 time = juce::Time::currentTimeMillis();
};

/** A widget that keeps every snapshot it is given. */
struct RecordingWidget : VizWidget
{
    void setMusicSnapshot (const MusicSnapshot& s) override { received.push_back (s); }
    bool showsHeldChord() const override { return held; }
    bool isChordLabel() const override { return label; }
    std::vector<MusicSnapshot> received;
    bool held = true, label = false;
};

/** Text of the log written so far. */
inline juce::String logText()
{
    return logFile().loadFileAsString();
}
} // namespace editortest
