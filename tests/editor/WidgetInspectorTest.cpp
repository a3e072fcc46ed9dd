#include "editor/WidgetInspector.h"

#include "canvas/SettingsStack.h"
#include "canvas/VizWidget.h"
#include "engine/SavedGradients.h"
#include "look/FontRegistry.h"
#include "look/ThemePalette.h"
#include "midi/MidiPorts.h"
#include "support/FakeMidiPorts.h"
#include "support/HangGuard.h"
#include "support/PrivateXServer.h"
#include "support/SelfProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** A widget that answers the inspector's questions as a test sets them. */
struct InspectedWidget : VizWidget
{
    bool usesMidiSource() const override { return midi; }
    bool usesNoteNames() const override { return names; }
    bool supportsGlow() const override { return glow; }
    bool usesAccentPaint() const override { return accent; }
    bool midi = true, names = true, glow = true, accent = true;
};

/** A settings panel whose height the test changes, with a slider inside a child. */
struct GrowingPanel : SettingsEditorBase
{
    GrowingPanel()
    {
        setSize (240, 120);
        addAndMakeVisible (inner);
        inner.addAndMakeVisible (slider);
    }
    juce::Component inner;
    juce::Slider slider;
};

class WidgetInspectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loadEmbeddedFonts();
        setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
        ports.plugInput ("Keystation", "hw:1");
        ports.plugInput ("Pad Box", "hw:2");
        inspector.setSize (360, 600);
    }
    void TearDown() override { setTheme (0, AccentPaint::solid (AccentPaint::defaultColour)); }

    juce::String midiText() const { return inspector.midiCombo.getText(); }

    harmolux::test::FakeMidiPorts ports;
    ScopedMidiPorts scopedPorts { ports };
    InspectedWidget widget;
    WidgetInspector inspector;
};

/** The colour picker's cases: JUCE closes a call-out while the program does not hold the X
    server's input focus, of which a display has one, and another test process's window on the
    shared display could take it mid-case. So they run in a child on an X server of its own. */
class WidgetInspectorPickerTest : public WidgetInspectorTest
{
protected:
    void SetUp() override
    {
        if (! harmolux::test::adoptParentHomeIfChild())
            GTEST_SKIP() << "runs in a child of WidgetInspectorPicker.OnADisplayOfItsOwn";
        WidgetInspectorTest::SetUp();
        inspector.setBounds (300, 100, 360, 600);
        inspector.addToDesktop (0);
        inspector.setVisible (true);
        ASSERT_TRUE (harmolux::test::holdInputFocus (inspector));
    }
    void TearDown() override
    {
        inspector.removeFromDesktop();
        WidgetInspectorTest::TearDown();
    }
};
} // namespace

TEST (WidgetInspectorPicker, OnADisplayOfItsOwn)
{
    harmolux::test::runInChildOnDisplayOfItsOwn ("WidgetInspectorPickerTest.*");
}

TEST_F (WidgetInspectorTest, PreferredHeightFollowsPanelGroupAndLimits)
{
    // No panel, folded group: 24 + 46 + 166.
    inspector.setTarget ("Keyboard", {}, nullptr, &widget);
    ASSERT_FALSE (inspector.isExpanded());
    EXPECT_EQ (inspector.preferredHeight (1000), 236);
    EXPECT_EQ (inspector.preferredHeight (100), 236) << "below 236 counts as 236";

    auto panel = std::make_unique<GrowingPanel>();
    panel->setSize (240, 300);
    inspector.setTarget ("Keyboard", {}, std::move (panel), &widget);
    const int content = 300 + 24 + 46 + 166;
    struct Case { int available, expected; };
    for (auto c : { Case { 100, 236 }, Case { 300, 300 }, Case { 500, 500 }, Case { 2000, content } })
        EXPECT_EQ (inspector.preferredHeight (c.available), c.expected) << c.available;

    // Unfolded: 32 per row (Font, Glow, MIDI, Note names, Accent) + 70.
    inspector.toggleInherited();
    EXPECT_EQ (inspector.getInheritedRows(), 5);
    EXPECT_EQ (inspector.preferredHeight (2000), 300 + 24 + 32 * 5 + 70 + 166);
}

TEST_F (WidgetInspectorTest, SummaryAndFoldingFollowTheOverrides)
{
    inspector.setTarget ("Keyboard", {}, nullptr, &widget);
    EXPECT_FALSE (inspector.isExpanded());
    EXPECT_EQ (inspector.getSummary(),
               juce::String (juce::CharPointer_UTF8 ("Font \xc2\xb7 Glow \xc2\xb7 MIDI \xc2\xb7 Note names \xc2\xb7 Accent -- following app settings")));

    // Rows a widget does not use are left out.
    widget.midi = widget.names = widget.glow = false;
    inspector.setTarget ("Keyboard", {}, nullptr, &widget);
    EXPECT_EQ (inspector.getSummary(), juce::String (juce::CharPointer_UTF8 ("Font \xc2\xb7 Accent -- following app settings")));
    EXPECT_FALSE (inspector.glowSegments.isVisible());

    widget.midi = widget.names = widget.glow = true;
    widget.accentPaintText = "FF12AB34";
    widget.noteNames = 1;
    ASSERT_TRUE (inspector.fontFamilies.size() > 0);
    inspector.setTarget ("Keyboard", inspector.fontFamilies[0], nullptr, &widget);
    EXPECT_TRUE (inspector.isExpanded()) << "an override opens the group";
    EXPECT_EQ (inspector.getOverriddenCount(), 3);
    EXPECT_EQ (inspector.getSummary(),
               juce::String (juce::CharPointer_UTF8 ("Font \xc2\xb7 Note names \xc2\xb7 Accent -- overridden")));
    EXPECT_EQ (inspector.fontCombo.getSelectedId(), 2);
    EXPECT_EQ (inspector.namesCombo.getSelectedId(), 3);
    EXPECT_EQ (inspector.saveDefaultButton.getButtonText(), "Save as default for new keyboard widgets");

    // A click on the group's header folds it and asks for a new layout.
    int layouts = 0;
    inspector.onLayoutChanged = [&] { ++layouts; };
    const auto header = inspector.getInheritedHeader();
    inspector.body.mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), header.getCentre().toFloat(),
                                              {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &inspector.body, &inspector.body,
                                              juce::Time(), header.getCentre().toFloat(), juce::Time(), 1, false));
    EXPECT_FALSE (inspector.isExpanded());
    EXPECT_EQ (layouts, 1);
    EXPECT_FALSE (inspector.fontCombo.isVisible());
}

TEST_F (WidgetInspectorTest, MidiSourceSelectionFollowsIdThenNameElseDisconnected)
{
    struct Case
    {
        const char* id;
        const char* name;
        const char* shown;
        int selectedId;
    };
    // The lesson partner's track comes first (id 2), then the devices.
    const Case cases[] = {
        { "", "", "All devices", 1 },
        { "hw:2", "Pad Box", "Pad Box", 4 },
        { "hw:9", "Keystation", "Keystation", 3 }, // came back under a new identifier
        { "usb:7", "Old Synth", "Old Synth (disconnected)", WidgetInspector::disconnectedMidiId },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        widget.midiSourceId = c.id;
        widget.midiSourceName = c.name;
        inspector.setTarget ("Keyboard", {}, nullptr, &widget);
        EXPECT_EQ (inspector.midiCombo.getSelectedId(), c.selectedId);
        EXPECT_EQ (midiText(), c.shown);
    }

    // Choosing the disconnected entry again changes nothing; a listed device reports id and name.
    std::vector<std::pair<juce::String, juce::String>> reported;
    inspector.onMidiSourceChanged = [&] (juce::String id, juce::String name) { reported.emplace_back (id, name); };
    inspector.midiCombo.setSelectedId (1, juce::dontSendNotification);
    inspector.midiCombo.setSelectedId (WidgetInspector::disconnectedMidiId, juce::sendNotificationSync);
    EXPECT_TRUE (reported.empty());
    inspector.midiCombo.setSelectedId (3, juce::sendNotificationSync);
    ASSERT_EQ (reported.size(), 1u);
    EXPECT_EQ (reported[0].first, "hw:1");
    EXPECT_EQ (reported[0].second, "Keystation");

    // Opening the list rebuilds it: a device plugged in meanwhile is offered.
    ports.plugInput ("New Pads", "hw:5");
    inspector.midiCombo.onBeforePopup();
    EXPECT_TRUE (inspector.midiNames.contains ("New Pads"));
    EXPECT_EQ (midiText(), "Keystation") << "the current choice stays selected";
}

TEST_F (WidgetInspectorTest, AccentSelectionAndGradientChoices)
{
    const auto& gradients = builtInGradients();
    ASSERT_GE (gradients.size(), 2u);
    const auto second = AccentPaint::fromStops (gradients[1].stops).toString();

    struct Case
    {
        juce::String text;
        int selectedId;
        juce::uint32 customColour; // 0: not checked
    };
    const Case cases[] = {
        { {}, 1, 0 },
        { second, 3, 0 },
        { "FF12AB34", WidgetInspector::customColourId, 0xFF12AB34u },
        { "not a paint", WidgetInspector::customColourId, themePalette().accent }, // the fallback colour
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        widget.accentPaintText = c.text;
        inspector.setTarget ("Keyboard", {}, nullptr, &widget);
        EXPECT_EQ (inspector.accentCombo.getSelectedId(), c.selectedId);
        if (c.customColour != 0)
        {
            EXPECT_EQ (inspector.getCustomColour().getARGB(), c.customColour);
        }
    }

    std::vector<juce::String> reported;
    inspector.onAccentChanged = [&] (juce::String text) { reported.push_back (text); };
    inspector.accentCombo.setSelectedId (3, juce::sendNotificationSync);
    inspector.accentCombo.setSelectedId (1, juce::sendNotificationSync);
    ASSERT_EQ (reported.size(), 2u);
    EXPECT_EQ (reported[0], second);
    EXPECT_EQ (reported[1], juce::String());
}

TEST_F (WidgetInspectorTest, GlowOnShowsAmountAndRelayoutsBeforeReporting)
{
    widget.fontName = {};
    widget.noteNames = 1; // an override keeps the group open, so the Amount row counts
    inspector.setTarget ("Keyboard", {}, nullptr, &widget);
    ASSERT_TRUE (inspector.isExpanded());
    const int before = inspector.preferredHeight (2000);
    EXPECT_FALSE (inspector.amountSlider.isVisible());

    std::vector<juce::String> calls;
    inspector.onLayoutChanged = [&] { calls.push_back ("layout"); };
    inspector.onGlowChanged = [&] (int mode, float amount)
    { calls.push_back ("glow " + juce::String (mode) + " " + juce::String (amount, 2)); };
    inspector.glowSegments.setSelectedIndex (2, true);

    EXPECT_EQ (inspector.preferredHeight (2000), before + 32);
    EXPECT_TRUE (inspector.amountSlider.isVisible());
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0], "layout");
    EXPECT_EQ (calls[1], "glow 1 " + juce::String (themePalette().glowAmount, 2));

    // A widget with its own glow opens with the segment and the amount of its own.
    widget.glowMode = 1;
    widget.glowAmount = 0.45f;
    inspector.setTarget ("Keyboard", {}, nullptr, &widget);
    EXPECT_EQ (inspector.glowSegments.getSelectedIndex(), 2);
    EXPECT_NEAR (inspector.amountSlider.getValue(), 0.45, 0.001);
}

TEST_F (WidgetInspectorTest, HostedPanelHeightChangesAndWheel)
{
    auto owned = std::make_unique<GrowingPanel>();
    auto* panel = owned.get();
    inspector.setTarget ("Keyboard", {}, std::move (owned), &widget);
    EXPECT_FALSE (panel->slider.isScrollWheelEnabled()) << "the wheel scrolls the body, not a slider";
    EXPECT_EQ (panel->getParentComponent(), &inspector.body);

    int layouts = 0;
    inspector.onLayoutChanged = [&] { ++layouts; };
    panel->onHeightChanged();
    EXPECT_EQ (layouts, 0) << "an unchanged height does nothing";
    const int before = inspector.preferredHeight (2000);
    panel->setSize (240, 180);
    panel->onHeightChanged();
    EXPECT_EQ (layouts, 1);
    EXPECT_EQ (inspector.preferredHeight (2000), before + 60);

    // Clearing deletes the panel and hides the inspector and its optional rows.
    juce::Component::SafePointer<juce::Component> watch (panel);
    inspector.setVisible (true);
    inspector.clearTarget();
    EXPECT_EQ (watch, nullptr);
    EXPECT_FALSE (inspector.isVisible());
    EXPECT_FALSE (inspector.midiCombo.isVisible());
    EXPECT_FALSE (inspector.accentCombo.isVisible());
}

// The picker opens at the paint's dominant colour, reports opaque colours, and a pick still on
// its way when the target changes never reaches the next widget.
TEST_F (WidgetInspectorPickerTest, CustomColourPickerBelongsToItsTarget)
{
    widget.accentPaintText = "FF3366CC";
    inspector.setTarget ("Keyboard", {}, nullptr, &widget);
    inspector.resized();

    std::vector<juce::String> reported;
    inspector.onAccentChanged = [&] (juce::String text) { reported.push_back (text); };
    inspector.accentCombo.setSelectedId (1, juce::dontSendNotification);
    inspector.accentCombo.setSelectedId (WidgetInspector::customColourId, juce::sendNotificationSync);
    auto* selector = inspector.getColourSelector();
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (selector->getCurrentColour().getARGB(), 0xFF3366CCu);
    EXPECT_TRUE (reported.empty()) << "opening reports nothing";
    harmolux::test::pumpMessages (30);

    selector->setCurrentColour (juce::Colour (0x4011AA22u));
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return ! reported.empty(); }, harmolux::test::hangGuardMs));
    EXPECT_TRUE (reported.back().equalsIgnoreCase ("FF11AA22")) << reported.back();

    // Another widget while the picker is open: the picker closes and a late pick goes nowhere.
    juce::Component::SafePointer<juce::ColourSelector> old (selector);
    selector->setCurrentColour (juce::Colours::white);
    InspectedWidget other;
    inspector.setTarget ("Piano Roll", {}, nullptr, &other);
    if (old != nullptr)
        old->setCurrentColour (juce::Colours::yellow);
    EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return old == nullptr; }, harmolux::test::hangGuardMs));
    EXPECT_EQ (reported.size(), 1u);
    EXPECT_EQ (inspector.getColourSelector(), nullptr);
}

TEST_F (WidgetInspectorTest, ThemeSwitchWhileOpenRecoloursTheLabels)
{
    inspector.setTarget ("Keyboard", {}, nullptr, &widget);
    EXPECT_EQ (inspector.title.findColour (juce::Label::textColourId).getARGB(), 0xFFEDEDF0u);
    setTheme (1, AccentPaint::solid (AccentPaint::defaultColour));
    inspector.sendLookAndFeelChange();
    EXPECT_EQ (inspector.title.findColour (juce::Label::textColourId).getARGB(), 0xFF1A1A1Eu);
    EXPECT_EQ (inspector.fontCaption.findColour (juce::Label::textColourId).getARGB(), 0xFF5C5C66u);
}

// A widget that already has a custom colour: choosing "Custom colour…" again opens the picker,
// though the combo box sees no change of selection.
TEST_F (WidgetInspectorPickerTest, ChoosingCustomColourAgainReopensThePicker)
{
    widget.accentPaintText = "FF3366CC";
    inspector.setTarget ("Keyboard", {}, nullptr, &widget);
    ASSERT_EQ (inspector.accentCombo.getSelectedId(), WidgetInspector::customColourId);
    EXPECT_EQ (inspector.accentCombo.getText(), juce::String (juce::CharPointer_UTF8 ("Custom colour\xe2\x80\xa6")));

    auto chooseCustomFromTheList = [&]
    {
        for (juce::PopupMenu::MenuItemIterator it (*inspector.accentCombo.getRootMenu()); it.next();)
            if (auto& item = it.getItem(); item.itemID == WidgetInspector::customColourId)
            {
                // What the menu does with the chosen item, then what the combo box does.
                if (item.customCallback != nullptr)
                    item.customCallback->menuItemTriggered();
                inspector.accentCombo.setSelectedId (item.itemID);
                return;
            }
        FAIL() << "no custom colour item";
    };
    chooseCustomFromTheList();
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return inspector.getColourSelector() != nullptr; }, harmolux::test::hangGuardMs));
    EXPECT_EQ (inspector.getColourSelector()->getCurrentColour().getARGB(), 0xFF3366CCu);

    // From another entry it opens once, through the change of selection.
    juce::Component::SafePointer<juce::CallOutBox> first (inspector.getColourCallOut());
    inspector.clearTarget();
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return first == nullptr; }, harmolux::test::hangGuardMs));
    widget.accentPaintText = {};
    inspector.setTarget ("Keyboard", {}, nullptr, &widget);
    inspector.setVisible (true);
    chooseCustomFromTheList();
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return inspector.getColourCallOut() != nullptr; }, harmolux::test::hangGuardMs));
    juce::Component::SafePointer<juce::CallOutBox> opened (inspector.getColourCallOut());
    harmolux::test::pumpMessages (50);
    EXPECT_EQ (inspector.getColourCallOut(), opened.getComponent()) << "not opened a second time";
    inspector.clearTarget();
    harmolux::test::pumpMessages (30);
}
