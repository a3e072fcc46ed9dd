// First start in an empty application-data folder: the real processor and editor open on the
// seeded "Wide Layout", and a chord played into the processor is named, lit on the keyboard and
// the circle, and engraved on the staff after one audio block and one tick.

#include "canvas/LayoutStore.h"
#include "fx/SoftwareTargetBlit.h"
#include "support/TestSupport.h"
#include "widgets/music/ChordNameWidget.h"
#include "widgets/music/CircleOfFifthsWidget.h"
#include "widgets/music/KeyboardWidget.h"
#include "widgets/music/MusicInEditorTestSupport.h"
#include "widgets/music/MusicStaffWidget.h"

namespace
{
using Harness = harmolux::test::ProcessorHarness;

using musictest::firstWidgetOf;

class WideLayoutEndToEnd : public musictest::MusicInEditorTest
{
protected:
    struct Shown
    {
        juce::String name;
        std::vector<int> litKeys;
        std::vector<int> circle;
        std::vector<int> staff;
    };

    static Shown play (editortest::EditorRig& rig, std::initializer_list<int> notes)
    {
        std::vector<juce::MidiMessage> offs;
        for (int n = 0; n < 128; ++n)
            offs.push_back (Harness::off (n));
        rig.harness.midi.clear();
        for (auto& m : offs)
            rig.harness.midi.addEvent (m, 0);
        rig.harness.processor->processBlock (rig.harness.buffer, rig.harness.midi);
        rig.editor->tick();

        rig.harness.midi.clear();
        for (int n : notes)
            rig.harness.midi.addEvent (Harness::on (n), 0);
        rig.harness.processor->processBlock (rig.harness.buffer, rig.harness.midi);
        rig.editor->tick();

        auto& canvas = rig.canvas();
        Shown s;
        if (auto* chord = firstWidgetOf<ChordNameWidget> (canvas, "chordName"))
            s.name = chord->getSymbolText();
        if (auto* keys = firstWidgetOf<KeyboardWidget> (canvas, "keyboard"))
            for (int n = 0; n < 128; ++n)
                if (keys->keyboard.isKeyLit (n))
                    s.litKeys.push_back (n);
        if (auto* circle = firstWidgetOf<CircleOfFifthsWidget> (canvas, "circleOfFifths"))
            s.circle = circle->getChart().getPitchClasses();
        if (auto* staff = firstWidgetOf<MusicStaffWidget> (canvas, "musicStaff"))
            s.staff = staff->getNotes();
        return s;
    }
};
} // namespace

TEST_F (WideLayoutEndToEnd, FirstStartShowsTheChordOnEveryMusicWidget)
{
    editortest::EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& canvas = rig.canvas();
    EXPECT_EQ (readDefaultPresetName(), "Wide Layout");
    for (auto type : { "chordName", "keyboard", "circleOfFifths", "musicStaff" })
        ASSERT_FALSE (canvas.findWidgetsOfType (type).empty()) << "the Wide Layout has a " << type;

    auto c7 = play (rig, { 60, 64, 67, 70 });
    EXPECT_EQ (c7.name, "C7");
    EXPECT_EQ (c7.litKeys, (std::vector<int> { 60, 64, 67, 70 }));
    EXPECT_EQ (c7.circle.size(), 4u);
    EXPECT_EQ (c7.staff, (std::vector<int> { 60, 64, 67, 70 }));
    rig.editor->repaint();
    harmolux::test::savePng (rig.editor->createComponentSnapshot (rig.editor->getLocalBounds()), "wide-layout-C7.png");

    auto slash = play (rig, { 55, 60, 64 });
    EXPECT_EQ (slash.name, "C/G");
    EXPECT_EQ (slash.litKeys, (std::vector<int> { 55, 60, 64 }));
    EXPECT_EQ (slash.circle.size(), 3u);
    EXPECT_EQ (slash.staff, (std::vector<int> { 55, 60, 64 }));
    harmolux::test::savePng (rig.editor->createComponentSnapshot (rig.editor->getLocalBounds()), "wide-layout-C-over-G.png");
}

// The whole window with a chord down, drawn with the background fills and blits that write
// straight into the software target and again through JUCE's own fills and blits: every pixel
// the same.
TEST_F (WideLayoutEndToEnd, DirectFillsAndBlitsDrawTheSameWindow)
{
    editortest::EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    play (rig, { 60, 64, 67, 70 });
    rig.editor->repaint();
    const auto direct = rig.editor->createComponentSnapshot (rig.editor->getLocalBounds());
    SoftwareTargetBlit::setEnabledForTesting (false);
    const auto viaJuce = rig.editor->createComponentSnapshot (rig.editor->getLocalBounds());
    SoftwareTargetBlit::setEnabledForTesting (true);
    harmolux::test::savePng (direct, "wide-layout-C7-direct.png");
    harmolux::test::savePng (viaJuce, "wide-layout-C7-juce-fills.png");

    ASSERT_EQ (direct.getBounds(), viaJuce.getBounds());
    const juce::Image::BitmapData a (direct, juce::Image::BitmapData::readOnly), b (viaJuce, juce::Image::BitmapData::readOnly);
    int differing = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            differing += a.getPixelColour (x, y) != b.getPixelColour (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);

    // The canvas colour is there under the widgets: the fill drew.
    auto* canvas = &rig.canvas();
    const auto corner = canvas->getBounds().getTopLeft() + juce::Point<int> (2, 2);
    EXPECT_EQ (direct.getPixelAt (corner.x, corner.y).getARGB(), rig.editor->canvasBackgroundColour().getARGB());
}
