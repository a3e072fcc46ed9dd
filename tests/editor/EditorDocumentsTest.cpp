// The editor's own layout reader and writer against the files they keep, and its keys, driven
// through the real editor.

#include "canvas/LayoutFormat.h"
#include "canvas/LayoutStore.h"
#include "canvas/LayoutStoreTestSupport.h"
#include "editor/EditorRig.h"
#include "engine/AppPaths.h"

using namespace editortest;

namespace
{
// The tests make their own rigs instead of sharing a member, because several of them have to put
// files in place before the editor starts and reads them.
class EditorDocumentsTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        harmolux::test::clearLayoutStore();
        factorySeededMarkerFile().replaceWithText ("1");
        // Copies left by an earlier run would shift the numbers in the names that the test for
        // unreadable layouts expects.
        for (const auto& f : folder().findChildFiles (juce::File::findFiles, false, "layout-unreadable*"))
            f.deleteFile();
    }

    static juce::File folder() { return harmolux::appDataFolder(); }
    static juce::File layoutXml() { return folder().getChildFile ("layout.xml"); }

    /** A layout written by the real writer, then given values no default has. */
    static juce::String distinctiveLayoutText()
    {
        std::unique_ptr<juce::XmlElement> document;
        {
            // The rig lives in a block of its own, so this editor is closed before the caller
            // writes layout.xml, and nothing it does on closing can touch the file under test.
            EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
            document = rig.canvas().writeLayout (true);
        }
        document->setAttribute ("width", 1234);
        document->setAttribute ("height", 777);
        document->setAttribute ("sourceMode", 1);
        document->setAttribute ("canvasGutter", 7);
        // The ratio goes through the layout's own number writer and the document through its own
        // text writer. The byte comparison needs exactly the text the editor would produce, and
        // 4/3 has no finite decimal form to type in by hand.
        layout::writeDouble (*document, "aspectRatio", 4.0 / 3.0);
        return layout::layoutText (*document);
    }
};

// The text character is left at 0, so handlers see only the key code and the modifiers.
juce::KeyPress key (int code, juce::ModifierKeys mods = {}) { return juce::KeyPress (code, mods, 0); }
const juce::ModifierKeys ctrl { juce::ModifierKeys::commandModifier };
const juce::ModifierKeys ctrlShift { juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier };
} // namespace

TEST_F (EditorDocumentsTest, AStartFollowedByACloseLeavesLayoutXmlByteIdentical)
{
    const auto text = distinctiveLayoutText();
    ASSERT_TRUE (writeLayoutStoreText (layoutXml(), text));
    juce::MemoryBlock before;
    // The baseline is read back from disk, so it holds what the store really wrote and not just
    // the text handed to it.
    ASSERT_TRUE (layoutXml().loadFileAsData (before));

    {
        EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
        // These values prove that the file was read. Without them an editor that ignored
        // layout.xml and never wrote it would pass the byte comparison too.
        EXPECT_EQ (rig.editor->sourceMode, 1);
        EXPECT_EQ (rig.canvas().gutter, 7);
        EXPECT_NEAR (rig.editor->aspectRatio, 4.0 / 3.0, 1.0e-9);
        // Pending messages and one tick give the running editor its chance to save. The end of the
        // block then closes it, so the second read sees the file after both.
        harmolux::test::pumpMessages (50);
        rig.editor->tick();
    }

    juce::MemoryBlock after;
    ASSERT_TRUE (layoutXml().loadFileAsData (after));
    EXPECT_EQ (after, before) << layoutXml().loadFileAsString();
}

TEST_F (EditorDocumentsTest, EveryAttributeTheEditorWritesSurvivesAReadAndAWrite)
{
    // canvasBgImage gets the absolute path of a picture that exists. A relative path is read as
    // empty, as the test for out-of-range values shows.
    const auto image = folder().getChildFile ("backdrop.png");
    {
        juce::Image picture (juce::Image::RGB, 4, 4, true);
        juce::FileOutputStream out (image);
        // A FileOutputStream opens an existing file at its end, so a picture left by an earlier
        // run would stay in front of the new one. The block closes the stream before the editor
        // reads the file.
        out.setPosition (0);
        out.truncate();
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    }

    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto document = rig.canvas().writeLayout (true);
    // The values are compared as text after the round trip, so each is spelled the way the writer
    // prints it, such as "1.0" for the ratio. Colours are ARGB in decimal: 4278255360 is
    // 0xff00ff00, the first colour of accentPaint.
    const std::pair<const char*, juce::String> root[] = {
        { "themeMode", "1" },           { "accentColour", "4278255360" },    { "accentPaint", "0:ff00ff00,1:ff0000ff" },
        { "canvasBgColour", "4281545523" }, { "canvasTransparent", "0" },   { "canvasBgImage", image.getFullPathName() },
        { "canvasBgFit", "2" },         { "canvasBgDim", "0.5" },            { "vizColorMap", "3" },
        { "noteFont", "IBM Plex Mono" }, { "uiSize", "2" },                  { "canvasGutter", "6" },
        { "sourceMode", "1" },          { "pluginMode", "0" },               { "internalInstrument", "synth" },
        { "aspectRatio", "1.0" },
    };
    // Reading the layout switches the sources for real: the desktop capture starts (its failure
    // comes later, from its thread, and leaves the source on), while an input that cannot open
    // here stays off, so inputOn is only tried as "0".
    const std::pair<const char*, juce::String> audio[] = {
        { "appOn", "0" },      { "desktopOn", "1" },     { "inputOn", "0" },      { "appGain", "0.5" },
        { "desktopGain", "0.25" }, { "inputGain", "1.5" }, { "appTracks", "3" },    { "desktopTracks", "5" },
        { "inputTracks", "9" }, { "synthVolume", "0.25" }, { "inputMono", "0" },
    };
    // The document comes from the real writer, so everything not named in the tables keeps a valid
    // value and only the listed attributes are replaced.
    for (const auto& [name, value] : root)
        document->setAttribute (name, value);
    auto* audioElement = document->getChildByName ("Audio");
    ASSERT_NE (audioElement, nullptr);
    for (const auto& [name, value] : audio)
        audioElement->setAttribute (name, value);

    rig.canvas().readLayout (*document, false);
    // This is a new document built from the editor's state, so a value can only appear in it if
    // the read took it in.
    const auto written = rig.canvas().writeLayout (true);

    for (const auto& [name, value] : root)
        EXPECT_EQ (written->getStringAttribute (name), value) << name;
    const auto* writtenAudio = written->getChildByName ("Audio");
    ASSERT_NE (writtenAudio, nullptr);
    for (const auto& [name, value] : audio)
        EXPECT_EQ (writtenAudio->getStringAttribute (name), value) << name;
    // The attribute alone could survive in the editor's state. This checks that it also reached
    // the processor.
    EXPECT_FALSE (rig.processor().inputTap.mono.load()) << "the input tap follows inputMono";
    image.deleteFile();
}

TEST_F (EditorDocumentsTest, OutOfRangeValuesAreClampedAsTheyAreRead)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto document = rig.canvas().writeLayout (true);
    // The ratio is not limited to the nearest bound but falls back to 16:9.
    document->setAttribute ("aspectRatio", "1e300");
    document->setAttribute ("noteFont", juce::String::repeatedString ("F", 100000));
    document->setAttribute ("canvasBgImage", "relative/picture.png");
    // The largest 32-bit int, to which not even 1 can be added without overflow. The wanted size
    // has to come down to the limits the editor reports.
    document->setAttribute ("width", "2147483647");
    document->setAttribute ("height", "2147483647");
    auto* audio = document->getChildByName ("Audio");
    ASSERT_NE (audio, nullptr);
    // Each of these ends at the nearest bound: the volume of 1000 at 1, the gain of 1e30 at 4 and
    // the gain of -5 at 0.
    audio->setAttribute ("synthVolume", "1000");
    audio->setAttribute ("appGain", "1e30");
    audio->setAttribute ("inputGain", "-5");

    rig.canvas().readLayout (*document, true);
    EXPECT_NEAR (rig.editor->aspectRatio, 16.0 / 9.0, 1.0e-9);
    EXPECT_LE (rig.editor->noteFontSetting.length(), 256);
    EXPECT_EQ (rig.processor().canvasBgImage, "");
    EXPECT_FLOAT_EQ (rig.processor().getSynthVolume(), 1.0f);
    EXPECT_FLOAT_EQ (rig.processor().sourceHub.slots[SourceHub::appSlot].gain.load(), 4.0f);
    EXPECT_FLOAT_EQ (rig.processor().sourceHub.slots[SourceHub::inputSlot].gain.load(), 0.0f);
    // The limits are asked of the editor, because the test has no fixed numbers for them.
    const auto screen = rig.editor->sizeLimits();
    EXPECT_LE (rig.editor->desiredWidth, screen.maxWidth);
    EXPECT_LE (rig.editor->desiredHeight, screen.maxHeight);
}

TEST_F (EditorDocumentsTest, UndoAndRedoKeepTheMidiFileSource)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& e = *rig.editor;
    // The last source differs from the current one, so an undo that also restored a source would
    // show up as a change from 3. The mode is set directly and no file is loaded.
    e.lastSourceMode = 0;
    e.sourceMode = 3; // a MIDI file plays
    rig.canvas().setEditMode (true);
    const int widgets = rig.canvas().frames.size();
    ASSERT_GT (widgets, 0);

    EXPECT_TRUE (e.keyPressed (key ('a', ctrl)));
    EXPECT_EQ (rig.canvas().selection.size(), widgets);
    EXPECT_TRUE (e.keyPressed (key (juce::KeyPress::deleteKey)));
    EXPECT_EQ (rig.canvas().frames.size(), 0);
    EXPECT_TRUE (e.keyPressed (key ('z', ctrl)));
    EXPECT_EQ (rig.canvas().frames.size(), widgets);
    EXPECT_EQ (e.sourceMode, 3) << "undo applies the layout, not the source";
    // The redo key is sent as a capital Z, while undo uses the small letter.
    EXPECT_TRUE (e.keyPressed (key ('Z', ctrlShift)));
    EXPECT_EQ (rig.canvas().frames.size(), 0);
    EXPECT_EQ (e.sourceMode, 3);
    EXPECT_TRUE (e.keyPressed (key ('z', ctrl))) << "consumed even with nothing to undo";
}

TEST_F (EditorDocumentsTest, BracketKeysMoveTheSelectionInZOrder)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& e = *rig.editor;
    auto& canvas = rig.canvas();
    canvas.setEditMode (true);
    // Three frames are the least that tell one step from a jump to the end. With three, the index
    // goes from 0 to 1, to 2, back to 1 and back to 0; with two, the first step would already
    // reach the end.
    ASSERT_GE (canvas.frames.size(), 3);
    auto* frame = canvas.frames[0];
    canvas.selectFrame (frame);

    EXPECT_TRUE (e.keyPressed (key (']', ctrl)));
    EXPECT_EQ (canvas.frames.indexOf (frame), 1);
    EXPECT_TRUE (e.keyPressed (key (']', ctrlShift)));
    EXPECT_EQ (canvas.frames.indexOf (frame), canvas.frames.size() - 1);
    EXPECT_TRUE (e.keyPressed (key ('[', ctrl)));
    EXPECT_EQ (canvas.frames.indexOf (frame), canvas.frames.size() - 2);
    EXPECT_TRUE (e.keyPressed (key ('[', ctrlShift)));
    EXPECT_EQ (canvas.frames.indexOf (frame), 0);

    canvas.setEditMode (false);
    // The frame and its selection are not touched before this press, so the refusal comes from
    // leaving edit mode.
    EXPECT_FALSE (e.keyPressed (key (']', ctrl))) << "only in edit mode";
}

TEST_F (EditorDocumentsTest, AltDCapturesTheSoundingChord)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& e = *rig.editor;
    const juce::ModifierKeys alt { juce::ModifierKeys::altModifier };
    // Clearing the time of the last chord puts the editor in the state where nothing has sounded.
    // The key is then refused and the capture target stays at 0.
    e.music.lastChordMs = 0.0;
    EXPECT_FALSE (e.keyPressed (key ('d', alt))) << "nothing sounds";
    EXPECT_EQ (e.music.captureTarget, 0);

    // The notes go through the processor, as played ones would, and must arrive before the key
    // press. The capital D afterwards shows that either case of the letter is accepted.
    rig.harness.run ({ harmolux::test::ProcessorHarness::on (60), harmolux::test::ProcessorHarness::on (64),
                       harmolux::test::ProcessorHarness::on (67) });
    EXPECT_TRUE (e.keyPressed (key ('D', alt)));
    EXPECT_EQ (e.music.captureTarget, 1);
}

TEST_F (EditorDocumentsTest, ShiftSpaceSwitchesTheMetronomeAndSpaceStopsThePlayer)
{
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& e = *rig.editor;
    auto& p = rig.processor();
    const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };

    // The test compares with the state it finds instead of assuming the metronome starts off, and
    // the second press puts that state back.
    const bool before = p.metronome.enabled.load();
    EXPECT_TRUE (e.keyPressed (key (juce::KeyPress::spaceKey, shift)));
    EXPECT_NE (p.metronome.enabled.load(), before);
    EXPECT_TRUE (e.keyPressed (key (juce::KeyPress::spaceKey, shift)));
    EXPECT_EQ (p.metronome.enabled.load(), before);

    // A false result lets JUCE offer the key to other components, so Space keeps its usual meaning
    // while there is nothing to stop.
    EXPECT_FALSE (e.keyPressed (key (juce::KeyPress::spaceKey))) << "no song: Space is not ours";

    juce::MidiMessageSequence track;
    // At 480 ticks per quarter the note lasts 960 / 480 = 2 quarters. The file sets no tempo, so
    // by the MIDI standard's default of 120 beats a minute that is one second.
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 960);
    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote (480);
    midiFile.addTrack (track);
    const auto song = folder().getChildFile ("space-test.mid");
    {
        // The old file is deleted because the stream would append to it. The block ends before
        // loading, so the song is complete on disk when the player opens it.
        song.deleteFile();
        juce::FileOutputStream out (song);
        ASSERT_TRUE (midiFile.writeTo (out));
    }
    juce::String error;
    ASSERT_TRUE (p.loadMidiFile (song.getFullPathName(), error)) << error;
    p.midiFilePlayer.setPlaying (true);
    ASSERT_TRUE (p.midiFilePlayer.playing.load());

    // The same key is pressed twice with the player running, and only the dialog differs. The
    // first press must leave the song playing, or the second would have nothing to stop.
    e.promptDialog.setVisible (true);
    EXPECT_FALSE (e.keyPressed (key (juce::KeyPress::spaceKey))) << "not while a dialog shows";
    e.promptDialog.setVisible (false);
    EXPECT_TRUE (e.keyPressed (key (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (p.midiFilePlayer.playing.load());
    song.deleteFile();
}

TEST_F (EditorDocumentsTest, AnUnreadableLayoutIsMovedAsideAndTheUserIsTold)
{
    // Three ways to be unreadable: XML cut off in the middle, an empty file, and well-formed XML
    // with the wrong root element.
    const char* const damaged[] = { "<HarmoluxLayout cols=\"12\"><Widget type=\"keyboard\"", "", "<Other/>" };
    int start = 0;
    for (const auto* text : damaged)
    {
        ++start;
        SCOPED_TRACE (text);
        layoutXml().deleteFile();
        // create() leaves an empty file, which already is the second case, so text is written only
        // for the other two.
        ASSERT_TRUE (layoutXml().create().wasOk());
        ASSERT_TRUE (juce::String (text).isEmpty() || layoutXml().replaceWithText (text));

        // Starting the editor does all the work: it finds the damaged file, moves it aside, opens
        // a default layout and sets the toast.
        EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
        // Copies from earlier rounds are kept, so the names count up: layout-unreadable.xml, then
        // layout-unreadable-2.xml and layout-unreadable-3.xml. This relies on SetUp() having
        // removed older ones.
        const auto copy = folder().getChildFile (start == 1 ? juce::String ("layout-unreadable.xml")
                                                            : "layout-unreadable-" + juce::String (start) + ".xml");
        ASSERT_TRUE (copy.existsAsFile());
        // The copy must hold the damaged text unchanged, since it is all the user has left of the
        // layout.
        EXPECT_EQ (copy.loadFileAsString(), juce::String (text));
        EXPECT_GT (rig.canvas().frames.size(), 0) << "a default layout opened";
        const auto toast = rig.editor->recordOverlay.getToast().getText();
        EXPECT_TRUE (toast.contains ("layout.xml")) << toast;
        EXPECT_TRUE (toast.contains (copy.getFullPathName())) << toast;
    }
}
