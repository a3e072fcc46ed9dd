/*
 * Builds settings stacks row by row and checks what callers can observe: row callbacks, choice
 * indices, visibility, pixel bounds and ownership. The add calls return a row index that serves as
 * the handle for later calls and for looking into the stack's rows. Controls are driven with
 * synchronous notifications, so an expectation can follow the change directly. Most tests work on
 * one stack without a window, while one renders a picture through a host component. The last test
 * checks that rows can outlive the widget whose flags they edit.
 */
#include "canvas/SettingsStack.h"
#include "canvas/VizWidget.h"

#include <gtest/gtest.h>

namespace
{
// The caller must name a row of the matching kind: the cast gives null for any other control and
// the result is dereferenced at once.
juce::ComboBox& comboOf (SettingsStack& s, int row) { return *dynamic_cast<juce::ComboBox*> (s.rows[(size_t) row].control); }
SettingsStack::Toggle& toggleOf (SettingsStack& s, int row) { return *dynamic_cast<SettingsStack::Toggle*> (s.rows[(size_t) row].control); }
juce::Slider& sliderOf (SettingsStack& s, int row) { return *dynamic_cast<juce::Slider*> (s.rows[(size_t) row].control); }

// What a user's click does to a toggle row.
void userToggles (SettingsStack::Toggle& t) { t.setOn (! t.isOn(), true); }

TEST (SettingsStack, ChoiceSkipsEmptyItemsButKeepsIdsByPosition)
{
    auto stack = makeSettingsStack();
    int reported = -99;
    // Ids are position + 1, because JUCE reserves id 0 for "nothing selected". The empty item at
    // position 1 uses up id 2 without being added, so "Three" keeps id 3.
    const int row = stack->addChoice ("Mode", { "One", "", "Three" }, 0, [&] (int i) { reported = i; });
    auto& combo = comboOf (*stack, row);

    ASSERT_EQ (combo.getNumItems(), 2);
    EXPECT_EQ (combo.getItemId (0), 1);
    EXPECT_EQ (combo.getItemId (1), 3);
    EXPECT_EQ (reported, -99) << "building reports nothing";

    // Id 3 must come back as index 2, the position in the caller's list, and not as 1, its place
    // among the two visible items.
    combo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (reported, 2);
    EXPECT_EQ (stack->choiceIndex (row), 2);

    stack->setChoiceItems (row, { "A", "B" }, 1);
    EXPECT_EQ (stack->choiceIndex (row), 1);
    EXPECT_EQ (reported, 2) << "replacing items does not notify";
}

// Both -1 and 5 lie outside the two items. The same -1 is the answer for a row that does not exist
// and for a row that holds no choice, so callers need no check beforehand.
TEST (SettingsStack, OutOfRangeSelectionLeavesTheChoiceEmpty)
{
    auto stack = makeSettingsStack();
    const int a = stack->addChoice ("A", { "x", "y" }, -1, {});
    const int b = stack->addChoice ("B", { "x", "y" }, 5, {});
    EXPECT_EQ (stack->choiceIndex (a), -1);
    EXPECT_EQ (stack->choiceIndex (b), -1);
    EXPECT_EQ (stack->choiceIndex (99), -1);
    const int section = stack->addSection ("S");
    EXPECT_EQ (stack->choiceIndex (section), -1);
}

// Builds a section and four rows, three of them chained: leaf depends on inner, which depends on
// outer. The lone toggle has no dependents and serves as the counterexample.
class DependencyStack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stack->setSize (300, 0);
        stack->onHeightChanged = [this] { ++heightCalls; };
        section = stack->addSection ("Look");
        outer = stack->addToggle ("Outer", true, [this] (bool) { ++outerCalls; });
        inner = stack->addToggle ("Inner", true, {});
        leaf = stack->addSlider ("Leaf", 0.0, 1.0, 0.01, 0.5, {}, {}, {});
        lone = stack->addToggle ("Lone", false, [this] (bool) { ++loneCalls; });
        stack->setRowDependsOn (inner, outer);
        stack->setRowDependsOn (leaf, inner);
        // Drops whatever the building steps may have reported, so that the tests count only their
        // own relayouts.
        heightCalls = 0;
    }

    std::unique_ptr<SettingsStack> stack = makeSettingsStack();
    int section = -1, outer = -1, inner = -1, leaf = -1, lone = -1;
    int heightCalls = 0, outerCalls = 0, loneCalls = 0;
};

TEST_F (DependencyStack, TurningAToggleOffHidesItsWholeChain)
{
    // A section takes 30 px and a row 40, which makes 190 px with all four rows shown.
    EXPECT_EQ (stack->getHeight(), 30 + 4 * 40);
    userToggles (toggleOf (*stack, outer));

    EXPECT_EQ (outerCalls, 1);
    EXPECT_EQ (heightCalls, 1);
    EXPECT_FALSE (stack->isShown (inner));
    EXPECT_FALSE (stack->isShown (leaf)) << "hidden through the inner toggle";
    EXPECT_FALSE (stack->rows[(size_t) leaf].control->isVisible());
    // The section, outer and lone remain: 30 + 80 = 110 px. Hidden rows give up their space
    // instead of leaving a gap.
    EXPECT_EQ (stack->getHeight(), 30 + 2 * 40);

    userToggles (toggleOf (*stack, lone));
    EXPECT_EQ (loneCalls, 1);
    EXPECT_EQ (heightCalls, 1) << "a toggle without dependents only calls its own callback";
}

// A row needs its parent toggle to be both on and shown. Here inner stays on and is hidden
// directly, which must be enough to hide leaf.
TEST_F (DependencyStack, RowUnderAHiddenToggleIsHiddenEvenWhenTheToggleIsOn)
{
    stack->setRowVisible (inner, false);
    EXPECT_EQ (heightCalls, 1);
    EXPECT_TRUE (toggleOf (*stack, inner).isOn());
    EXPECT_FALSE (stack->isShown (leaf));

    stack->setRowVisible (inner, false);
    EXPECT_EQ (heightCalls, 1) << "an unchanged visibility does not relayout";
}

TEST_F (DependencyStack, DependentRowsAreIndented)
{
    EXPECT_EQ (stack->rows[(size_t) inner].label->getX(), 18);
    EXPECT_EQ (stack->rows[(size_t) lone].label->getX(), 0);
}

// The width set before the first row is below the minimum, and adding the section runs the layout
// that raises it. The height of 10 is replaced by the section's 30.
TEST (SettingsStack, NarrowStackIsWidenedTo220)
{
    auto stack = makeSettingsStack();
    stack->setSize (150, 10);
    stack->addSection ("S");
    EXPECT_EQ (stack->getWidth(), 220);
    EXPECT_EQ (stack->getHeight(), 30);
}

TEST (SettingsStack, ControlWidthsFollowTheAvailableWidth)
{
    auto stack = makeSettingsStack();
    stack->setSize (300, 0);
    const int plain = stack->addSlider ("Plain", 0, 1, 0.1, 0.5, {}, {}, {});
    const int withReadout = stack->addSlider ("Readout", 0, 1, 0.1, 0.5, {}, {}, [] (double v) { return juce::String (v, 1); });
    const int toggle = stack->addToggle ("T", false, {});

    const auto& p = stack->rows[(size_t) plain];
    // The label keeps 112 px and the slider gets the rest, 300 - 112 = 188. The control is 30 high
    // inside a 34 px label, hence the offset of 2.
    EXPECT_EQ (p.control->getBounds(), juce::Rectangle<int> (112, 2, 188, 30));
    EXPECT_EQ (p.label->getBounds(), juce::Rectangle<int> (0, 0, 112, 34));
    EXPECT_EQ (p.valueLabel, nullptr);

    const auto& r = stack->rows[(size_t) withReadout];
    EXPECT_EQ (r.label->getWidth(), 112);
    // A readout costs the slider 46 px: 38 for the text and 4 on either side of it, so 188 - 46 =
    // 142. The y of 42 is the second row's 40 plus the same offset of 2.
    EXPECT_EQ (r.control->getBounds(), juce::Rectangle<int> (112, 42, 142, 30));
    ASSERT_NE (r.valueLabel, nullptr);
    EXPECT_EQ (r.valueLabel->getBounds(), juce::Rectangle<int> (254 + 4, 40, 38, 34));
    EXPECT_EQ (r.valueLabel->getText(), "0.5");

    // A toggle has a fixed size and sits at the right edge, 300 - 38 = 262. It is the third row,
    // so its y is 80 plus (34 - 21) / 2, rounded down to 6.
    EXPECT_EQ (stack->rows[(size_t) toggle].control->getBounds(), juce::Rectangle<int> (262, 86, 38, 21));
}

TEST (SettingsStack, VeryNarrowRowGivesTheControlEverything)
{
    auto stack = makeSettingsStack();
    stack->setSize (220, 0);
    stack->addToggle ("Parent", true, {});
    const int row = stack->addChoice ("Narrow", { "a" }, 0, {});
    stack->setRowDependsOn (row, 0);
    // 220 - 18 = 202 available: min(202, clamp(90, 80, 200)) = 90.
    EXPECT_EQ (stack->rows[(size_t) row].control->getWidth(), 90);

    // The layout rule alone, for an available width below 80.
    stack->setBounds (0, 0, 70, 80); // below the stack's minimum only through setBounds
    // The dependent row loses 18 px to its indent, leaving 70 - 18 = 52. That is less than the 80
    // px lower bound for a control, so the control takes all of it and the label shrinks to zero.
    stack->resized();
    const auto& r = stack->rows[(size_t) row];
    EXPECT_EQ (r.control->getWidth(), 52);
    EXPECT_EQ (r.label->getWidth(), 0);
}

TEST (SettingsStack, DisabledSliderRowDimsLabelAndSliderButNotTheReadout)
{
    auto stack = makeSettingsStack();
    const int row = stack->addSlider ("Amount", 0, 1, 0.01, 0.3, {}, {}, [] (double v) { return juce::String (v); });
    stack->setRowEnabled (row, false);
    const auto& r = stack->rows[(size_t) row];
    EXPECT_NEAR (r.label->getAlpha(), 0.45f, 1.0f / 255.0f); // JUCE keeps alpha in a byte
    EXPECT_NEAR (r.control->getAlpha(), 0.45f, 1.0f / 255.0f);
    EXPECT_FALSE (r.control->isEnabled());
    EXPECT_FLOAT_EQ (r.valueLabel->getAlpha(), 1.0f);

    stack->setRowEnabled (row, true);
    EXPECT_FLOAT_EQ (r.control->getAlpha(), 1.0f);
}

TEST (SettingsStack, SliderReportsChangeAndCommitAndUpdatesItsReadout)
{
    auto stack = makeSettingsStack();
    std::vector<double> changes;
    int commits = 0;
    const int row = stack->addSlider ("Gain", 0, 2, 0.1, 1.0, [&] (double v) { changes.push_back (v); },
                                      [&] { ++commits; }, [] (double v) { return juce::String (v, 1) + " x"; });
    EXPECT_TRUE (changes.empty());
    EXPECT_EQ (commits, 0);

    // Without a mouse drag there is no later release to wait for, so one call has to produce the
    // change, the commit and the new readout text.
    sliderOf (*stack, row).setValue (1.5, juce::sendNotificationSync);
    EXPECT_EQ (changes, (std::vector<double> { 1.5 }));
    EXPECT_EQ (commits, 1) << "a change made without the mouse commits at once";
    EXPECT_EQ (stack->rows[(size_t) row].valueLabel->getText(), "1.5 x");
}

TEST (SettingsStack, BuildingNeverCallsRowCallbacks)
{
    auto stack = makeSettingsStack();
    int calls = 0;
    // One counter is shared by the height callback and all the row callbacks, so a single early
    // call from any of them shows up. Initial values such as index 1 or 0.7 must be applied
    // silently.
    stack->onHeightChanged = [&] { ++calls; };
    stack->addSection ("S");
    stack->addChoice ("C", { "a", "b" }, 1, [&] (int) { ++calls; });
    stack->addToggle ("T", true, [&] (bool) { ++calls; });
    stack->addSlider ("L", 0, 1, 0.1, 0.7, [&] (double) { ++calls; }, [&] { ++calls; }, [] (double) { return juce::String(); });
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (stack->rows.size(), 4u);
    // The choice and the toggle own a label and a control each, the slider also its readout. The
    // section row adds nothing to the owned list.
    EXPECT_EQ (stack->owned.size(), 2 + 2 + 3);
}
} // namespace

#include "look/FontRegistry.h"
#include "look/VorlaLookAndFeel.h"
#include "support/TestSupport.h"

namespace
{
/** Paints the stack over the panel colour, as the inspector hosts it. */
class PanelHost : public juce::Component
{
public:
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (themePalette().panelBackground)); }
};

TEST (SettingsStackPicture, SectionsRowsAndADependentRow)
{
    loadEmbeddedFonts();
    PanelHost host;
    // Declared after the host, so it is destroyed first and takes itself out of the host's
    // children. Adding it by reference gives the host no ownership.
    auto stack = makeSettingsStack();
    stack->setSize (300, 0);
    stack->addSection ("Display");
    stack->addChoice ("Highlight", { "Off", "Level", "Contrast" }, 1, {});
    const int glow = stack->addToggle ("Glow", true, {});
    const int amount = stack->addSlider ("Amount", 0, 2, 0.01, 1.25, {}, {}, [] (double v) { return juce::String (v, 2); });
    stack->setRowDependsOn (amount, glow);
    stack->addSection ("Source");
    const int dim = stack->addSlider ("Dim", 0, 1, 0.01, 0.3, {}, {}, {});
    stack->setRowEnabled (dim, false);

    // The stack's height is known only after its rows exist, so the host is sized here, with a 12
    // px margin on each side.
    host.setSize (stack->getWidth() + 24, stack->getHeight() + 24);
    host.addAndMakeVisible (*stack);
    stack->setTopLeftPosition (12, 12);
    host.setLookAndFeel (&sharedLookAndFeel());

    const auto image = host.createComponentSnapshot (host.getLocalBounds());
    harmolux::test::savePng (image, "settings-stack");
    // The dependent Amount row counts because Glow is on: two sections and four rows give 220 px.
    EXPECT_EQ (stack->getHeight(), 2 * 30 + 4 * 40);
    host.setLookAndFeel (nullptr);
}
} // namespace

TEST (BackgroundRows, AToggleAfterTheWidgetWentAwayWritesNothing)
{
    bool flags[2] { true, false };
    // Declared outside the inner scope so that the rows survive the widget. The flags live in the
    // test itself, which lets it read them after the widget is gone.
    SettingsStack stack;
    int changes = 0;
    {
        auto widget = std::make_unique<VizWidget>();
        addBackgroundRows (stack, flags, *widget, [&changes] { ++changes; }, true);
        userToggles (toggleOf (stack, 0));
        EXPECT_FALSE (flags[0]);
        EXPECT_EQ (changes, 1);
    }
    // The rows outlive the widget (the inspector closes later); its flags are not touched.
    userToggles (toggleOf (stack, 1));
    EXPECT_FALSE (flags[1]);
    EXPECT_EQ (changes, 1);
}
