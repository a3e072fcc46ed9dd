/*
 * Pins the table of widget types and checks the factory and services built around it. The expected
 * rows are compared with the real table by position, so adding, moving or resizing a type means
 * changing both. The factory is then asked for each id in the real table, and the services are
 * tested against a live processor, reading notes and switching sustain through it.
 */
#include "widgets/WidgetFactory.h"
#include "engine/WidgetTypes.h"
#include "engine/ProcessorFixture.h"

#include <gtest/gtest.h>

namespace
{
struct TypeRow
{
    const char* id;
    const char* name;
    int defaultW, defaultH, minW, minH;
};

// The whole table, in its lookup order.
const TypeRow expectedTypes[] = {
    { "keyboard", "Keyboard", 12, 1, 4, 1 },          { "pianoRoll", "Piano Roll", 12, 3, 4, 1 },
    { "chordName", "Chord Name", 4, 2, 2, 1 },        { "circleOfFifths", "Circle of Fifths", 4, 4, 2, 2 },
    { "notePills", "Now Playing", 6, 1, 2, 1 },       { "chromaticStrip", "Chromatic Strip", 4, 1, 2, 1 },
    { "keyBadge", "Key Badge", 2, 1, 1, 1 },          { "musicStaff", "Staff", 6, 4, 2, 1 },
    { "padGrid", "Pad Grid", 4, 4, 2, 2 },            { "metronome", "Metronome", 5, 1, 1, 1 },
    { "beatBar", "Beat Bar", 5, 1, 1, 1 },            { "spectrum", "Spectrum", 6, 3, 3, 2 },
    { "spectrogram", "Spectrogram", 8, 4, 4, 2 },     { "oscilloscope", "Oscilloscope", 6, 3, 3, 2 },
    { "waveform", "Waveform", 8, 2, 4, 1 },           { "vuMeter", "VU Meter", 2, 4, 1, 2 },
    { "loudness", "Loudness", 3, 3, 2, 2 },           { "stereometer", "Stereometer", 4, 4, 2, 2 },
    { "camera", "Camera", 4, 3, 2, 2 },
};

TEST (WidgetTypes, TableHoldsTheNineteenTypesInOrderWithTheirSizes)
{
    const auto& types = allWidgetTypes();
    // The sizes must match before the loop starts, because one index reads both tables.
    ASSERT_EQ (types.size(), std::size (expectedTypes));

    for (size_t i = 0; i < types.size(); ++i)
    {
        SCOPED_TRACE (expectedTypes[i].id);
        EXPECT_EQ (types[i].id, expectedTypes[i].id);
        EXPECT_EQ (types[i].displayName, expectedTypes[i].name);
        EXPECT_EQ (types[i].defaultWidth, expectedTypes[i].defaultW);
        EXPECT_EQ (types[i].defaultHeight, expectedTypes[i].defaultH);
        EXPECT_EQ (types[i].minWidth, expectedTypes[i].minW);
        EXPECT_EQ (types[i].minHeight, expectedTypes[i].minH);
        // Comparing addresses proves more than equal contents: the lookup must return the row
        // itself, not a copy. It also catches a repeated id, since one lookup cannot return two
        // rows.
        EXPECT_EQ (findWidgetType (expectedTypes[i].id), &types[i]) << "lookup shares the table's storage";
    }
}

TEST (WidgetTypes, LookupIsExactAndCaseSensitive)
{
    EXPECT_EQ (findWidgetType ("Keyboard"), nullptr) << "a display name is not an id";
    EXPECT_EQ (findWidgetType ("KEYBOARD"), nullptr);
    EXPECT_EQ (findWidgetType ("keyboard "), nullptr);
    EXPECT_EQ (findWidgetType (""), nullptr);
    ASSERT_NE (findWidgetType ("keyboard"), nullptr);
    EXPECT_EQ (findWidgetType ("keyboard"), &allWidgetTypes().front());
    EXPECT_EQ (findWidgetType ("notePills")->displayName, "Now Playing");
    EXPECT_EQ (findWidgetType ("musicStaff")->displayName, "Staff");
}

class WidgetFactoryTest : public ::testing::Test
{
protected:
    harmolux::test::ProcessorHarness harness;
    int canvasRepaints = 0;
    // Declared last because its initialiser uses the harness and its callback changes
    // canvasRepaints. Members are destroyed in reverse order, so the services also go before both.
    WidgetFactoryServices services = makeWidgetFactoryServices (*harness.processor, [this] { ++canvasRepaints; });
};

TEST_F (WidgetFactoryTest, EveryKnownIdMakesAWidgetAndNothingElseDoes)
{
    auto factory = makeWidgetFactory (*harness.processor, {});
    for (const auto& info : allWidgetTypes())
    {
        auto widget = factory (info.id);
        ASSERT_NE (widget, nullptr) << info.id;
        // A new widget belongs to no parent yet; placing it is left to the caller.
        EXPECT_EQ (widget->getParentComponent(), nullptr);
    }
    EXPECT_EQ (factory (""), nullptr);
    EXPECT_EQ (factory ("Keyboard"), nullptr);
    EXPECT_EQ (factory ("hologram"), nullptr);
}

TEST_F (WidgetFactoryTest, NoteVelocityReadsTheProcessorAndFallsBackTo100)
{
    harness.run ({ harmolux::test::ProcessorHarness::on (60, 77) });
    EXPECT_EQ (services.noteVelocity (60), 77);
    // MIDI notes run from 0 to 127, so 128 and -1 are the nearest values outside the range on
    // either side. Both must give the default of 100 and not read past the stored notes.
    EXPECT_EQ (services.noteVelocity (128), 100);
    EXPECT_EQ (services.noteVelocity (-1), 100);
}

TEST_F (WidgetFactoryTest, SustainSetterStoresTheSwitchAndRepaintsTheCanvas)
{
    services.setSustainEnabled (true);
    EXPECT_TRUE (harness.processor->sustainEnabled.load());
    EXPECT_TRUE (services.isSustainEnabled());

    services.setSustainEnabled (false);
    EXPECT_FALSE (harness.processor->sustainEnabled.load());
    EXPECT_FALSE (services.isSustainEnabled());
    // Each of the two setter calls asks for one repaint, for switching off as well as on.
    EXPECT_EQ (canvasRepaints, 2);
}
} // namespace
