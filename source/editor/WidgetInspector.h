#pragma once

#include "look/ColourCallout.h"
#include "look/IconTextButton.h"
#include "look/SegmentedControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class VizWidget;

/** A combo box that rebuilds its items each time its list opens (the MIDI sources change while
    the inspector is open). */
class RefreshingComboBox : public juce::ComboBox
{
public:
    std::function<void()> onBeforePopup;

    void showPopup() override
    {
        if (onBeforePopup)
            onBeforePopup();
        juce::ComboBox::showPopup();
    }
};

/** The floating panel for one selected widget: a header, the widget's own settings panel and
    the group of its overrides of app-wide settings (font, glow, MIDI source, note names,
    accent), and a footer with "Save as default", "Duplicate" and "Remove".

    It stores no setting itself: every choice goes to the editor through the callbacks, which
    apply it to the selected widget. The hosted settings panel lives until the next setTarget,
    clearTarget or the inspector's end; so does a colour picker it opened, which never reports
    to another widget. Message thread only. */
class WidgetInspector : public juce::Component
{
public:
    WidgetInspector();
    ~WidgetInspector() override;

    // Filled by the editor; all empty by default.
    std::function<void (const juce::String&)> onFontChanged;            // empty: the widget's default font
    std::function<void (int, float)> onGlowChanged;                     // mode -1 app, 0 off, 1 on; amount
    std::function<void (juce::String, juce::String)> onMidiSourceChanged; // id, name; both empty: all devices
    std::function<void (int)> onNoteNamesChanged;                       // -1 app, 0..2 a naming
    std::function<void (juce::String)> onAccentChanged;                 // paint text; empty: the app accent
    std::function<void()> onClose, onDuplicate, onRemove, onSaveAsDefault;
    /** The preferred height may have changed. */
    std::function<void()> onLayoutChanged;

    /** Shows the content for a widget (may be null) and takes the settings panel (may be null). */
    void setTarget (const juce::String& displayName, const juce::String& fontName,
                    std::unique_ptr<juce::Component> settingsPanel, VizWidget* widget);
    /** Deletes the panel, hides the optional rows and the inspector, closes a colour picker. */
    void clearTarget();
    /** The height wanted when `available` can be given (below 236 counts as 236). */
    int preferredHeight (int available) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;

    /** The scrolled content; paints and toggles the inherited group. */
    class Body : public juce::Component
    {
    public:
        explicit Body (WidgetInspector& owner) : inspector (owner) {}
        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        WidgetInspector& inspector;
    };

    // Read by tests and by the editor's screenshots.
    const juce::String& getSummary() const noexcept { return summary; }
    bool isExpanded() const noexcept { return expanded; }
    int getOverriddenCount() const noexcept { return overriddenCount; }
    int getInheritedRows() const noexcept { return inheritedRows; }
    juce::Colour getCustomColour() const noexcept { return juce::Colour (customColour); }
    juce::Rectangle<int> getInheritedHeader() const noexcept { return inheritedHeader; }
    juce::Rectangle<int> getCloseBox() const noexcept { return closeBox; }
    juce::Component* getPanel() const noexcept { return panel.get(); }
    /** Toggles the inherited group as a click on its header does. */
    void toggleInherited();
    /** The colour picker opened from "Custom colour…" (null when none is open). */
    juce::ColourSelector* getColourSelector() const noexcept { return colourPicker.getSelector(); }
    juce::CallOutBox* getColourCallOut() const noexcept { return colourPicker.getCallOutBox(); }

    Body body { *this };
    juce::Viewport viewport;
    juce::Label title;
    juce::Label fontCaption, glowCaption, amountCaption, midiCaption, namesCaption, accentCaption;
    juce::ComboBox fontCombo;
    juce::StringArray fontFamilies;
    SegmentedControl glowSegments;
    juce::Slider amountSlider;
    RefreshingComboBox midiCombo;
    juce::StringArray midiIds, midiNames;
    juce::ComboBox namesCombo;
    juce::ComboBox accentCombo;
    std::vector<juce::String> accentTexts;
    IconTextButton saveDefaultButton { "Save as default" }, duplicateButton { "Duplicate" }, removeButton { "Remove" };

    static constexpr int disconnectedMidiId = 900;
    static constexpr int customColourId = 1000;

private:
    void applyInk();
    void refreshSections();
    void refreshMidiSources();
    void refreshAccentChoices (const juce::String& paintText);
    void applyGlow();
    void setShowAmount (bool show);
    void openCustomColour();
    void customColourPicked (juce::Colour colour);
    void layoutBody();
    int contentHeight() const;

    void fontChosen();
    void glowChosen (int index);
    void midiChosen();
    void namesChosen();
    void accentChosen();

    bool showAccent = false, showMidi = false, showNames = false;
    juce::uint32 customColour = 0xFFFF5B5B;
    bool showGlow = true, showAmount = false;
    juce::String currentMidiId, currentMidiName;
    std::unique_ptr<juce::Component> panel;
    juce::Rectangle<int> closeBox;
    int panelHeight = 0;
    juce::String typeName;
    bool expanded = false;
    juce::Rectangle<int> inheritedHeader;
    juce::String summary;
    int inheritedRows = 0, overriddenCount = 0;
    ColourCallout colourPicker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WidgetInspector)
};
