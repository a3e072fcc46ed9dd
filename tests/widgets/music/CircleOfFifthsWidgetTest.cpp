/*
 * Exercises the circle of fifths from settings and notes through to pixels. The widget takes
 * settings and music snapshots and passes them to its chart, which reports node centres; the
 * widget turns those into particle bursts at struck nodes and streams along chord links. The chart
 * tests paint into images and use render counters to tell a kept picture from a new one, then
 * compare pixels to show that each shortcut draws what the long way draws. Theme, glow and
 * particle style are shared by the whole process, so tests that change them often set them back
 * before going on.
 */
#include "MusicWidgetTestSupport.h"

#include "support/TestSupport.h"
#include "widgets/music/CircleOfFifthsEmitters.h"
#include "widgets/music/CircleOfFifthsWidget.h"

#include <algorithm>
#include <cstdlib>

namespace
{
using namespace musictest;

TEST_F (MusicWidgetTest, ChartKeepsDistinctPitchClassesAndRootModTwelve)
{
    CircleOfFifthsChart chart;
    // Notes are folded to pitch classes, sorted and stripped of repeats: 67 gives 7, 4 and 16 both
    // give 4, 60 gives 0 and -1 wraps to 11. The root 14 folds to 2.
    chart.setNotes ({ 67, 4, 60, 16, -1 }, 14);
    EXPECT_EQ (chart.getPitchClasses(), (std::vector<int> { 0, 4, 7, 11 }));
    EXPECT_EQ (chart.getRoot(), 2);
    // A negative root means no root and is stored as -1. It does not wrap as a negative note does,
    // so -3 must not become 9.
    chart.setNotes ({}, -3);
    EXPECT_TRUE (chart.getPitchClasses().empty());
    EXPECT_EQ (chart.getRoot(), -1);
}

TEST_F (MusicWidgetTest, NodeCentresNeedARoomyChart)
{
    CircleOfFifthsChart chart;
    chart.setSize (600, 600);
    const auto c = chart.nodeCentre (0);
    ASSERT_TRUE (c.ok);
    EXPECT_NEAR (c.centre.x, 300.0f, 1e-3f);
    EXPECT_NEAR (c.centre.y, 300.0f - 243.04f, 1e-3f);
    EXPECT_NEAR (c.radius, 40.8f, 1e-4f);

    chart.setHighlightRoot (true);
    chart.setNotes ({ 0 }, 0);
    EXPECT_NEAR (chart.nodeCentre (0).radius, 40.8f, 1e-4f) << "never the enlarged root radius";

    // Here a pitch class outside 0 to 11 is refused, not wrapped as in setNotes. Callers must test
    // ok before they use the centre, which also fails when a side is under 60.
    EXPECT_FALSE (chart.nodeCentre (12).ok);
    EXPECT_FALSE (chart.nodeCentre (-1).ok);
    chart.setSize (59, 200);
    EXPECT_FALSE (chart.nodeCentre (0).ok);
}

TEST_F (MusicWidgetTest, LabelsUseSharpsOrFlatsByTheAccidentalSetting)
{
    CircleOfFifthsWidget w;
    EXPECT_FALSE (w.getChart().getUseSharps()); // C major, follow the key
    w.setKeyIndex (7);
    EXPECT_TRUE (w.getChart().getUseSharps());
    w.setKeyIndex (21); // A minor
    EXPECT_FALSE (w.getChart().getUseSharps());
    // An explicit choice outranks the key: A minor alone gives flats, as the line before shows.
    w.setAccidentals (1);
    EXPECT_TRUE (w.getChart().getUseSharps());

    EXPECT_EQ (CircleOfFifthsChart::nodeLabel (6, 0, false), "Gb");
    EXPECT_EQ (CircleOfFifthsChart::nodeLabel (6, 0, true), "F#");
    EXPECT_EQ (CircleOfFifthsChart::nodeLabel (10, 0, false), "Bb");

    w.setNoteNames (2);
    EXPECT_EQ (w.getChart().getNamingScheme(), 2);
    // A scheme of -1 hands the choice to the app-wide setting. That setting changes behind the
    // widget's back, so refreshSpelling is called to carry it to the chart; the chart's own 2 is
    // replaced by 1.
    w.setNoteNames (-1);
    setNoteNamingScheme (1);
    w.refreshSpelling();
    EXPECT_EQ (w.getChart().getNamingScheme(), 1);

    w.setFont ("IBM Plex Mono");
    EXPECT_EQ (w.getChart().getFontName(), "IBM Plex Mono");
}

struct LoadCase
{
    // The attributes are kept as text, as they stand in a saved layout, and a null pointer leaves
    // the attribute out altogether. That differs from an attribute that is there with the value 0.
    const char* highlight;  // nullptr: absent
    const char* accidentals;
    const char* sharps;
    int expectedAccidentals;
};

// The fixture is a gtest test class already, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class CircleLoadTable : public MusicWidgetTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P (CircleLoadTable, AccidentalsAndTheOlderSharpsFlag)
{
    const auto c = GetParam();
    CircleOfFifthsWidget w;
    // Starting from 0 proves that loading sets the value even when both attributes are absent: the
    // last row expects -1, not the 0 left from before.
    w.setAccidentals (0);
    juce::XmlElement e ("Widget");
    if (c.highlight != nullptr)   e.setAttribute ("cofHighlightRoot", c.highlight);
    if (c.accidentals != nullptr) e.setAttribute ("cofAccidentals", c.accidentals);
    if (c.sharps != nullptr)      e.setAttribute ("cofSharps", c.sharps);
    w.loadSettings (e);
    EXPECT_EQ (w.getAccidentals(), c.expectedAccidentals);
    // No key is set, so the widget stays in C major, where following the key gives flats. Sharps
    // can then come only from an explicit 1.
    EXPECT_EQ (w.getChart().getUseSharps(), c.expectedAccidentals == 1);
}

// Values out of range are clamped, 5 to 1 and -7 to -1. cofAccidentals wins when both attributes
// are present. When cofSharps stands alone, 1 means sharps but 0 means follow the key, not force
// flats.
INSTANTIATE_TEST_SUITE_P (Layouts, CircleLoadTable,
                          ::testing::Values (LoadCase { nullptr, "5", nullptr, 1 },
                                             LoadCase { nullptr, "-7", nullptr, -1 },
                                             LoadCase { nullptr, "0", "1", 0 },
                                             LoadCase { nullptr, nullptr, "1", 1 },
                                             LoadCase { nullptr, nullptr, "0", -1 },
                                             LoadCase { "1", nullptr, nullptr, -1 }));

TEST_F (MusicWidgetTest, CircleSettingsRoundTrip)
{
    CircleOfFifthsWidget a;
    a.setHighlightRoot (true);
    a.setAccidentals (0);
    juce::XmlElement e ("Widget");
    a.saveSettings (e);
    EXPECT_EQ (e.getStringAttribute ("cofHighlightRoot"), "1");
    EXPECT_EQ (e.getStringAttribute ("cofAccidentals"), "0");

    CircleOfFifthsWidget b;
    b.loadSettings (e);
    EXPECT_TRUE (b.getHighlightRoot());
    // The setting lives in the widget and in its chart, so both are read: loading has to pass the
    // value on for the drawing to change.
    EXPECT_TRUE (b.getChart().getHighlightRoot());
    EXPECT_EQ (b.getAccidentals(), 0);

    juce::XmlElement empty ("Widget");
    b.loadSettings (empty); // a missing highlight keeps the current value
    EXPECT_TRUE (b.getHighlightRoot());
}

TEST_F (MusicWidgetTest, BurstsOncePerPitchClassFromTheNode)
{
    CircleOfFifthsWidget w;
    w.setBounds (0, 0, 600, 600);
    const auto snapshot = snapshotOf ({ 60, 64, 67 });
    w.setMusicSnapshot (snapshot);

    std::vector<ParticleEmitter> out;
    // 60 and 72 are both pitch class 0, so they share one node and give one emitter, placed at the
    // node's centre and sized by its radius.
    w.collectNoteBursts (snapshot, { 60, 72 }, -1, out);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_NEAR (out[0].x, 300.0f, 1e-3f);
    EXPECT_NEAR (out[0].y, 300.0f - 243.04f, 1e-3f);
    EXPECT_FLOAT_EQ (out[0].size, 40.8f);
    EXPECT_EQ (out[0].colour, juce::Colour (appAccentColour()).withAlpha ((juce::uint8) 255).getARGB());
    EXPECT_EQ (out[0].count, 28) << "C is the root";

    out.clear();
    // collectNoteBursts appends to the list, which is why it is cleared before each call. E is not
    // the root and gets half the particles, 14 against 28.
    w.collectNoteBursts (snapshot, { 64 }, -1, out);
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].count, 14);

    out.clear();
    // With a side of 59 the chart has no node centres, so there is no place to emit from and
    // nothing is added.
    w.setSize (59, 200);
    w.collectNoteBursts (snapshot, { 60, 64 }, -1, out);
    EXPECT_TRUE (out.empty());
}

TEST_F (MusicWidgetTest, ChordLinksOnlyInTheStreamingStyles)
{
    CircleOfFifthsWidget w;
    w.setBounds (0, 0, 600, 600);
    const auto snapshot = snapshotOf ({ 60, 64, 67 });
    std::vector<ParticleEmitter> out;
    w.collectChordLinks (snapshot, out);
    EXPECT_TRUE (out.empty()) << "style 0 has no links";

    // The style source is static and shared by every widget. It is put back straight after the
    // call, before the ASSERT, because a failed ASSERT leaves the test at once and would otherwise
    // leave style 5 set for later tests.
    CircleOfFifthsWidget::setParticleStyleSource ([] { return 5; });
    w.collectChordLinks (snapshot, out);
    CircleOfFifthsWidget::setParticleStyleSource ({});
    ASSERT_EQ (out.size(), 3u); // C-G, G-E, E-C in ring order

    // nodeCentre takes a pitch class, so G is 7 here, whereas positionColour below takes a ring
    // position. E happens to be 4 in both.
    const auto c = w.getChart().nodeCentre (0);
    const auto g = w.getChart().nodeCentre (7);
    // The unit vector from C towards G moves the start from the centre to the rim.
    const auto unit = (g.centre - c.centre) / c.centre.getDistanceFrom (g.centre);
    EXPECT_NEAR (out[0].x, c.centre.x + unit.x * c.radius, 1e-3f);
    EXPECT_NEAR (out[0].y, c.centre.y + unit.y * c.radius, 1e-3f);
    // One radius is taken off at each end. At this size neighbouring centres lie about 125.8 apart
    // and r is 40.8, so the stream covers about 44.2.
    const float rimToRim = c.centre.getDistanceFrom (g.centre) - 2.0f * c.radius;
    EXPECT_NEAR (std::hypot (out[0].dx, out[0].dy), rimToRim, 1e-3f);
    EXPECT_EQ (out[0].travel, 1);
    EXPECT_EQ (out[2].colour, CircleOfFifthsChart::positionColour (4).getARGB()); // from E back to C

    out.clear();
    // Two ways to get no links in a streaming style: a single note has no partner, and a chart 59
    // wide has no centres. Both calls append to the same list, so one check at the end covers
    // them.
    CircleOfFifthsWidget::setParticleStyleSource ([] { return 7; });
    w.collectChordLinks (snapshotOf ({ 60 }), out);
    w.setSize (59, 300);
    w.collectChordLinks (snapshot, out);
    CircleOfFifthsWidget::setParticleStyleSource ({});
    EXPECT_TRUE (out.empty());
}

struct BurstCase
{
    // The inputs are style and root; the other fields are what circleNoteBurst must return.
    // sizeScale is compared with sizeFactor, fragments with children and pulse with single.
    int style;
    bool root;
    float spread;
    int count;
    float speed, gravity, life, sizeScale;
    int fragments;
    bool pulse;
};

class CircleBurstTable : public ::testing::TestWithParam<BurstCase> {};

TEST_P (CircleBurstTable, FieldsByParticleStyle)
{
    const auto c = GetParam();
    const auto e = circleNoteBurst ({ 10.0f, 20.0f }, 0xFF112233, 12.0f, c.root, c.style);
    EXPECT_EQ (e.x, 10.0f);
    EXPECT_EQ (e.y, 20.0f);
    EXPECT_EQ (e.colour, 0xFF112233u);
    EXPECT_EQ (e.size, 12.0f);
    // From here to the end of the test, angle, growth, intensity, rate and travel are the same for
    // every row, so they are not in the table. A rate and travel of 0 set a burst apart from a
    // chord link.
    EXPECT_FLOAT_EQ (e.angle, -juce::MathConstants<float>::halfPi);
    EXPECT_FLOAT_EQ (e.spread, c.spread);
    EXPECT_EQ (e.count, c.count);
    EXPECT_FLOAT_EQ (e.speed, c.speed);
    EXPECT_FLOAT_EQ (e.gravity, c.gravity);
    EXPECT_FLOAT_EQ (e.life, c.life);
    EXPECT_FLOAT_EQ (e.sizeFactor, c.sizeScale);
    EXPECT_FLOAT_EQ (e.growth, 1.0f);
    EXPECT_EQ (e.children, c.fragments);
    EXPECT_FLOAT_EQ (e.intensity, 1.0f);
    EXPECT_EQ (e.single, c.pulse);
    EXPECT_EQ (e.rate, 0.0f);
    EXPECT_EQ (e.travel, 0);
}

constexpr float pi = juce::MathConstants<float>::pi;

// In styles 0, 3 and 4 the root doubles the count: 28 against 14, or 16 against 8. Style 3 adds
// gravity and children, 7 for the root and 4 otherwise. Styles 5 and 9 give one pulse with the
// same numbers whether or not the note is the root.
INSTANTIATE_TEST_SUITE_P (Styles, CircleBurstTable,
                          ::testing::Values (BurstCase { 0, true, pi, 28, 0.75f, 0.0f, 0.8f, 1.0f, 0, false },
                                             BurstCase { 4, false, pi, 14, 0.6f, 0.0f, 0.8f, 1.0f, 0, false },
                                             BurstCase { 3, true, pi, 16, 0.6f, 0.15f, 0.8f, 1.0f, 7, false },
                                             BurstCase { 3, false, pi, 8, 0.6f, 0.15f, 0.8f, 1.0f, 4, false },
                                             BurstCase { 5, true, 0.45f, 1, 1.0f, 1.0f, 0.5f, 2.6f, 0, true },
                                             BurstCase { 9, false, 0.45f, 1, 1.0f, 1.0f, 0.5f, 2.6f, 0, true }));

TEST (CircleChordLink, TravelsRimToRim)
{
    // The second argument is an offset from the start, not an end point: it comes back unchanged
    // in dx and dy, so this link ends at (35, -34). The non-zero rate marks a stream, where a note
    // burst has 0.
    const auto e = circleChordLink ({ 5.0f, 6.0f }, { 30.0f, -40.0f }, 0xFF445566, 9.0f);
    EXPECT_EQ (e.travel, 1);
    EXPECT_EQ (e.dx, 30.0f);
    EXPECT_EQ (e.dy, -40.0f);
    EXPECT_EQ (e.size, 9.0f);
    EXPECT_FLOAT_EQ (e.spread, 0.45f);
    EXPECT_EQ (e.count, 1);
    EXPECT_FLOAT_EQ (e.life, 1.1f);
    EXPECT_FLOAT_EQ (e.sizeFactor, 1.4f);
    EXPECT_FLOAT_EQ (e.rate, 9.0f);
    EXPECT_FALSE (e.single);
}

TEST_F (MusicWidgetTest, LitNodesAreFilledWithTheirPositionColour)
{
    CircleOfFifthsWidget w;
    w.setBounds (0, 0, 400, 400);
    w.setGlow (0, 1.0f);
    w.setMusicSnapshot (snapshotOf ({ 60, 64, 67 }));
    auto image = renderWidget (w);
    const auto& chart = w.getChart();
    // dx is measured in node radii. The lambda holds image by reference, so after image is
    // assigned again below it samples the new picture.
    auto pixelAtNode = [&] (int pc, float dx)
    {
        const auto n = chart.nodeCentre (pc);
        return image.getPixelAt ((int) (n.centre.x + dx * n.radius), (int) n.centre.y);
    };
    const auto accent = juce::Colour (appAccentColour());
    // Sample beside the label, inside the node.
    EXPECT_EQ (pixelAtNode (0, -0.8f).getARGB(), accent.getARGB());
    EXPECT_EQ (pixelAtNode (4, -0.8f).getARGB(), accent.getARGB());
    EXPECT_EQ (pixelAtNode (2, -0.8f).getARGB(), themePalette().surface);

    // Highlight on with a root that does not sound: no node is full colour.
    w.setHighlightRoot (true);
    auto snapshot = snapshotOf ({ 64, 67 });
    // The root is set by hand to C, which is not among the notes 64 and 67. This is the case where
    // the root node is enlarged but not lit.
    snapshot.root = 0;
    w.setMusicSnapshot (snapshot);
    image = renderWidget (w);
    EXPECT_NE (pixelAtNode (4, -0.8f).getARGB(), accent.getARGB());
    EXPECT_EQ (pixelAtNode (0, -0.8f).getARGB(), themePalette().surface);
    // At 400 pixels r is 27.2 and the enlarged root 32.64. The sample lies 1.1 * 27.2 = 29.92 left
    // of the centre, outside a normal node but inside an enlarged one.
    EXPECT_EQ (pixelAtNode (0, -1.1f).getARGB(), themePalette().surface) << "the unlit root is drawn enlarged";
}
} // namespace

namespace
{
using namespace musictest;

TEST_F (MusicWidgetTest, ChartGlowsFadeTowardTheChartEdge)
{
    CircleOfFifthsChart chart;
    chart.setSize (600, 600); // r = 40.8
    chart.setNotes ({ 0, 4, 7 }, 0);
    // The image starts out transparent, so any alpha found later was put there by the chart.
    juce::Image image (juce::Image::ARGB, 600, 600, true);
    {
        juce::Graphics g (image);
        ColourOverrideScope scope (true, 1.0f, AccentPaint::solid (AccentPaint::defaultColour));
        chart.paintEntireComponent (g, true);
    }
    // With r = 40.8 the products are 53.04 and 32.64, which round to 53 and 33.
    EXPECT_EQ (chart.glowEdgeFades(), std::make_pair (53, 33)); // round(1.3 r), round(0.8 r)
    // Something glows around the lit C node at the top.
    const auto c = chart.nodeCentre (0);
    // Six pixels above the rim lies outside the node itself, so only the glow can reach this
    // pixel.
    EXPECT_GT (image.getPixelAt ((int) c.centre.x, (int) (c.centre.y - c.radius - 6)).getAlpha(), 0);
}
} // namespace

namespace
{
using namespace musictest;

juce::Image paintCircleChartForCache (CircleOfFifthsChart& chart, float scale = 1.0f)
{
    // The image grows with the scale and the transform enlarges the drawing to match, while the
    // chart keeps its logical size. A scale of 2 thus stands for a denser display, not for a
    // larger chart.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) chart.getWidth() * scale),
                       juce::roundToInt ((float) chart.getHeight() * scale), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (themePalette().track));
    g.addTransform (juce::AffineTransform::scale (scale));
    chart.paintEntireComponent (g, true);
    return image;
}

/** The largest channel difference between two pictures of one size, and how many pixels differ. */
std::pair<int, int> circlePictureDifference (const juce::Image& a, const juce::Image& b)
{
    // Both images must have the same size, as the loops take their limits from a alone. A pixel
    // whose channels differ by 3, 0, 1 and 0 raises worst to 3 at least and counts once in
    // differing.
    int worst = 0, differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto pa = a.getPixelAt (x, y), pb = b.getPixelAt (x, y);
            const int d = std::max ({ std::abs (pa.getRed() - pb.getRed()), std::abs (pa.getGreen() - pb.getGreen()),
                                      std::abs (pa.getBlue() - pb.getBlue()), std::abs (pa.getAlpha() - pb.getAlpha()) });
            worst = std::max (worst, d);
            differing += d != 0 ? 1 : 0;
        }
    return { worst, differing };
}

TEST_F (MusicWidgetTest, ChartPicturesAreReusedUntilSomethingTheyShowChanges)
{
    CircleOfFifthsChart chart;
    chart.setSize (360, 360);
    // The sample lies 0.8 of a radius left of the centre, clear of the label, and can be used for
    // lit nodes too. The centre is asked for on each call, so it follows a change of the chart's
    // size.
    auto unlitPixel = [&chart] (const juce::Image& image, int pc)
    {
        const auto n = chart.nodeCentre (pc);
        return image.getPixelAt ((int) (n.centre.x - 0.8f * n.radius), (int) n.centre.y).getARGB();
    };

    auto empty = paintCircleChartForCache (chart);
    paintCircleChartForCache (chart);
    EXPECT_EQ (chart.getChartRenderCount(), 1) << "an unchanged chart is drawn once";

    // A chord pressed and released, then pressed again: the second round comes from the cache,
    // and shows the same pixels as the first.
    chart.setNotes ({ 0, 4, 7 }, 0);
    const auto chord = paintCircleChartForCache (chart);
    // No notes and no root is the state of the first picture, so this paint finds it again. The
    // count stays at 2: one for the empty chart and one for the chord.
    chart.setNotes ({}, -1);
    const auto released = paintCircleChartForCache (chart);
    EXPECT_EQ (chart.getChartRenderCount(), 2);
    chart.setNotes ({ 0, 4, 7 }, 0);
    const auto again = paintCircleChartForCache (chart);
    EXPECT_EQ (chart.getChartRenderCount(), 2);
    EXPECT_EQ (unlitPixel (again, 0), unlitPixel (chord, 0));
    EXPECT_NE (unlitPixel (chord, 0), unlitPixel (released, 0)) << "the lit C is not the unlit one";
    EXPECT_EQ (unlitPixel (released, 0), unlitPixel (empty, 0));

    // Everything else a picture shows draws it anew: theme, accent, glow, naming, size.
    struct Change
    {
        const char* what;
        std::function<void()> apply;
    };
    // The changes pile up, each on top of those before it, so their order matters. The accent
    // entry passes theme 1 again so that only the accent differs from the step before, and the
    // glow amount entry has to switch the glow back on first.
    const std::vector<Change> changes {
        { "light theme", [] { setTheme (1, AccentPaint::solid (AccentPaint::defaultColour)); } },
        { "accent", [] { setTheme (1, AccentPaint::solid (0xff20c060)); } },
        { "glow off", [] { themePalette().glowEnabled = false; } },
        { "glow amount", [] { themePalette().glowEnabled = true; themePalette().glowAmount = 0.4f; } },
        { "naming", [&chart] { chart.setNamingScheme (2); } },
        { "flats", [&chart] { chart.setUseSharps (! chart.getUseSharps()); } },
        { "root highlight", [&chart] { chart.setHighlightRoot (true); } },
        { "size", [&chart] { chart.setSize (300, 300); } },
    };
    for (const auto& change : changes)
    {
        const int before = chart.getChartRenderCount();
        change.apply();
        paintCircleChartForCache (chart);
        // Exactly one more: a stale picture would add none, and a change that threw away its own
        // new picture could add more.
        EXPECT_EQ (chart.getChartRenderCount(), before + 1) << change.what;
    }
    // The light theme's surface shows on an unlit node: no dark picture was kept.
    const auto light = paintCircleChartForCache (chart);
    EXPECT_EQ (unlitPixel (light, 2), themePalette().surface);
    chart.setNotes ({ 0, 4, 7 }, 0);
    EXPECT_EQ (unlitPixel (paintCircleChartForCache (chart), 0), 0xff20c060u) << "the new accent on the lit root";

    // At another physical scale the chart is drawn directly every time.
    const int before = chart.getChartRenderCount();
    paintCircleChartForCache (chart, 2.0f);
    paintCircleChartForCache (chart, 2.0f);
    EXPECT_EQ (chart.getChartRenderCount(), before + 2);
}

// A song goes round its chords again and again, with silence between them: a second round of
// seven chords and their releases comes wholly from the kept pictures.
TEST_F (MusicWidgetTest, ChartKeepsTheChordsOfASongRound)
{
    CircleOfFifthsChart chart;
    chart.setSize (360, 360);
    // The second and last chords share root 7 and differ only by the added 5, so they need
    // separate pictures. A picture found by its root alone would show the wrong notes.
    const std::vector<std::pair<std::vector<int>, int>> song {
        { { 0, 4, 7 }, 0 }, { { 7, 11, 2 }, 7 }, { { 9, 0, 4 }, 9 }, { { 5, 9, 0 }, 5 },
        { { 2, 5, 9 }, 2 }, { { 4, 7, 11 }, 4 }, { { 7, 11, 2, 5 }, 7 },
    };
    auto playRound = [&chart, &song]
    {
        for (const auto& [notes, root] : song)
        {
            chart.setNotes (notes, root);
            paintCircleChartForCache (chart);
            chart.setNotes ({}, -1);
            paintCircleChartForCache (chart);
        }
    };
    playRound();
    const int firstRound = chart.getChartRenderCount();
    // A round paints 14 times but draws 8 pictures: seven chords and one silence, which is drawn
    // after the first chord and found again after the other six. The chart must be able to keep
    // all 8 at once.
    EXPECT_EQ (firstRound, (int) song.size() + 1) << "each chord and the silence drawn once";
    playRound();
    EXPECT_EQ (chart.getChartRenderCount(), firstRound) << "the second round drew nothing";
}

// The kept picture goes straight into a software target's pixels; through JUCE's own blit (a
// clip made from a path rules the direct way out) the pixels are the same.
// The picture's blit reads only where the picture holds ink; it draws what JUCE's own blit of
// the whole picture draws (a clip of a path takes JUCE's way), for charts with nothing lit, a
// chord, a chord across the ring and one node, at a size whose picture ends in whole cells of
// the ink map and at sizes that end in partial ones.
TEST_F (MusicWidgetTest, ChartBlitsItsPictureAsJuceWould)
{
    struct Case
    {
        const char* name;
        std::vector<int> notes;
        int root, width, height;
    };
    const Case cases[] {
        { "a seventh chord", { 0, 4, 7, 10 }, 0, 300, 280 },
        { "nothing lit", {}, -1, 300, 280 },
        { "across the ring", { 0, 6 }, 0, 256, 256 },
        { "one node", { 9 }, 9, 333, 201 },
    };
    for (const auto& c : cases)
    {
        CircleOfFifthsChart chart;
        chart.setSize (c.width, c.height);
        chart.setNotes (c.notes, c.root);
        auto paintOver = [&chart, &c] (bool pathClip)
        {
            juce::Image image (juce::Image::ARGB, c.width, c.height, true);
            juce::Graphics g (image);
            // The background runs from half transparent to opaque and changes across the image, so
            // the two blits are compared over many alpha values and colours. A flat opaque fill
            // would hide errors in the blending.
            g.setGradientFill (juce::ColourGradient (juce::Colour (0x80204060), 0.0f, 0.0f, juce::Colour (0xff603020),
                                                     (float) c.width, (float) c.height, false));
            g.fillAll();
            if (pathClip)
            {
                juce::Path whole;
                // The path covers the whole image, so it cuts nothing away and only the route of
                // the blit differs.
                whole.addRectangle (0.0f, 0.0f, (float) c.width, (float) c.height);
                g.reduceClipRegion (whole);
            }
            chart.paintEntireComponent (g, true);
            return image;
        };
        const auto direct = paintOver (false);
        const auto juceBlit = paintOver (true);
        // One render for two paints shows that both routes copied the same kept picture. A
        // difference can then come only from the blit.
        EXPECT_EQ (chart.getChartRenderCount(), 1) << c.name;
        int differing = 0;
        for (int y = 0; y < direct.getHeight(); ++y)
            for (int x = 0; x < direct.getWidth(); ++x)
                differing += direct.getPixelAt (x, y) != juceBlit.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << c.name;
        // Guards against two equal but empty results: the node centre must differ from the corner.
        // With nothing lit, the node for C is used, as notes.front() needs a non-empty list.
        const auto node = chart.nodeCentre (c.notes.empty() ? 0 : c.notes.front()).centre;
        EXPECT_NE (direct.getPixelAt ((int) node.x, (int) node.y), juceBlit.getPixelAt (0, 0))
            << c.name << ": the node shows";
    }
}

// A change of notes repaints only around the nodes lit before and after: every pixel outside
// that part is the same in both pictures.
TEST_F (MusicWidgetTest, ChartRepaintsOnlyAroundTheNodesThatWereOrAreLit)
{
    struct Step
    {
        std::vector<int> notes;
        int root;
    };
    // Each step starts from the one before, so the set covers chord to silence, silence to chord,
    // chords with shared nodes and chords with none. The repaint has to take in nodes going dark
    // as well as nodes lighting up.
    const std::vector<Step> steps { { { 0, 7, 2 }, 0 }, { {}, -1 }, { { 0, 4, 7, 10 }, 0 }, { { 7, 11, 2 }, 7 },
                                    { { 6, 10, 1 }, 6 }, { { 3 }, 3 }, { { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, 0 } };
    // The glow amount is varied because the repaint must also cover the glow around the nodes, and
    // the root highlight because it makes one node larger.
    for (const float amount : { 0.4f, 1.0f, 1.6f })
        for (const bool highlight : { false, true })
        {
            themePalette().glowEnabled = true;
            themePalette().glowAmount = amount;
            CircleOfFifthsChart chart;
            chart.setSize (420, 380);
            chart.setHighlightRoot (highlight);
            auto before = paintCircleChartForCache (chart);
            for (const auto& step : steps)
            {
                chart.setNotes (step.notes, step.root);
                // Both are read straight after setNotes, as they describe its last change. The
                // area is the bounding box of the region, so the region check is the stricter one:
                // a pixel can lie in the box yet in none of the rectangles.
                const auto area = chart.getLastNotesRepaint();
                const auto& region = chart.getLastNotesRepaintRegion();
                EXPECT_EQ (region.getBounds(), area);
                const auto after = paintCircleChartForCache (chart);
                int outside = 0, outsideRegion = 0;
                for (int y = 0; y < after.getHeight(); ++y)
                    for (int x = 0; x < after.getWidth(); ++x)
                        if (after.getPixelAt (x, y) != before.getPixelAt (x, y))
                        {
                            outside += area.contains (x, y) ? 0 : 1;
                            outsideRegion += region.containsPoint (juce::Point<int> (x, y)) ? 0 : 1;
                        }
                EXPECT_EQ (outside, 0) << "amount " << amount << ", root " << step.root << ", " << step.notes.size() << " notes";
                EXPECT_EQ (outsideRegion, 0) << "amount " << amount << ", root " << step.root << ", " << step.notes.size()
                                             << " notes, rectangles " << region.getNumRectangles();
                // Assigning a juce::Image shares its pixels instead of copying them. That does no
                // harm here, as the paint helper makes a new image on every call.
                before = after;
            }
        }
    // The palette outlives the loops, which leave the amount at 1.6, and the sizes checked below
    // depend on how far the glow reaches.
    themePalette().glowAmount = 1.0f;

    // Three neighbours on the ring light a corner of the chart, not all of it.
    CircleOfFifthsChart chart;
    chart.setSize (420, 380);
    chart.setNotes ({ 0, 7, 2 }, 0);
    const auto corner = chart.getLastNotesRepaint();
    EXPECT_FALSE (corner.isEmpty());
    EXPECT_LT (corner.getWidth() * corner.getHeight(), 420 * 380 / 2);

    // A chord across the ring repaints its nodes and the strips along its links, not the box
    // around them.
    chart.setNotes ({ 0, 4, 7, 10 }, 0);
    // Going from the chord to silence makes the last repaint belong to this chord alone. The call
    // before it would also include the nodes of the earlier chord.
    chart.setNotes ({}, -1);
    long long regionArea = 0;
    // The rectangles of a juce::RectangleList do not overlap, so their areas can be added up
    // without counting a pixel twice.
    for (const auto& r : chart.getLastNotesRepaintRegion())
        regionArea += (long long) r.getWidth() * r.getHeight();
    const auto box = chart.getLastNotesRepaint();
    EXPECT_LT (regionArea, (long long) box.getWidth() * box.getHeight() * 3 / 4);
}

// A new picture takes its unlit nodes from their kept pictures: the same pixels as drawing every
// node, up to the rounding of blending a node over the glow in one step rather than part by part.
TEST_F (MusicWidgetTest, ChartFromKeptNodePicturesMatchesOneDrawnNodeByNode)
{
    struct Case
    {
        const char* what;
        std::vector<int> notes;
        int root;
        bool highlightRoot;
        int theme;
    };
    const std::vector<Case> cases {
        { "nothing", {}, -1, false, 0 },
        { "C7", { 0, 4, 7, 10 }, 0, false, 0 },
        { "G7 root enlarged", { 7, 11, 2, 5 }, 7, true, 0 },
        { "cluster", { 0, 1, 2, 3, 4 }, 2, false, 0 },
        { "F#m light", { 6, 9, 1 }, 6, false, 1 },
    };
    for (const auto& c : cases)
    {
        setTheme (c.theme, AccentPaint::solid (AccentPaint::defaultColour));
        themePalette().glowEnabled = true;
        CircleOfFifthsChart kept, drawn;
        // The reference chart draws every node in place, which is why its face counter must still
        // be 0 at the end.
        drawn.setUseNodeFaces (false);
        for (auto* chart : { &kept, &drawn })
        {
            chart->setSize (420, 380);
            chart->setHighlightRoot (c.highlightRoot);
            // At this point the ten nodes other than 5 and 9 are unlit and get their kept
            // pictures. The second chord then has to reuse those and add only what is missing.
            chart->setNotes ({ 5, 9 }, 5); // another chord first: its unlit nodes are kept
            paintCircleChartForCache (*chart);
            chart->setNotes (c.notes, c.root);
        }
        const auto a = paintCircleChartForCache (kept);
        const auto b = paintCircleChartForCache (drawn);
        const auto [worst, differing] = circlePictureDifference (a, b);
        // The limits allow a step of 2 in any channel and a difference in under 1 % of the pixels,
        // fewer than 1596 of 159600.
        EXPECT_LE (worst, 2) << c.what;
        EXPECT_LT (differing, a.getWidth() * a.getHeight() / 100) << c.what;
        int unlitInEither = 0; // F and A are lit in the first chord
        // A node is left out only if it is lit in both chords. C7 holds neither 5 nor 9, so all 12
        // faces are drawn; G7 holds 5, so 11 are.
        for (int pc = 0; pc < 12; ++pc)
            unlitInEither += (pc != 5 && pc != 9) || std::find (c.notes.begin(), c.notes.end(), pc) == c.notes.end() ? 1 : 0;
        EXPECT_EQ (kept.getNodeFaceRenderCount(), unlitInEither) << c.what << ": each node drawn once, the first time it is unlit";
        // The index is the distance of c from the start of the vector, 3 for the cluster case. It
        // holds only because c is a reference into cases; the address of a copy would give
        // nonsense.
        RecordProperty (std::string ("differing_") + std::to_string (&c - cases.data()), differing);
        RecordProperty (std::string ("worst_") + std::to_string (&c - cases.data()), worst);
        EXPECT_EQ (drawn.getNodeFaceRenderCount(), 0) << c.what;
        const auto index = juce::String ((int) (&c - cases.data()));
        harmolux::test::savePng (a, "circle-kept-nodes-" + index);
        harmolux::test::savePng (b, "circle-drawn-nodes-" + index);
    }
}
} // namespace

namespace
{
using namespace musictest;

// The glows summed from blurred masks kept per lit node and per link: the same picture as
// blurring the whole shape, up to the rounding of the blur where two pieces' blurs overlap; a
// chord played again after its picture was dropped blurs nothing new.
TEST_F (MusicWidgetTest, ChartGlowFromKeptPiecesMatchesTheWholeShapeBlurred)
{
    struct Case
    {
        const char* what;
        std::vector<int> notes;
        int root;
        bool highlightRoot;
        float amount;
        int theme;
        // Defaulted to false, so only the last case has to name it.
        bool spreadAccent = false; // every node its own colour: the glow is tinted by a colour field
    };
    const std::vector<Case> cases {
        { "C7", { 0, 4, 7, 10 }, 0, false, 1.0f, 0 },
        { "G7 root enlarged", { 7, 11, 2, 5 }, 7, true, 1.0f, 0 },
        { "cluster, strong glow", { 0, 1, 2, 3, 4 }, 2, false, 1.6f, 0 },
        { "fifth, faint glow", { 0, 7 }, 0, true, 0.4f, 0 },
        { "all twelve", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, 0, false, 1.0f, 0 },
        { "F#m light", { 6, 9, 1 }, 6, false, 1.0f, 1 },
        { "C7 spread accent", { 0, 4, 7, 10 }, 0, false, 1.0f, 0, true },
    };
    for (const auto& c : cases)
    {
        setTheme (c.theme, c.spreadAccent ? AccentPaint::fromStops ({ { 0.0f, 0xFFFF5B5B }, { 0.5f, 0xFF5BC8FF }, { 1.0f, 0xFF9B5BFF } })
                                          : AccentPaint::solid (AccentPaint::defaultColour));
        themePalette().glowEnabled = true;
        themePalette().glowAmount = c.amount;
        CircleOfFifthsChart pieces, whole;
        // This chart blurs the whole shape at once and serves as the reference; its piece counter
        // must stay at 0, which shows that the two charts really took different routes.
        whole.setGlowFromPieces (false);
        for (auto* chart : { &pieces, &whole })
        {
            chart->setSize (462, 430);
            chart->setHighlightRoot (c.highlightRoot);
            chart->setNotes (c.notes, c.root);
        }
        const auto a = paintCircleChartForCache (pieces);
        const auto b = paintCircleChartForCache (whole);
        const auto [worst, differing] = circlePictureDifference (a, b);
        EXPECT_LE (worst, 2) << c.what;
        // The bound is 5 % of the pixels, 9933 of 198660, wider than for the node pictures because
        // overlapping blurs each bring their own rounding.
        EXPECT_LT (differing, a.getWidth() * a.getHeight() / 20) << c.what; // all twelve: about 2 %
        EXPECT_GT (pieces.getGlowPieceRenderCount(), 0) << c.what;
        EXPECT_EQ (whole.getGlowPieceRenderCount(), 0) << c.what;
        // The glow shows: the chart drawn without it differs around the lit nodes.
        CircleOfFifthsChart plain;
        plain.setSize (462, 430);
        plain.setHighlightRoot (c.highlightRoot);
        plain.setNotes (c.notes, c.root);
        // The switch is global, so it is off only while the plain chart is painted. Pictures a and
        // b are finished by then and keep their glow.
        themePalette().glowEnabled = false;
        const auto unlit = paintCircleChartForCache (plain);
        themePalette().glowEnabled = true;
        int glowing = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                glowing += a.getPixelAt (x, y) != unlit.getPixelAt (x, y) ? 1 : 0;
        // Asks for more than 1000 changed pixels per lit note, 4000 for C7. Without this, two
        // charts that both failed to glow would pass the comparison above.
        EXPECT_GT (glowing, 1000 * (int) c.notes.size()) << c.what;
        const auto index = juce::String ((int) (&c - cases.data()));
        RecordProperty (std::string ("pieces_differing_") + index.toStdString(), differing);
        RecordProperty (std::string ("pieces_worst_") + index.toStdString(), worst);
        harmolux::test::savePng (a, "circle-glow-pieces-" + index);
        harmolux::test::savePng (b, "circle-glow-whole-" + index);
    }
    // The loop ends with an accent of several colours; the default theme, accent and amount are
    // set again before the next chart is painted.
    themePalette().glowAmount = 1.0f;
    setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));

    // The twelve seventh chords up a fifth, more than the pictures kept, drop the first one's
    // picture; played again, it is drawn anew from the kept masks alone.
    CircleOfFifthsChart chart;
    chart.setSize (462, 430);
    for (int i = 0; i < 12; ++i)
    {
        // Multiplying by 7 walks the roots up in fifths: 0, 7, 2, 9 and so on, each root once.
        // Chord notes may pass 11, and setNotes folds them: root 11 gives 11, 15, 18 and 21, that
        // is 11, 3, 6 and 9.
        const int root = (7 * i) % 12;
        chart.setNotes ({ root, root + 4, root + 7, root + 10 }, root);
        paintCircleChartForCache (chart);
    }
    // The counts are taken after all twelve chords, so what follows is measured alone. One more
    // render shows that the C7 picture was gone; an unchanged mask count shows that its node and
    // link masks outlived it.
    const int renders = chart.getChartRenderCount(), masks = chart.getGlowPieceRenderCount();
    chart.setNotes ({ 0, 4, 7, 10 }, 0);
    paintCircleChartForCache (chart);
    EXPECT_EQ (chart.getChartRenderCount(), renders + 1);
    EXPECT_EQ (chart.getGlowPieceRenderCount(), masks);
}
} // namespace
