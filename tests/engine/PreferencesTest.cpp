// prefs.xml: what the first read creates, how each attribute is read and clamped, the child
// sections, unreadable files and failed writes.

#include "engine/FileSizeLimit.h"
#include "engine/LogCapture.h"
#include "engine/PluginProcessor.h"
#include "engine/PreferencesFile.h"
#include "engine/UserNotices.h"
#include "engine/WidgetTypes.h"
#include "services/HarmoluxAnalytics.h"
#include "theory/ChordDefinitionsXml.h"
#include "theory/ChordIdentify.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace
{
using Processor = AudioPluginAudioProcessor;

// The names in the order in which they are written. The first-read test compares both count and
// position, so a preference that is added, removed or moved has to be changed here as well.
const char* const rootAttributesInOrder[] = {
    "savedAccents", "glowEnabled", "glowAmount", "gpuEffects", "particles", "particleStyle", "frameRate",
    "shareUsageData", "chordFirstDetected", "globalFont", "audioOutputDevicePin", "audioOutputDeviceType",
    "audioOutputRate", "audioOutputBuffer", "noteNames", "holdLastChord", "editSnap", "editGridPx",
    "holdLabelOnly", "holdFadeHeld", "keepBassNote", "recordFormat", "midiBrowsePath", "imageBrowsePath",
    "lessonDelayMs", "studentTrackAccent", "hearLessonPartner",
};

// Gives each test a preferences folder without prefs.xml and without its set-aside copy. Tests
// that leave other things behind, such as numbered copies, a folder or a link, remove them
// themselves.
struct PreferencesTest : ::testing::Test
{
    // Has to stay declared before unreadableCopy, whose initialiser is derived from it.
    juce::File prefs = harmolux::getPreferencesFile();
    juce::File unreadableCopy = prefs.getSiblingFile ("prefs-unreadable.xml");

    void SetUp() override
    {
        prefs.deleteFile();
        unreadableCopy.deleteFile();
        // The sharing choice is static and outlives a processor, so a test that turned it off
        // would otherwise affect the next one in the same process.
        HarmoluxAnalytics::setUsageSharing (true);
    }

    // ASSERT_TRUE returns from this helper alone; the calling test is marked as failed but carries
    // on.
    void writePrefs (const juce::String& text) { ASSERT_TRUE (prefs.replaceWithText (text)); }

    // The constructor reads prefs.xml, so a test has to write its file, and start any log capture,
    // before calling this.
    static std::unique_ptr<Processor> makeProcessor() { return std::make_unique<Processor>(); }

    // Parses the file on disk afresh at each call and returns null when it is not well-formed XML,
    // so callers see what was saved and not what a processor holds in memory.
    std::unique_ptr<juce::XmlElement> readPrefs() const { return juce::parseXML (prefs); }

    /** Names of the files in the preferences folder that look like leftovers of a save. */
    juce::StringArray temporaryFiles() const
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (prefs.getParentDirectory(), false, ".prefs.xml.tmp-*"))
            names.add (entry.getFile().getFileName());
        return names;
    }
};

// The identifier is fixed so that separate calls give definitions that can be compared, as the
// save-and-read test does with the one it reads back.
ChordDefinition cMajorLabel()
{
    const std::vector<int> notes { 60, 64, 67 };
    auto definition = makeChordDefinition (identifyChord (notes), notes);
    definition.id = "11111111-2222-3333-4444-555555555555";
    return definition;
}

SavedGradient blueToRed()
{
    // Colours are alpha first: 0xFF0000FF is opaque blue at position 0 and 0xFFFF0000 opaque red
    // at position 1.
    return { "9a4f1c2e-0000-4000-8000-000000000001", "Mine", { { 0.0f, 0xFF0000FF }, { 1.0f, 0xFFFF0000 } } };
}
} // namespace

TEST_F (PreferencesTest, FirstReadCreatesTheFileWithEveryAttributeAndNoChildren)
{
    auto processor = makeProcessor();

    ASSERT_TRUE (prefs.existsAsFile());
    const auto root = readPrefs();
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "HarmoluxPrefs");
    // An assertion and not an expectation, because the loop below indexes the expected names with
    // the file's own attribute count and would run past the array if the file had more.
    ASSERT_EQ (root->getNumAttributes(), (int) std::size (rootAttributesInOrder));
    for (int i = 0; i < root->getNumAttributes(); ++i)
        EXPECT_EQ (root->getAttributeName (i), rootAttributesInOrder[i]) << "attribute " << i;
    // The device lists, widget defaults, chord definitions and gradients are all empty at first,
    // and an empty one writes no element.
    EXPECT_EQ (root->getNumChildElements(), 0);

    EXPECT_EQ (root->getStringAttribute ("savedAccents"), "");
    EXPECT_EQ (root->getStringAttribute ("glowAmount"), "1.0");
    EXPECT_EQ (root->getStringAttribute ("editGridPx"), "24");
    EXPECT_EQ (root->getStringAttribute ("editSnap"), "1");
    EXPECT_EQ (root->getStringAttribute ("gpuEffects"), "1");
    EXPECT_EQ (root->getStringAttribute ("holdLastChord"), "0");
    EXPECT_EQ (root->getStringAttribute ("shareUsageData"), "1");
    EXPECT_EQ (root->getStringAttribute ("studentTrackAccent"), "ff3ddc8a");
    EXPECT_TRUE (prefs.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<HarmoluxPrefs"));
    EXPECT_FALSE (processor->adoptOutputPin); // a file that was created, not read
    // A save goes through a temporary file beside prefs.xml, and none may remain once it has
    // succeeded.
    EXPECT_TRUE (temporaryFiles().isEmpty());
}

TEST_F (PreferencesTest, ValuesAreClampedOrRejectedWhenRead)
{
    struct Case
    {
        const char* attribute;
        const char* text;
        // Reads the tested member back as a double, so that integers, floats and flags fit in one
        // table.
        std::function<double (const Processor&)> member;
        double expected;
    };
    const auto grid = [] (const Processor& p) { return (double) p.editGridPx; };
    const auto glow = [] (const Processor& p) { return (double) p.glowAmount; };
    // Each row gives the raw text and the value the member must end up with. The grid is held
    // between 8 and 48, so 4 becomes 8 and 100 becomes 48; glow is held between 0 and 2, so 3.5
    // becomes 2. Text after a leading number is dropped, so 250ms reads as 250. Words that are no
    // flag, and values that are not finite, leave the member at its default.
    const Case cases[] = {
        { "editGridPx", "4", grid, 8 },
        { "editGridPx", "100", grid, 48 },
        { "editGridPx", "abc", grid, 8 },                    // not a number reads 0, then the clamp
        { "editGridPx", "99999999999999999999", grid, 48 }, // huge values saturate instead of wrapping
        { "editGridPx", "-4294967297", grid, 8 },
        { "particleStyle", "12", [] (const Processor& p) { return (double) p.particleStyle; }, 9 },
        { "particleStyle", "-3", [] (const Processor& p) { return (double) p.particleStyle; }, 0 },
        { "particles", "maybe", [] (const Processor& p) { return p.particles ? 1.0 : 0.0; }, 1 }, // unreadable: the default
        { "particles", "0", [] (const Processor& p) { return p.particles ? 1.0 : 0.0; }, 0 },
        { "particles", "FALSE", [] (const Processor& p) { return p.particles ? 1.0 : 0.0; }, 0 },
        { "frameRate", "5", [] (const Processor& p) { return (double) p.frameRate; }, 1 },
        { "frameRate", "-1", [] (const Processor& p) { return (double) p.frameRate; }, 0 },
        { "glowAmount", "3.5", glow, 2 },
        { "glowAmount", "-0.5", glow, 0 },
        { "glowAmount", "nan", glow, 1 },   // non-finite: the current value stays
        { "glowAmount", "1e999", glow, 1 },
        { "noteNames", "7", [] (const Processor& p) { return (double) p.noteNames; }, 2 },
        { "recordFormat", "9", [] (const Processor& p) { return (double) p.recordFormat; }, 2 },
        { "lessonDelayMs", "250ms", [] (const Processor& p) { return (double) p.lessonDelayMs; }, 250 },
        { "audioOutputRate", "inf", [] (const Processor& p) { return p.audioOutputRate; }, 0 },
        { "audioOutputRate", "48000", [] (const Processor& p) { return p.audioOutputRate; }, 48000 },
        { "audioOutputBuffer", "-64", [] (const Processor& p) { return (double) p.audioOutputBuffer; }, -64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.attribute) + "=\"" + c.text + "\"");
        // The file holds this one attribute, so no other setting can influence the result.
        writePrefs (juce::String ("<HarmoluxPrefs ") + c.attribute + "=\"" + c.text + "\"/>");
        auto processor = makeProcessor();
        EXPECT_NEAR (c.member (*processor), c.expected, 1e-6);
    }
}

TEST_F (PreferencesTest, MissingAttributesKeepTheMembersAndAMissingPinAsksForAdoption)
{
    // The pin has three situations: no attribute in an existing file asks for adoption, an
    // attribute that is present but empty does not, and neither does a file that was just created,
    // as the first-read test shows.
    writePrefs ("<HarmoluxPrefs editSnap=\"0\"/>");
    auto withoutPin = makeProcessor();
    EXPECT_FALSE (withoutPin->editSnap);
    EXPECT_EQ (withoutPin->editGridPx, 24);
    EXPECT_TRUE (withoutPin->glowEnabled);
    EXPECT_TRUE (withoutPin->adoptOutputPin);

    writePrefs ("<HarmoluxPrefs audioOutputDevicePin=\"\"/>");
    // Empty text counts as a choice already made, so the presence of the attribute decides and not
    // its content.
    EXPECT_FALSE (makeProcessor()->adoptOutputPin);
}

TEST_F (PreferencesTest, EveryPreferenceSurvivesASaveAndARead)
{
    auto a = makeProcessor();
    a->savedAccents = { 0xFF112233u, 0x80FFFFFFu };
    a->glowEnabled = false;
    a->glowAmount = 0.25f;
    a->gpuEffects = false;
    a->particles = false;
    a->particleStyle = 4;
    a->frameRate = 1;
    a->globalFont = "IBM Plex Mono";
    a->audioOutputDevicePin = "Speakers";
    a->audioOutputDeviceType = "ALSA";
    a->audioOutputRate = 96000.0;
    a->audioOutputBuffer = 256;
    a->noteNames = 2;
    // One chain sets four separate flags; the text comparison further down would show any of them
    // that was not read back.
    a->holdLastChord = a->holdLabelOnly = a->holdFadeHeld = a->keepBassNote = true;
    a->editSnap = false;
    a->editGridPx = 16;
    a->recordFormat = 2;
    a->midiBrowsePath.set ("/home/x/midi");
    a->imageBrowsePath.set ("/home/x/pictures");
    a->lessonDelayMs = 120;
    a->studentTrackAccent = "0:ff0000ff,1:ffff0000";
    a->hearLessonPartner = true;
    a->silentMidiInputs.add ({ "Keys", "id-keys" });
    a->disabledMidiInputs.add ({ "Pads", "id-pads" });
    // The tag name is arbitrary because the settings are filed under the type passed to
    // setWidgetDefaults, which is how b finds them as "keyboard".
    juce::XmlElement keyboard ("anything");
    keyboard.setAttribute ("kbLow", 36);
    ASSERT_TRUE (a->setWidgetDefaults ("keyboard", keyboard));
    a->chordDefinitions = { cMajorLabel() };
    a->userGradients = { blueToRed() };
    ASSERT_TRUE (a->savePreferences());
    // Kept so that the file saved by the second processor can be compared with it character by
    // character.
    const auto written = prefs.loadFileAsString();

    auto b = makeProcessor();
    EXPECT_EQ (b->savedAccents, a->savedAccents);
    EXPECT_EQ (b->glowAmount, 0.25f);
    EXPECT_EQ (b->editGridPx, 16);
    EXPECT_EQ (b->midiBrowsePath.get(), "/home/x/midi");
    EXPECT_TRUE (b->hearLessonPartner.load());
    ASSERT_EQ (b->chordDefinitions.size(), 1u);
    EXPECT_EQ (b->chordDefinitions[0].id, cMajorLabel().id);
    ASSERT_EQ (b->userGradients.size(), 1u);
    EXPECT_EQ (b->userGradients[0], blueToRed());
    ASSERT_NE (b->getWidgetDefaults ("keyboard"), nullptr);
    EXPECT_EQ (b->getWidgetDefaults ("keyboard")->getIntAttribute ("kbLow"), 36);

    // Whatever b did not take over would come back with its default here.
    ASSERT_TRUE (b->savePreferences());
    EXPECT_EQ (prefs.loadFileAsString(), written);

    const auto root = readPrefs();
    juce::StringArray children;
    for (auto* child : root->getChildIterator())
        children.add (child->getTagName());
    // The sections have a fixed order in the file, so the comparison covers the order as well as
    // the names.
    EXPECT_EQ (children, juce::StringArray ({ "silentMidiInputs", "disabledMidiInputs", "WidgetDefaults", "ChordDefinitions", "Gradients" }));
}

TEST_F (PreferencesTest, UnreadableFilesChangeNothingAndAreMovedAsideWithANotice)
{
    struct Case
    {
        const char* what;
        // Raw bytes with a length, since one case is empty and another contains a zero byte that
        // would end a C string.
        juce::MemoryBlock bytes;
    };
    const auto text = [] (const char* s) { return juce::MemoryBlock (s, strlen (s)); };
    const unsigned char binary[] = { 0xff, 0xfe, 0x00, 0x3c, 0x80, 0x81, 0xc3 };
    // Several cases carry glowAmount 0.5 ahead of the damage, so a reader that applied attributes
    // before the whole document had been accepted would be caught. In the entity case a is 10
    // letters, b ten times a and c ten times b, which would make a font name of 1000 letters; the
    // whole file is refused instead. The other root is well-formed XML and is turned down for its
    // tag name alone.
    const Case cases[] = {
        { "not XML", text ("glowAmount=0.5") },
        { "empty", text ("") },
        { "truncated", text ("<?xml version=\"1.0\"?>\r\n<HarmoluxPrefs glowAmount=\"0.5\">\r\n  <Gradients>") },
        { "cut inside a tag", text ("<HarmoluxPrefs glowAmount=\"0.5\" editGr") },
        { "another root", text ("<HarmoluxLayout glowAmount=\"0.5\"/>") },
        { "not UTF-8", juce::MemoryBlock (binary, sizeof (binary)) },
        { "entity bomb", text ("<?xml version=\"1.0\"?><!DOCTYPE HarmoluxPrefs [<!ENTITY a \"aaaaaaaaaa\">"
                               "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                               "<HarmoluxPrefs glowAmount=\"0.5\" globalFont=\"&c;\"/>") },
        { "external file", text ("<!DOCTYPE HarmoluxPrefs SYSTEM \"/etc/passwd\"><HarmoluxPrefs globalFont=\"&x;\" glowAmount=\"0.5\"/>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        prefs.deleteFile();
        ASSERT_TRUE (prefs.create().wasOk()); // replaceWithData would delete the file for no bytes
        // For the empty case the first half is already true, so the file just created stays at
        // zero bytes.
        ASSERT_TRUE (c.bytes.isEmpty() || prefs.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        // A copy left by the previous round would push this one to a numbered name, and the checks
        // below look at the plain name.
        unreadableCopy.deleteFile();

        harmolux::test::LogCapture log;
        auto processor = makeProcessor();

        // The default, not the 0.5 in the damaged text: nothing may be taken over from a file that
        // is refused.
        EXPECT_EQ (processor->glowAmount, 1.0f);
        EXPECT_EQ (processor->globalFont, "");
        EXPECT_FALSE (prefs.existsAsFile()) << "moved aside, so no save can overwrite it";
        juce::MemoryBlock copy;
        EXPECT_TRUE (unreadableCopy.loadFileAsData (copy));
        // The copy must match byte for byte, so that whatever was in the file can still be
        // recovered by hand.
        EXPECT_EQ (copy, c.bytes);
        EXPECT_TRUE (log.contains ("prefs.xml could not be read ("));
        // Taking the notices also empties the queue, which is why each round can expect exactly
        // one.
        const auto notices = harmolux::takeUserNotices();
        ASSERT_EQ (notices.size(), 1);
        EXPECT_TRUE (notices[0].contains (unreadableCopy.getFullPathName())) << notices[0];

        // The next save is a good one and replaces the file.
        ASSERT_TRUE (processor->savePreferences());
        const auto root = readPrefs();
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (root->getTagName(), "HarmoluxPrefs");
    }
}

TEST_F (PreferencesTest, UnknownAttributesAndChildrenAreIgnoredAndTheRestIsRead)
{
    // Unknown names are placed at three levels: an attribute of the root, a whole section, and an
    // element inside a known list. The list must still yield its one input entry.
    writePrefs ("<HarmoluxPrefs fromTheFuture=\"1\" glowAmount=\"0.5\">"
                "<Mystery><input id=\"x\"/></Mystery>"
                "<silentMidiInputs><input id=\"a\" name=\"A\"/><other id=\"b\"/></silentMidiInputs>"
                "</HarmoluxPrefs>");
    auto processor = makeProcessor();
    EXPECT_EQ (processor->glowAmount, 0.5f);
    ASSERT_EQ (processor->silentMidiInputs.size(), 1);
    EXPECT_EQ (processor->silentMidiInputs[0].identifier, "a");

    ASSERT_TRUE (processor->savePreferences());
    const auto text = prefs.loadFileAsString();
    // Saving writes what the processor knows, so unknown content is not carried over into the new
    // file.
    EXPECT_FALSE (text.contains ("fromTheFuture"));
    EXPECT_FALSE (text.contains ("Mystery"));
}

TEST_F (PreferencesTest, DeviceListsDropEmptyAndRepeatedEntriesAndAMissingListKeepsItsContent)
{
    // Five entries shrink to three. The second repeats the first in full and the third has neither
    // identifier nor name, so both go. The last shares usb-1 but has another name, and that makes
    // it an entry of its own.
    writePrefs ("<HarmoluxPrefs><silentMidiInputs>"
                "<input id=\"usb-1\" name=\"Keys\"/><input id=\"usb-1\" name=\"Keys\"/><input/>"
                "<input name=\"Only a name\"/><input id=\"usb-1\" name=\"Other name\"/>"
                "</silentMidiInputs></HarmoluxPrefs>");
    auto processor = makeProcessor();
    ASSERT_EQ (processor->silentMidiInputs.size(), 3);
    EXPECT_EQ (processor->silentMidiInputs[0].name, "Keys");
    EXPECT_EQ (processor->silentMidiInputs[1].name, "Only a name");
    EXPECT_EQ (processor->silentMidiInputs[2].name, "Other name");

    processor->disabledMidiInputs.add ({ "Pads", "id-pads" });
    writePrefs ("<HarmoluxPrefs/>");
    // Reading into a processor that already holds lists: an absent section means no change, not an
    // empty list, so the one added entry and the three earlier ones all stay.
    processor->loadPreferences();
    EXPECT_EQ (processor->disabledMidiInputs.size(), 1);
    EXPECT_EQ (processor->silentMidiInputs.size(), 3);
}

TEST_F (PreferencesTest, KeyboardDefaultsOverrideTheKeyboardWidgetDefaultsAndAreWrittenInsideThem)
{
    // Both sections give kbLow for the keyboard, 21 and 48. The separate KeyboardDefaults element
    // wins, although the general section is present too.
    writePrefs ("<HarmoluxPrefs><WidgetDefaults><keyboard kbLow=\"21\"/><pianoRoll speed=\"2\"/></WidgetDefaults>"
                "<KeyboardDefaults kbLow=\"48\"/></HarmoluxPrefs>");
    auto processor = makeProcessor();
    ASSERT_NE (processor->getWidgetDefaults ("keyboard"), nullptr);
    EXPECT_EQ (processor->getWidgetDefaults ("keyboard")->getIntAttribute ("kbLow"), 48);
    ASSERT_NE (processor->getWidgetDefaults ("pianoRoll"), nullptr);
    // A type without stored settings gives null and not an empty element, so callers have to check
    // before using the result.
    EXPECT_EQ (processor->getWidgetDefaults ("spectrum"), nullptr);

    ASSERT_TRUE (processor->savePreferences());
    const auto root = readPrefs();
    // The separate section is read but not written again; its value now lives in the keyboard
    // element of WidgetDefaults, next to the untouched pianoRoll.
    EXPECT_EQ (root->getChildByName ("KeyboardDefaults"), nullptr);
    const auto* defaults = root->getChildByName ("WidgetDefaults");
    ASSERT_NE (defaults, nullptr);
    ASSERT_EQ (defaults->getNumChildElements(), 2);
    EXPECT_EQ (defaults->getChildByName ("keyboard")->getIntAttribute ("kbLow"), 48);
}

TEST_F (PreferencesTest, WidgetDefaultsAreKeptPerKnownTypeAndReplacedWhole)
{
    auto processor = makeProcessor();
    // Stores settings for all known types, so the count that follows proves that each has its own
    // element and none replaced another.
    for (const auto& type : allWidgetTypes())
    {
        juce::XmlElement settings ("Widget");
        settings.setAttribute ("type", type.id);
        EXPECT_TRUE (processor->setWidgetDefaults (type.id, settings)) << type.id;
    }
    EXPECT_EQ (processor->widgetDefaultsXml->getNumChildElements(), (int) allWidgetTypes().size());

    juce::XmlElement second ("Widget");
    second.setAttribute ("accent", "ff00ff00");
    ASSERT_TRUE (processor->setWidgetDefaults ("vuMeter", second));
    const auto* stored = processor->getWidgetDefaults ("vuMeter");
    ASSERT_NE (stored, nullptr);
    // The settings stored for vuMeter in the loop had a type attribute and the second set has
    // none. Its absence shows that the old element was replaced and not merged with the new one.
    EXPECT_FALSE (stored->hasAttribute ("type"));
    EXPECT_EQ (stored->getStringAttribute ("accent"), "ff00ff00");
    EXPECT_EQ (processor->widgetDefaultsXml->getNumChildElements(), (int) allWidgetTypes().size());

    // Storing a type's own stored element again must not read freed memory.
    ASSERT_TRUE (processor->setWidgetDefaults ("vuMeter", *stored));
    EXPECT_EQ (processor->getWidgetDefaults ("vuMeter")->getStringAttribute ("accent"), "ff00ff00");

    harmolux::test::LogCapture log;
    // An unknown or empty type is refused, which keeps elements out of the file that no widget
    // would ever ask for.
    EXPECT_FALSE (processor->setWidgetDefaults ("not a type", second));
    EXPECT_FALSE (processor->setWidgetDefaults ("", second));
    EXPECT_TRUE (log.contains ("State: ignoring widget defaults for the unknown widget type 'not a type'"));
}

TEST_F (PreferencesTest, RemovingTheLastDefinitionOrGradientRemovesItsSectionAndAFileWithoutItKeepsTheList)
{
    auto processor = makeProcessor();
    processor->chordDefinitions = { cMajorLabel() };
    processor->userGradients = { blueToRed() };
    ASSERT_TRUE (processor->savePreferences());
    EXPECT_NE (readPrefs()->getChildByName ("ChordDefinitions"), nullptr);
    EXPECT_NE (readPrefs()->getChildByName ("Gradients"), nullptr);

    // An emptied list has to remove the section written a moment ago; leaving the old one in the
    // file would bring the deleted items back at the next start.
    processor->chordDefinitions.clear();
    processor->userGradients.clear();
    ASSERT_TRUE (processor->savePreferences());
    EXPECT_EQ (readPrefs()->getChildByName ("ChordDefinitions"), nullptr);
    EXPECT_EQ (readPrefs()->getChildByName ("Gradients"), nullptr);

    // The lists are filled after construction and the file on disk has no sections for them, so
    // loading again must not clear them.
    auto other = makeProcessor();
    other->chordDefinitions = { cMajorLabel() };
    other->userGradients = { blueToRed() };
    other->loadPreferences();
    EXPECT_EQ (other->chordDefinitions.size(), 1u);
    EXPECT_EQ (other->userGradients.size(), 1u);
}

TEST_F (PreferencesTest, UsageSharingIsProcessWideAndTheFirstChordMarkIsSticky)
{
    writePrefs ("<HarmoluxPrefs shareUsageData=\"0\" chordFirstDetected=\"1\"/>");
    auto first = makeProcessor();
    // SetUp had switched sharing on, so the false must come from the file.
    EXPECT_FALSE (HarmoluxAnalytics::isUsageSharing());
    EXPECT_TRUE (HarmoluxAnalytics::chordFirstDetected());

    writePrefs ("<HarmoluxPrefs chordFirstDetected=\"0\"/>");
    auto second = makeProcessor();
    EXPECT_FALSE (HarmoluxAnalytics::isUsageSharing()); // a file without the attribute keeps the choice
    // The file now says 0, yet the mark stays set: once the first chord has been recorded in this
    // process, reading a file cannot undo it.
    EXPECT_TRUE (HarmoluxAnalytics::chordFirstDetected());

    ASSERT_TRUE (second->savePreferences());
    // The save writes the process-wide values, so both attributes differ from the file that was
    // read: sharing was missing there and the mark was 0.
    EXPECT_EQ (readPrefs()->getStringAttribute ("shareUsageData"), "0");
    EXPECT_EQ (readPrefs()->getStringAttribute ("chordFirstDetected"), "1");
}

TEST_F (PreferencesTest, AFailedWriteKeepsTheOldFileAndLogsWhy)
{
    auto processor = makeProcessor();
    processor->glowAmount = 0.5f;
    ASSERT_TRUE (processor->savePreferences());
    const auto good = prefs.loadFileAsString();

    processor->glowAmount = 1.5f;
    harmolux::test::LogCapture log;
    // Starts as true so that the check below can pass only if the save really returned false.
    bool saved = true;
    {
        // The preferences text is far longer than 64 bytes, so writing breaks off partway. The
        // inner block lifts the limit again before the results are examined.
        harmolux::test::FileSizeLimit diskFull (64);
        ASSERT_TRUE (diskFull.isActive());
        saved = processor->savePreferences();
    }

    EXPECT_FALSE (saved);
    // The old content survives because the new text goes to a temporary file first; writing
    // straight into prefs.xml would have left a truncated file.
    EXPECT_EQ (prefs.loadFileAsString(), good);
    EXPECT_TRUE (temporaryFiles().isEmpty());
    EXPECT_TRUE (log.contains ("Files: could not save " + prefs.getFullPathName() + ": writing failed ("));

    // A second instance reads what is on disk: the last good save.
    EXPECT_EQ (makeProcessor()->glowAmount, 0.5f);
}

TEST_F (PreferencesTest, AFolderNamedLikeTheFileIsLeftAloneAndNothingIsRead)
{
    // SetUp has removed the file, so a folder can take its name.
    ASSERT_TRUE (prefs.createDirectory().wasOk());
    ASSERT_TRUE (prefs.getChildFile ("keep.txt").replaceWithText ("keep"));

    harmolux::test::LogCapture log;
    auto processor = makeProcessor();
    // Unlike a damaged file, a folder is not moved aside, and its contents stay where they are.
    EXPECT_TRUE (prefs.isDirectory());
    EXPECT_EQ (prefs.getChildFile ("keep.txt").loadFileAsString(), "keep");
    EXPECT_TRUE (log.contains ("a folder of that name is in the way"));

    // SetUp uses deleteFile, which cannot remove a folder that still has something in it, so later
    // tests would find it in their way.
    prefs.deleteRecursively();
}

TEST_F (PreferencesTest, EarlierUnreadableCopiesAreKeptWithANumber)
{
    for (int start = 1; start <= 3; ++start)
    {
        // The tag is never closed, so each of the three rounds produces a file that has to be
        // moved aside.
        writePrefs ("<HarmoluxPrefs glowAmount=\"0.5\"");
        makeProcessor();
    }
    // The first copy takes the plain name and the next two get -2 and -3; no earlier copy is
    // overwritten.
    EXPECT_TRUE (unreadableCopy.existsAsFile());
    EXPECT_TRUE (prefs.getSiblingFile ("prefs-unreadable-2.xml").existsAsFile());
    EXPECT_TRUE (prefs.getSiblingFile ("prefs-unreadable-3.xml").existsAsFile());
    // Empties the queue of the notices these rounds raised, so that a later test in the same
    // process can count its own.
    harmolux::takeUserNotices();
    // SetUp deletes just the unnumbered copy, so the numbered ones are cleared here.
    for (auto name : { "prefs-unreadable-2.xml", "prefs-unreadable-3.xml" })
        prefs.getSiblingFile (name).deleteFile();
}

TEST_F (PreferencesTest, AByteOrderMarkIsAccepted)
{
    // The three leading bytes are the UTF-8 byte order mark, which some editors add; it must not
    // make the file count as unreadable.
    writePrefs (juce::String::fromUTF8 ("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HarmoluxPrefs glowAmount=\"0.5\"/>"));
    auto processor = makeProcessor();
    EXPECT_EQ (processor->glowAmount, 0.5f);
    EXPECT_FALSE (unreadableCopy.exists());
}

TEST_F (PreferencesTest, ASaveWritesThroughASymlinkAndKeepsTheFileMode)
{
    const auto real = prefs.getParentDirectory().getChildFile ("elsewhere").getChildFile ("my-prefs.xml");
    ASSERT_TRUE (real.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (real.replaceWithText ("<HarmoluxPrefs glowAmount=\"0.5\"/>"));
    // Owner-only access is narrower than what a newly created file usually gets, so a save that
    // made a new file without copying the mode would be noticed.
    ASSERT_EQ (::chmod (real.getFullPathName().toRawUTF8(), 0600), 0);
    prefs.deleteFile();
    // Creates the link at prefs, pointing to the real file in the other folder.
    ASSERT_TRUE (real.createSymbolicLink (prefs, true));

    auto processor = makeProcessor();
    EXPECT_EQ (processor->glowAmount, 0.5f);
    processor->glowAmount = 1.5f;
    ASSERT_TRUE (processor->savePreferences());

    // Renaming a finished temporary file onto prefs itself would replace the link with a plain
    // file and leave the target at 0.5.
    EXPECT_TRUE (prefs.isSymbolicLink()) << "the link stays a link";
    EXPECT_TRUE (real.loadFileAsString().contains ("glowAmount=\"1.5\""));
    struct stat info {};
    ASSERT_EQ (::stat (real.getFullPathName().toRawUTF8(), &info), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ (info.st_mode & 07777, 0600u);
    prefs.deleteFile();
    real.getParentDirectory().deleteRecursively();
}

TEST_F (PreferencesTest, AFileThatCannotBeReadIsMovedAsideNotReplaced)
{
    // Root can read a file whatever its mode, so the failure this test needs would not occur.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    writePrefs ("<HarmoluxPrefs glowAmount=\"0.5\"/>");
    // Without any permission the file cannot be opened, but it can still be renamed, because that
    // depends on the folder's permissions.
    ASSERT_EQ (::chmod (prefs.getFullPathName().toRawUTF8(), 0), 0);
    auto processor = makeProcessor();
    EXPECT_EQ (processor->glowAmount, 1.0f);
    EXPECT_FALSE (prefs.existsAsFile());
    ::chmod (unreadableCopy.getFullPathName().toRawUTF8(), 0600);
    // The mode had to be opened up first to look inside. The original text is intact, so a file
    // that was merely locked has lost nothing.
    EXPECT_TRUE (unreadableCopy.loadFileAsString().contains ("glowAmount=\"0.5\""));
    harmolux::takeUserNotices();
}
