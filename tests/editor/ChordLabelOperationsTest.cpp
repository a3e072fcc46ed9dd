/*
 * Drives the editor's chord label capture through its two ways out, saving and cancelling. Both
 * must leave the capture disarmed, but only saving may touch the processor's list of chord
 * definitions.
 */
#include "editor/EditorRig.h"

using namespace editortest;

namespace
{
class ChordLabelOperationsTest : public EditorTest
{
protected:
    EditorRig rig;
};

// Intervals and voicing are fixed, so only a mask with bits 0, 4 and 7 agrees with them: 1 + 16 +
// 128 = 0x91.
ChordDefinition labelFor (std::uint16_t mask)
{
    ChordDefinition d;
    d.mask = mask;
    d.intervals = { 0, 4, 7 };
    d.voicing = { 0, 4, 7 };
    d.normalise();
    return d;
}
} // namespace

TEST_F (ChordLabelOperationsTest, SavingKeepsTheSessionChoiceAndDisarmsTheCapture)
{
    auto& e = *rig.editor;
    // Both passes save the same mask into one list. The second must leave a single entry with
    // session false, which shows that the newer choice wins.
    for (const bool session : { true, false })
    {
        e.startChordLabelCapture();
        ASSERT_TRUE (e.music.captureArmed);
        EXPECT_EQ (e.music.captureTarget, 1);
        EXPECT_FALSE (e.music.captureReleasedBefore);

        e.saveChordLabel (labelFor (0x91), session); // C E G
        EXPECT_FALSE (e.music.captureArmed);
        const auto& list = rig.processor().chordDefinitions;
        const auto found = std::count_if (list.begin(), list.end(), [] (const ChordDefinition& d) { return d.mask == 0x91; });
        EXPECT_EQ (found, 1) << "a second save replaces the label";
        for (const auto& d : list)
            if (d.mask == 0x91)
            {
                EXPECT_EQ (d.session, session);
            }
    }
}

TEST_F (ChordLabelOperationsTest, CancelDisarmsAWaitingCapture)
{
    auto& e = *rig.editor;
    e.startChordLabelCapture();
    ASSERT_TRUE (e.music.captureArmed);
    const auto before = rig.processor().chordDefinitions.size();
    e.cancelChordLabel();
    EXPECT_FALSE (e.music.captureArmed);
    EXPECT_EQ (rig.processor().chordDefinitions.size(), before);
}
