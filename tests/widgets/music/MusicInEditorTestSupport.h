#pragma once

// Shared by the tests that drive the real processor and editor and read what the music widgets
// on its canvas show.

#include "canvas/WidgetCanvas.h"
#include "editor/EditorRig.h"
#include "theory/MusicSnapshot.h"

namespace musictest
{
/** The editor fixture with the chord hold options off, so each block shows only what is held. */
class MusicInEditorTest : public editortest::EditorTest
{
protected:
    void SetUp() override
    {
        editortest::EditorTest::SetUp();
        setHoldLastChord (false);
        setHoldLabelOnly (false);
        setKeepBassNote (false);
    }
};

/** The first widget of that type on the canvas, or nullptr. */
template <typename Widget>
Widget* firstWidgetOf (WidgetCanvas& canvas, const juce::String& type)
{
    for (const auto& ref : canvas.findWidgetsOfType (type))
        if (auto* w = dynamic_cast<Widget*> (ref.widget))
            return w;
    return nullptr;
}
} // namespace musictest
