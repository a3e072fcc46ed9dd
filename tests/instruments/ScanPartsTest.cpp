// The small rules of plug-in scanning: which bundles are instruments, lanes per core count, the
// in-flight text, the request and reply messages, the worker's wait codes and the instrument list.

#include "instruments/ExternalInstrument.h"
#include "instruments/ScanProtocol.h"
#include "instruments/ScannerSuperprocess.h"
#include "engine/FileSizeLimit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Builds a bundle folder under the test home. Contents is made even when no description is asked
// for, so a bundle without one is still a folder that exists. The path is relative to the bundle,
// and an empty text still writes a file, which sets "empty description" apart from "no
// description".
juce::File makeBundle (const juce::String& name, const juce::String& relativeDescription, const juce::String& text)
{
    auto bundle = harmolux::test::testHome().getChildFile ("bundles").getChildFile (name + ".vst3");
    bundle.getChildFile ("Contents").createDirectory();
    if (relativeDescription.isNotEmpty())
    {
        auto file = bundle.getChildFile (relativeDescription);
        // Contents/Resources is not there yet, and writing a file does not create its parent
        // folders.
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
    }
    return bundle;
}
} // namespace

TEST (ScanRules, InstrumentBundlesByTheirModuleDescription)
{
    struct Case { const char* name; const char* where; juce::String text; bool instrument; };
    // Only a description that lists categories without "Instrument" or "Synth" rules a bundle out,
    // and the match is case-sensitive: "instrument" does not count. With no description, an empty
    // one, or one just over 4 MiB, the bundle is kept as an instrument, even though the huge text
    // mentions Fx.
    const Case cases[] = {
        { "NoInfo", "", {}, true },
        { "Synth", "Contents/Resources/moduleinfo.json", R"({"Sub Categories": ["Instrument", "Synth"]})", true },
        { "SynthOnly", "Contents/Resources/moduleinfo.json", R"({"Sub Categories": ["Synth"]})", true },
        { "Effect", "Contents/Resources/moduleinfo.json", R"({"Sub Categories": ["Fx", "Delay"]})", false },
        { "EffectInContents", "Contents/moduleinfo.json", R"({"Sub Categories": ["Fx"]})", false },
        { "LowerCase", "Contents/Resources/moduleinfo.json", R"({"Sub Categories": ["instrument"]})", false },
        { "Empty", "Contents/Resources/moduleinfo.json", "", true },
        { "Huge", "Contents/Resources/moduleinfo.json", "{\"Fx\": \"" + juce::String::repeatedString ("x", 4 * 1024 * 1024) + "\"}", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isInstrumentBundle (makeBundle (c.name, c.where, c.text)), c.instrument) << c.name;
}

TEST (ScanRules, LanesFollowPhysicalCores)
{
    // Pairs of cores and expected lanes. They fit cores minus two, held between 2 and 6: 3 cores
    // would give 1 and are raised to 2, 5 give 3, 8 give 6, and 16 stay at 6.
    const std::pair<int, int> cases[] = { { 1, 2 }, { 3, 2 }, { 4, 2 }, { 5, 3 }, { 8, 6 }, { 16, 6 } };
    for (const auto& [cores, lanes] : cases)
        EXPECT_EQ (scanLaneCount (cores), lanes) << cores << " cores";
}

TEST (ScanRules, InFlightTextNamesTwoFilesAndCountsTheRest)
{
    // A fixed clock in milliseconds makes the ages exact: a start 12400 ms earlier shows as 12 s.
    const double now = 100000.0;
    // The blank entry is a lane with nothing in flight and is not counted. Three lanes are busy,
    // so two are named and the third becomes "+1 more"; Z is the one left out although it holds
    // the first slot.
    std::vector<ScanThreadStatus> status { { "/vst3/Z.vst3", now - 1000.0 }, {}, { "/vst3/A.vst3", now - 12400.0 },
                                           { "/usr/lib/vst3/B.vst3", now - 3000.0 } };
    EXPECT_EQ (inFlightText (status, now), "A.vst3 (12 s), B.vst3 (3 s), +1 more");
    // Leaves Z and the blank entry, so one name appears with no count after it.
    status.resize (2);
    EXPECT_EQ (inFlightText (status, now), "Z.vst3 (1 s)");
    EXPECT_EQ (inFlightText ({ {}, {} }, now), "");
    // names come from the path, not from text after a backslash
    EXPECT_EQ (inFlightText ({ { "/plugins/a\\b.vst3", now } }, now), "a\\b.vst3 (0 s)");
}

TEST (ScanProtocol, RequestCarriesTwoStringsAndALittleEndianLimit)
{
    const auto block = scanprotocol::makeRequest ("VST3", juce::CharPointer_UTF8 ("/vst3/Caf\xc3\xa9.vst3"), 31500);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    // Format name, zero byte, path, zero byte, four-byte limit: 26 bytes in all. The é takes two
    // bytes, so the path fills 5 to 20, its terminator is at 21 and the limit starts at 22.
    ASSERT_EQ (block.getSize(), 4u + 1u + 16u + 1u + 4u); // the path is 16 bytes of UTF-8
    EXPECT_EQ (bytes[4], 0);
    EXPECT_EQ (bytes[21], 0);
    EXPECT_EQ (bytes[22], 0x0c); // 31500 = 0x7b0c
    EXPECT_EQ (bytes[23], 0x7b);
    EXPECT_EQ (bytes[24], 0);

    const auto request = scanprotocol::parseRequest (block);
    ASSERT_TRUE (request.has_value());
    EXPECT_EQ (request->formatName, "VST3");
    EXPECT_EQ (request->fileOrIdentifier, juce::String (juce::CharPointer_UTF8 ("/vst3/Caf\xc3\xa9.vst3")));
    EXPECT_EQ (request->timeLimitMs.value_or (0), 31500);

    // A request made without a limit still parses, and the missing limit stays distinguishable
    // from a limit of zero.
    const auto shortForm = scanprotocol::parseRequest (scanprotocol::makeRequest ("VST3", "x", std::nullopt));
    ASSERT_TRUE (shortForm.has_value());
    EXPECT_FALSE (shortForm->timeLimitMs.has_value());
    // Four bytes with no zero after the format name are not a request, so parsing yields nothing.
    EXPECT_FALSE (scanprotocol::parseRequest (juce::MemoryBlock ("VST3", 4)).has_value());
}

TEST (ScannerSuperprocess, WaitCodesFollowRepliesAndLostConnections)
{
    ScannerSuperprocess worker ({}); // no helper: only the link's handlers are driven here
    EXPECT_FALSE (worker.send (scanprotocol::makeRequest ("VST3", "x", 1000)));

    // Copies the text's bytes without a terminating zero, so the handler has to rely on the
    // block's size.
    const auto block = [] (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); };
    juce::PluginDescription synth;
    synth.name = "Keys";
    synth.pluginFormatName = "VST3";
    synth.fileOrIdentifier = "/vst3/Keys.vst3";
    synth.isInstrument = true;
    juce::OwnedArray<juce::PluginDescription> found;
    found.add (new juce::PluginDescription (synth));

    EXPECT_EQ (worker.waitForReply().code, 0);

    // The handler runs on this thread before the wait begins, so a reply has to be kept until the
    // next wait collects it.
    worker.handleMessageFromWorker (block (scanprotocol::makeReply (found)));
    auto waited = worker.waitForReply();
    EXPECT_EQ (waited.code, 1);
    ASSERT_EQ (scanprotocol::descriptionsIn (waited.reply.get()).size(), 1);
    EXPECT_EQ (scanprotocol::descriptionsIn (waited.reply.get())[0].name, "Keys");
    EXPECT_EQ (worker.waitForReply().code, 0) << "a wait clears what it returned";

    worker.handleMessageFromWorker (block ("<PLUGINS/>"));
    waited = worker.waitForReply();
    EXPECT_EQ (waited.code, 1);
    EXPECT_TRUE (scanprotocol::descriptionsIn (waited.reply.get()).isEmpty());

    // Text that does not parse still counts as an answer: the code is 1 but the reply is null, so
    // code 1 alone does not promise a usable reply.
    worker.handleMessageFromWorker (block ("not xml at all"));
    waited = worker.waitForReply();
    EXPECT_EQ (waited.code, 1);
    EXPECT_EQ (waited.reply, nullptr);

    worker.handleMessageFromWorker (block ("<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><PLUGINS>&e;</PLUGINS>"));
    EXPECT_EQ (worker.waitForReply().reply, nullptr) << "replies go through the safe reader";

    // Both events arrive before a single wait, which reports code 2 and still hands over the
    // reply. The loss is reported once; the wait after it returns 0.
    worker.handleMessageFromWorker (block (scanprotocol::makeReply (found)));
    worker.handleConnectionLost();
    waited = worker.waitForReply();
    EXPECT_EQ (waited.code, 2) << "a lost connection wins over the reply that came with it";
    EXPECT_NE (waited.reply, nullptr);
    EXPECT_EQ (worker.waitForReply().code, 0);
}

TEST (PluginList, InstrumentPluginsKeepOnePerNamePreferringVst3)
{
    // The list file is what setUpScanner reads, so build one.
    juce::KnownPluginList list;
    const auto add = [&] (const char* name, const char* format, bool instrument, const char* file)
    {
        juce::PluginDescription d;
        d.name = name;
        d.pluginFormatName = format;
        d.isInstrument = instrument;
        d.fileOrIdentifier = file;
        // KnownPluginList replaces an entry that has the same file and id, so distinct ones keep
        // the two LV2 "Keys" apart until instrumentPlugins merges them.
        d.uniqueId = (int) juce::String (file).hashCode();
        list.addType (d);
    };
    add ("Keys", "LV2", true, "urn:keys");
    add ("Delay", "VST3", false, "/v/Delay.vst3");
    add ("Bass", "VST3", true, "/v/Bass.vst3");
    add ("Keys", "VST3", true, "/v/Keys.vst3");
    add ("Keys", "LV2", true, "urn:keys2");
    auto xml = list.createXml();
    ExternalInstrument::pluginListFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (xml->writeTo (ExternalInstrument::pluginListFile()));

    ExternalInstrument instrument;
    instrument.setUpScanner (juce::File());
    EXPECT_TRUE (instrument.isScanCompleted()) << "a list without the attribute counts as complete";
    const auto instruments = instrument.instrumentPlugins();
    juce::StringArray seen;
    for (const auto& d : instruments)
        seen.add (d.name + "|" + d.pluginFormatName);
    // Delay is dropped because it is no instrument, and the three Keys entries shrink to the VST3
    // one although an LV2 was added first. The joined text checks the order too.
    EXPECT_EQ (seen.joinIntoString (","), "Keys|VST3,Bass|VST3");
}

TEST (PluginList, UnreadableListFileIsKeptAsideAndTheListStartsEmpty)
{
    // Both list tests use this same path, so each writes its own content before setUpScanner reads
    // it.
    const auto file = ExternalInstrument::pluginListFile();
    file.getParentDirectory().createDirectory();
    // Cut off inside an attribute, so it cannot be parsed as XML. Unlike a readable list that
    // lacks the completed attribute, this one leaves the scan marked as not completed.
    file.replaceWithText ("<KNOWNPLUGINS><PLUGIN name=");
    ExternalInstrument instrument;
    instrument.setUpScanner (juce::File());
    EXPECT_TRUE (instrument.getKnownPlugins().getTypes().isEmpty());
    EXPECT_FALSE (instrument.isScanCompleted());
    EXPECT_TRUE (file.getSiblingFile ("pluginList-unreadable.xml").existsAsFile());
    EXPECT_EQ (file.getSiblingFile ("pluginList-unreadable.xml").loadFileAsString(), "<KNOWNPLUGINS><PLUGIN name=");

    // a failed save (a full disk) keeps the old file
    file.replaceWithText ("old");
    {
        // Applies only within this block, so the save after it can succeed.
        harmolux::test::FileSizeLimit limit (8);
        // Without a working limit the save would go through and the check below would prove
        // nothing about failures.
        ASSERT_TRUE (limit.isActive());
        EXPECT_FALSE (instrument.saveListFile (true));
    }
    EXPECT_EQ (file.loadFileAsString(), "old");
    EXPECT_TRUE (instrument.saveListFile (true));
    EXPECT_TRUE (file.loadFileAsString().contains ("harmoluxScanCompleted=\"1\""));
}
