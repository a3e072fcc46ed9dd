// End to end, as a new user would try it: a MIDI file loaded into the processor and played sounds
// the synthesiser and lights the keys of the real editor's keyboard widget.

#include "editor/EditorRig.h"
#include "midi/MidiFixtures.h"
#include "widgets/music/KeyboardWidget.h"

using namespace editortest;

namespace
{
// Runs a song from file to pixels: it is loaded and started through the processor, eight audio
// blocks are rendered, and the editor is ticked so that its keyboard can be compared with a
// snapshot taken before. Key colours are read from the drawn image, so the painting is tested as
// well as the note state. The order matters: the unlit colours must be sampled before the song
// plays.
class MidiFileEditorTest : public EditorTest
{
};

// Returns the first keyboard in frame order, or null if the canvas has none.
KeyboardWidget* keyboardOf (WidgetCanvas& canvas)
{
    for (auto& frame : canvas.frames)
        if (auto* keyboard = dynamic_cast<KeyboardWidget*> (frame->widget.get()))
            return keyboard;
    return nullptr;
}

juce::Colour keyColour (KeyboardWidget& widget, int note)
{
    auto& keys = widget.keyboard;
    const auto area = keys.getRectangleForKey (note);
    // The centre moved down by 0.3 of the height lies 80% of the way down the key, clear of the
    // black keys, which would otherwise cover part of it.
    const auto point = area.getCentre().translated (0.0f, area.getHeight() * 0.3f).toInt();
    return keys.createComponentSnapshot (keys.getLocalBounds()).getPixelAt (point.x, point.y);
}
} // namespace

TEST_F (MidiFileEditorTest, APlayedFileSoundsAndLightsTheEditorsKeyboard)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    harmolux::test::MidiScratch scratch;
    const auto song = harmolux::test::writeSimpleSong (scratch.file ("first song.mid"));

    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    rig.editor->setVisible (true);
    auto* keyboard = keyboardOf (rig.canvas());
    ASSERT_NE (keyboard, nullptr) << "the default layout has a keyboard";
    rig.editor->tick();
    const auto before60 = keyColour (*keyboard, 60);
    const auto before84 = keyColour (*keyboard, 84);

    juce::String error;
    ASSERT_TRUE (rig.processor().loadMidiFile (song.getFullPathName(), error)) << error;
    rig.processor().midiFilePlayer.setPlaying (true);
    float peak = 0.0f;
    for (int block = 0; block < 8; ++block)
    {
        rig.harness.run();
        peak = std::max (peak, rig.harness.peak());
    }
    rig.editor->tick();
    harmolux::test::pumpMessages (200);

    EXPECT_GT (peak, 0.01f) << "the synthesiser sounds the file";
    EXPECT_EQ (rig.processor().getSoundingNotes(), (std::vector<int> { 60, 64, 67 }));
    // All three are white keys, so the unlit colour of key 60 serves as the reference for each.
    for (const int note : { 60, 64, 67 })
        EXPECT_NE (keyColour (*keyboard, note), before60) << "key " << note << " is lit";
    EXPECT_EQ (keyColour (*keyboard, 84), before84) << "a key far from the chord stays unlit";

    harmolux::test::savePng (rig.editor->createComponentSnapshot (rig.editor->getLocalBounds()), "midi-file-playing-editor");
}
