/*
 * Tests the XML form of chord definitions: what is written, what comes back, and how odd or
 * damaged attributes are read. Definitions travel as Def elements in a ChordDefinitions section,
 * either alone or below the preferences root. Reading is not an exact inverse of writing, because
 * session entries return switched off and entries whose mask holds no chord are left out.
 */
#include "theory/ChordDefinitionsXml.h"

#include "TheoryTestHelpers.h"

using namespace theory_test;
using Q = ChordQuality;

namespace
{
std::unique_ptr<juce::XmlElement> parse (const char* xml)
{
    auto e = juce::parseXML (juce::String (xml));
    // gtest's ASSERT macros return without a value, so a function that returns something has to
    // use EXPECT.
    EXPECT_NE (e, nullptr);
    return e;
}

ChordDefinition sample()
{
    ChordDefinition d;
    d.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    d.mask = 1169;
    d.root = 0;
    d.quality = Q::dom7;
    // The intervals hold 8 although mask 1169 has only bits 0, 4, 7 and 10. The 8 is needed here,
    // since reading keeps a spelling only for one of the intervals, and "b13" is stored for 8.
    d.intervals = setOf ("0 4 7 8 10");
    d.spelling = { { 8, "b13" } };
    d.slash = false;
    d.voicing = { 0, 4, 10, 20 };
    return d;
}
} // namespace

TEST (ChordDefinitionsXml, WritesEveryAttributeInOrder)
{
    auto second = sample();
    second.id = "b";
    second.quality = Q::none;  // a code without a key is written as maj
    second.session = true;
    second.on = false;
    second.spelling.clear();
    second.voicing.clear();

    const auto xml = writeChordDefinitions ({ sample(), second });
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (str (xml->getTagName()), "ChordDefinitions");
    ASSERT_EQ (xml->getNumChildElements(), 2);

    const auto* def = xml->getChildElement (0);
    EXPECT_EQ (str (def->getTagName()), "Def");
    // The two tables run in parallel and fix the attribute order as well as the text. Flags are
    // written as 0 or 1.
    const char* names[] = { "id", "mask", "root", "quality", "intervals", "voicing", "spelling", "slash", "on", "session" };
    const char* values[] = { "0f8fad5b-d9cb-469f-a165-70867728950e", "1169", "0", "dom7", "0,4,7,8,10", "0,4,10,20",
                             "8:b13", "0", "1", "0" };
    ASSERT_EQ (def->getNumAttributes(), 10);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (str (def->getAttributeName (i)), names[i]);
        EXPECT_EQ (str (def->getAttributeValue (i)), values[i]);
    }

    const auto* other = xml->getChildElement (1);
    EXPECT_EQ (str (other->getStringAttribute ("quality")), "maj");
    EXPECT_EQ (str (other->getStringAttribute ("session")), "1");
    // An empty voicing reads back as an empty string, so it looks the same as a missing attribute
    // here; the count of ten attributes is checked on the first entry only.
    EXPECT_EQ (str (other->getStringAttribute ("voicing")), "");
}

TEST (ChordDefinitionsXml, RoundTripThroughThePreferencesRoot)
{
    auto session = sample();
    session.id = "s";
    session.mask = 145;
    session.quality = Q::maj;
    session.intervals = setOf ("0 4 7");
    session.spelling.clear();
    session.session = true;

    auto dim = sample();
    dim.id = "d";
    // 585 is 1 + 8 + 64 + 512, bits 0, 3, 6 and 9.
    dim.mask = 585;
    dim.quality = Q::dim7;
    dim.intervals = setOf ("0 3 6 9");
    // Both names have to be valid choices for a diminished seventh, or reading would drop them and
    // the shapes would differ.
    dim.spelling = { { 9, "6" }, { 6, "#11" } };
    dim.slash = true;
    dim.on = false;

    const std::vector<ChordDefinition> written { sample(), session, dim };

    juce::XmlElement prefs ("HarmoluxPrefs");
    addChordDefinitionsTo (prefs, written);

    // Through text and back, as the preferences file does.
    const auto reparsed = juce::parseXML (prefs.toString());
    ASSERT_NE (reparsed, nullptr);

    std::vector<ChordDefinition> read;
    ASSERT_TRUE (readChordDefinitionsFrom (*reparsed, read));
    ASSERT_EQ (read.size(), 3u);
    for (size_t i = 0; i < read.size(); ++i)
    {
        EXPECT_EQ (read[i].id, written[i].id);
        // sameChordShape does not look at the id, the voicing or the flags, so they are compared
        // one by one.
        EXPECT_TRUE (sameChordShape (read[i], written[i])) << i;
        EXPECT_EQ (read[i].voicing, written[i].voicing);
        EXPECT_EQ (read[i].session, written[i].session);
    }
    EXPECT_TRUE (read[0].on);
    EXPECT_FALSE (read[1].on);  // saved for one session: comes back switched off
    EXPECT_FALSE (read[2].on);

    // What was read writes the same text again (apart from the session label now being off).
    read[1].on = true;
    // Comparing the whole text also covers what the loop leaves out, such as the `on` flags of the
    // first and last entry.
    EXPECT_EQ (writeChordDefinitions (read)->toString(), writeChordDefinitions (written)->toString());
}

TEST (ChordDefinitionsXml, EmptyListWritesNoSectionAndAMissingSectionKeepsTheList)
{
    juce::XmlElement prefs ("HarmoluxPrefs");
    addChordDefinitionsTo (prefs, {});
    EXPECT_EQ (prefs.getNumChildElements(), 0);

    std::vector<ChordDefinition> list { sample() };
    // The return value tells a missing section from an empty one: false leaves the caller's list
    // as it was.
    EXPECT_FALSE (readChordDefinitionsFrom (prefs, list));
    EXPECT_EQ (list.size(), 1u);

    // An empty section replaces the list with nothing.
    auto withSection = parse ("<HarmoluxPrefs><ChordDefinitions/></HarmoluxPrefs>");
    EXPECT_TRUE (readChordDefinitionsFrom (*withSection, list));
    EXPECT_TRUE (list.empty());
}

TEST (ChordDefinitionsXml, ReadingIsLenient)
{
    const auto xml = parse (
        "<ChordDefinitions>"
        "  <Def mask='145'/>"                                                  // 0: all defaults
        "  <Def id='' mask='265' root='20' quality='weird' intervals=' 4, ,7,x,16 '"
        "       voicing='8, 0 ,-3,3,3' spelling='5:11,nocolon,9 : 6 ,9:13, 2:2' slash='0'/>"  // 1
        "  <Def id='k' mask='145' on='1' session='1'/>"                         // 2: session -> off
        "  <Def id='one' mask='1'/>"                                            // dropped
        "  <Def id='none' mask='0'/>"                                           // dropped
        "  <Def id='bits' mask='4096'/>"                                        // only bit 12: cut to nothing, dropped
        "  <Other mask='145'/>"
        "  <Def id='m' mask='abc' root='7'/>"                                   // unparsable: 0 -> dropped
        "  <Def id='big' mask='99999999999' root='-99999999999'/>"              // clamped to 12 bits
        "</ChordDefinitions>");
    const auto list = readChordDefinitions (*xml);
    // Entries 0 and 1, "k" and "big" remain. The Other element is passed over although its mask is
    // a valid chord.
    ASSERT_EQ (list.size(), 4u);

    const auto& plain = list[0];
    // A missing id is replaced by a new 36-character one, and so is the empty id of the next
    // entry.
    EXPECT_EQ (plain.id.length(), 36);
    EXPECT_EQ (plain.mask, 145);
    EXPECT_EQ (plain.root, 0);
    EXPECT_EQ (plain.quality, Q::maj);
    // Missing intervals are not worked out from the mask: 145 would give 0, 4 and 7, but only the
    // root is there.
    EXPECT_EQ (plain.intervals, setOf ("0"));
    EXPECT_TRUE (plain.slash);
    EXPECT_TRUE (plain.on);
    EXPECT_FALSE (plain.session);
    EXPECT_TRUE (plain.voicing.empty());

    const auto& odd = list[1];
    EXPECT_EQ (odd.id.length(), 36);
    EXPECT_NE (odd.id, plain.id);
    // 20 folds to 8, and the unknown quality "weird" falls back to major.
    EXPECT_EQ (odd.root, 8);
    EXPECT_EQ (odd.quality, Q::maj);
    EXPECT_EQ (odd.intervals, setOf ("0 4 7"));  // "x" reads as 0, 16 folds to 4
    // -3 is dropped, the second 3 is removed and the rest is sorted.
    EXPECT_EQ (odd.voicing, (std::vector<int> { 0, 3, 8 }));
    // 5 is not a tone of the chord; "9 : 6" is replaced by the later "9:13", which is not a choice
    // of this chord's intervals either since 9 is not among them; "2:2" likewise.
    EXPECT_TRUE (odd.spelling.empty());
    EXPECT_FALSE (odd.slash);

    // The entry says on='1', but session='1' overrides it when read.
    EXPECT_FALSE (list[2].on);
    EXPECT_TRUE (list[2].session);

    EXPECT_EQ (str (list[3].id), "big");
    // The number is limited before its bits are cut, since the low twelve bits of 99999999999
    // itself would be 0x7ff.
    EXPECT_EQ (list[3].mask, 0xfff);
}

// Spaces around keys and names are trimmed, and of two pairs with one key the later wins, as
// entries "a" and "b" show with the same pairs in opposite order.
TEST (ChordDefinitionsXml, SpellingPairsAreParsedAndFiltered)
{
    const auto xml = parse ("<ChordDefinitions>"
                            "<Def id='a' mask='1169' quality='dom7' intervals='0,4,7,9,10' spelling='9 : 6 ,9:13'/>"
                            "<Def id='b' mask='1169' quality='dom7' intervals='0,4,7,9,10' spelling='9:13,9: 6'/>"
                            "<Def id='c' mask='585' quality='dim7' intervals='0,3,6,9' spelling='9:bb7,6:b5,3:#9'/>"
                            "</ChordDefinitions>");
    const auto list = readChordDefinitions (*xml);
    ASSERT_EQ (list.size(), 3u);
    // Mask 1169 has no bit 9, so the pair survives because 9 is listed in the intervals.
    EXPECT_EQ (list[0].spelling, (SpellingMap { { 9, "13" } }));
    EXPECT_EQ (list[1].spelling, (SpellingMap { { 9, "6" } }));
    // All three pairs are kept, since each is a choice for its interval in a diminished seventh;
    // their order in the text does not matter to the map.
    EXPECT_EQ (list[2].spelling, (SpellingMap { { 3, "#9" }, { 6, "b5" }, { 9, "bb7" } }));
}
