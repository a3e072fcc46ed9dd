// The gradient editor alone: opening, the stop limits, dragging, the delete keys and recolouring.

#include "options/GradientEditor.h"
#include "options/OptionsTestSupport.h"

using namespace optionstest;

namespace
{
// Holds an editor of fixed size and collects each gradient it reports. The length of that list
// shows whether an action counted as an edit.
class GradientEditorTest : public OptionsTest
{
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        editor.setSize (540, 206);
        editor.onChange = [this] (const SavedGradient& g) { changes.push_back (g); };
    }
    // Takes the stops exactly as given, without sorting or checking them, so a test can also hand
    // over too few stops or unordered ones.
    SavedGradient withStops (std::vector<GradientStop> stops)
    {
        SavedGradient g;
        g.id = "g1";
        g.name = "Test";
        g.stops = std::move (stops);
        return g;
    }
    // Calls the mouse handlers directly. A drag moves the stop that is selected, so a press on its
    // handle has to come first.
    void press (juce::Point<int> p) { editor.mouseDown (mouseAt (editor, p)); }
    void drag (juce::Point<int> p) { editor.mouseDrag (mouseAt (editor, p)); }

    GradientEditor editor;
    std::vector<SavedGradient> changes;
};
} // namespace

TEST_F (GradientEditorTest, OpeningANewGradientStartsFromTheAppAccent)
{
    // A solid accent has no stops to copy, so a darker and a lighter one are derived from it. The
    // channels 128, 64 and 192 times 0.625 give 80, 40 and 120 for the dark end.
    setTheme (0, AccentPaint::solid (0xFF8040C0));
    editor.open (std::nullopt);
    EXPECT_EQ (editor.gradient.name, "My gradient");
    EXPECT_EQ (editor.gradient.id.length(), 36);
    ASSERT_EQ (editor.gradient.stops.size(), 2u);
    EXPECT_EQ (editor.gradient.stops[0].colour, juce::Colour (0x50, 0x28, 0x78).getARGB()) << "x 0.625, truncated";
    // The light end moves each channel towards 255. For red the distance is 255 - 128 = 127, and
    // 255 - 127 * 0.71428573 is about 164.3, cut to 164.
    EXPECT_EQ (editor.gradient.stops[1].colour,
               juce::Colour ((juce::uint8) (255 - 127 * 0.71428573f), (juce::uint8) (255 - 191 * 0.71428573f),
                             (juce::uint8) (255 - 63 * 0.71428573f))
                   .getARGB());
    EXPECT_EQ (editor.nameField->getText(), "My gradient");

    AccentPaint gradientAccent;
    gradientAccent.stops = { { 0.0f, 0xFF112233 }, { 0.5f, 0xFF445566 }, { 1.0f, 0xFF778899 } };
    gradientAccent.colour = 0xFF445566;
    setTheme (0, gradientAccent);
    editor.open (std::nullopt);
    // An accent that is already a gradient is taken over stop by stop, with nothing lightened or
    // darkened.
    EXPECT_EQ (editor.gradient.stops, gradientAccent.stops);

    // A single stop cannot form a gradient, so the default pair replaces it, while the identifier
    // is kept and the saved entry remains the same one.
    editor.open (withStops ({ { 0.3f, 0xFF000000 } }));
    const std::vector<GradientStop> defaults { { 0.0f, 0xFF5B8CFF }, { 1.0f, 0xFFFF5B5B } };
    EXPECT_EQ (editor.gradient.stops, defaults);
    EXPECT_EQ (editor.gradient.id, "g1");
    EXPECT_EQ (editor.selected, 0);
}

TEST_F (GradientEditorTest, ClicksOnTheStripAddStopsUpToTwelve)
{
    editor.open (withStops ({ { 0.0f, 0xFF000000 }, { 1.0f, 0xFFFFFFFF } }));
    const auto strip = editor.strip;
    EXPECT_EQ (strip, juce::Rectangle<int> (12, 12, 516, 54));
    // Half way along, at position 0.5, the mix of black and white is a middle grey. The check
    // below allows a difference of 2 for rounding.
    press ({ strip.getX() + strip.getWidth() / 2, strip.getCentreY() });
    ASSERT_EQ (editor.gradient.stops.size(), 3u);
    EXPECT_EQ (editor.selected, 1);
    EXPECT_NEAR (juce::Colour (editor.gradient.stops[1].colour).getRed(), 127, 2) << "the colour found there";
    EXPECT_EQ (changes.size(), 1u);

    // Twenty presses spread along the strip are more than the nine stops that still fit, so the
    // limit of twelve is reached during the loop.
    for (int i = 0; i < 20; ++i)
        press ({ strip.getX() + 5 + i * 25, strip.getY() + 3 });
    EXPECT_EQ (editor.gradient.stops.size(), 12u);
    EXPECT_TRUE (std::is_sorted (editor.gradient.stops.begin(), editor.gradient.stops.end(),
                                 [] (const auto& a, const auto& b) { return a.position < b.position; }));
}

TEST_F (GradientEditorTest, DraggingAStopPastItsNeighboursResortsAndKeepsItSelected)
{
    editor.open (withStops ({ { 0.0f, 0xFFFF0000 }, { 0.5f, 0xFF00FF00 }, { 1.0f, 0xFF0000FF } }));
    press (editor.handles[0].getCentre());
    EXPECT_EQ (editor.selected, 0);
    EXPECT_TRUE (changes.empty()) << "selecting reports nothing";
    // Three quarters of 516 px is 387, which is position 0.75. Red passes green at 0.5 but stays
    // before blue at 1, so it moves from index 0 to 1.
    drag ({ editor.strip.getX() + editor.strip.getWidth() * 3 / 4, 70 });
    EXPECT_EQ (editor.gradient.stops[1].colour, 0xFFFF0000);
    EXPECT_EQ (editor.selected, 1);
    // Far beyond the strip the position is held at 1.0, level with blue. Red came before blue
    // until now and must not swap with it on a tie.
    drag ({ 10000, 70 });
    EXPECT_EQ (editor.gradient.stops[1].colour, 0xFFFF0000) << "equal positions keep their order";
    EXPECT_EQ (editor.gradient.stops[1].position, 1.0f) << "clamped at the end";
    EXPECT_EQ (editor.selected, 1);
    drag ({ -50, 70 });
    EXPECT_EQ (editor.gradient.stops[0].colour, 0xFFFF0000);
    EXPECT_EQ (editor.gradient.stops[0].position, 0.0f);
    EXPECT_EQ (editor.selected, 0);
    EXPECT_EQ (changes.size(), 3u) << "every drag step is reported";

    // Two equal stops: the selection goes to the first.
    editor.open (withStops ({ { 0.5f, 0xFF123456 }, { 0.2f, 0xFF000000 }, { 0.5f, 0xFF123456 } }));
    editor.selected = 2;
    // Sorting puts 0.2 first and the two equal stops at 1 and 2. Nothing tells those two apart
    // afterwards, so the selection lands on the earlier one.
    editor.sortStops();
    EXPECT_EQ (editor.selected, 1);
}

TEST_F (GradientEditorTest, DeleteAndBackspaceRemoveTheSelectedStopButLeaveTwo)
{
    editor.open (withStops ({ { 0.0f, 0xFFFF0000 }, { 0.5f, 0xFF00FF00 }, { 1.0f, 0xFF0000FF } }));
    EXPECT_TRUE (editor.removeButton.isEnabled());
    editor.selected = 2;
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (editor.gradient.stops.size(), 2u);
    // The removed stop was the last one, so index 2 no longer exists and the selection steps back
    // to the new last stop.
    EXPECT_EQ (editor.selected, 1);
    EXPECT_FALSE (editor.removeButton.isEnabled());
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey))) << "consumed even when nothing goes";
    EXPECT_EQ (editor.gradient.stops.size(), 2u);
    // With Ctrl held the key is not used and the result is false, which leaves it free for another
    // handler.
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('x')));
}

TEST_F (GradientEditorTest, RecolouringFollowsTheStopUntilItMoves)
{
    editor.open (withStops ({ { 0.0f, 0xFFFF0000 }, { 0.5f, 0xFF00FF00 }, { 1.0f, 0xFF0000FF } }));
    // Sets up by hand what an open colour picker relies on: a copy of the edited stop. The stop is
    // found again by comparing it with that copy, not by its index.
    editor.editedStop = editor.gradient.stops[1];
    editor.editingColour = true;
    editor.colourPicked (juce::Colour (0x80FFFF00));
    EXPECT_EQ (editor.gradient.stops[1].colour, 0xFFFFFF00) << "always opaque";
    // The first pick changed the stop's colour, so the copy must have been brought up to date as
    // well; otherwise this second pick would find no match.
    editor.colourPicked (juce::Colour (0xFF00FFFF));
    EXPECT_EQ (editor.gradient.stops[1].colour, 0xFF00FFFF) << "the next change finds the stop again";

    // Only the stop moves and the copy keeps position 0.5. No stop matches any more, so the next
    // pick must not recolour one.
    editor.gradient.stops[1].position = 0.7f; // dragged away while the picker is open
    const auto before = editor.gradient.stops;
    const auto reported = changes.size();
    editor.colourPicked (juce::Colour (0xFF101010));
    EXPECT_EQ (editor.gradient.stops, before);
    EXPECT_EQ (changes.size(), reported + 1) << "onChange fires all the same";
}

TEST_F (GradientEditorTest, SavingABlankNameStoresGradient)
{
    std::vector<SavedGradient> saved;
    editor.onSave = [&] (const SavedGradient& g) { saved.push_back (g); };
    editor.open (withStops ({ { 0.0f, 0xFFFF0000 }, { 1.0f, 0xFF0000FF } }));
    const auto huge = juce::String::repeatedString ("x", 10000);
    for (const auto& text : { juce::String ("   "), juce::String(), juce::String ("  Dusk "), huge, juce::String ("Two\nlines") })
    {
        editor.nameField->setText (text, false);
        editor.saveButton.triggerClick();
        // The click arrives through the message queue. Running the loop in each pass makes every
        // save see its own text before the next one replaces it.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    ASSERT_EQ (saved.size(), 5u);
    EXPECT_EQ (saved[0].name, "Gradient");
    EXPECT_EQ (saved[1].name, "Gradient");
    EXPECT_EQ (saved[2].name, "Dusk");
    EXPECT_EQ (saved[3].name, huge.substring (0, maxGradientNameLength)) << "a pasted 10,000 characters are not stored whole";
    EXPECT_EQ (saved[4].name, "Two lines");
    EXPECT_LE (editor.nameField->getText().length(), maxGradientNameLength) << "the field itself takes no more";
    EXPECT_EQ (editor.layout (540, false), 206);
    // The button is aligned with the right end of the strip: 12 + 516 - 120 = 408, and 120 px
    // further it ends at 528, as the save button does.
    EXPECT_EQ (editor.removeButton.getBounds(), juce::Rectangle<int> (12 + 516 - 120, 100, 120, 26));
    EXPECT_EQ (editor.saveButton.getRight(), 12 + 516);
    EXPECT_EQ (editor.cancelButton.getRight(), editor.saveButton.getX() - 8);
}
