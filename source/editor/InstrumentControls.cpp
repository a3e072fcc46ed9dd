// The instrument and plug-in buttons: their captions, their menus, the scan items and the scan
// progress shown on the Scan button. Loading, scanning and hosting belong to the processor's
// instruments; this only calls them and shows what they report.

#include "editor/PluginEditor.h"

#include "engine/PluginProcessor.h"

namespace
{
// A total of 0 stands for no scan and done equal to total for a finished one: 3 of 10 is running,
// 10 of 10 and 0 of 0 are not.
bool scanRunning (int done, int total)
{
    return total > 0 && done < total;
}
} // namespace

// Looks the current id up in the instrument list and keeps "Synth" when no entry matches. While
// the sampled instrument loads, an ellipsis follows the name, so this has to run again once
// loading ends for the ellipsis to go.
void AudioPluginAudioProcessorEditor::updateInstrumentButton()
{
    const auto current = processor.internalInstrument.get();
    juce::String caption ("Synth");
    for (const auto& entry : listInternalInstruments())
        if (entry.id == current)
        {
            caption = entry.name;
            break;
        }
    if (processor.sampledInstrument.isLoading())
        caption = caption.isEmpty() ? juce::String (juce::CharPointer_UTF8 (" \xe2\x80\xa6"))
                                    : caption + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\xa6"));
    // The repaint below is unconditional, so this return is what keeps repeated calls with the
    // same caption from repainting the button.
    if (internalInstrumentButton.getButtonText() == caption)
        return;
    internalInstrumentButton.setButtonText (caption);
    internalInstrumentButton.repaint();
}

// Takes a fresh copy of the plug-in list, which the plug-in menu shows and whose positions its
// item ids stand for, and puts the hosted plug-in's name on the button.
void AudioPluginAudioProcessorEditor::refreshInstrumentButtons()
{
    auto& external = processor.externalInstrument;
    cachedInstrumentPlugins = external.instrumentPlugins();
    const auto hosted = external.pluginName();
    const auto caption = hosted.isNotEmpty() ? hosted : juce::String ("Select plugin");
    if (externalInstrumentButton.getButtonText() != caption)
        externalInstrumentButton.setButtonText (caption);
}

//==============================================================================
juce::PopupMenu AudioPluginAudioProcessorEditor::buildInstrumentMenu (std::vector<InstrumentEntry>& entries) const
{
    juce::PopupMenu menu;
    // The two mode items appear only while the separate mode control is hidden, so the choice
    // stays reachable from this menu. Their ids are 10 plus the mode, which the result handler
    // subtracts again.
    if (! instrumentModeControl.isVisible())
    {
        menu.addItem (10, "Internal synth", true, pluginMode == 0);
        menu.addItem (11, "External plugin", true, pluginMode == 1);
        menu.addSeparator();
    }
    entries = listInternalInstruments();
    const auto current = processor.internalInstrument.get();
    // Instrument ids start at 100, clear of the mode ids: the third entry gets 102 and comes back
    // as index 2. The caller keeps the filled list to resolve the choice.
    for (size_t i = 0; i < entries.size(); ++i)
        menu.addItem (100 + (int) i, entries[i].name, true, entries[i].id == current);
    return menu;
}

// The menu returns at once and answers later. The callback therefore holds its own copy of the
// entries, so an id still means the row that was shown, and a safe pointer, because the editor may
// be deleted while the menu is open.
void AudioPluginAudioProcessorEditor::showInstrumentMenu()
{
    std::vector<InstrumentEntry> entries;
    auto menu = buildInstrumentMenu (entries);
    juce::Component::SafePointer<AudioPluginAudioProcessorEditor> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&internalInstrumentButton),
                        [safe, entries] (int id)
                        {
                            // JUCE reports 0 when the menu is dismissed without a choice.
                            if (safe != nullptr && id != 0)
                                safe->handleInstrumentMenuResult (id, entries);
                        });
}

void AudioPluginAudioProcessorEditor::handleInstrumentMenuResult (int id, const std::vector<InstrumentEntry>& entries)
{
    // Id 10 selects mode 0, the internal synth, and 11 selects mode 1, the external plug-in.
    if (id == 10 || id == 11)
    {
        pluginMode = id - 10;
        refreshSourceControls();
        layoutEdited();
        return;
    }
    const int index = id - 100;
    // An id below 100 gives a negative index, so this check also stops ids that belong to no
    // instrument.
    if (index < 0 || index >= (int) entries.size())
        return;
    // Set before the button is updated, because the caption is read back from the processor.
    processor.setInternalInstrument (entries[(size_t) index].id);
    updateInstrumentButton();
    layoutEdited();
}

//==============================================================================
void AudioPluginAudioProcessorEditor::addScanItems (juce::PopupMenu& menu, int fastScanId, int thoroughScanId) const
{
    // Offers the two scans, or, while one runs, disabled progress lines in their place, so a
    // second scan cannot be started from here. The progress lines can share one id because a
    // disabled item is never returned as a choice.
    menu.addSeparator();
    if (! scanRunning (scanDone, scanTotal))
    {
        menu.addItem (fastScanId, "Rescan plugins...");
        menu.addItem (thoroughScanId, "Scan all plugins (thorough)...");
        return;
    }
    menu.addItem (fastScanId, "Scanning " + juce::String (scanDone) + "/" + juce::String (scanTotal) + "...", false);
    if (scanName.isNotEmpty())
        menu.addItem (fastScanId, "Now: " + scanName, false);
}

// Ids here fall into three groups that handlePluginMenuResult tells apart: 1 to 4 for fixed items,
// 10 and 11 for the mode, and 100 upwards for positions in the cached plug-in list. In internal
// mode the menu ends after the two mode items.
juce::PopupMenu AudioPluginAudioProcessorEditor::buildPluginMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (10, "Internal synth", true, pluginMode == 0);
    menu.addItem (11, "External plugin", true, pluginMode == 1);
    if (pluginMode != 1)
        return menu;
    menu.addSeparator();
    const auto hosted = processor.externalInstrument.pluginName();
    for (int i = 0; i < cachedInstrumentPlugins.size(); ++i)
        menu.addItem (100 + i, cachedInstrumentPlugins.getReference (i).name, true,
                      cachedInstrumentPlugins.getReference (i).name == hosted);
    // An empty list during a scan may still fill up, so the notice waits until no scan is running.
    if (cachedInstrumentPlugins.isEmpty() && ! scanRunning (scanDone, scanTotal))
        menu.addItem (1, "No plugins found", false);
    menu.addSeparator();
    menu.addItem (2, "Open plugin editor", processor.externalInstrument.hasPlugin());
    addScanItems (menu, 3, 4);
    return menu;
}

void AudioPluginAudioProcessorEditor::showPluginMenu()
{
    juce::Component::SafePointer<AudioPluginAudioProcessorEditor> safe (this);
    buildPluginMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&externalInstrumentButton),
                                     [safe] (int id)
                                     {
                                         if (safe != nullptr && id != 0)
                                             safe->handlePluginMenuResult (id);
                                     });
}

void AudioPluginAudioProcessorEditor::handlePluginMenuResult (int id)
{
    switch (id)
    {
        case 10:
        case 11:
            pluginMode = id - 10;
            refreshSourceControls();
            layoutEdited();
            return;
        case 2: openPluginEditor(); return;
        // The argument picks the kind of scan: 0 for the plain rescan, 1 for the thorough one.
        case 3: processor.externalInstrument.startScan (0); return;
        case 4: processor.externalInstrument.startScan (1); return;
        default: break;
    }
    // Id 103 loads the plug-in at index 3; an id from none of the groups falls outside the range
    // and does nothing.
    const int index = id - 100;
    if (index >= 0 && index < cachedInstrumentPlugins.size())
        processor.externalInstrument.loadPlugin (cachedInstrumentPlugins.getReference (index));
}

//==============================================================================
void AudioPluginAudioProcessorEditor::handleScanProgress (int done, int total, const juce::String& current)
{
    // Kept beyond this call because the plug-in menu reads them to choose between scan actions and
    // progress lines.
    scanDone = done;
    scanTotal = total;
    scanName = current;
    const bool running = scanRunning (done, total);
    if (running)
    {
        scanButton.setButtonText (juce::String (done) + "/" + juce::String (total));
        scanButton.setEnabled (false);
        scanButton.setTooltip (current.isNotEmpty() ? "Scanning: " + current : juce::String ("Rescan plugin folders"));
    }
    else
    {
        // Zeroed so that scanRunning also says no for a menu opened later. The last name may stay,
        // as it is shown only during a scan.
        scanTotal = scanDone = 0;
        scanButton.setButtonText ("Scan");
        scanButton.setEnabled (true);
        scanButton.setTooltip ("Rescan plugin folders");
    }
    // Copying the instrument list on every progress step would be wasted work: only when the
    // scan found something new, or when it is over.
    const int count = processor.externalInstrument.getKnownPlugins().getNumTypes();
    // The end of a scan refreshes even with an equal count, since the count alone would not show
    // one plug-in replaced by another.
    if (count != knownPluginCount || ! running)
    {
        knownPluginCount = count;
        refreshInstrumentButtons();
    }
    updateInstrumentButton();
    resized();
}
