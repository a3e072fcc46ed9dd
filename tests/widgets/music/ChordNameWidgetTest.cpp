/*
 * Exercises the chord name widget from the incoming snapshot to the request it sends when a
 * reading is chosen. A snapshot, key, naming scheme and label mode determine the texts; painting
 * places the label, and the mouse handlers test against those bounds, so the tests render before
 * they hover or click. A click opens a popover with the list from buildChordReadings, and a choice
 * there comes back through onChordLabelRequest. The user's chord definitions are shared by all
 * tests in the process, so the fixture clears them after each one.
 */
#include "MusicWidgetTestSupport.h"

#include "support/TestSupport.h"
#include "theory/ChordIdentify.h"
#include "theory/ChordNames.h"
#include "theory/ChordShapeTable.h"
#include "widgets/music/ChordNameWidget.h"
#include "widgets/music/ChordReadings.h"

namespace
{
using namespace musictest;

// Builds an event for calling a mouse handler directly, past the message queue and JUCE's own hit
// testing. The point is in the component's coordinates and also serves as the mouse-down position,
// so the event reads as a single click without a drag.
juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto pf = p.toFloat();
    return juce::MouseEvent (source, pf, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), pf,
                             juce::Time::getCurrentTime(), 1, false);
}

// A call-out box is a top-level window and not a child of the widget, so it is looked up among the
// desktop's components. The caller does not own the result, which is null when no box is open.
juce::CallOutBox* openCallOutBox()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
            return box;
    return nullptr;
}

// Accepts null, so the result of openCallOutBox can be passed straight in and one check of the
// popover covers both steps.
AlternatesPopover* popoverIn (juce::CallOutBox* box)
{
    if (box == nullptr)
        return nullptr;
    for (auto* child : box->getChildren())
        if (auto* p = dynamic_cast<AlternatesPopover*> (child))
            return p;
    return nullptr;
}

class ChordNameWidgetTest : public MusicWidgetTest
{
protected:
    void TearDown() override
    {
        // An installed definition would rename the same chord in later tests, so the list is
        // emptied even when a test stopped at a failed assertion.
        setChordDefinitions ({});
        MusicWidgetTest::TearDown();
    }
};

TEST_F (ChordNameWidgetTest, TextsFollowSnapshotKeySchemeAndMode)
{
    ChordNameWidget w;
    w.setMusicSnapshot (snapshotOf ({ 60, 64, 67, 70 }));
    EXPECT_EQ (w.getSymbolText(), "C7");
    EXPECT_EQ (w.getNumeralText(), "I7");

    w.setKeyIndex (5); // F major: C7 is the dominant
    EXPECT_EQ (w.getNumeralText(), "V7");

    w.setNoteNames (1);
    EXPECT_EQ (w.getSymbolText(), "Do7");

    EXPECT_TRUE (w.getAlternateNames().isEmpty());
    // These notes read as C6 or Am7/C, so there is an alternate to list once mode 3 is set. The
    // mode changes after the snapshot, so the texts must be rebuilt without new notes.
    w.setMusicSnapshot (snapshotOf ({ 60, 64, 67, 69 }));
    w.setLabelMode (3);
    EXPECT_FALSE (w.getAlternateNames().isEmpty());

    // One note is not a chord, so both texts become empty instead of keeping the last name.
    w.setMusicSnapshot (snapshotOf ({ 60 }));
    EXPECT_TRUE (w.getSymbolText().isEmpty());
    EXPECT_TRUE (w.getNumeralText().isEmpty());
}

TEST_F (ChordNameWidgetTest, LabelModeIsSavedAndClampedOnLoad)
{
    ChordNameWidget w;
    juce::XmlElement e ("Widget");
    // The modes run from 0 to 3, so 7 is brought down to 3 and -2 up to 0.
    e.setAttribute ("chordLabelMode", 7);
    w.loadSettings (e);
    EXPECT_EQ (w.getLabelMode(), 3);
    e.setAttribute ("chordLabelMode", -2);
    w.loadSettings (e);
    EXPECT_EQ (w.getLabelMode(), 0);

    w.setLabelMode (2);
    w.loadSettings (juce::XmlElement ("Widget")); // missing: keeps the current mode
    EXPECT_EQ (w.getLabelMode(), 2);

    juce::XmlElement saved ("Widget");
    w.saveSettings (saved);
    EXPECT_EQ (saved.getStringAttribute ("chordLabelMode"), "2");
}

TEST_F (ChordNameWidgetTest, SettingsPanelChangesTheModeAndReports)
{
    ChordNameWidget w;
    int changes = 0;
    auto panel = w.createSettingsPanel ([&changes] { ++changes; });
    ASSERT_NE (panel, nullptr);
    juce::ComboBox* combo = nullptr;
    for (auto* child : panel->getChildren())
        if (auto* c = dynamic_cast<juce::ComboBox*> (child))
            combo = c;
    ASSERT_NE (combo, nullptr);
    EXPECT_EQ (combo->getNumItems(), 4);
    EXPECT_EQ (combo->getItemText (3), "Symbol + alternates");
    // Combo box ids start at 1 because JUCE keeps 0 for no selection, so id 2 is mode 1. The
    // synchronous notification makes the change take effect before the next line.
    combo->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (w.getLabelMode(), 1);
    EXPECT_EQ (changes, 1);
}

TEST_F (ChordNameWidgetTest, NoChordShowsDashesThatCanBeHoveredAndClicked)
{
    ChordNameWidget w;
    w.setBounds (0, 0, 240, 120);
    // No snapshot was set, so the dashes are drawn. The label bounds are read after the picture
    // because painting lays out the label.
    const auto image = renderWidget (w);
    const auto bounds = w.getLabelBounds();
    ASSERT_FALSE (bounds.isEmpty());
    EXPECT_GT (countPixelsNear (image.getClippedImage (bounds), juce::Colour (themePalette().textFaint), 30), 10);

    w.mouseMove (mouseEventAt (w, bounds.getCentre(), {}));
    EXPECT_TRUE (w.isLabelHovered());
    w.mouseMove (mouseEventAt (w, { 2, 2 }, {}));
    EXPECT_FALSE (w.isLabelHovered());
    w.mouseMove (mouseEventAt (w, { bounds.getX() - 5, bounds.getY() - 3 }, {})); // inside the 6 / 4 px margin
    EXPECT_TRUE (w.isLabelHovered());
    w.mouseExit (mouseEventAt (w, { 0, 0 }, {}));
    EXPECT_FALSE (w.isLabelHovered());

    // The label flashes for as long as the popover exists: making it switches the flash on and
    // destroying it switches it off.
    auto popover = w.makePopover();
    EXPECT_TRUE (w.isLabelFlashing());
    EXPECT_EQ (popover->getWidth(), 210);
    EXPECT_EQ (popover->getHeight(), 102); // the "NOTHING SOUNDING" form
    popover.reset();
    EXPECT_FALSE (w.isLabelFlashing());
}

TEST_F (ChordNameWidgetTest, ReadingsListUserLabelsFirstAndEachNameOnce)
{
    const std::vector<int> notes { 60, 64, 67, 69 }; // C6, also Am7/C
    const auto reading = identifyChord (notes);

    // The user's label names the shape "Am7/C", the same as a built-in reading; a second label
    // for the shape is switched off.
    auto alternatives = chordAlternatives (notes);
    // The second alternative is used below, so a shorter list has to stop the test here.
    ASSERT_GE (alternatives.size(), 2u);
    // Both definitions are made from the same notes and so describe the same shape under two
    // names. Only the first is on, so it alone can rename the chord.
    auto yours = makeChordDefinition (alternatives[1], notes);
    auto off = makeChordDefinition (reading, notes);
    off.on = false;
    setChordDefinitions ({ yours, off });

    // The snapshot applies the user's labels, so its chord is already Am7/C; identifyChord above
    // gave the detected reading before they were installed.
    const auto shown = makeMusicSnapshot (notes, notes, 0); // the user's label is applied
    const auto list = buildChordReadings (shown.chord, notes, chordDisplayName (shown.chord, 0, 0), 0, 0);
    ASSERT_TRUE (list.chordValid);
    EXPECT_TRUE (list.hasDefinition);
    ASSERT_GE (list.readings.size(), 2u);

    EXPECT_EQ (list.readings[0].name, "Am7/C");
    EXPECT_EQ (list.readings[0].tag, "YOURS");
    EXPECT_EQ (list.readings[0].tagColour, yoursTagColour);
    EXPECT_TRUE (list.readings[0].current);
    EXPECT_EQ (list.readings[0].action, ChordLabelAction::save);

    EXPECT_EQ (list.readings[1].name, "C6");
    // A label that is switched off stays in the list, marked and disabled, but it is not the
    // current name.
    EXPECT_EQ (list.readings[1].tag, "OFF");
    EXPECT_TRUE (list.readings[1].disabled);
    EXPECT_FALSE (list.readings[1].current);

    // The built-in readings are already listed by name, so none is added again.
    int am7 = 0;
    for (const auto& r : list.readings)
        am7 += r.name == "Am7/C" ? 1 : 0;
    EXPECT_EQ (am7, 1);
    // The first two built-in readings, C6 and Am7/C, are already there as user labels, so only
    // those after them add rows. Three alternatives, for example, give 2 + 1 = 3 rows.
    EXPECT_EQ (list.readings.size(), 2u + (alternatives.size() > 2 ? alternatives.size() - 2 : 0));
}

TEST_F (ChordNameWidgetTest, DetectedReadingSwitchesUserLabelsOff)
{
    const std::vector<int> notes { 60, 64, 67 };
    const auto list = buildChordReadings (identifyChord (notes), notes, "C", 0, 0);
    ASSERT_FALSE (list.readings.empty());
    EXPECT_FALSE (list.hasDefinition);
    EXPECT_EQ (list.readings[0].name, "C");
    EXPECT_EQ (list.readings[0].tag, "DETECTED");
    // Choosing the detected name asks for labels to be disabled, not for a new one to be saved.
    // The definition still carries the mask, which tells the receiver which shape is meant.
    EXPECT_EQ (list.readings[0].action, ChordLabelAction::disable);
    EXPECT_TRUE (list.readings[0].current);
    EXPECT_EQ (list.readings[0].definition.mask, chordMask (notes));

    // Without a chord the list is marked invalid and has no rows, not even a detected one.
    const auto none = buildChordReadings (identifyChord ({ 60 }), { 60 }, "", 0, 0);
    EXPECT_FALSE (none.chordValid);
    EXPECT_TRUE (none.readings.empty());
}

TEST_F (ChordNameWidgetTest, ClickOpensThePopoverAndTheChoiceBecomesARequest)
{
    // The popover opens as a real desktop window, so the test is skipped where there is none to
    // open it on.
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    // Held by pointer so that the widget can be destroyed further down while its popover is still
    // open.
    auto w = std::make_unique<ChordNameWidget>();
    w->setBounds (100, 100, 240, 120);
    w->addToDesktop (0);
    w->setVisible (true);
    w->setMusicSnapshot (snapshotOf ({ 60, 64, 67, 69 }));
    renderWidget (*w); // lays out the label
    const auto centre = w->getLabelBounds().getCentre();

    // Without a handler, a right click, or a click beside the label: nothing opens.
    w->mouseDown (mouseEventAt (*w, centre, juce::ModifierKeys::leftButtonModifier));
    std::vector<VizWidget::ChordLabelRequest> requests;
    w->onChordLabelRequest = [&requests] (const VizWidget::ChordLabelRequest& r) { requests.push_back (r); };
    w->mouseDown (mouseEventAt (*w, centre, juce::ModifierKeys::rightButtonModifier));
    w->mouseDown (mouseEventAt (*w, { 2, 2 }, juce::ModifierKeys::leftButtonModifier));
    // The box opens through the message loop, so the check for no box means something only after
    // messages have been handled.
    harmolux::test::pumpMessages (50);
    EXPECT_EQ (openCallOutBox(), nullptr);

    w->mouseDown (mouseEventAt (*w, centre, juce::ModifierKeys::leftButtonModifier));
    harmolux::test::pumpMessages (80);
    auto* popover = popoverIn (openCallOutBox());
    ASSERT_NE (popover, nullptr);
    EXPECT_TRUE (w->isLabelFlashing());
    ASSERT_GE (popover->getReadings().size(), 2u);
    // This is a copy because the popover is gone by the time the request is compared with it.
    const auto second = popover->getReadings()[1];

    // The notes change before the choice: the request carries the notes of the click.
    w->setMusicSnapshot (snapshotOf ({ 62, 65 }));
    popover->activate (1);
    // Closing also goes through the message loop; only then has the box left the desktop and the
    // flash ended.
    harmolux::test::pumpMessages (200);
    EXPECT_EQ (openCallOutBox(), nullptr);
    EXPECT_FALSE (w->isLabelFlashing());
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].action, second.action);
    EXPECT_EQ (requests[0].notes, (std::vector<int> { 60, 64, 67, 69 }));
    EXPECT_EQ (requests[0].definition.mask, second.definition.mask);

    // The widget goes away while its popover is open: choosing does nothing.
    w->setMusicSnapshot (snapshotOf ({ 60, 64, 67, 69 }));
    w->mouseDown (mouseEventAt (*w, w->getLabelBounds().getCentre(), juce::ModifierKeys::leftButtonModifier));
    harmolux::test::pumpMessages (80);
    popover = popoverIn (openCallOutBox());
    ASSERT_NE (popover, nullptr);
    // The popover belongs to its box and outlives the widget, so its choice must not reach back
    // into the destroyed object.
    w.reset();
    popover->activate (AlternatesPopover::addLabel);
    harmolux::test::pumpMessages (200);
    // The count is still the one from the first choice, so no request was sent for the widget that
    // is gone.
    EXPECT_EQ (requests.size(), 1u);
}

TEST_F (ChordNameWidgetTest, ModesDrawTheirRows)
{
    ChordNameWidget w;
    w.setBounds (0, 0, 300, 200);
    w.setMusicSnapshot (snapshotOf ({ 60, 64, 67 }));

    w.setLabelMode (0);
    renderWidget (w);
    const auto symbolOnly = w.getLabelBounds();
    // With only the symbol to draw, the label is centred in the full height of 200.
    EXPECT_NEAR (symbolOnly.getCentreY(), 100, 2);

    w.setLabelMode (2);
    renderWidget (w);
    EXPECT_EQ (w.getLabelBounds().getBottom(), 116); // bottom of (0, 0, W, round(0.58 H))

    w.setLabelMode (3);
    const auto image = renderWidget (w);
    // In this mode the symbol ends at 0.52 of the height, 104, and leaves 96 pixels for the rows
    // below it.
    EXPECT_EQ (w.getLabelBounds().getBottom(), 104);
    // "(no other reading)" in the secondary colour below the symbol.
    EXPECT_GT (countPixelsNear (image.getClippedImage ({ 0, 104, 300, 96 }), juce::Colour (themePalette().textSecondary), 12), 20);
}
// A change of chord repaints only around the old and the new text: every pixel outside that part
// is the same in both pictures, in every mode, at a small size and at the large window's, with
// the label hovered (its underline moves with it), and for names that only the key changes.
TEST_F (ChordNameWidgetTest, ChangeRepaintsOnlyAroundTheOldAndNewText)
{
    struct Step
    {
        const char* what;
        std::vector<int> notes;
        int keyIndex;
    };
    // Each step is compared with the one before it, so the order matters: long names follow short
    // ones, and chords follow the dashes and give way to them. The step in F keeps the notes and
    // changes only the key, so the new spelling alone has to cause the repaint.
    const std::vector<Step> steps { { "C7", { 60, 64, 67, 70 }, 0 },  { "nothing", {}, 0 },
                                    { "Db", { 61, 65, 68 }, 0 },       { "F#dim7", { 66, 69, 72, 75 }, 0 },
                                    { "Bbm7b5", { 58, 61, 64, 68 }, 0 }, { "the same in F", { 58, 61, 64, 68 }, 5 },
                                    { "Cmaj7#11", { 60, 64, 66, 71 }, 5 }, { "nothing again", {}, 5 } };
    const juce::Rectangle<int> sizes[] = { { 0, 0, 300, 200 }, { 0, 0, 1300, 222 }, { 0, 0, 160, 48 } };
    for (int mode = 0; mode <= 3; ++mode)
        for (const auto& size : sizes)
            for (const bool hovered : { false, true })
            {
                ChordNameWidget w;
                w.setBounds (size);
                w.setLabelMode (mode);
                // The first picture shows the dashes and also places the label, which the hover
                // below needs.
                auto before = renderWidget (w);
                if (hovered)
                {
                    w.mouseMove (mouseEventAt (w, w.getLabelBounds().getCentre(), {}));
                    ASSERT_TRUE (w.isLabelHovered());
                    // Rendered again so that the underline is part of the starting picture;
                    // otherwise its appearance would count as a change made by the first step.
                    before = renderWidget (w);
                }
                for (const auto& step : steps)
                {
                    w.setKeyIndex (step.keyIndex);
                    w.setMusicSnapshot (snapshotOf (step.notes));
                    // Read after both setters, so the area has to cover what the key changed as
                    // well as what the notes changed.
                    const auto area = w.getLastTextRepaint();
                    const auto after = renderWidget (w);
                    // A changed pixel outside the area would stay stale on screen, since only the
                    // area is repainted there. The full render shows what should be visible.
                    EXPECT_EQ (changedPixelsOutside (before, after, area), 0) << "mode " << mode << ", " << size.getWidth() << " x " << size.getHeight()
                                           << (hovered ? ", hovered" : "") << ", " << step.what;
                    before = after;
                }
            }

    // A short name in large type repaints a small part of a wide widget.
    ChordNameWidget w;
    w.setBounds (0, 0, 1300, 222);
    w.setMusicSnapshot (snapshotOf ({ 60, 64, 67, 70 }));
    const auto area = w.getLastTextRepaint();
    EXPECT_FALSE (area.isEmpty());
    // The limit is a third of the widget, 96200 of 288600 pixels; repainting everything would pass
    // the loop above but fail here.
    EXPECT_LT (area.getWidth() * area.getHeight(), 1300 * 222 / 3);
}
} // namespace
