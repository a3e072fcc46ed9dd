/*
 * Pins down gradients at three levels: the constant table of built-in ones, the ids made for new
 * ones, and the XML form that saved ones are written to and read from. The XML tests first send a
 * valid list through saving, text and loading and expect an equal list, then load hand-written
 * entries whose faults must be repaired one by one. The last test changes the list shared by the
 * whole process and ends by emptying it, so nothing carries over to a later test.
 */
#include "engine/SavedGradients.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace
{
// Checks only the 8-4-4-4-12 shape in lower-case hex; the UUID version and variant digits are not
// looked at.
bool isLowerDashedUuid (const juce::String& id)
{
    static const std::regex pattern ("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    return std::regex_match (id.toStdString(), pattern);
}

TEST (BuiltInGradients, TableOfFiveWithEvenlyPlacedStops)
{
    const auto& list = builtInGradients();
    // Must stop the test on a mismatch: the loop below runs to list.size() and would index past
    // the five expected rows if the table grew.
    ASSERT_EQ (list.size(), 5u);
    EXPECT_EQ (&list, &builtInGradients()) << "made once for the life of the process";

    struct Expected
    {
        const char* name;
        const char* id;
        const char* text;
    };
    // Stop i of n sits at i / (n - 1), so three colours give steps of 0.5 and five give 0.25. A
    // single colour is written bare, without a position.
    const Expected expected[] = {
        { "Sunset", "builtin.sunset", "0.0000:ffff5b5b,0.5000:ffff8a3d,1.0000:ffeab308" },
        { "Ocean", "builtin.ocean", "0.0000:ff5b8cff,0.5000:ff5fd0bd,1.0000:ff3ddc8a" },
        { "Violet", "builtin.violet", "0.0000:ff5b8cff,0.5000:ffb45bff,1.0000:ffff5ba8" },
        { "Spectrum", "builtin.spectrum",
          "0.0000:ffff5b5b,0.2500:ffeab308,0.5000:ff3ddc8a,0.7500:ff5b8cff,1.0000:ffb45bff" },
        { "Mono", "builtin.mono", "ff5c5c66" },
    };

    for (size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ (list[i].name, expected[i].name);
        EXPECT_EQ (list[i].id, expected[i].id);
        EXPECT_EQ (list[i].toPaint().toString(), expected[i].text) << expected[i].name;
    }

    ASSERT_EQ (list[4].stops.size(), 1u);
    EXPECT_EQ (list[4].stops[0], (GradientStop { 0.0f, 0xFF5C5C66 }));
}

TEST (BuiltInGradients, IdTurnsBlanksIntoDashes)
{
    // The id is also lower-cased, while the name keeps its capitals and blanks.
    const auto g = makeBuiltInGradient ("Deep Sea Blue", { 0xFF000000, 0xFF0000FF });
    EXPECT_EQ (g.id, "builtin.deep-sea-blue");
    EXPECT_EQ (g.name, "Deep Sea Blue");
}

TEST (SavedGradients, NewIdsAreRandomLowerCaseUuids)
{
    std::set<juce::String> seen;
    for (int i = 0; i < 50; ++i)
    {
        const auto id = makeGradientId();
        EXPECT_TRUE (isLowerDashedUuid (id)) << id;
        seen.insert (id);
    }
    EXPECT_EQ (seen.size(), 50u);
}

TEST (SavedGradients, XmlRoundTripKeepsOrderIdsNamesAndStops)
{
    // The name needs XML escaping, one colour is half transparent, and the positions fit the four
    // decimals of the text form, so exact equality can hold. The second entry shows that a
    // built-in id is kept.
    std::vector<SavedGradient> list {
        { "5f0c8a1e-1111-4222-8333-444455556666", "Dusk & \"dawn\"",
          { { 0.0f, 0xFF112233 }, { 0.25f, 0x80445566 }, { 1.0f, 0xFFFFFFFF } } },
        { "builtin.violet", "Violet", builtInGradients()[2].stops },
    };

    auto xml = saveSavedGradients (list);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Gradients");
    ASSERT_EQ (xml->getNumChildElements(), 2);

    const auto* first = xml->getChildElement (0);
    EXPECT_EQ (first->getTagName(), "G");
    EXPECT_EQ (first->getAttributeName (0), "id");
    EXPECT_EQ (first->getAttributeName (1), "name");
    EXPECT_EQ (first->getAttributeName (2), "stops");
    EXPECT_EQ (first->getStringAttribute ("stops"), "0.0000:ff112233,0.2500:80445566,1.0000:ffffffff");

    // Through text, as the preferences file would carry it.
    auto reread = juce::parseXML (xml->toString());
    ASSERT_NE (reread, nullptr);
    EXPECT_EQ (loadSavedGradients (reread.get()), list);
}

TEST (SavedGradients, ReadingFillsDefaultsAndRepairsBadStopsWithoutLosingTheOthers)
{
    // The Other element is skipped, so entries after it move up: "keep" is the seventh child but
    // list[5].
    auto xml = juce::parseXML (R"(<Gradients>
        <G name="No id" stops="0:ff0000,1:00ff00"/>
        <G id="" stops="0:ff0000,1:0000ff"/>
        <G id="one" name="Single" stops="ff0000"/>
        <G id="lone-stop" name="Lone" stops="0.5:ff0000"/>
        <G id="bad" name="Bad" stops="nonsense"/>
        <Other id="x" name="x" stops="0:ff0000,1:00ff00"/>
        <G id="keep" name="Kept" stops="1:00ff00,0:ff0000"/>
        <G id="wide" name="Wide" stops="-3:ff0000,0.5:00ff00,7:0000ff"/>
        <G id="nan" name="NaN" stops="1e999999:ff0000,0:00ff00,-1e999999:ffffff,1:0000ff"/>
        <G id="all-nan" name="All NaN" stops="1e999999:ff0000,-1e999999:00ff00"/>
    </Gradients>)");
    ASSERT_NE (xml, nullptr);

    const auto list = loadSavedGradients (xml.get());
    ASSERT_EQ (list.size(), 9u);

    EXPECT_TRUE (isLowerDashedUuid (list[0].id));
    EXPECT_EQ (list[0].name, "No id");
    EXPECT_TRUE (isLowerDashedUuid (list[1].id));
    EXPECT_EQ (list[1].name, "Gradient");
    const std::vector<GradientStop> defaultPair { { 0.0f, 0xFF5B8CFF }, { 1.0f, 0xFFFF5B5B } };
    // These keep zero or one usable stop, and even a valid single colour gives way to the default
    // pair.
    for (const int i : { 2, 3, 4, 8 })
        EXPECT_EQ (list[(size_t) i].stops, defaultPair) << list[(size_t) i].name << ": fewer than two stops";
    EXPECT_EQ (list[5].id, "keep");
    ASSERT_EQ (list[5].stops.size(), 2u);
    EXPECT_EQ (list[5].stops[0], (GradientStop { 0.0f, 0xFFFF0000 })) << "stops are read sorted";
    ASSERT_EQ (list[6].stops.size(), 3u);
    // -3 becomes 0 and 7 becomes 1.
    EXPECT_EQ (list[6].stops.front().position, 0.0f) << "positions are clamped";
    EXPECT_EQ (list[6].stops.back().position, 1.0f);
    // 1e999999 overflows to infinity. Clamping it instead would leave four stops, not two.
    const std::vector<GradientStop> finiteOnly { { 0.0f, 0xFF00FF00 }, { 1.0f, 0xFF0000FF } };
    EXPECT_EQ (list[7].stops, finiteOnly) << "non-finite stops are dropped";

    // A gradient stored without an id gets a fresh one on every load.
    const auto again = loadSavedGradients (xml.get());
    // Both loads read the same element, so differing ids also show that loading does not write the
    // new id back.
    EXPECT_NE (again[0].id, list[0].id);
    EXPECT_EQ (again[5].id, "keep");
}

TEST (SavedGradients, MissingSectionGivesAnEmptyList)
{
    // A null element stands for a missing section.
    EXPECT_TRUE (loadSavedGradients (nullptr).empty());
    juce::XmlElement empty ("Gradients");
    EXPECT_TRUE (loadSavedGradients (&empty).empty());
    EXPECT_EQ (saveSavedGradients ({})->getNumChildElements(), 0);
}

TEST (SavedGradients, ProcessListIsReplacedWhole)
{
    // Exactly one entry must remain whatever the list held before.
    setSavedGradients ({ { "a", "A", { { 0.0f, 0xFF000000 }, { 1.0f, 0xFFFFFFFF } } } });
    ASSERT_EQ (savedGradients().size(), 1u);
    EXPECT_EQ (savedGradients()[0].id, "a");

    setSavedGradients ({});
    EXPECT_TRUE (savedGradients().empty());
}
} // namespace
