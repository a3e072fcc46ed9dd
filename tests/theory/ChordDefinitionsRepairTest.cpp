// Damaged chord definitions in the preferences: nothing indexes past the twelve pitch classes,
// and every repair is reported for the log.

#include "theory/ChordDefinitionsXml.h"
#include "theory/ChordNames.h"

#include <gtest/gtest.h>

// Each entry but the last has one kind of damage and an id that names it, so the ids that come
// back show which entries were dropped and which repaired.
TEST (ChordDefinitionsRepair, BadMasksRootsQualitiesAndSpellingsAreCutOrFoldedAndReported)
{
    auto xml = juce::parseXML (R"(<ChordDefinitions>
        <Def id="wide" mask="8193" root="0" quality="maj" intervals="0,4,7"/>
        <Def id="wide-chord" mask="12433" root="0" quality="maj" intervals="0,4,7"/>
        <Def id="negative" mask="-5" quality="maj" intervals="0,4,7"/>
        <Def id="root" mask="145" root="31" quality="min" intervals="0,3,7"/>
        <Def id="quality" mask="145" root="0" quality="hyperlydian" intervals="0,4,7"/>
        <Def id="spelling" mask="145" root="0" quality="maj" intervals="0,4,7" spelling="4:#99,40:x"/>
        <Def id="fine" mask="145" root="0" quality="maj" intervals="0,4,7"/>
    </ChordDefinitions>)");
    ASSERT_NE (xml, nullptr);
    juce::StringArray problems;
    const auto list = readChordDefinitions (*xml, &problems);

    juce::StringArray ids;
    for (const auto& d : list)
    {
        ids.add (d.id);
        // These limits hold for any surviving entry, whatever its damage was: twelve mask bits, a
        // root from 0 to 11 and a quality code from 0 to 14.
        EXPECT_LE (d.mask, 0xfff);
        EXPECT_GE (d.root, 0);
        EXPECT_LE (d.root, 11);
        EXPECT_GE (d.quality, 0);
        EXPECT_LT (d.quality, 15);
        for (const auto& [interval, text] : d.spelling)
            EXPECT_TRUE (degreeSpellingChoices (interval, d.quality).contains (text));
    }
    // "wide" is 8192 + 1, so cutting leaves bit 0 alone, which is no chord. "negative" is dropped
    // too, although the low twelve bits of -5 would make a chord, so a negative mask is not simply
    // cut.
    EXPECT_EQ (ids, juce::StringArray ({ "wide-chord", "root", "quality", "spelling", "fine" }));
    EXPECT_EQ (list[0].mask, 0x91) << "0x3091 cut to C E G";
    EXPECT_EQ (list[1].root, 7) << "31 folds to 7";
    EXPECT_EQ (list[2].quality, ChordQuality::maj);
    // A third has no spelling choices, and key 40 folds to that same interval 4, so nothing is
    // left.
    EXPECT_TRUE (list[3].spelling.empty());

    const auto joined = problems.joinIntoString ("\n");
    for (const auto* id : { "wide", "wide-chord", "negative", "root", "quality", "spelling" })
        EXPECT_TRUE (joined.contains (juce::String ("chord definition ") + id)) << id << "\n" << joined;
    // An undamaged entry must not be reported. This searches the whole text, so a message with a
    // word such as "defined" would fail it as well.
    EXPECT_FALSE (joined.contains ("fine"));

    // Without a problem list the reader still repairs.
    EXPECT_EQ (readChordDefinitions (*xml).size(), list.size());
}
