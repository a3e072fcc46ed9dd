// First start in an empty application-data folder: the real processor and editor open on the
// seeded "Wide Layout", and a chord played into the processor is named, lit on the keyboard and
// the circle, and engraved on the staff after one audio block and one tick.

#include "canvas/LayoutStore.h"
#include "engine/AppPaths.h"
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
    void SetUp() override
    {
        MusicInEditorTest::SetUp();
        // A first start: what a test before this one in the process saved there (its last
        // layout among it) goes. The folder lies in the process's own temporary home.
        const auto folder = harmolux::appDataFolder();
        ASSERT_TRUE (folder.isAChildOf (juce::File::getSpecialLocation (juce::File::tempDirectory))) << folder.getFullPathName();
        folder.deleteRecursively();
    }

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
    const auto direct = editortest::paintIntoArgb (*rig.editor);
    SoftwareTargetBlit::setEnabledForTesting (false);
    const auto viaJuce = editortest::paintIntoArgb (*rig.editor);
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

namespace
{
/** The staff's notes as written: letter, accidental ("#", "b", "##", "bb") and octave. */
juce::StringArray staffSpelling (const MusicStaffWidget& staff)
{
    static const char* const letters = "CDEFGAB";
    juce::StringArray written;
    for (const auto& n : staff.engrave().notes)
    {
        const int step = n.note.step, accidental = n.note.accidental;
        const juce::String sign = accidental == 2 ? "##" : accidental == 1 ? "#" : accidental == -1 ? "b" : accidental == -2 ? "bb" : "";
        written.add (juce::String::charToString ((juce::juce_wchar) letters[((step % 7) + 7) % 7]) + sign
                     + juce::String (step / 7));
    }
    return written;
}
} // namespace

TEST_F (WideLayoutEndToEnd, TheStaffWritesABlackKeyRootTheWayThatNeedsNoDoubleAccidentals)
{
    editortest::EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto* staff = firstWidgetOf<MusicStaffWidget> (rig.canvas(), "musicStaff");
    ASSERT_NE (staff, nullptr);
    struct Case
    {
        int key; // index of the key: the major keys by their tonic's pitch class
        std::initializer_list<int> notes;
        const char* written;
    };
    for (auto c : {
             Case { 0, { 66, 69, 72 }, "F#4 A4 C5" },        // F# diminished in C, not Gb Bbb Dbb
             Case { 7, { 63, 67, 70 }, "Eb4 G4 Bb4" },       // Eb major in G, not D# F## A#
             Case { 0, { 63, 67, 70 }, "Eb4 G4 Bb4" },       // already plain
             Case { 4, { 61, 65, 68 }, "C#4 E#4 G#4" },      // C# major in E: the key's spelling fits
             Case { 2, { 66, 70, 73 }, "F#4 A#4 C#5" },      // F# major in D
             Case { 0, { 62, 66, 69 }, "D4 F#4 A4" },        // a natural root is never respelled
             Case { 0, { 60, 63, 66, 69 }, "C4 Eb4 Gb4 Bbb4" }, // C diminished seventh keeps its Bbb
             Case { 9, { 68, 71, 74, 77 }, "G#4 B4 D5 F5" }, // G# diminished seventh in A
         })
    {
        rig.editor->setGlobalKey (c.key);
        const auto shown = play (rig, c.notes);
        EXPECT_EQ (staffSpelling (*staff).joinIntoString (" "), c.written) << "key " << c.key << ", chord " << shown.name;
    }
}
