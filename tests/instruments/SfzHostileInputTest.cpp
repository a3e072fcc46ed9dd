// SFZ files that try to make a load run without end or without bound: devices and FIFOs in place
// of files, #define values that multiply, #include fan-outs, text that is not UTF-8, and loads
// abandoned part-way.

#include "engine/LogCapture.h"
#include "instruments/SfzTestSupport.h"
#include "instruments/sfz/SfzText.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

using harmolux::test::LogCapture;
using harmolux::test::SfzRig;

namespace
{
/** The opcodes of the one region the text holds, as "name=value" in order. */
juce::StringArray hostileRegionOpcodes (const juce::String& text, const juce::File& folder)
{
    sfz::ParsedText parsed;
    juce::String reason;
    juce::StringArray opcodes;
    if (! sfz::parseSfzText (text, folder, "defines.sfz", parsed, reason))
        opcodes.add ("failed: " + reason);
    else
        for (const auto& region : parsed.regions)
            for (const auto& op : region.opcodes)
                opcodes.add (op.name + "=" + op.value);
    return opcodes;
}
} // namespace

TEST (SfzHostileInput, OnlyRegularFilesAreRead)
{
    LogCapture log;
    SfzRig rig;
    rig.sineSample ("a.wav", 440.0, 0.2);
    const auto fifo = rig.folder.getChildFile ("pipe.sfzh");
    fifo.deleteFile();
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    rig.folder.getChildFile ("folder.sfzh").createDirectory();

    // Each would once read without end (a device's size is 0) or wait for ever (a FIFO).
    struct Case
    {
        const char* include;
        const char* problem;
    };
    for (const auto& c : { Case { "/dev/zero", "is not a regular file" }, Case { "/dev/urandom", "is not a regular file" },
                           Case { "pipe.sfzh", "is not a regular file" }, Case { "folder.sfzh", "is a folder" } })
    {
        EXPECT_FALSE (rig.load ("<region> sample=a.wav\n#include \"" + juce::String (c.include) + "\"\n", "dev.sfz")) << c.include;
        EXPECT_TRUE (rig.reason.contains ("dev.sfz line 2") && rig.reason.contains (c.problem)) << rig.reason;
        EXPECT_EQ (rig.engine.numRegions(), 0);
    }

    juce::String reason;
    EXPECT_FALSE (rig.engine.loadSfzFile (fifo, reason));
    EXPECT_TRUE (reason.contains ("pipe.sfzh is not a regular file")) << reason;

    // A sample that is a device or FIFO skips its region; the others play.
    ASSERT_TRUE (rig.load ("<region> sample=/dev/zero key=60\n<region> sample=pipe.sfzh key=61\n<region> sample=a.wav key=62\n",
                           "samples.sfz"))
        << rig.reason;
    EXPECT_EQ (rig.engine.numRegions(), 1);
    EXPECT_EQ (log.count ("is not a regular file"), 2) << log.text();
}

TEST (SfzHostileInput, DefinesExpandOnceWithinBounds)
{
    SfzRig rig;

    // The longest name wins; a value's own names are put in; a name inside its own value stays;
    // a new value holds for the lines after it.
    struct Case
    {
        const char* text;
        const char* opcodes;
    };
    const Case cases[] = {
        { "#define $VEL1 10\n#define $VEL10 99\n<region> lovel=$VEL10 hivel=$VEL1", "lovel=99,hivel=10" },
        { "#define $N 6\n#define $KEY $N2\n<region> key=$KEY", "key=62" },
        { "#define $A x$A\n<region> sample=$A.wav", "sample=x$A.wav" },
        { "#define $A $B\n#define $B $A\n<region> sample=$A.wav", "sample=$A.wav" },
        { "#define $K 60\n<region> key=$K\n#define $K 61\n<region> key=$K", "key=60,key=61" },
        { "#define $bad-name 5\n<region> key=$bad-name", "key=$bad-name" },
        { "<region> key=$UNDEFINED", "key=$UNDEFINED" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (hostileRegionOpcodes (c.text, rig.folder).joinIntoString (","), c.opcodes) << c.text;

    // 30 defines, each two copies of the next: one line would grow 2^29-fold.
    juce::String doubling;
    for (int i = 0; i < 30; ++i)
        doubling << "#define $D" << i << " $D" << (i + 1) << " $D" << (i + 1) << "\n";
    doubling << "#define $D30 xxxxxxxx\n<region> sample=a.wav\n<region> sample=$D0\n";
    EXPECT_FALSE (rig.load (doubling, "doubling.sfz"));
    EXPECT_TRUE (rig.reason.contains ("doubling.sfz line 33") && rig.reason.contains ("longer than 1 MiB")) << rig.reason;

    // The same growth spread over many lines, each within the line limit, ends at the text limit.
    juce::String spread;
    for (int i = 0; i < 19; ++i)
        spread << "#define $S" << i << " $S" << (i + 1) << " $S" << (i + 1) << "\n";
    spread << "#define $S19 x\n";
    for (int i = 0; i < 80; ++i)
        spread << "$S0\n";
    EXPECT_FALSE (rig.load (spread, "spread.sfz"));
    EXPECT_TRUE (rig.reason.contains ("spread.sfz line") && rig.reason.contains ("pass 64 MiB")) << rig.reason;

    // A define whose value is empty, reached through a chain of many copies, costs nothing to put in.
    rig.sineSample ("a.wav", 440.0, 0.2);
    juce::String empty;
    for (int i = 0; i < 30; ++i)
    {
        empty << "#define $E" << i << " ";
        for (int k = 0; k < 50; ++k)
            empty << "$E" << (i + 1);
        empty << "\n";
    }
    empty << "#define $E30\n<region> sample=a.wav $E0\n";
    EXPECT_TRUE (rig.load (empty, "empty.sfz")) << rig.reason;

    juce::String many;
    for (int i = 0; i <= 1024; ++i)
        many << "#define $M" << i << " " << i << "\n";
    EXPECT_FALSE (rig.load (many, "many.sfz"));
    EXPECT_TRUE (rig.reason.contains ("many.sfz line 1025") && rig.reason.contains ("more than 1024 #define")) << rig.reason;
}

TEST (SfzHostileInput, IncludeFanOutEndsAtTheTextLimit)
{
    SfzRig rig;
    rig.sineSample ("a.wav", 440.0, 0.2);
    // 100 x 100 reads of a 60 KB file: far more text than any instrument has.
    rig.folder.getChildFile ("leaf.sfzh").replaceWithText ("// " + juce::String::repeatedString ("x", 60000) + "\n");
    juce::String fan, root = "<region> sample=a.wav\n";
    for (int i = 0; i < 100; ++i)
    {
        fan << "#include \"leaf.sfzh\"\n";
        root << "#include \"fan.sfzh\"\n";
    }
    rig.folder.getChildFile ("fan.sfzh").replaceWithText (fan);
    EXPECT_FALSE (rig.load (root, "fan.sfz"));
    EXPECT_TRUE (rig.reason.contains ("fan.sfzh line") && rig.reason.contains ("pass 64 MiB")) << rig.reason;

    // A file past 16 MB is refused before it is read.
    const auto big = rig.folder.getChildFile ("big.sfzh");
    {
        juce::FileOutputStream out (big);
        out.setPosition (0);
        out.truncate();
        const juce::String line = "// " + juce::String::repeatedString ("y", 1020) + "\n";
        for (int i = 0; i < 16 * 1024 + 1; ++i)
            out << line;
    }
    EXPECT_FALSE (rig.load ("#include \"big.sfzh\"\n", "big.sfz"));
    EXPECT_TRUE (rig.reason.contains ("big.sfzh is too large to be an SFZ file (over")) << rig.reason;
}

TEST (SfzHostileInput, OpcodesTakenFromHeadersAreBounded)
{
    SfzRig rig;
    // A long <group> above many short regions: each region holds the group's opcodes again.
    std::string bytes = "<group>";
    for (int i = 0; i < 9999; ++i)
        bytes += " o" + std::to_string (i) + "=" + std::to_string (i);
    bytes += "\n";
    for (int i = 0; i < 200; ++i)
        bytes += "<region> sample=a.wav\n";
    juce::String text (bytes);

    sfz::ParsedText parsed;
    juce::String reason;
    ASSERT_TRUE (sfz::parseSfzText (text, rig.folder, "group.sfz", parsed, reason)) << "2,000,000 in all: " << reason;
    EXPECT_EQ (parsed.regions.size(), 200u);

    text << "<region> sample=a.wav\n";
    sfz::ParsedText over;
    EXPECT_FALSE (sfz::parseSfzText (text, rig.folder, "group.sfz", over, reason));
    EXPECT_TRUE (reason.contains ("group.sfz line 202") && reason.contains ("more than 2000000 opcodes")) << reason;

    // The same from a file: the load fails with the reason before a sample is decoded.
    EXPECT_FALSE (rig.load (text, "group.sfz"));
    EXPECT_TRUE (rig.reason.contains ("group.sfz line 202")) << rig.reason;
}

TEST (SfzHostileInput, TextThatIsNotUtf8IsReadAsLatin1)
{
    SfzRig rig;
    rig.sineSample (juce::String::fromUTF8 ("caf\xc3\xa9.wav"), 440.0, 0.2);
    // Saved by an older editor: the sample name in Latin-1, a broken sequence in a comment.
    const char latin1[] = "<region> sample=caf\xe9.wav key=60 // \xe0\xff\n/* \xc3 */ <region> sample=caf\xe9.wav key=61 /\xe0";
    const auto file = rig.folder.getChildFile ("latin1.sfz");
    ASSERT_TRUE (file.replaceWithData (latin1, sizeof (latin1) - 1));
    ASSERT_TRUE (rig.engine.loadSfzFile (file, rig.reason)) << rig.reason;
    EXPECT_EQ (rig.engine.numRegions(), 2);

    // A string holding the same bytes (not UTF-8) is read without stepping past its end.
    sfz::ParsedText parsed;
    juce::String reason;
    ASSERT_TRUE (sfz::parseSfzText (juce::String::fromUTF8 (latin1, (int) sizeof (latin1) - 1), rig.folder, "s.sfz", parsed, reason));
    EXPECT_EQ (parsed.regions.size(), 2u);

    // Every byte from 0x80 to 0xFF is the character of that number.
    std::string everyByte = "<region> sample=x";
    juce::String expected = "x";
    for (int b = 0x80; b <= 0xFF; ++b)
    {
        everyByte += (char) b;
        expected += juce::String::charToString ((juce::juce_wchar) b);
    }
    everyByte += "y.wav";
    expected += "y.wav";
    const auto bytesFile = rig.folder.getChildFile ("every-byte.sfz");
    ASSERT_TRUE (bytesFile.replaceWithData (everyByte.data(), everyByte.size()));
    sfz::ParsedText fromFile;
    ASSERT_TRUE (sfz::parseSfzFile (bytesFile, fromFile, reason)) << reason;
    ASSERT_EQ (fromFile.regions.size(), 1u);
    ASSERT_EQ (fromFile.regions[0].opcodes.size(), 1u);
    EXPECT_EQ (fromFile.regions[0].opcodes[0].value, expected);
}

TEST (SfzHostileInput, ALoadAbandonedAtAnyPointFailsAndKeepsNothing)
{
    SfzRig rig;
    rig.sineSample ("a.wav", 440.0, 1.5); // several decoding chunks
    rig.sineSample ("b.wav", 220.0, 0.5);
    rig.folder.getChildFile ("part.sfzh").replaceWithText ("<region> sample=b.wav key=61\n");
    const auto file = rig.folder.getChildFile ("abandon.sfz");
    file.replaceWithText ("<region> sample=a.wav key=60\n#include \"part.sfzh\"\n");

    int asked = 0;
    ASSERT_TRUE (rig.engine.loadSfzFile (file, rig.reason, [&asked] { ++asked; return false; })) << rig.reason;
    ASSERT_GE (asked, 6) << "asked while reading each file, parsing, and decoding each sample";

    for (int stopAt = 1; stopAt <= asked; ++stopAt)
    {
        int calls = 0;
        juce::String reason;
        EXPECT_FALSE (rig.engine.loadSfzFile (file, reason, [&] { return ++calls >= stopAt; })) << stopAt;
        EXPECT_TRUE (reason.contains ("abandoned")) << stopAt << ": " << reason;
        EXPECT_EQ (rig.engine.numRegions(), 0) << stopAt;
        EXPECT_EQ (calls, stopAt) << "nothing more is asked once the load gives up";
    }

    // Long lines are asked about by their bytes as well as their count: eight lines of 300 KB
    // are asked about before each line and before the empty one after them, not once for all.
    std::string longLines;
    for (int i = 0; i < 8; ++i)
        longLines += "// " + std::string (300 * 1024, 'x') + "\n";
    int asks = 0;
    sfz::ParsedText parsed;
    juce::String reason;
    EXPECT_TRUE (sfz::parseSfzText (juce::String (longLines), rig.folder, "long.sfz", parsed, reason, [&asks] { ++asks; return false; }));
    EXPECT_EQ (asks, 9);
}
