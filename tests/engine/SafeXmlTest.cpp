// The one reader every document from disk or from a host goes through.

#include "engine/SafeXml.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <limits>

using harmolux::parseXmlBytes;
using harmolux::parseXmlDocument;
using harmolux::parseXmlFile;

namespace
{
std::string nested (int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

std::unique_ptr<juce::XmlElement> parse (const std::string& text, juce::String& problem)
{
    return parseXmlBytes (text.data(), text.size(), problem);
}
} // namespace

TEST (SafeXml, RefusesWhatJucesParserMishandles)
{
    struct Case
    {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        { "recursive entity", "<!DOCTYPE a [<!ENTITY x \"&x;&x;\">]><a v=\"&x;\"/>" },
        { "system entity", "<!DOCTYPE a [<!ENTITY f SYSTEM \"file:///etc/passwd\">]><a v=\"&f;\"/>" },
        { "doctype after a comment", "<!-- c --><!doctype a><a/>" },
        // JUCE's parser loops for ever on these.
        { "processing instruction then text", "<a><?x?>y</a>" },
        { "processing instruction in a prefs root", "<HarmoluxPrefs><?pi data?>text</HarmoluxPrefs>" },
        // JUCE reads past the end of the buffer on these.
        { "unterminated hex reference", "<a v=\"&#x41" },
        { "unterminated hex reference in text", "<a>&#x4" },
        { "hex reference without semicolon", "<a v=\"&#x41\"/>" },
        { "reference to character 0", "<a v=\"&#0;\"/>" },
        { "reference beyond unicode", "<a v=\"&#x110000;\"/>" },
        { "unknown entity", "<a v=\"&nbsp;\"/>" },
        { "20000 nested tags", nested (20000) },
        { "65 nested tags", nested (65) },
        { "zero byte", std::string ("<a v=\"x\0y\"/>", 12) },
        { "not UTF-8", "<a v=\"\xff\xfe\"/>" },
        // From the fuzzers: an overlong form JUCE's check lets through, after which its string
        // functions read past the end of the text.
        { "overlong UTF-8", "<a v=\"0:\xe0\x8c\x8b" "0000:ffff00\"/>" }, // split: a hex escape takes every hex digit after it
        { "UTF-8 surrogate", "<a v=\"\xed\xa0\x80\"/>" },
        { "UTF-8 beyond U+10FFFF", "<a v=\"\xf4\x90\x80\x80\"/>" },
        { "empty", "" },
        { "blank", " \r\n\t" },
        { "unclosed element", "<a><b></b>" },
        { "two roots", "<a/><b/>" },
        { "unclosed comment", "<a><!-- x</a>" },
    };
    for (const auto& c : cases)
    {
        juce::String problem;
        EXPECT_EQ (parse (c.text, problem), nullptr) << c.name;
        EXPECT_TRUE (problem.isNotEmpty()) << c.name;
    }
}

TEST (SafeXml, ReadsOurOwnDocumentsWithOrWithoutAByteOrderMark)
{
    juce::XmlElement root ("HarmoluxPrefs");
    root.setAttribute ("name", "A & B <\"quoted\"> 'x' \xc3\xa9");
    root.createNewChildElement ("Gradients")->createNewChildElement ("G")->setAttribute ("stops", "0:ff0000ff,1:ff00ff00");
    root.createNewChildElement ("Text")->addTextElement ("line & <more>");
    const auto text = root.toString().toStdString();

    for (const std::string prefix : { "", "\xef\xbb\xbf" })
    {
        juce::String problem;
        auto parsed = parse (prefix + text, problem);
        ASSERT_NE (parsed, nullptr) << problem;
        EXPECT_TRUE (parsed->isEquivalentTo (&root, false));
    }

    // Comments, CDATA, the named entities in either case and numeric references are fine.
    juce::String problem;
    auto other = parse ("<?xml version=\"1.0\"?>\n<!-- saved --><a v=\"&AMP;&#65;&#x42;\"><![CDATA[<raw>]]><b/></a>", problem);
    ASSERT_NE (other, nullptr) << problem;
    EXPECT_EQ (other->getStringAttribute ("v"), "&AB");
    EXPECT_NE (parse (nested (64), problem), nullptr);

    // The text form (a juce::String) takes the same path.
    EXPECT_NE (parseXmlDocument (juce::String::fromUTF8 ("\xef\xbb\xbf<a/>"), problem), nullptr);
}

TEST (SafeXml, FilesOverTheLimitAreNotRead)
{
    const auto file = juce::File::createTempFile (".xml");
    file.replaceWithText ("<a>" + juce::String::repeatedString ("x", 5000) + "</a>");
    juce::String problem;
    EXPECT_EQ (parseXmlFile (file, problem, 4096), nullptr);
    EXPECT_TRUE (problem.contains ("the file is too large (over 4096 bytes)")) << problem;
    EXPECT_NE (parseXmlFile (file, problem, 8192), nullptr);
    file.deleteFile();
}

TEST (SafeXml, OnlyRegularFilesAreRead)
{
    // Their size says 0: /dev/zero never ends, and a FIFO without a writer blocks the open.
    const auto folder = juce::File::createTempFile ("");
    ASSERT_TRUE (folder.createDirectory());
    const auto fifo = folder.getChildFile ("prefs.xml");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    struct Case
    {
        juce::File file;
        const char* problem;
    };
    for (const auto& c : { Case { juce::File ("/dev/zero"), "the file is not a regular file" },
                           Case { fifo, "the file is not a regular file" },
                           Case { folder, "the file is a folder" },
                           Case { folder.getChildFile ("none.xml"), "the file does not exist" } })
    {
        juce::String problem;
        EXPECT_EQ (parseXmlFile (c.file, problem), nullptr) << c.file.getFullPathName();
        EXPECT_EQ (problem, c.problem);
    }
    folder.deleteRecursively();
}

TEST (SafeXml, NumbersWithHugeExponentsAreInfiniteNotUndefined)
{
    // From the fuzzers: JUCE's reader multiplies the exponent in an int and overflows.
    struct Case
    {
        const char* text;
        double expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto c : { Case { "1e9999999999", inf }, Case { "-1e99999999999999990", -inf },
                          Case { "0.1e99999940395355", inf }, Case { "1e-99999999999", 0.0 },
                          Case { "0e99999999999", 0.0 }, Case { " 2.5e3", 2500.0 }, Case { "1e00000000002", 100.0 },
                          Case { "7", 7.0 }, Case { "abc", 0.0 } })
        EXPECT_EQ (harmolux::readDoubleText (c.text), c.expected) << c.text;
}
