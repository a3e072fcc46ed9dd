// A real processor plays chords; the widgets made by the widget factory receive the snapshot
// built from the processor's notes, as the editor's tick delivers it, and are rendered together.

#include "MusicWidgetTestSupport.h"

#include "widgets/WidgetFactory.h"
#include "engine/ProcessorFixture.h"
#include "support/TestSupport.h"
#include "widgets/music/ChordNameWidget.h"
#include "widgets/music/ChromaticStripWidget.h"
#include "widgets/music/CircleOfFifthsWidget.h"
#include "widgets/music/KeyBadgeWidget.h"
#include "widgets/music/MusicStaffWidget.h"
#include "widgets/music/NotePillsWidget.h"

namespace
{
using namespace musictest;
using harmolux::test::ProcessorHarness;
using H = ProcessorHarness;

// A plain parent standing in for the canvas: the six widgets in a grid, painted with their own
// accents the way their frames paint them.
class WidgetBoard : public juce::Component
{
public:
    // Creates the widgets through the factory by type name, as children of the board that the
    // board also owns.
    explicit WidgetBoard (const WidgetFactoryServices& services)
    {
        // This order is what resized() relies on when it places the widgets by index.
        const char* types[] = { "chordName", "keyBadge", "notePills", "chromaticStrip", "circleOfFifths", "musicStaff" };
        for (auto* type : types)
        {
            auto widget = createWidget (type, services);
            EXPECT_NE (widget, nullptr) << type;
            addAndMakeVisible (*widget);
            widgets.push_back (std::move (widget));
        }
        // Must come last: setting the size calls resized(), which reaches for all six widgets.
        setSize (760, 560);
    }

    void resized() override
    {
        widgets[0]->setBounds (10, 10, 360, 150);
        widgets[1]->setBounds (390, 10, 180, 60);
        widgets[2]->setBounds (390, 80, 360, 40);
        widgets[3]->setBounds (390, 130, 360, 60);
        widgets[4]->setBounds (10, 200, 340, 340);
        widgets[5]->setBounds (370, 200, 380, 340);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (themePalette().track)); }

    void paintOverChildren (juce::Graphics&) override {}

    // Hands one and the same snapshot to every widget, so their readings can be compared with each
    // other.
    void deliver (const MusicSnapshot& snapshot)
    {
        for (auto& w : widgets)
            w->setMusicSnapshot (snapshot);
    }

    // Paints the children by hand instead of through the component tree, so each goes through the
    // same paintWidget helper as in the other music tests.
    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, getWidth(), getHeight(), true);
        juce::Graphics g (image);
        paint (g);
        for (auto& w : widgets)
        {
            // Undoes the move to this widget's position before the next one is painted.
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (w->getPosition());
            paintWidget (g, *w);
        }
        return image;
    }

    // Returns the first widget of the given type, or nullptr. The board keeps ownership, so the
    // pointer is good only as long as the board.
    template <typename T>
    T* find() const
    {
        for (auto& w : widgets)
            if (auto* t = dynamic_cast<T*> (w.get()))
                return t;
        return nullptr;
    }

    // Owns the children, since a JUCE component does not delete the ones added to it.
    std::vector<std::unique_ptr<VizWidget>> widgets;
};

// Sounding and held notes are passed separately, so the snapshot can tell them apart, unlike
// snapshotOf, which uses one list for both.
MusicSnapshot snapshotFrom (AudioPluginAudioProcessor& p)
{
    return makeMusicSnapshot (p.getSoundingNotes(), p.getHeldNotes(), 0);
}

// Follows two chords from note-on messages to what each widget shows, with a picture of the board
// saved for each.
TEST_F (MusicWidgetTest, ProcessorChordsReachTheWidgets)
{
    // Declared before the services and the board, so the processor is destroyed after the widgets
    // built from it.
    ProcessorHarness h;
    const auto services = makeWidgetFactoryServices (*h.processor, {});
    WidgetBoard board (services);

    auto* nameWidget = board.find<ChordNameWidget>();
    auto* badge = board.find<KeyBadgeWidget>();
    auto* pills = board.find<NotePillsWidget>();
    auto* staff = board.find<MusicStaffWidget>();
    auto* circle = board.find<CircleOfFifthsWidget>();
    auto* strip = board.find<ChromaticStripWidget>();
    // The test stops here if a type is missing, because the pointers are dereferenced from now on.
    ASSERT_TRUE (nameWidget && badge && pills && staff && circle && strip);
    auto& name = *nameWidget;

    // C4, E4, G4 and Bb4, which in pitch classes are 0, 4, 7 and 10.
    h.run ({ H::on (60), H::on (64), H::on (67), H::on (70) });
    board.deliver (snapshotFrom (*h.processor));
    EXPECT_EQ (name.getSymbolText(), "C7");
    EXPECT_EQ (badge->getBadge().getKeyText(), "C");
    EXPECT_EQ (pills->getPillTexts().joinIntoString (" "), "C E G Bb");
    EXPECT_EQ (staff->getNotes(), (std::vector<int> { 60, 64, 67, 70 }));
    EXPECT_EQ (circle->getChart().getPitchClasses(), (std::vector<int> { 0, 4, 7, 10 }));
    harmolux::test::savePng (board.render(), "music-end-to-end-C7.png");

    // The first chord is released before the second starts; a Bb still held would change the name.
    h.run ({ H::off (60), H::off (64), H::off (67), H::off (70) });
    // G3 is now the lowest note, so the name gains a slash bass while the root stays C.
    h.run ({ H::on (55), H::on (60), H::on (64) });
    board.deliver (snapshotFrom (*h.processor));
    EXPECT_EQ (name.getSymbolText(), "C/G");
    EXPECT_EQ (strip->getStrip().getRoot(), 0);
    // Pitch classes follow the notes from the bass up, not in sorted order: 55 % 12 = 7, then 0
    // and 4.
    EXPECT_EQ (strip->getStrip().getPitchClasses(), (std::vector<int> { 7, 0, 4 }));
    const auto image = board.render();
    harmolux::test::savePng (image, "music-end-to-end-C-over-G.png");

    // The chord name's label was drawn where it says, in the primary ink.
    const auto label = name.getLabelBounds() + name.getPosition();
    // The label's bounds are relative to its widget, hence the added position. The tolerance lets
    // in slightly blended edge pixels, and more than 50 matches rules out a few stray dots.
    EXPECT_GT (countPixelsNear (image.getClippedImage (label), juce::Colour (themePalette().text), 40), 50);
}

// Each widget lives only until the end of its statement, so nothing but the outcome of the cast is
// used. A wrong type and a failed creation both show up as nullptr.
TEST_F (MusicWidgetTest, FactoryMakesTheMusicWidgetTypes)
{
    ProcessorHarness h;
    const auto services = makeWidgetFactoryServices (*h.processor, {});
    EXPECT_NE (dynamic_cast<ChordNameWidget*> (createWidget ("chordName", services).get()), nullptr);
    EXPECT_NE (dynamic_cast<CircleOfFifthsWidget*> (createWidget ("circleOfFifths", services).get()), nullptr);
    EXPECT_NE (dynamic_cast<MusicStaffWidget*> (createWidget ("musicStaff", services).get()), nullptr);
    EXPECT_NE (dynamic_cast<NotePillsWidget*> (createWidget ("notePills", services).get()), nullptr);
    EXPECT_NE (dynamic_cast<ChromaticStripWidget*> (createWidget ("chromaticStrip", services).get()), nullptr);
    EXPECT_NE (dynamic_cast<KeyBadgeWidget*> (createWidget ("keyBadge", services).get()), nullptr);
    // Of the two types asked here, the chord name counts as a chord label and the key badge does
    // not.
    EXPECT_TRUE (createWidget ("chordName", services)->isChordLabel());
    EXPECT_FALSE (createWidget ("keyBadge", services)->isChordLabel());
}
} // namespace
