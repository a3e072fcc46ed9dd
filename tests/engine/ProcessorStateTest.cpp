// The processor state document: what is written, how a second processor reads it back, the
// clamps and defaults of reading, the preferences taking part, saved paths and bad blocks.

#include "engine/LogCapture.h"
#include "engine/PersistedValues.h"
#include "engine/PreferencesFile.h"
#include "engine/ProcessorFixture.h"
#include "midi/MidiFixtures.h"
#include "engine/SavedPaths.h"

#include <gtest/gtest.h>

#include <functional>

using harmolux::test::ProcessorHarness;

namespace
{
using Processor = AudioPluginAudioProcessor;

// Saves through getStateInformation, the same entry point a host calls, so the tests see the bytes
// a host would store rather than some inner form.
juce::MemoryBlock stateOf (Processor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// Decodes a fresh save back into XML. The result is null when the block is not in JUCE's binary
// XML form, so check it before use where that could happen.
std::unique_ptr<juce::XmlElement> documentOf (Processor& processor)
{
    const auto block = stateOf (processor);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// Text that does not parse gives an empty block instead of a failure here. A typing error in a
// test's XML would therefore reach the processor as an unreadable state.
juce::MemoryBlock blockFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    auto xml = juce::parseXML (xmlText);
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

// Loads through setStateInformation, the host's entry point, which takes the size as an int while
// the block keeps a size_t.
void apply (Processor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// The text is parsed and written out again on the way, so this overload cannot deliver malformed
// XML. Tests of damaged input build their own block and use the other overload.
void apply (Processor& processor, const juce::String& xmlText)
{
    apply (processor, blockFromXml (xmlText));
}

/** A test folder under the test's HOME that is removed again at the end. */
struct ScratchFolder
{
    // The random 64-bit suffix keeps test runs that share a home directory from using, and then
    // deleting, each other's folder.
    juce::File folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getChildFile ("state-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    ScratchFolder() { folder.createDirectory(); }
    // Deleting in the destructor also covers a test that returns early from a failed ASSERT.
    ~ScratchFolder() { folder.deleteRecursively(); }
    // The name may contain subfolders, as the parent directory is created first. The default
    // content is a single letter, so a ".png" made here exists but holds no image; the tests that
    // use one only need the path to be there.
    juce::File file (const juce::String& name, const juce::String& content = "x") const
    {
        auto f = folder.getChildFile (name);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (content);
        return f;
    }
};

// Gives the tests a known starting point for the preferences. Reading a state merges that file
// into the processor and writes it back, so a file left by one test would change the results of
// the next.
struct ProcessorStateTest : ::testing::Test
{
    // The path the processor itself reads and writes, so the tests can plant settings here before
    // a load and inspect the file afterwards.
    juce::File prefs = harmolux::getPreferencesFile();

    // Runs before the test body, and so before any processor in it is built.
    void SetUp() override { prefs.deleteFile(); }

    /** A preferences file that carries none of the settings, so the document's values stay. */
    void emptyPreferences() { ASSERT_TRUE (prefs.replaceWithText ("<HarmoluxPrefs/>")); }
};
} // namespace

// A round trip: one processor is filled with values, saved, and read by a second, whose own save
// must be the same text. A last loop checks that the values chosen differ from those of an
// untouched processor, since a value left as it was would prove nothing about reading.
TEST_F (ProcessorStateTest, ASecondProcessorReadsBackTheSameDocument)
{
    ScratchFolder scratch;
    const auto image = scratch.file ("backdrop.png");
    // The paths in this test have to exist on disk. Reading refuses a missing image or song, and
    // the second processor would then write something else than the first.
    const auto song = harmolux::test::writeSimpleSong (scratch.folder.getChildFile ("song.mid"));
    const auto recordings = scratch.folder.getChildFile ("takes");
    ASSERT_TRUE (recordings.createDirectory().wasOk());

    // Both wrappers are tried because their documents differ: the plug-in adds a child element for
    // its hosted instrument and the standalone program does not.
    for (auto wrapper : { juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_VST3 })
    {
        SCOPED_TRACE (juce::AudioProcessor::getWrapperTypeDescription (wrapper));
        // The pass before this one saved its changed settings to the file. Removing it lets the
        // second wrapper also start without them, so that the defaults taken below are not
        // coloured by the first pass.
        prefs.deleteFile();
        ProcessorHarness fresh (wrapper);
        const auto defaults = documentOf (*fresh.processor);

        ProcessorHarness a (wrapper);
        auto& p = *a.processor;
        p.soundSource = 2;
        p.setSynthVolume (0.35f);
        p.internalInstrument = "synth";
        p.hardwareMidiOutId.set ("port-7");
        p.hardwareMidiOutName.set ("Synth Out");
        p.themeMode = 1;
        p.accentColour = 0xFF2080C0;
        p.accentPaint = "0:ff0000ff,1:ffff0000";
        p.canvasBgColour = 0xFF101010;
        p.canvasTransparent = true;
        p.canvasBgImage = image.getFullPathName();
        p.canvasBgFit = 3;
        p.canvasBgDim = 0.5f;
        p.savedAccents = { 0xFF00FF00u, 0xFFFF00FFu };
        p.glowEnabled = false;
        p.glowAmount = 1.5f;
        p.globalFont = "IBM Plex Mono";
        p.vizColorMap = 3;
        p.noteNames = 1;
        p.globalKeyIndex = 14;
        p.statusBarVisible = false;
        p.statusBarItem[3] = false;
        p.sustainEnabled = true;
        p.analysisSource = 1;
        p.passInputToOutput = true;
        // Slots 0, 1 and 2 are written as the App, Desktop and Input attributes. The three gains
        // differ from one another, so two slots swapped in either writing or reading would show.
        // They also stay within the limits of 0 and 4 that reading applies.
        p.sourceHub.slots[0].gain = 0.5f;
        p.sourceHub.slots[1].gain = 0.25f;
        p.sourceHub.slots[2].gain = 2.0f;
        // Masks have four bits, so values up to 15 survive reading unchanged. Here too each slot
        // gets its own value.
        p.sourceHub.slots[0].trackMask = 3;
        p.sourceHub.slots[1].trackMask = 4;
        p.sourceHub.slots[2].trackMask = 8;
        p.inputDevice.set ("USB Mic");
        p.inputMono = true;
        p.recClipSeconds = 42.0;
        p.recBitDepth = 24;
        p.recSaveDir.set (recordings.getFullPathName());
        p.videoRes = 2;
        p.videoFps = 30;
        p.videoFormat = 1;
        p.videoMaxSizeMB = 500;
        p.videoTargetSeconds = 120;
        p.videoAlpha = true;
        p.videoAlphaCodec = 3;
        p.videoSaveDir.set (scratch.folder.getFullPathName());
        p.syphonEnabled = true;
        p.syphonAlphaMode = 2;
        p.copyRecordingToClipboard = false;
        p.captureSyncMs = 35;
        p.recordFormat = 2;
        p.metronome.bpm = 180.0; // a loaded song follows the metronome: 180 over the song's 120 is the speed 1.5
        p.metronome.numerator = 7;
        p.metronome.denominator = 8;
        p.metronome.subdivision = 3;
        p.metronome.volume = 0.4f;
        p.metronome.sound = 2;
        p.metronome.accent = false;
        p.metronome.audible = false;
        p.metronome.inCapture = true;
        p.metronome.hostSync = false;
        p.playerFile.set (song.getFullPathName());
        // Kept at the ratio of the two tempos, so that loading the song in the second processor
        // does not move the speed away from what the first one wrote.
        p.midiFilePlayer.tempoScale = 1.5;
        p.midiFilePlayer.loop = true;
        p.midiFilePlayer.trackMuteMask = 5;
        p.midiFilePlayer.trackSoloMask = 2;
        p.midiFilePlayer.muteChannel10 = false;
        p.midiFilePlayer.programChanges = true;
        p.playerSyncMetronomeTempo = false;
        p.playerSendToPluginOut = true;
        p.playerInMidiTakes = true;
        // For the settings both places hold, the preferences file beats the document on reading.
        // The file must therefore carry the same values before the second processor loads the
        // state.
        ASSERT_TRUE (p.savePreferences()); // as the editor does after changing a preference

        const auto written = documentOf (p);
        ProcessorHarness b (wrapper);
        // Cleared first, so that the check at the end of the loop passes only if loading the state
        // switched the tap to mono.
        b.processor->inputTap.mono = false;
        apply (*b.processor, stateOf (p));
        const auto readBack = documentOf (*b.processor);

        ASSERT_NE (written, nullptr);
        ASSERT_NE (readBack, nullptr);
        // Comparing the whole text covers attribute order and child elements as well as the
        // values.
        EXPECT_EQ (readBack->toString(), written->toString());

        // Nothing of it is a default, so an attribute that is not read would show above.
        for (int i = 0; i < written->getNumAttributes(); ++i)
        {
            const auto name = written->getAttributeName (i);
            // The schema version is the same for both processors, and only one of the status bar
            // items was changed above, so these names cannot be required to differ.
            if (name != "schemaVersion" && ! name.startsWith ("statusBarItem"))
            {
                // This also guards later additions: a new attribute that gets no value of its own
                // in the long block above fails here and is reported by name.
                EXPECT_NE (written->getStringAttribute (name), defaults->getStringAttribute (name)) << name;
            }
        }
        // The tap carries a mono flag of its own beside the processor's inputMono, so it is
        // checked directly and not through the document.
        EXPECT_TRUE (b.processor->inputTap.mono.load());
    }
}

// Fixes the names, their order and the text form of the values for an untouched standalone
// processor. Someone who adds, renames or moves an attribute has to change the list below with it.
TEST_F (ProcessorStateTest, AttributesAreWrittenInTheirTextForms)
{
    ProcessorHarness harness;
    const auto doc = documentOf (*harness.processor);
    ASSERT_NE (doc, nullptr);
    EXPECT_EQ (doc->getTagName(), "HarmoluxState");
    const char* const attributesInOrder[] = {
        "schemaVersion", "soundSource", "synthVolume", "internalInstrument", "hardwareMidiOutId",
        "hardwareMidiOutName", "themeMode", "accentColour", "accentPaint", "canvasBgColour", "canvasTransparent",
        "canvasBgImage", "canvasBgFit", "canvasBgDim", "savedAccents", "glowEnabled", "glowAmount", "globalFont",
        "vizColorMap", "noteNames", "globalKeyIndex", "statusBarVisible", "statusBarItem0", "statusBarItem1",
        "statusBarItem2", "statusBarItem3", "statusBarItem4", "statusBarItem5", "statusBarItem6", "sustainEnabled",
        "analysisSource", "passInputToOutput", "srcAppGain", "srcDesktopGain", "srcInputGain", "srcAppTracks",
        "srcDesktopTracks", "srcInputTracks", "inputDevice", "inputMono", "recClipSeconds", "recBitDepth",
        "recSaveDir", "videoRes", "videoFps", "videoFormat", "videoMaxSizeMB", "videoTargetSeconds", "videoAlpha",
        "videoAlphaCodec", "videoSaveDir", "syphonEnabled", "syphonAlphaMode", "copyRecordingToClipboard",
        "captureSyncMs", "recordFormat", "metroBpm", "metroNum", "metroDen", "metroSubdiv", "metroVolume",
        "metroSound", "metroAccent", "metroAudible", "metroInCapture", "metroHostSync", "playerFile",
        "playerTempoScale", "playerLoop", "playerTrackMute", "playerTrackSolo", "playerMuteCh10",
        "playerProgramChanges", "playerSyncMetronomeTempo", "playerSendToPluginOut", "playerInMidiTakes",
    };
    // Must stop the test on a mismatch: the loop below counts by the document's attributes, and a
    // longer document would index past the end of the array.
    ASSERT_EQ (doc->getNumAttributes(), (int) std::size (attributesInOrder));
    for (int i = 0; i < doc->getNumAttributes(); ++i)
        EXPECT_EQ (doc->getAttributeName (i), attributesInOrder[i]) << i;
    EXPECT_EQ (doc->getStringAttribute ("schemaVersion"), "1");
    // Colours are written as unsigned decimal numbers. 0xFFFF5B5B gives 4294925147, where a signed
    // 32-bit form would give -42149.
    EXPECT_EQ (doc->getStringAttribute ("accentColour"), "4294925147");
    // The member is a float, and 0.7 has no exact float form. Widened to double for writing, it
    // shows the digits of the nearest float.
    EXPECT_EQ (doc->getStringAttribute ("synthVolume"), "0.699999988079071");
    EXPECT_EQ (doc->getStringAttribute ("metroBpm"), "120.0");
    // Booleans are written as 1 and 0, not as words.
    EXPECT_EQ (doc->getStringAttribute ("metroAccent"), "1");
    EXPECT_EQ (doc->getStringAttribute ("metroInCapture"), "0");
    EXPECT_EQ (doc->getStringAttribute ("recSaveDir"), harmolux::defaultRecordingsFolder().getFullPathName());
    EXPECT_EQ (doc->getStringAttribute ("statusBarItem6"), "1");
    EXPECT_EQ (doc->getNumChildElements(), 0); // the standalone program keeps no hosted instrument here
}

// Each case loads a document with at most one attribute besides the schema version and looks at
// one member. Numbers out of range go to the nearest limit, while values that are not finite and
// attributes that are absent go to the default.
TEST_F (ProcessorStateTest, ReadValuesAreClampedAndMissingOnesTakeTheirDefaults)
{
    struct Case
    {
        const char* attributes;
        // Returns a double so that integers, masks, floats and atomics fit in one table. The
        // largest value used, 4294967295, is still exact in a double.
        std::function<double (const Processor&)> member;
        double expected;
    };
    const auto bpm = [] (const Processor& p) { return p.metronome.bpm.load(); };
    // Two kinds of bad number end differently. "nan" and "-inf" are not finite and give the
    // default tempo of 120, but "fast" reads as 0, which is finite, and is then clamped to the
    // lowest tempo, 20. A size of 99999999999 stops at the largest 32-bit int instead of wrapping,
    // and the track masks 31 and -1 both end with just the four valid bits set, 15.
    const Case cases[] = {
        { "metroNum=\"0\"", [] (const Processor& p) { return (double) p.metronome.numerator.load(); }, 1 },
        { "metroDen=\"64\"", [] (const Processor& p) { return (double) p.metronome.denominator.load(); }, 32 },
        { "metroSubdiv=\"9\"", [] (const Processor& p) { return (double) p.metronome.subdivision.load(); }, 4 },
        { "metroBpm=\"500\"", bpm, 400 },
        { "metroBpm=\"nan\"", bpm, 120 },
        { "metroBpm=\"-inf\"", bpm, 120 },
        { "metroBpm=\"fast\"", bpm, 20 },
        { "metroVolume=\"7\"", [] (const Processor& p) { return (double) p.metronome.volume.load(); }, 1 },
        { "metroSound=\"-2\"", [] (const Processor& p) { return (double) p.metronome.sound.load(); }, 0 },
        { "recClipSeconds=\"0.5\"", [] (const Processor& p) { return p.recClipSeconds; }, 1 },
        { "recClipSeconds=\"1e308\"", [] (const Processor& p) { return p.recClipSeconds; }, 300 },
        { "canvasBgDim=\"0.95\"", [] (const Processor& p) { return (double) p.canvasBgDim; }, 0.8 },
        { "canvasBgFit=\"-1\"", [] (const Processor& p) { return (double) p.canvasBgFit; }, 0 },
        { "videoTargetSeconds=\"0\"", [] (const Processor& p) { return (double) p.videoTargetSeconds; }, 1 },
        { "videoMaxSizeMB=\"-5\"", [] (const Processor& p) { return (double) p.videoMaxSizeMB; }, 0 },
        { "videoMaxSizeMB=\"99999999999\"", [] (const Processor& p) { return (double) p.videoMaxSizeMB; }, 2147483647 },
        { "srcAppTracks=\"31\"", [] (const Processor& p) { return (double) p.sourceHub.slots[0].trackMask.load(); }, 15 },
        { "srcInputTracks=\"-1\"", [] (const Processor& p) { return (double) p.sourceHub.slots[2].trackMask.load(); }, 15 },
        { "noteNames=\"7\"", [] (const Processor& p) { return (double) p.noteNames; }, 2 },
        { "recordFormat=\"-3\"", [] (const Processor& p) { return (double) p.recordFormat; }, 0 },
        { "syphonAlphaMode=\"5\"", [] (const Processor& p) { return (double) p.syphonAlphaMode; }, 2 },
        { "playerTempoScale=\"9\"", [] (const Processor& p) { return p.midiFilePlayer.tempoScale.load(); }, 2 },
        { "synthVolume=\"nan\"", [] (const Processor& p) { return (double) p.synth.level; }, 0.7 },
        { "srcDesktopGain=\"inf\"", [] (const Processor& p) { return (double) p.sourceHub.slots[1].gain.load(); }, 1 },
        // Values a damaged or hostile document carries: clamped, and huge exponents (which
        // overflow JUCE's number reader) read as not finite.
        { "synthVolume=\"1000\"", [] (const Processor& p) { return (double) p.synth.level; }, 1 },
        { "srcAppGain=\"1000\"", [] (const Processor& p) { return (double) p.sourceHub.slots[0].gain.load(); }, 4 },
        { "srcInputGain=\"-3\"", [] (const Processor& p) { return (double) p.sourceHub.slots[2].gain.load(); }, 0 },
        { "themeMode=\"7\"", [] (const Processor& p) { return (double) p.themeMode; }, 1 },
        { "glowAmount=\"50\"", [] (const Processor& p) { return (double) p.glowAmount; }, 2 },
        { "metroBpm=\"0.1e99999940395355\"", bpm, 120 },
        // Absent attributes take the document's defaults, not what the processor had.
        { "", [] (const Processor& p) { return (double) p.globalKeyIndex.load(); }, -1 },
        { "", [] (const Processor& p) { return (double) p.inputMono; }, 1 },
        { "", [] (const Processor& p) { return (double) p.videoFps; }, 60 },
        { "", bpm, 120 },
        { "", [] (const Processor& p) { return (double) p.accentColour; }, 4294925147.0 },
        { "accentColour=\"18446744073709551615\"", [] (const Processor& p) { return (double) p.accentColour; }, 4294967295.0 },
    };

    ProcessorHarness harness;
    auto& processor = *harness.processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        // Needed in each round, because the load before it rewrote the file with the processor's
        // settings. Those would win over this case's attribute; a glowAmount from an earlier
        // round, for instance, would hide the 50 under test. An ASSERT failing inside the helper
        // leaves only the helper, not this test.
        emptyPreferences();
        // These values differ from the defaults, so the cases without an attribute pass only if
        // loading really resets the members: the key index from 5 to -1, the frame rate from 30 to
        // 60.
        processor.metronome.bpm = 99.0;
        processor.globalKeyIndex = 5;
        processor.inputMono = false;
        processor.videoFps = 30;
        processor.accentColour = 0xFF000001;
        apply (processor, juce::String ("<HarmoluxState schemaVersion=\"1\" ") + c.attributes + "/>");
        // The tolerance covers members held as float: 0.8 is stored as about 0.80000001, which is
        // off by far less than 1e-6.
        EXPECT_NEAR (c.member (processor), c.expected, 1e-6);
    }
}

// Bit depth is a choice among three values, not a range, so a wrong one is not moved to its
// nearest neighbour: 8 becomes 32, not 16. The text "deep" reads as 0 and goes the same way. A
// missing attribute also gives 32, but without a log line, since nothing was wrong.
TEST_F (ProcessorStateTest, BitDepthIsSixteenTwentyFourOrThirtyTwo)
{
    struct Case
    {
        const char* attribute;
        int expected;
        bool logged;
    };
    const Case cases[] = {
        { "recBitDepth=\"16\"", 16, false }, { "recBitDepth=\"24\"", 24, false }, { "recBitDepth=\"32\"", 32, false },
        { "recBitDepth=\"8\"", 32, true },   { "recBitDepth=\"0\"", 32, true },   { "recBitDepth=\"64\"", 32, true },
        { "recBitDepth=\"deep\"", 32, true }, { "", 32, false },
    };
    ProcessorHarness harness;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attribute);
        // Starting at 16 means that the cases expecting 32 pass only if reading changed the
        // member.
        harness.processor->recBitDepth = 16;
        // A capture per case keeps a warning from one case out of the check of the next.
        harmolux::test::LogCapture log;
        apply (*harness.processor, juce::String ("<HarmoluxState ") + c.attribute + "/>");
        EXPECT_EQ (harness.processor->recBitDepth, c.expected);
        // Compared with the flag rather than just expected, so a warning about a valid depth fails
        // as well as a missing one.
        EXPECT_EQ (log.contains ("is not 16, 24 or 32; using 32"), c.logged);
    }
}

// A higher schema number is a warning, not a reason to refuse. The known metroBpm is still
// applied, and the unknown attribute and child element do no harm.
TEST_F (ProcessorStateTest, ANewerSchemaIsLoggedOnceAndReadAsFarAsItIsUnderstood)
{
    const juce::String line = "Processor state was written by a newer Harmolux (schema 2 > 1); reading what is understood and ignoring the rest.";
    ProcessorHarness harness;
    {
        harmolux::test::LogCapture log;
        apply (*harness.processor, "<HarmoluxState schemaVersion=\"2\" metroBpm=\"90\" laserColour=\"1\"><Future/></HarmoluxState>");
        EXPECT_EQ (log.count (line), 1);
        EXPECT_EQ (harness.processor->metronome.bpm.load(), 90.0);
    }
    // An equal version, none at all and a lower one must each load without the warning.
    for (const char* older : { "<HarmoluxState schemaVersion=\"1\"/>", "<HarmoluxState/>", "<HarmoluxState schemaVersion=\"0\"/>" })
    {
        harmolux::test::LogCapture log;
        apply (*harness.processor, older);
        EXPECT_FALSE (log.contains ("newer Harmolux")) << older;
    }
}

// A block that cannot be read has to be turned away before anything is applied. Members,
// preferences file and log are each checked, since a load that works would touch both the members
// and the file.
TEST_F (ProcessorStateTest, UnreadableBlocksChangeNothingAndLeaveThePreferencesAlone)
{
    // The file is compared as exact text, so any rewrite shows. Its glowAmount of 1.5 also differs
    // from the 0.3 set on the processor, so taking in the preferences alone would be noticed.
    const juce::String prefsText = "<HarmoluxPrefs glowAmount=\"1.5\" marker=\"untouched\"/>";
    juce::MemoryBlock truncated = blockFromXml ("<HarmoluxState metroBpm=\"60\" glowAmount=\"0.1\"/>");
    // Cuts into the end of the element, beyond metroBpm. That attribute is still whole in the
    // block, yet it must not be applied from an element that never closes.
    truncated.setSize (truncated.getSize() - 12);
    juce::MemoryBlock notUtf8 = blockFromXml ("<HarmoluxState metroBpm=\"60\"/>");
    // The text starts after a header of 8 bytes, so index 10 lies inside it. The byte 0xff cannot
    // occur in valid UTF-8.
    static_cast<unsigned char*> (notUtf8.getData())[10] = 0xff;
    const char garbage[] = "definitely not a state";

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    const Case cases[] = {
        { "garbage", juce::MemoryBlock (garbage, sizeof (garbage)) },
        { "another root", blockFromXml ("<HarmoluxLayout metroBpm=\"60\"/>") },
        { "cut short", truncated },
        { "not UTF-8", notUtf8 },
        { "nothing", juce::MemoryBlock() },
        { "a DOCTYPE", blockFromXml ("<HarmoluxState metroBpm=\"60\"/>") },
    };

    ProcessorHarness harness;
    auto& processor = *harness.processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (prefs.replaceWithText (prefsText));
        processor.metronome.bpm = 99.0;
        processor.glowAmount = 0.3f;

        auto block = c.block;
        // The block in the table is only a placeholder for this case. Building it with
        // blockFromXml would parse the text and write it out again, which loses the DOCTYPE, so
        // the bytes are put together by hand.
        if (juce::String (c.what) == "a DOCTYPE")
        {
            // If the entity were expanded, the tempo would become 60 and the check for 99 would
            // fail.
            const juce::String text = "<!DOCTYPE HarmoluxState [<!ENTITY a \"60\">]><HarmoluxState metroBpm=\"&a;\"/>";
            block.reset();
            // The stream replaces the block's content rather than appending to it. The block gets
            // its final size when the stream is destroyed, so this scope has to close before the
            // block is applied.
            juce::MemoryOutputStream out (block, false);
            out.writeInt (0x21324356);
            // The length counts the terminating zero byte written after the text, hence the extra
            // one.
            out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
            out << text;
            out.writeByte (0);
        }

        harmolux::test::LogCapture log;
        apply (processor, block);
        EXPECT_EQ (processor.metronome.bpm.load(), 99.0);
        EXPECT_EQ (processor.glowAmount, 0.3f);
        EXPECT_EQ (prefs.loadFileAsString(), prefsText);
        EXPECT_TRUE (log.contains ("State: ignoring a processor state that could not be read"));
    }

    processor.setStateInformation (nullptr, 100); // a host bug must not crash us
    // Still the 99 set in the last round of the loop, so the null pointer with a non-zero size was
    // ignored.
    EXPECT_EQ (processor.metronome.bpm.load(), 99.0);
}

// Shows the merge in both directions. A setting present in the file overrides the document, so
// glowAmount becomes 1.7 and not 0.3, while one that the file lacks is taken from the document and
// saved into the file.
TEST_F (ProcessorStateTest, ThePreferencesFileWinsTheSharedSettingsAndIsRewritten)
{
    ProcessorHarness harness;
    auto& processor = *harness.processor;

    ASSERT_TRUE (prefs.replaceWithText ("<HarmoluxPrefs glowAmount=\"1.7\"/>"));
    apply (processor, "<HarmoluxState glowAmount=\"0.3\" globalFont=\"Old Font\" recordFormat=\"2\"/>");
    EXPECT_FLOAT_EQ (processor.glowAmount, 1.7f);
    EXPECT_EQ (processor.globalFont, "Old Font"); // the file had none: the document's value moves in
    // Loading a state also writes to disk: by the time the call returns, the merged settings are
    // in the file, without savePreferences having been called here.
    const auto rewritten = juce::parseXML (prefs);
    ASSERT_NE (rewritten, nullptr);
    EXPECT_EQ (rewritten->getStringAttribute ("glowAmount"), "1.700000047683716"); // the float member, widened
    EXPECT_EQ (rewritten->getStringAttribute ("globalFont"), "Old Font");
    EXPECT_EQ (rewritten->getStringAttribute ("recordFormat"), "2");
    EXPECT_TRUE (rewritten->hasAttribute ("editGridPx")); // the whole file was written
}

// What decides is whether the attribute is present, not whether it holds anything. An empty list
// in the preferences is a real choice of no colours and beats the document's two.
TEST_F (ProcessorStateTest, SavedAccentsComeFromThePreferencesWheneverTheyHaveTheAttribute)
{
    struct Case
    {
        const char* what;
        const char* prefsText;
        const char* stateText;
        juce::Array<juce::uint32> expected;
    };
    // The third case also covers loose formatting: in " 4278190335, ,4294901760," the blanks are
    // trimmed and the empty entries dropped, which leaves two colours.
    const Case cases[] = {
        { "neither has the list", "<HarmoluxPrefs/>", "<HarmoluxState/>", {} },
        { "an empty list in the preferences empties it", "<HarmoluxPrefs savedAccents=\"\"/>",
          "<HarmoluxState savedAccents=\"4278190335,4294901760\"/>", {} },
        { "only the document has colours", "<HarmoluxPrefs/>",
          "<HarmoluxState savedAccents=\" 4278190335, ,4294901760,\"/>", { 4278190335u, 4294901760u } },
        { "the preferences' list wins", "<HarmoluxPrefs savedAccents=\"16711935\"/>",
          "<HarmoluxState savedAccents=\"4278190335\"/>", { 16711935u } },
    };

    ProcessorHarness harness;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Colours that no case expects, so a list left over from before the load is noticed, also
        // where the result should be empty.
        harness.processor->savedAccents = { 1u, 2u, 3u };
        ASSERT_TRUE (prefs.replaceWithText (c.prefsText));
        apply (*harness.processor, c.stateText);
        EXPECT_EQ (harness.processor->savedAccents, c.expected);
        const auto file = juce::parseXML (prefs);
        // The file must end up with the same list as the processor, whichever side it came from;
        // otherwise the next load would bring back the other one.
        EXPECT_EQ (harmolux::persisted::parseColourList (file->getStringAttribute ("savedAccents")), c.expected);
    }
}

// There are seven items, numbered 0 to 6. The attributes for 7 and -1 lie outside and must have no
// effect, and of the rest only item 2 is turned off by the document.
TEST_F (ProcessorStateTest, StatusBarItemsMissingFromTheDocumentAreShown)
{
    ProcessorHarness harness;
    // Hidden beforehand, so the missing items have to be switched on by the load.
    harness.processor->statusBarItem.fill (false);
    apply (*harness.processor, "<HarmoluxState statusBarItem2=\"0\" statusBarItem7=\"0\" statusBarItem-1=\"0\"/>");
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (harness.processor->statusBarItem[(size_t) i], i != 2) << i;
}

// A saved folder is taken if it exists or could be created. Otherwise the setting keeps its
// earlier value and the reason is logged, so a document from another machine cannot replace a
// working folder with a useless one.
TEST_F (ProcessorStateTest, SaveFoldersAreTakenOnlyWhenAbsoluteHereAndUsable)
{
    ScratchFolder scratch;
    const auto existing = scratch.folder.getChildFile ("Takes");
    ASSERT_TRUE (existing.createDirectory().wasOk());
    // Neither of the two levels exists, so the check has to look further up for a folder that
    // does.
    const auto creatable = scratch.folder.getChildFile ("New/Deeper");
    const auto aFile = scratch.file ("plain.txt");
    const juce::String otherPlatform = "State: ignoring a non-absolute saved path '";

    struct Case
    {
        juce::String saved;
        bool taken;
        // Part of the expected log line. Empty means that no particular text is looked for.
        juce::String logged;
    };
    const Case cases[] = {
        { existing.getFullPathName(), true, {} },
        { creatable.getFullPathName(), true, {} },
        { "C:\\Users\\me\\Music\\Harmolux Recordings", false, otherPlatform + "C:\\Users\\me\\Music\\Harmolux Recordings' (written on another platform?)" },
        { "\\\\server\\share\\takes", false, otherPlatform + "\\\\server\\share\\takes' (written on another platform?)" },
        { "relative/takes", false, otherPlatform + "relative/takes' (written on another platform?)" },
        { aFile.getFullPathName(), false, "(it is a file, not a folder)" },
        { aFile.getChildFile ("inside").getFullPathName(), false, "cannot be created under " + aFile.getFullPathName() },
        { "", false, {} },
    };

    ProcessorHarness harness;
    auto& processor = *harness.processor;
    for (const char* setting : { "recSaveDir", "videoSaveDir" })
    {
        // A reference to the member itself, so both settings go through the same cases and the
        // same checks.
        auto& member = juce::String (setting) == "recSaveDir" ? processor.recSaveDir : processor.videoSaveDir;
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (setting) + " = " + c.saved);
            // Set again for each case, so that a refused path can be told from one that was taken.
            member.set ("/kept/as/it/was");
            // Built as an element instead of text, so that setAttribute looks after any characters
            // in a path that need escaping.
            juce::XmlElement state ("HarmoluxState");
            state.setAttribute (setting, c.saved);
            juce::MemoryBlock block;
            juce::AudioProcessor::copyXmlToBinary (state, block);

            harmolux::test::LogCapture log;
            apply (processor, block);
            EXPECT_EQ (member.get(), c.taken ? c.saved : juce::String ("/kept/as/it/was"));
            if (c.logged.isNotEmpty())
            {
                EXPECT_TRUE (log.contains (c.logged)) << log.text();
            }
            if (! c.taken && c.saved.isNotEmpty())
            {
                EXPECT_TRUE (log.contains ("State: ignoring")) << log.text();
            }
        }
    }
    EXPECT_FALSE (creatable.exists()); // checking a folder does not create it
}

// Unlike a save folder, an empty path is taken here, as it means that no backdrop is wanted. A
// folder at the saved path counts as no such file, and a refused path leaves the earlier image in
// place.
TEST_F (ProcessorStateTest, TheBackdropImageIsTakenOnlyWhenTheFileExists)
{
    ScratchFolder scratch;
    const auto image = scratch.file ("wall.png");

    struct Case
    {
        juce::String saved;
        juce::String expected;
        juce::String logged;
    };
    const Case cases[] = {
        { image.getFullPathName(), image.getFullPathName(), {} },
        { "", "", {} }, // no backdrop
        { scratch.folder.getChildFile ("gone.png").getFullPathName(), "/kept.png", "(no such file)" },
        { scratch.folder.getFullPathName(), "/kept.png", "(no such file)" },
        { "C:\\Pictures\\wall.png", "/kept.png", "(written on another platform?)" },
    };

    ProcessorHarness harness;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.saved);
        harness.processor->canvasBgImage = "/kept.png";
        juce::XmlElement state ("HarmoluxState");
        state.setAttribute ("canvasBgImage", c.saved);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (state, block);
        harmolux::test::LogCapture log;
        apply (*harness.processor, block);
        EXPECT_EQ (harness.processor->canvasBgImage, c.expected);
        if (c.logged.isNotEmpty())
        {
            EXPECT_TRUE (log.contains (c.logged)) << log.text();
        }
    }
}

// A song that cannot be restored leaves the player without a file, and the log names the path. A
// folder and a path in Windows form are treated the same way as a file that is gone.
TEST_F (ProcessorStateTest, APlayerFileThatIsGoneOrAFolderIsReportedAndAPresentOneIsKept)
{
    ScratchFolder scratch;
    const auto song = harmolux::test::writeSimpleSong (scratch.folder.getChildFile ("song.mid"));
    ProcessorHarness harness;
    auto& processor = *harness.processor;

    for (const auto& missing : { scratch.folder.getChildFile ("gone.mid").getFullPathName(), scratch.folder.getFullPathName(),
                                 juce::String ("C:\\Music\\song.mid") })
    {
        processor.playerFile.set ({});
        harmolux::test::LogCapture log;
        juce::XmlElement state ("HarmoluxState");
        state.setAttribute ("playerFile", missing);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (state, block);
        apply (processor, block);
        // The dash in the message is not ASCII, and JUCE builds a String from a plain literal as
        // ASCII only, so its UTF-8 bytes go through fromUTF8.
        EXPECT_TRUE (log.contains ("MidiFilePlayer: could not restore " + missing + juce::String::fromUTF8 (" \xe2\x80\x94 file missing")))
            << log.text();
        EXPECT_EQ (processor.playerFile.get(), "");
    }

    apply (processor, "<HarmoluxState playerFile=\"" + song.getFullPathName() + "\"/>");
    EXPECT_EQ (processor.playerFile.get(), song.getFullPathName());
    // Saving again must give the path back, so a restored song survives the next save as well.
    EXPECT_EQ (documentOf (processor)->getStringAttribute ("playerFile"), song.getFullPathName());
}

// After a load the instrument's element waits in pendingPluginState. A save made in the meantime
// must write that element back, or a host that saves early would lose the instrument.
TEST_F (ProcessorStateTest, TheHostedInstrumentTravelsOnlyInThePluginAndIsNotLostBeforeItCanBeRestored)
{
    const juce::String saved = "<HarmoluxState soundSource=\"1\"><ExternalInstrument pluginState=\"AAEC\">"
                               "<PLUGIN name=\"Strings\" format=\"VST3\"/></ExternalInstrument></HarmoluxState>";

    ProcessorHarness plugin (juce::AudioProcessor::wrapperType_VST3);
    auto emptyDoc = documentOf (*plugin.processor);
    // The plug-in writes the child element even with no instrument loaded, but then without
    // attributes.
    ASSERT_EQ (emptyDoc->getNumChildElements(), 1);
    EXPECT_EQ (emptyDoc->getChildElement (0)->getTagName(), "ExternalInstrument");
    EXPECT_EQ (emptyDoc->getChildElement (0)->getNumAttributes(), 0);

    apply (*plugin.processor, saved);
    ASSERT_NE (plugin.processor->pendingPluginState, nullptr);
    // Saved while the instrument is still pending, so its state and its PLUGIN description can
    // only come from the element that was kept.
    const auto written = documentOf (*plugin.processor);
    const auto* instrument = written->getChildByName ("ExternalInstrument");
    ASSERT_NE (instrument, nullptr);
    EXPECT_EQ (instrument->getStringAttribute ("pluginState"), "AAEC");
    EXPECT_NE (instrument->getChildByName ("PLUGIN"), nullptr);

    // A document of the standalone program has no such child and leaves the plug-in's as it was.
    apply (*plugin.processor, "<HarmoluxState/>");
    ASSERT_NE (plugin.processor->pendingPluginState, nullptr);
    EXPECT_EQ (plugin.processor->pendingPluginState->getStringAttribute ("pluginState"), "AAEC");

    ProcessorHarness standalone (juce::AudioProcessor::wrapperType_Standalone);
    // The standalone processor accepts the same document but carries nothing of the instrument
    // into its own save.
    apply (*standalone.processor, saved);
    EXPECT_EQ (documentOf (*standalone.processor)->getNumChildElements(), 0);
}
