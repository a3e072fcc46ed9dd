// Notes played into a real processor reach a widget on the editor's canvas as the music snapshot
// after one audio block and one tick.

#include "editor/EditorRig.h"
#include "theory/ChordIdentify.h"
#include "theory/ChordShapeTable.h"

using namespace editortest;
using Harness = harmolux::test::ProcessorHarness;

namespace
{
// Swaps the canvas's own widgets for two recorders that keep each snapshot they are handed. One
// accepts held chords and the other refuses them, so a single release shows both deliveries.
class EditorMusicTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // Both hold settings live outside the rig, so they are put into a known state before the
        // editor is built.
        setHoldLastChord (false);
        setHoldLabelOnly (false);
        rig = std::make_unique<EditorRig>();
        auto& canvas = rig->canvas();
        canvas.clearFrames();
        // Must be in place before createFrame, since the casts below give null for any other
        // widget type.
        canvas.widgetFactory = [] (const juce::String&) { return std::make_unique<RecordingWidget>(); };
        widget = dynamic_cast<RecordingWidget*> (canvas.createFrame ("chordName", 0, 0, 6, 2, {}));
        live = dynamic_cast<RecordingWidget*> (canvas.createFrame ("keyboard", 0, 6, 12, 2, {}));
        live->held = false; // a widget that never shows held chords
    }
    void TearDown() override
    {
        // Destroys the editor and its canvas first; widget and live point into that canvas and
        // must not be used afterwards.
        rig.reset();
        setHoldLastChord (false);
        EditorTest::TearDown();
    }

    std::unique_ptr<EditorRig> rig;
    RecordingWidget* widget = nullptr;
    RecordingWidget* live = nullptr;
};

// Runs the theory functions directly on the same notes, so the tests compare the path through
// processor and editor with the plain reading and need no hard-coded chord names.
ChordResult expectedReading (const std::vector<int>& notes)
{
    auto reading = identifyChord (notes);
    applyChordDefinition (reading, notes);
    return reading;
}
} // namespace

TEST_F (EditorMusicTest, PlayedNotesReachTheCanvasWithTheirChordAfterOneBlockAndOneTick)
{
    ASSERT_NE (widget, nullptr);
    const std::vector<int> notes { 57, 60, 64, 67 }; // A C E G: Am7
    rig->harness.run ({ Harness::on (57), Harness::on (60), Harness::on (64), Harness::on (67) });
    rig->editor->tick();

    // Four note-ons in one block give one snapshot with the whole chord, not four partial ones.
    ASSERT_EQ (widget->received.size(), 1u);
    const auto& s = widget->received.back();
    const auto want = expectedReading (notes);
    EXPECT_EQ (s.notes, notes);
    EXPECT_EQ (s.heldNotes, notes);
    EXPECT_TRUE (s.chord.hasChord());
    EXPECT_EQ (s.chord.root, want.root);
    EXPECT_EQ (s.chord.quality, want.quality);
    EXPECT_EQ (s.chord.name, want.name);
    EXPECT_EQ (s.root, want.root);

    // Nothing changed: the next tick hands out nothing.
    rig->editor->tick();
    EXPECT_EQ (widget->received.size(), 1u);
}

TEST_F (EditorMusicTest, ReleasingTheKeysWithHoldOnKeepsTheChord)
{
    setHoldLastChord (true);
    const std::vector<int> notes { 60, 64, 67 };
    rig->harness.run ({ Harness::on (60), Harness::on (64), Harness::on (67) });
    rig->editor->tick();
    // The release goes into a block of its own after a tick, so the canvas has already seen the
    // full chord and there is something to hold.
    rig->harness.run ({ Harness::off (60), Harness::off (64), Harness::off (67) });
    rig->editor->tick();

    ASSERT_GE (widget->received.size(), 2u);
    const auto& held = widget->received.back();
    EXPECT_EQ (held.notes, notes) << "the held snapshot keeps the chord";
    EXPECT_TRUE (held.holding);
    EXPECT_EQ (held.chord.name, expectedReading (notes).name);

    ASSERT_GE (live->received.size(), 2u);
    EXPECT_TRUE (live->received.back().notes.empty()) << "a widget without held chords gets the live snapshot";
    // A root of -1 stands for no chord; 0 cannot, as it is a pitch class.
    EXPECT_EQ (live->received.back().root, -1);
}

TEST_F (EditorMusicTest, HoldLabelOnlyGivesTheHeldChordToTheChordLabelAlone)
{
    setHoldLastChord (true);
    setHoldLabelOnly (true);
    // Marks this recorder as the chord label. The circleOfFifths recorder made below keeps its
    // defaults, so it must get the empty live notes although holding is on.
    widget->label = true;
    auto& canvas = rig->canvas();
    auto* other = dynamic_cast<RecordingWidget*> (canvas.createFrame ("circleOfFifths", 0, 2, 4, 4, {}));
    rig->harness.run ({ Harness::on (60), Harness::on (64), Harness::on (67) });
    rig->editor->tick();
    rig->harness.run ({ Harness::off (60), Harness::off (64), Harness::off (67) });
    rig->editor->tick();
    EXPECT_EQ (widget->received.back().notes, (std::vector<int> { 60, 64, 67 }));
    EXPECT_TRUE (other->received.back().notes.empty());
    // TearDown resets only the hold-last-chord setting, so this one is put back here.
    setHoldLabelOnly (false);
}
