// As a new user tries it: the real processor and editor with a layout of the four audio widgets;
// a C major chord goes into the built-in synthesiser, audio blocks and editor ticks run, and the
// widgets made by the editor's own factory show the sound.

#include "canvas/LayoutFormat.h"
#include "editor/EditorRig.h"
#include "support/TestSupport.h"
#include "widgets/audio/LoudnessWidget.h"
#include "widgets/audio/OscilloscopeWidget.h"
#include "widgets/audio/VuMeterWidget.h"
#include "widgets/audio/WaveformWidget.h"
#include "widgets/music/MusicInEditorTestSupport.h"

namespace
{
using Harness = harmolux::test::ProcessorHarness;
using musictest::firstWidgetOf;

class AudioWidgetsEndToEnd : public editortest::EditorTest
{
};
} // namespace

TEST_F (AudioWidgetsEndToEnd, AChordIntoTheSynthShowsOnAllFourAudioWidgets)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    editortest::EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& canvas = rig.canvas();

    // The user's layout: the four audio widgets in a 2 x 2 grid.
    auto document = canvas.writeLayout (true);
    const double cols = document->getDoubleAttribute ("cols", 12), rows = document->getDoubleAttribute ("rows", 8);
    document->deleteAllChildElementsWithTagName ("Widget");
    const char* types[] = { "oscilloscope", "waveform", "vuMeter", "loudness" };
    for (int i = 0; i < 4; ++i)
    {
        auto* e = document->createNewChildElement ("Widget");
        e->setAttribute ("type", types[i]);
        e->setAttribute ("gx", (i % 2) * cols / 2);
        e->setAttribute ("gy", (i / 2) * rows / 2);
        e->setAttribute ("gw", cols / 2);
        e->setAttribute ("gh", rows / 2);
    }
    canvas.readLayout (*document, false);

    auto* scope = firstWidgetOf<OscilloscopeWidget> (canvas, "oscilloscope");
    auto* wave = firstWidgetOf<WaveformWidget> (canvas, "waveform");
    auto* vu = firstWidgetOf<VuMeterWidget> (canvas, "vuMeter");
    auto* loud = firstWidgetOf<LoudnessWidget> (canvas, "loudness");
    ASSERT_TRUE (scope != nullptr && wave != nullptr && vu != nullptr && loud != nullptr)
        << "the factory makes the real widgets, not placeholders";
    EXPECT_EQ (&scope->getTap(), &rig.processor().analysisTap);

    // Shown in a window, as the standalone program shows it; the canvas ticks only showing widgets.
    rig.editor->addToDesktop (0);
    rig.editor->setVisible (true);

    const editortest::WholeFrameTicks wholeFrames; // the verdicts must not depend on how fast the loop runs
    auto& h = rig.harness;
    h.midi.clear();
    for (int note : { 60, 64, 67 })
        h.midi.addEvent (Harness::on (note), 0);
    for (int block = 0; block < 60; ++block) // the chord still sounds at the end
    {
        h.buffer.clear();
        h.processor->processBlock (h.buffer, h.midi);
        h.midi.clear();
        if (block % 2 == 1)
            rig.editor->tick();
    }
    harmolux::test::pumpMessages (30);

    EXPECT_GT (vu->meters[0].level, -60.0f);
    EXPECT_GT (vu->meters[1].level, -60.0f);
    EXPECT_GT (loud->readingDb(), -60.0f);
    EXPECT_NE (LoudnessWidget::formatDb (loud->readingDb()), juce::String::fromUTF8 ("-\xe2\x88\x9e")) << "a number";

    const auto& mid = scope->getMid();
    ASSERT_FALSE (mid.empty());
    const auto [lo, hi] = std::minmax_element (mid.begin(), mid.end());
    EXPECT_GT (*hi - *lo, 0.05f) << "the oscilloscope trace is not flat";

    const auto& trace = wave->getTraceA();
    float swing = 0.0f;
    for (size_t i = 0; i < trace.maxs.size(); ++i)
        swing = std::max (swing, trace.maxs[i] - trace.mins[i]);
    EXPECT_GT (swing, 0.05f) << "the waveform trace is not flat";

    rig.editor->repaint();
    const auto snapshot = rig.editor->createComponentSnapshot (rig.editor->getLocalBounds());
    harmolux::test::savePng (snapshot, "audio-widgets-in-editor.png");
    rig.editor->removeFromDesktop();
}
