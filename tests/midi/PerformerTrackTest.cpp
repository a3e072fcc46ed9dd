/*
 * Checks how a performer track stores notes and its accent colour, and how tracks are looked up by
 * id. setNote and clearNotes write a velocity and a held flag per key and raise a change counter,
 * which the tests compare before and after a call. A key may sound without being held, but setNote
 * does not leave a silent key held.
 */
#include "midi/PerformerTrack.h"

#include <gtest/gtest.h>

namespace
{
struct NoteCase
{
    const char* what;
    int note, velocity;
    bool held;
    int storedVelocity; // at note 60 unless the note is out of range
    bool storedHeld;
    bool counts;
};

// Each case starts from a track where note 60 sounds at 90, held, unless it says silent.
class PerformerTrackNotes : public ::testing::TestWithParam<std::pair<bool, NoteCase>>
{
};

TEST_P (PerformerTrackNotes, ClampIgnoreAndCountOnlyRealChanges)
{
    const auto [startSilent, c] = GetParam();
    PerformerTrack track ("track:test", "Test");
    if (! startSilent)
        track.setNote (60, 90, true);
    // Read after the setup, because the setNote above counts as a change itself.
    const auto before = track.changes.load();

    track.setNote (c.note, c.velocity, c.held);

    EXPECT_EQ (track.velocity[60].load(), c.storedVelocity) << c.what;
    EXPECT_EQ (track.held[60].load(), c.storedHeld) << c.what;
    EXPECT_EQ (track.changes.load() - before, c.counts ? 1u : 0u) << c.what;
    EXPECT_FALSE (track.held[60].load() && track.velocity[60].load() == 0) << "held implies sounding: " << c.what;
}

// The flag in each pair says whether key 60 starts silent. Velocities are clamped to 0..127, and 0
// also drops the held flag, so velocity 0 with held set leaves a silent key as it was and does not
// count.
INSTANTIATE_TEST_SUITE_P (
    Table, PerformerTrackNotes,
    ::testing::Values (
        std::make_pair (true, NoteCase { "note -1 is ignored", -1, 100, true, 0, false, false }),
        std::make_pair (true, NoteCase { "note 128 is ignored", 128, 100, true, 0, false, false }),
        std::make_pair (true, NoteCase { "velocity 200 clamps to 127", 60, 200, true, 127, true, true }),
        std::make_pair (true, NoteCase { "velocity -5 is silent and not held", 60, -5, true, 0, false, false }),
        std::make_pair (true, NoteCase { "silent to velocity 0 held changes nothing", 60, 0, true, 0, false, false }),
        std::make_pair (false, NoteCase { "same update again does not count", 60, 90, true, 90, true, false }),
        std::make_pair (false, NoteCase { "key released, still sounding (sustained)", 60, 90, false, 90, false, true }),
        std::make_pair (false, NoteCase { "new velocity counts once", 60, 30, true, 30, true, true }),
        std::make_pair (false, NoteCase { "velocity -5 silences and releases", 60, -5, true, 0, false, true })));

TEST (PerformerTrack, ClearNotesCountsOnlyWhenSomethingSounded)
{
    PerformerTrack track ("track:test", "Test");
    track.held[61].store (true); // a stray held flag alone is not a sounding note
    track.clearNotes();
    EXPECT_EQ (track.changes.load(), 0u);
    EXPECT_FALSE (track.held[61].load());

    track.setNote (60, 100, true);
    track.setNote (64, 80, false);
    const auto before = track.changes.load();
    track.clearNotes();
    // Two keys sounded, one held and one not, yet the whole clear counts as one change.
    EXPECT_EQ (track.changes.load() - before, 1u);
    for (int n = 0; n < 128; ++n)
        ASSERT_TRUE (track.velocity[(size_t) n].load() == 0 && ! track.held[(size_t) n].load()) << n;
}

TEST (PerformerTrack, RegistryHoldsTheLessonPartnerFoundByExactId)
{
    auto* partner = defaultPerformerTrack();
    ASSERT_NE (partner, nullptr);
    EXPECT_EQ (partner->id, "track:student");
    EXPECT_EQ (partner->name, "Lesson partner");
    EXPECT_EQ (performerTracks().size(), 1u);
    // Both calls return the same object, not a copy, so track pointers from different calls can be
    // compared, as below.
    EXPECT_EQ (&performerTracks(), &performerTracks());

    EXPECT_EQ (findPerformerTrack ("track:student"), partner);
    // The misses differ from the real id by case, a missing part or a trailing space, so the
    // lookup neither trims nor ignores case.
    for (const char* miss : { "track:Student", "student", "", "track:", "track:student " })
        EXPECT_EQ (findPerformerTrack (miss), nullptr) << "'" << miss << "'";
}

TEST (PerformerTrack, AccentTextsParseToSolidOrGradientAndFallBack)
{
    PerformerTrack track ("track:test", "Test");
    EXPECT_EQ (track.accentPaint, AccentPaint::solid (0xFFFF5B5B)) << "default";

    track.setAccentPaint ("ff3ddc8a");
    EXPECT_EQ (track.accentPaintText, "ff3ddc8a");
    EXPECT_EQ (track.accentPaint, AccentPaint::solid (0xFF3DDC8A));

    // A gradient is a list of position:colour stops split by commas, with colours as eight ARGB
    // hex digits: here opaque blue at 0 and opaque red at 1.
    track.setAccentPaint ("0:ff0000ff,1:ffff0000");
    ASSERT_TRUE (track.accentPaint.isGradient());
    ASSERT_EQ (track.accentPaint.stops.size(), 2u);
    EXPECT_EQ (track.accentPaint.stops[0].colour, 0xFF0000FFu);
    EXPECT_EQ (track.accentPaint.stops[1].position, 1.0f);
    EXPECT_EQ (track.accentPaint.stops[1].colour, 0xFFFF0000u);

    for (const char* bad : { "", "not a colour", "0:zz,1:", "ff00" })
    {
        // Starting from a gradient shows that a bad text brings back the default colour rather
        // than leaving the last paint in place. The text itself is kept as given.
        track.setAccentPaint ("0:ff0000ff,1:ffff0000");
        track.setAccentPaint (bad);
        EXPECT_EQ (track.accentPaintText, bad);
        EXPECT_EQ (track.accentPaint, AccentPaint::solid (0xFFFF5B5B)) << "'" << bad << "'";
    }
}
} // namespace
