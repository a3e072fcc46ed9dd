// The real processor and editor: chords played into the processor are named by the chord name
// widget on the editor's canvas after one audio block and one tick.

#include "support/TestSupport.h"
#include "widgets/music/ChordNameWidget.h"
#include "widgets/music/MusicInEditorTestSupport.h"

namespace
{
using Harness = harmolux::test::ProcessorHarness;
using ChordNameInEditorTest = musictest::MusicInEditorTest;

ChordNameWidget* chordNameOn (WidgetCanvas& canvas)
{
    return musictest::firstWidgetOf<ChordNameWidget> (canvas, "chordName");
}
} // namespace

TEST_F (ChordNameInEditorTest, PlayedChordsAreNamedOnTheCanvas)
{
    editortest::EditorRig rig;
    auto& canvas = rig.canvas();
    auto* name = chordNameOn (canvas);
    if (name == nullptr)
    {
        canvas.addWidgetOfType ("chordName");
        name = chordNameOn (canvas);
    }
    ASSERT_NE (name, nullptr) << "the factory makes the chord name widget";

    rig.harness.run ({ Harness::on (60), Harness::on (64), Harness::on (67), Harness::on (70) });
    rig.editor->tick();
    EXPECT_EQ (name->getSymbolText(), "C7");

    rig.harness.run ({ Harness::off (60), Harness::off (64), Harness::off (67), Harness::off (70) });
    rig.editor->tick();
    rig.harness.run ({ Harness::on (55), Harness::on (60), Harness::on (64) });
    rig.editor->tick();
    EXPECT_EQ (name->getSymbolText(), "C/G");

    rig.editor->setSize (1000, 640);
    const auto image = rig.editor->createComponentSnapshot (rig.editor->getLocalBounds());
    harmolux::test::savePng (image, "music-editor-C-over-G.png");
}
