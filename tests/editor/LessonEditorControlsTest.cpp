// The editor's lesson controls without a relay: the sync delay is clamped on its way to the
// client, codes shorter than four characters are ignored, and stopping with no lesson is quiet.

#include "editor/EditorRig.h"

using namespace editortest;

namespace
{
class LessonEditorControlsTest : public EditorTest
{
};
} // namespace

TEST_F (LessonEditorControlsTest, DelayIsClampedShortCodesIgnoredAndIdleStopQuiet)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    ASSERT_NE (editor.lesson, nullptr);
    ASSERT_TRUE (editor.optionsPanel->onLessonDelayChanged);

    editor.optionsPanel->onLessonDelayChanged (5000);
    EXPECT_EQ (rig.processor().lessonDelayMs, 5000) << "stored as chosen";
    EXPECT_EQ (editor.lesson->getDelayMs(), 2000);
    editor.optionsPanel->onLessonDelayChanged (-20);
    EXPECT_EQ (editor.lesson->getDelayMs(), 0);

    // A preference read from a file reaches a new client clamped as well.
    editor.releaseLesson();
    rig.processor().lessonDelayMs = 5000;
    editor.buildLesson();
    EXPECT_EQ (editor.lesson->getDelayMs(), 2000);

    editor.optionsPanel->onLessonJoin ("a-b-1");
    EXPECT_EQ (editor.lesson->getState(), LessonClient::idle);
    EXPECT_TRUE (editor.lesson->getCode().isEmpty());

    editor.optionsPanel->onLessonHostChanged (false);
    EXPECT_EQ (editor.lessonStatusLine, "");
}
