/*
 * Runs the layout menu and keeps track of which preset is active and whether the canvas has
 * drifted from it. Both facts live in memory and in small stored markers, so start-up can restore
 * them; the setters update the two together and then notify the owner through onStateChanged.
 * Menus and prompts answer later, so their callbacks hold a weak reference and pass the answer to
 * the same methods that direct calls use. Saving, duplicating and renaming all end in
 * savePresetAndAdopt, which changes the active preset only after the canvas has been saved.
 */
#include "canvas/LayoutPresets.h"

#include "canvas/FactoryLayouts.h"
#include "canvas/LayoutStore.h"
#include "canvas/WidgetCanvas.h"
#include "engine/Log.h"

LayoutStartUpResult runLayoutStartUp (WidgetCanvas& canvas)
{
    // Comes first so that on a first start the factory presets and the default name are in place
    // for the fallback below.
    seedFactoryPresets();

    // The working layout has priority, as it holds the user's latest state. Next comes the default
    // preset if it still exists, and last the built-in layout.
    if (! canvas.loadLayoutFile())
    {
        const auto defaultName = readDefaultPresetName();
        if (defaultName.isNotEmpty() && presetExists (defaultName))
            canvas.loadPreset (defaultName);
        else
            canvas.loadDefaultLayout();
    }

    LayoutStartUpResult result;
    const auto active = readActivePresetName();
    // A stored name whose preset is gone is dropped, and the dirty marker is then not read either:
    // without an active preset there is nothing to differ from.
    if (active.isNotEmpty() && presetExists (active))
    {
        result.activePresetName = active;
        result.presetDirty = readPresetDirtyMarker();
    }
    return result;
}

//==============================================================================
LayoutPresets::LayoutPresets (WidgetCanvas& c) : canvas (c) {}

LayoutPresets::~LayoutPresets() = default;

void LayoutPresets::startUp()
{
    // The fields are set directly, not through the setters, because the values come from storage
    // and need no writing back.
    const auto found = runLayoutStartUp (canvas);
    activePresetName = found.activePresetName;
    presetDirty = found.presetDirty;
    stateChanged();
}

void LayoutPresets::stateChanged()
{
    if (onStateChanged)
        onStateChanged();
}

// The log gets the text even when no showMessage callback is set.
void LayoutPresets::tell (const juce::String& text)
{
    logMessage ("Layout: " + text);
    if (showMessage)
        showMessage (text);
}

//==============================================================================
juce::PopupMenu LayoutPresets::buildMenu (const juce::StringArray& names, const juce::String& defaultName) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Your layouts");
    for (int i = 0; i < names.size(); ++i)
    {
        const auto& name = names[i];
        // The id encodes the position in names, and handleMenuResult subtracts firstPresetItem to
        // get it back. With firstPresetItem + 2 chosen, names[2] is opened.
        menu.addItem (firstPresetItem + i, name + (name == defaultName ? "   (default)" : ""), true,
                      name == activePresetName);
    }
    menu.addSeparator();

    const bool hasActive = activePresetName.isNotEmpty();
    menu.addItem (itemNewLayout, "New layout");
    // Needs both conditions: changes made without an active preset have no place to be saved to,
    // so only "Save as new..." applies.
    menu.addItem (itemSaveChanges, "Save changes", presetDirty && hasActive);
    menu.addItem (itemSaveAsNew, "Save as new...");
    menu.addItem (itemRename, "Rename...", hasActive);
    menu.addItem (itemDuplicate, "Duplicate", hasActive);
    menu.addItem (itemToggleDefault, hasActive && activePresetName == defaultName ? "Unset as default" : "Set as default",
                  hasActive);
    menu.addSeparator();
    menu.addItem (itemDelete, "Delete layout", hasActive);
    menu.addSeparator();
    menu.addItem (itemBringAllBack, "Bring all back", canvas.hasPopOuts());
    return menu;
}

void LayoutPresets::showMenu (juce::Component& target)
{
    const auto names = listPresets();
    auto menu = buildMenu (names, readDefaultPresetName());
    juce::WeakReference<LayoutPresets> self (this);
    // The list is captured by value, so an id still means the preset that was shown even if the
    // folder changes while the menu is open. The weak reference covers this object being deleted
    // before the user chooses.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target), [self, names] (int id)
    {
        if (auto* presets = self.get())
            presets->handleMenuResult (id, names);
    });
}

void LayoutPresets::handleMenuResult (int id, const juce::StringArray& names)
{
    // JUCE reports 0 when the menu is dismissed without a choice.
    if (id <= 0)
        return;

    // Everything from firstPresetItem upwards is a preset, so the command ids must stay below it.
    if (id >= firstPresetItem)
    {
        const int i = id - firstPresetItem;
        if (i < names.size())
            choosePreset (names[i]);
        return;
    }

    switch (id)
    {
        case itemSaveChanges:
            if (activePresetName.isNotEmpty())
                saveAs (activePresetName);
            break;
        case itemSaveAsNew: promptSaveAs ({}); break;
        case itemRename: renameActive(); break;
        // Saves nothing yet; the copy is made, and becomes active, when the prompt is confirmed.
        case itemDuplicate: promptSaveAs (activePresetName + " copy"); break;
        case itemToggleDefault:
        {
            if (activePresetName.isEmpty())
                break;
            // The stored default is read again here, so the toggle acts on its present value and
            // not on the one the menu displayed. An empty name clears the default.
            const bool unset = activePresetName == readDefaultPresetName();
            if (! writeDefaultPresetName (unset ? juce::String() : activePresetName))
                tell ("The default layout could not be changed: its name file could not be written. Check that the "
                      "Harmolux settings folder can be written, then try again.");
            stateChanged();
            break;
        }
        case itemDelete:
            if (activePresetName.isNotEmpty())
            {
                deletePreset (activePresetName);
                // The canvas must show something other than the deleted preset, so it goes to the
                // built-in layout before the active name is cleared.
                canvas.loadDefaultLayout();
                setPresetDirty (false);
                setActivePreset ({});
            }
            break;
        case itemNewLayout: newLayout(); break;
        case itemBringAllBack: canvas.bringAllBack(); break;
        default: break;
    }
}

//==============================================================================
void LayoutPresets::choosePreset (const juce::String& name)
{
    juce::String reason;
    // On failure the method returns before the dirty flag or the active name is touched, so both
    // go on describing the layout still on screen.
    if (! canvas.loadPreset (name, &reason))
    {
        tell ("The layout \"" + name + "\" could not be opened (" + reason
              + "); it may have been moved or deleted outside Harmolux. Your current layout is unchanged - "
                "choose another layout from the menu.");
        return;
    }
    setPresetDirty (false);
    // The stored form of the name is kept, so that it equals the entry in the preset list and gets
    // the menu tick.
    setActivePreset (presetStoredName (name));
}

void LayoutPresets::saveAction()
{
    if (activePresetName.isNotEmpty())
        saveAs (activePresetName);
    else
        promptSaveAs ({});
}

void LayoutPresets::promptSaveAs (const juce::String& suggestion)
{
    if (! showPrompt)
        return;
    juce::WeakReference<LayoutPresets> self (this);
    showPrompt ("Save Layout As", "Name this layout", suggestion.isNotEmpty() ? suggestion : juce::String ("My Layout"),
                "Save", [self] (const juce::String& text)
                {
                    if (auto* presets = self.get())
                        presets->saveAs (text);
                });
}

void LayoutPresets::renameActive()
{
    if (activePresetName.isEmpty() || ! showPrompt)
        return;
    juce::WeakReference<LayoutPresets> self (this);
    // Captured now, because the active preset may change before the prompt is answered.
    const auto oldName = activePresetName;
    showPrompt ("Rename Layout", "New name for this layout", oldName, "Rename", [self, oldName] (const juce::String& text)
    {
        if (auto* presets = self.get())
            presets->rename (oldName, text);
    });
}

bool LayoutPresets::saveAs (const juce::String& name)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return false;
    return savePresetAndAdopt (trimmed);
}

// Saves the present canvas under the new name, unsaved changes included, rather than moving the
// old file. An empty or unchanged name does nothing and gives false.
bool LayoutPresets::rename (const juce::String& oldName, const juce::String& newName)
{
    const auto trimmed = newName.trim();
    if (trimmed.isEmpty() || trimmed == oldName)
        return false;
    // The old preset stays (and stays the default if it was); the new name becomes active.
    return savePresetAndAdopt (trimmed);
}

bool LayoutPresets::savePresetAndAdopt (const juce::String& name)
{
    // The name is reduced to what a file name can hold; if nothing remains there is no file to
    // write, and the user is told.
    const auto stored = presetStoredName (name);
    if (stored.isEmpty())
    {
        tell ("\"" + name + "\" cannot be used as a layout name: a file name can hold none of its characters. "
              "Choose a name with letters or digits.");
        return false;
    }

    juce::String reason;
    if (! canvas.savePreset (stored, &reason))
    {
        tell ("The layout \"" + stored + "\" was not saved (" + reason
              + "). Your changes are kept - free some disk space or check that the Harmolux settings folder can be "
                "written, then save again.");
        return false;
    }

    // When the flag really changes, this already notifies the owner while the old name is still
    // active; the call below follows with the new one. A listener must therefore cope with two
    // notifications in a row.
    setPresetDirty (false);
    activePresetName = stored;
    writeActivePresetName (stored);
    stateChanged();
    return true;
}

void LayoutPresets::newLayout()
{
    // The old layout's undo steps go with it. The frames are cleared next, the default preset's
    // look is applied to the empty canvas, and only then is the working file saved, so that it
    // holds the finished result.
    canvas.clearUndoHistory();
    canvas.clearFrames();
    applyPresetLook (canvas, readDefaultPresetName());
    canvas.repaint();
    canvas.saveLayoutFile();
    // Cleared only after the canvas work above, so the new layout starts out unmodified.
    setPresetDirty (false);

    activePresetName.clear();
    writeActivePresetName ({});
    stateChanged();

    if (captureEvent)
        captureEvent ("layout_created");
}

void LayoutPresets::setPresetDirty (bool dirty)
{
    // Repeated calls with the same value cost nothing: no marker is written and nobody is
    // notified.
    if (dirty == presetDirty)
        return;
    presetDirty = dirty;
    writePresetDirtyMarker (dirty);
    stateChanged();
}

// Has no such shortcut: the name is written and the owner notified even when it is the same. An
// empty name means that no preset is active.
void LayoutPresets::setActivePreset (const juce::String& name)
{
    activePresetName = name;
    writeActivePresetName (name);
    stateChanged();
}

juce::String LayoutPresets::buttonCaption() const
{
    // Only the caption is in capitals: "Wide Layout" shows as "WIDE LAYOUT", and with no active
    // preset it reads "LAYOUT".
    return (activePresetName.isNotEmpty() ? activePresetName : juce::String ("Layout")).toUpperCase();
}
