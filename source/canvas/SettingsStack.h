/*
 * Builds a settings panel as a list of rows, each known by the index its builder returns. Rows are
 * only appended, so an index stays valid for the life of the stack. isShown decides which rows
 * count: updateSize adds up their heights, resized places them and stores each one's y, and paint
 * draws headings and connectors from those stored positions. A change to visibility or
 * dependencies must therefore run updateSize and resized before the next paint. The controls
 * belong to the owned array, and rows hold plain pointers to them.
 */
#pragma once

#include "look/Fonts.h"
#include "look/ThemePalette.h"
#include "look/ToggleSwitch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The base of every widget settings panel: a component that tells its host when its height may
    have changed. The host fills the callback after taking the panel. */
class SettingsEditorBase : public juce::Component
{
public:
    std::function<void()> onHeightChanged;
};

/** A vertical stack of section headings and labelled choice, toggle and slider rows on which a
    widget builds its settings panel. A row can depend on a toggle row: it shows only while that
    toggle (and every toggle up its chain) is on, indented under a small connector. The stack
    sizes itself from its shown rows and reports height changes through onHeightChanged.

    Builders and setters never call the row callbacks or onHeightChanged; only the user's actions
    on the controls do. Message thread only. */
class SettingsStack : public SettingsEditorBase
{
public:
    using Toggle = ToggleSwitch;

    /* One line of the stack. A section has a heading and no components; other rows have a label
       and a control, and a slider may add a readout. */
    struct Row
    {
        juce::Label* label = nullptr;
        juce::Component* control = nullptr;
        juce::Label* valueLabel = nullptr;
        /* The caller's own wish, set by setRowVisible; a visible row can still be hidden by its
           dependency chain. */
        bool visible = true;
        bool isSection = false;
        /* Lets a toggle skip the new layout when no row depends on it. It is never reset, which at
           worst costs a needless layout. */
        bool hasDependents = false;
        /* Index of the row this one depends on, or -1 for none. */
        int dependsOn = -1;
        juce::String heading;
        /* Top edge from the last resized; it is not updated while the row is hidden. */
        int y = 0;
        /* True for the topmost shown section, which is drawn without a divider line above it. */
        bool firstSection = false;
    };

    static constexpr int sectionHeight = 30;
    static constexpr int rowHeight = 40;
    static constexpr int minimumWidth = 220;
    static constexpr int dependentIndent = 18;
    static constexpr int readoutWidth = 46;

    int addSection (const juce::String& heading)
    {
        Row row;
        row.isSection = true;
        row.heading = heading;
        return appendRow (std::move (row));
    }

    int addChoice (const juce::String& labelText, const juce::StringArray& items, int selectedIndex,
                   std::function<void (int)> onChange)
    {
        auto* label = makeLabel (labelText);
        auto* combo = own (new juce::ComboBox (juce::String()));
        fillCombo (*combo, items, selectedIndex);
        combo->onChange = [combo, onChange]
        {
            /* Combo ids are index + 1 because JUCE reserves id 0 for no selection, so the caller
               gets -1 when nothing is selected. */
            if (onChange)
                onChange (combo->getSelectedId() - 1);
        };
        addAndMakeVisible (combo);

        Row row;
        row.label = label;
        row.control = combo;
        return appendRow (std::move (row));
    }

    int addToggle (const juce::String& labelText, bool value, std::function<void (bool)> onChange)
    {
        auto* label = makeLabel (labelText);
        label->setColour (juce::Label::textColourId, juce::Colour (themePalette().text));

        auto* toggle = own (new Toggle());
        /* The starting state is set before onChange is filled, so there is no callback yet for it
           to reach. */
        if (value)
            toggle->setOn (true, false);

        /* This is the index appendRow will give the toggle's row, so no other row may be added in
           between. */
        const int index = (int) rows.size();
        toggle->onChange = [this, index, onChange] (bool on)
        {
            /* The caller hears first, so any rows it changes in its callback are already counted
               in the layout below. */
            if (onChange)
                onChange (on);
            if (index < (int) rows.size() && rows[(size_t) index].hasDependents)
            {
                updateSize();
                /* Called directly because setSize skips resized when the size is unchanged, and
                   the dependent rows still need showing or hiding. */
                resized();
                if (onHeightChanged)
                    onHeightChanged();
            }
        };
        addAndMakeVisible (toggle);

        Row row;
        row.label = label;
        row.control = toggle;
        return appendRow (std::move (row));
    }

    int addSlider (const juce::String& labelText, double minimum, double maximum, double step, double value,
                   std::function<void (double)> onChange, std::function<void()> onCommit,
                   std::function<juce::String (double)> formatter)
    {
        auto* label = makeLabel (labelText);

        juce::Label* readout = nullptr;
        /* Without a formatter there is no readout, and resized reserves no space for one. */
        if (formatter)
        {
            readout = own (new juce::Label (juce::String(), formatter (value)));
            readout->setColour (juce::Label::textColourId, juce::Colour (themePalette().textMuted));
            readout->setFont (uiMonoFont (11.5f, 400));
            readout->setJustificationType (juce::Justification::centredRight);
            addAndMakeVisible (readout);
        }

        auto* slider = own (new juce::Slider());
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        /* The range must come before the value: a JUCE slider starts with the range 0 to 10, so a
           value of 50 set first would be cut to 10. */
        slider->setRange (minimum, maximum, step);
        slider->setValue (value, juce::dontSendNotification);

        slider->onValueChange = [slider, readout, formatter, onChange, onCommit]
        {
            const double v = slider->getValue();
            if (readout != nullptr && formatter)
                readout->setText (formatter (v), juce::dontSendNotification);
            if (onChange)
                onChange (v);
            /* During a drag, onChange runs for each new value while onCommit waits for onDragEnd.
               Changes without a pressed button, such as from the mouse wheel or keyboard, have no
               drag end and commit at once. */
            if (onCommit && ! slider->isMouseButtonDown())
                onCommit();
        };
        slider->onDragEnd = [onCommit]
        {
            if (onCommit)
                onCommit();
        };
        addAndMakeVisible (slider);

        Row row;
        row.label = label;
        row.control = slider;
        row.valueLabel = readout;
        return appendRow (std::move (row));
    }

    /** Enables a row, or dims its label and control to alpha 0.45 (the readout is left alone). */
    void setRowEnabled (int index, bool enabled)
    {
        if (! inRange (index))
            return;
        auto& row = rows[(size_t) index];
        /* The cast gives both list entries one type. Both are null for a section, so the call
           leaves it as it is. */
        for (auto* c : { (juce::Component*) row.label, row.control })
            if (c != nullptr)
            {
                c->setEnabled (enabled);
                c->setAlpha (enabled ? 1.0f : 0.45f);
            }
    }

    void setRowVisible (int index, bool visible)
    {
        if (! inRange (index) || rows[(size_t) index].visible == visible)
            return;
        auto& row = rows[(size_t) index];
        row.visible = visible;
        if (row.label != nullptr)   row.label->setVisible (visible);
        if (row.control != nullptr) row.control->setVisible (visible);
        /* The readout is not touched above; resized, called from here, sets the visibility of all
           three components and hides them again if the dependency chain is off. */
        refresh();
    }

    /** Shows a row only while the toggle row (and its own chain) is on. Callers make rows depend
        on earlier toggle rows only, so the chain never loops back. */
    void setRowDependsOn (int index, int toggleRow)
    {
        /* An index of -1 is ignored here, so an existing dependency can be moved to another row
           but not removed. */
        if (! inRange (index) || ! inRange (toggleRow))
            return;
        rows[(size_t) index].dependsOn = toggleRow;
        rows[(size_t) toggleRow].hasDependents = true;
        refresh();
    }

    void setChoiceItems (int index, const juce::StringArray& items, int selectedIndex)
    {
        if (! inRange (index))
            return;
        if (auto* combo = dynamic_cast<juce::ComboBox*> (rows[(size_t) index].control))
        {
            /* The old items must go first, since fillCombo only adds and reuses ids from 1
               upwards. */
            combo->clear (juce::dontSendNotification);
            fillCombo (*combo, items, selectedIndex);
        }
    }

    int choiceIndex (int index) const
    {
        /* A bad index, a row that is not a choice and a choice with nothing selected all give -1. */
        if (! inRange (index))
            return -1;
        if (auto* combo = dynamic_cast<juce::ComboBox*> (rows[(size_t) index].control))
            return combo->getSelectedId() - 1;
        return -1;
    }

    /** Height from the shown rows; width the current one but at least 220. */
    void updateSize()
    {
        int height = 0;
        for (int i = 0; i < (int) rows.size(); ++i)
            if (isShown (i))
                height += rows[(size_t) i].isSection ? sectionHeight : rowHeight;
        /* A section with two shown rows gives 30 + 2 * 40 = 110. When the size really changes,
           setSize runs resized before it returns. */
        setSize (juce::jmax (getWidth(), minimumWidth), height);
    }

    void refresh()
    {
        updateSize();
        /* Needed even after updateSize: hiding one row while showing another can leave the height
           the same, and then setSize would not lay anything out. */
        resized();
        if (onHeightChanged)
            onHeightChanged();
    }

    /** Whether a row is shown: visible itself, with every row up its dependency chain visible and
        every toggle on that chain on (a target that is not a toggle counts as on). */
    bool isShown (int index) const
    {
        if (! inRange (index) || ! rows[(size_t) index].visible)
            return false;
        int next = rows[(size_t) index].dependsOn;
        /* The guard bounds the walk: if the chain looped with all its toggles on, it would stop
           after rows.size() + 1 steps and the row would count as shown. */
        for (int guard = 0; next >= 0 && guard <= (int) rows.size(); ++guard)
        {
            if (! inRange (next))
                return false;
            const auto& target = rows[(size_t) next];
            if (! target.visible)
                return false;
            if (auto* toggle = dynamic_cast<Toggle*> (target.control))
                if (! toggle->isOn())
                    return false;
            next = target.dependsOn;
        }
        return true;
    }

    void resized() override
    {
        const int w = getWidth();
        int y = 0;
        bool sectionSeen = false;

        for (int i = 0; i < (int) rows.size(); ++i)
        {
            auto& row = rows[(size_t) i];
            const bool shown = isShown (i);
            /* The final visibility is set here for hidden rows too, before they are skipped, so
               their controls neither draw nor take clicks. */
            for (auto* c : { (juce::Component*) row.label, row.control, (juce::Component*) row.valueLabel })
                if (c != nullptr)
                    c->setVisible (shown);
            if (! shown)
                continue;

            row.y = y;
            if (row.isSection)
            {
                row.firstSection = ! sectionSeen;
                sectionSeen = true;
                y += sectionHeight;
                continue;
            }

            /* The indent is one fixed step, however long the dependency chain is. */
            const int indent = row.dependsOn >= 0 ? dependentIndent : 0;
            const int available = w - indent;
            const int readout = row.valueLabel != nullptr ? readoutWidth : 0;
            /* The label is meant to keep 112 pixels, with the control between 80 and 200 wide plus
               any readout. At width 300 without a readout the control gets 188. At width 220 with
               a readout, 220 - 112 - 46 = 62 is raised to 80, so the control side takes 126 and
               the label is left with 94. */
            const int controlWidth = juce::jmin (available, juce::jlimit (80, 200, available - 112 - readout) + readout);

            if (row.label != nullptr)
                row.label->setBounds (indent, y, available - controlWidth, 34);

            juce::Rectangle<int> area (w - controlWidth, y, controlWidth, 34);
            /* The readout is cut from the right end first, so the slider gets what remains of the
               area. */
            if (row.valueLabel != nullptr)
            {
                auto box = area.removeFromRight (juce::jmin (readoutWidth, controlWidth));
                row.valueLabel->setBounds (box.withSizeKeepingCentre (38, 34));
            }

            if (dynamic_cast<Toggle*> (row.control) != nullptr)
            {
                auto box = area.removeFromRight (juce::jmin (38, area.getWidth()));
                /* The switch keeps its fixed 38 by 21 size at the right edge; 6 pixels down
                   centres it in the 34-pixel band that the label uses. */
                row.control->setBounds (box.getCentreX() - 19, y + 6, 38, 21);
            }
            else if (row.control != nullptr)
            {
                row.control->setBounds (area.getX(), y + 2, area.getWidth(), 30);
            }
            y += rowHeight;
        }
    }

    void paint (juce::Graphics& g) override
    {
        const auto& p = themePalette();
        const int w = getWidth();
        for (int i = 0; i < (int) rows.size(); ++i)
        {
            if (! isShown (i))
                continue;
            const auto& row = rows[(size_t) i];
            if (row.isSection)
            {
                /* Only later sections get the line, so the panel does not open with a divider at
                   its top. */
                if (! row.firstSection)
                {
                    g.setColour (juce::Colour (p.divider));
                    g.fillRect (0, row.y + 4, w, 1);
                }
                g.setColour (juce::Colour (p.textFaint));
                g.setFont (uiMonoFont (10.0f, 500).withExtraKerningFactor (0.16f));
                g.drawText (row.heading.toUpperCase(), 0, row.y + 12, w, 14, juce::Justification::centredLeft, false);
            }
            else if (row.dependsOn >= 0)
            {
                g.setColour (juce::Colour (p.dividerStrong));
                /* The connector runs down to the middle of the 34-pixel band, then 5 pixels right
                   to x 14, just short of the label at 18. */
                g.fillRect (9, row.y, 1, 17);
                g.fillRect (9, row.y + 17, 5, 1);
            }
        }
    }

    void lookAndFeelChanged() override
    {
        /* Label colours were fixed when the rows were built, so a theme change has to set them
           again. The toggle test repeats the builders' choice: stronger text for toggle labels,
           secondary text for the others. */
        const auto& p = themePalette();
        for (const auto& row : rows)
        {
            if (row.label != nullptr)
                row.label->setColour (juce::Label::textColourId,
                                      juce::Colour (dynamic_cast<Toggle*> (row.control) != nullptr ? p.text
                                                                                                     : p.textSecondary));
            if (row.valueLabel != nullptr)
                row.valueLabel->setColour (juce::Label::textColourId, juce::Colour (p.textMuted));
        }
    }

    /* Deletes the controls with the stack. Removing one earlier would leave its row with a
       dangling pointer. */
    juce::OwnedArray<juce::Component> owned;
    std::vector<Row> rows;

private:
    bool inRange (int index) const { return index >= 0 && index < (int) rows.size(); }

    /** Adds a built row at the bottom, resizes the stack and returns the row's index. */
    int appendRow (Row row)
    {
        rows.push_back (std::move (row));
        /* A new row is visible and depends on nothing, so the height grows and setSize runs
           resized, which places the row at once. */
        updateSize();
        return (int) rows.size() - 1;
    }

    template <typename ComponentType>
    ComponentType* own (ComponentType* c)
    {
        /* Takes ownership; the caller must still add the component to the stack as a child. */
        owned.add (c);
        return c;
    }

    juce::Label* makeLabel (const juce::String& text)
    {
        auto* label = own (new juce::Label (juce::String(), text));
        label->setColour (juce::Label::textColourId, juce::Colour (themePalette().textSecondary));
        label->setFont (uiFont (12.5f, 400));
        addAndMakeVisible (label);
        return label;
    }

    /** Empty items are skipped, but ids stay position + 1 so that indexes match the caller's. */
    static void fillCombo (juce::ComboBox& combo, const juce::StringArray& items, int selectedIndex)
    {
        /* With items "A", "" and "C" the ids are 1 and 3, so index 2 still selects "C". */
        for (int i = 0; i < items.size(); ++i)
            if (items[i].isNotEmpty())
                combo.addItem (items[i], i + 1);
        /* An index of -1 gives id 0 and clears the selection; the index of a skipped item matches
           nothing, so choiceIndex then returns -1. */
        combo.setSelectedId (selectedIndex + 1, juce::dontSendNotification);
    }
};

/** An empty stack with zero bounds and no callback. */
inline std::unique_ptr<SettingsStack> makeSettingsStack()
{
    return std::make_unique<SettingsStack>();
}
