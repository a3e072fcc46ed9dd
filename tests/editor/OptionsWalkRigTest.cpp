/*
 * Flips one options switch, restarts the rig, and checks that the processor and the reopened
 * window both hold the flipped value.
 */
#include "editor/OptionsWalkRig.h"
#include <gtest/gtest.h>
class OptionsWalkRigIsolated : public editortest::EditorTest {};
TEST_F (OptionsWalkRigIsolated, HoldLastChordSurvivesARestart)
{
    if (! harmolux::test::hasDisplay()) GTEST_SKIP() << "no display";
    editortest::OptionsWalkRig rig;
    auto& panel = rig.openOptions();
    panel.holdLastChordSwitch.setOn (! rig.processor().holdLastChord, true);
    const bool wanted = rig.processor().holdLastChord;
    // This destroys the editor and processor, so `panel` dangles from here on and the window must
    // be opened again.
    rig.restart();
    EXPECT_EQ (rig.processor().holdLastChord, wanted);
    EXPECT_EQ (rig.openOptions().holdLastChordSwitch.isOn(), wanted);
}
