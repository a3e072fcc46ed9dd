#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class WidgetCanvas;

/** What the layout start-up found: the active preset (empty for none) and its unsaved state. */
struct LayoutStartUpResult
{
    juce::String activePresetName;
    bool presetDirty = false;
};

/** The editor's layout start-up, right after the canvas exists and its three layout callbacks are
    filled: seeds the factory layouts once, loads "layout.xml", else the default preset, else the
    built-in layout, and reads the active preset and its dirty marker (both only when that preset
    still exists). */
LayoutStartUpResult runLayoutStartUp (WidgetCanvas& canvas);

/** The editor's named layouts: which preset is active and whether the canvas changed since it was
    loaded or saved (kept on disk as "active-preset.txt" and "active-preset-dirty"), the layout
    button's menu and what its items do, the name prompts and "New layout".

    The editor owns one next to its canvas and fills the callbacks:
        presets.showPrompt = [this] (title, message, initial, confirm, onConfirm) { ... PromptDialog ... };
        presets.showMessage = [this] (const juce::String& text) { showMessage (text, 6000); };
        presets.onStateChanged = [this] { updateLayoutButton(); repaint(); };
        presets.captureEvent = [] (const juce::String& event) { ... analytics ... };
        layoutButton.onClick = [this] { presets.showMenu (layoutButton); };
    and reads buttonCaption() and saveButtonVisible() in updateLayoutButton. Its canvas outlives
    it. Message thread only. */
class LayoutPresets
{
public:
    explicit LayoutPresets (WidgetCanvas& canvas);
    ~LayoutPresets();

    enum MenuItem
    {
        itemSaveChanges = 1,
        itemSaveAsNew = 2,
        itemRename = 3,
        itemDuplicate = 4,
        itemToggleDefault = 5,
        itemDelete = 6,
        itemNewLayout = 7,
        itemBringAllBack = 8,
        firstPresetItem = 1000
    };

    /** runLayoutStartUp, then takes its active preset and dirty state. */
    void startUp();

    /** The menu for these preset names (listPresets) and the default preset's name. */
    juce::PopupMenu buildMenu (const juce::StringArray& names, const juce::String& defaultName) const;
    /** Shows the menu under the button; the result is handled later unless this object is gone. */
    void showMenu (juce::Component& target);
    void handleMenuResult (int id, const juce::StringArray& names);

    /** Picks a preset: loads it, makes it active, not dirty. A preset that cannot be loaded
        changes nothing and is reported. */
    void choosePreset (const juce::String& name);
    /** The Save button and Ctrl+S: saves the active preset, else asks for a name. */
    void saveAction();
    void promptSaveAs (const juce::String& suggestion);
    void renameActive();
    void newLayout();

    /** The prompts' confirmations. True when the preset was written; a failed save leaves the
        active preset and the dirty mark as they were and says why. */
    bool saveAs (const juce::String& name);
    bool rename (const juce::String& oldName, const juce::String& newName);

    void setPresetDirty (bool dirty);
    void setActivePreset (const juce::String& name);

    /** The active name (or "Layout") in upper case. */
    juce::String buttonCaption() const;
    bool saveButtonVisible (bool focusModeApplied) const { return presetDirty && ! focusModeApplied; }

    juce::String activePresetName;
    bool presetDirty = false;

    // Filled and cleared by the editor.
    std::function<void (const juce::String& title, const juce::String& message, const juce::String& initialText,
                        const juce::String& confirmCaption, std::function<void (const juce::String&)> onConfirm)>
        showPrompt;
    std::function<void (const juce::String&)> showMessage;
    std::function<void()> onStateChanged;
    /** An analytics event without properties ("layout_created"); the analytics client drops it
        unless usage sharing is on and an instance is registered. */
    std::function<void (const juce::String& event)> captureEvent;

private:
    void stateChanged();
    void tell (const juce::String& text);
    bool savePresetAndAdopt (const juce::String& name);

    WidgetCanvas& canvas;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LayoutPresets)
    JUCE_DECLARE_NON_COPYABLE (LayoutPresets)
};
