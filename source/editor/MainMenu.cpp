// The toolbar's "More" menu, the stuck-note panic and the source controls. The menu always
// offers full screen (standalone), settings, the panic and bug reports; when the toolbar had no
// room for the current source mode's controls it carries those too, with the same ids as the
// MIDI file menu for the file items.

#include "editor/PluginEditor.h"

#include "capture/Clipboard.h"
#include "editor/StandaloneHooks.h"
#include "engine/Log.h"
#include "engine/PluginProcessor.h"
#include "midi/MidiPorts.h"

namespace
{
// May be null, and callers must allow for that: the menu then greys out the MIDI inputs and lists
// no audio outputs, and the button captions keep their general wording.
juce::AudioDeviceManager* mainMenuDeviceManager()
{
    return standaloneDevicesForEditor();
}

const juce::String& mainMenuSilentSuffix()
{
    // The escaped bytes are an em dash in UTF-8. They go through CharPointer_UTF8 because
    // juce::String expects plain ASCII from a bare char literal.
    static const juce::String suffix (juce::CharPointer_UTF8 ("  \xe2\x80\x94  silent"));
    return suffix;
}

// Returns early on an equal caption, so that frequent refreshes cost no repaint.
void setCaptionIfChanged (IconTextButton& button, const juce::String& caption)
{
    if (button.getButtonText() == caption)
        return;
    button.setButtonText (caption);
    button.repaint();
}

void selectClamped (SegmentedControl& control, int index)
{
    // An index out of range is pulled to the nearest end: with four segments 7 becomes 3, and
    // anything below -1 becomes -1. A control without items always gets -1.
    const int selected = juce::jlimit (-1, control.getNumItems() - 1, index);
    if (control.getSelectedIndex() == selected)
        return;
    control.setSelectedIndex (selected, false);
    control.repaint();
}
} // namespace

//==============================================================================
juce::PopupMenu AudioPluginAudioProcessorEditor::buildMainMenu (const juce::Array<juce::MidiDeviceInfo>& inputs) const
{
    // The ids are a contract with handleMainMenuResult: fixed numbers for single commands, and a
    // base plus the list index for rows, with plug-ins from 100, MIDI inputs from 200 and audio
    // outputs from 300. Row 3 of the inputs is thus 203. Change an id in both places.
    juce::PopupMenu menu;
    if (processor.isStandalone())
        menu.addItem (1, isKioskComponent (getTopLevelComponent()) ? "Exit full screen" : "Full screen");
    menu.addItem (2, "Settings...");
    menu.addItem (4, "Reset stuck notes");
    menu.addItem (5, "Report a bug...");

    if (! toolbarCompact)
        return menu;
    menu.addSeparator();
    auto* devices = mainMenuDeviceManager();

    switch (sourceMode)
    {
        case 2:
        {
            menu.addItem (20, "Internal synth", true, pluginMode == 0);
            menu.addItem (21, "External plugin", true, pluginMode == 1);
            if (pluginMode != 1)
                break;
            menu.addSeparator();
            // The tick goes by name, and the isNotEmpty test keeps a nameless entry from being
            // ticked while nothing is hosted.
            const auto hosted = processor.externalInstrument.pluginName();
            for (int i = 0; i < cachedInstrumentPlugins.size(); ++i)
                menu.addItem (100 + i, cachedInstrumentPlugins.getReference (i).name, true,
                              hosted.isNotEmpty() && cachedInstrumentPlugins.getReference (i).name == hosted);
            menu.addSeparator();
            menu.addItem (30, "Open plugin editor", processor.externalInstrument.hasPlugin());
            addScanItems (menu, 31, 32);
            break;
        }
        case 0:
            for (int i = 0; i < inputs.size(); ++i)
            {
                const auto& input = inputs.getReference (i);
                // Being silent only adds the suffix; the input can still be switched on or off.
                const bool silent = AudioPluginAudioProcessor::midiDeviceListContains (processor.silentMidiInputs,
                                                                                       input.identifier, input.name);
                menu.addItem (200 + i, input.name + (silent ? mainMenuSilentSuffix() : juce::String()), devices != nullptr,
                              devices != nullptr && isMidiInputActive (input.identifier, input));
            }
            break;
        case 1:
        {
            auto* driver = devices != nullptr ? devices->getCurrentDeviceTypeObject() : nullptr;
            if (driver == nullptr)
                break;
            if (audioOutput.mayScanDevices()) // else the last scan's list: a scan may wait on a stopped server
                driver->scanForDevices();
            const auto names = driver->getDeviceNames (false);
            // The index is checked before use because a driver may report no default device, in
            // which case the entry reads just "System default".
            const int defaultIndex = driver->getDefaultDeviceIndex (false);
            const auto defaultName = juce::isPositiveAndBelow (defaultIndex, names.size()) ? names[defaultIndex] : juce::String();
            const auto& pin = processor.audioOutputDevicePin;
            // The ticks follow the pinned name, not the device now open. An empty pin means the
            // system default, and a pinned device that is absent from the list leaves every row
            // unticked.
            menu.addItem (3, defaultName.isNotEmpty() ? "System default (" + defaultName + ")" : juce::String ("System default"),
                          true, pin.isEmpty());
            menu.addSeparator();
            for (int i = 0; i < names.size(); ++i)
                menu.addItem (300 + i, names[i], true, names[i] == pin);
            break;
        }
        case 3:
        {
            menu.addItem (400, "Import MIDI file...");
            auto& player = processor.midiFilePlayer;
            // Without a song, importing is the only thing on offer, so the transport items are
            // left out rather than disabled.
            if (! player.hasSong())
                break;
            menu.addSeparator();
            menu.addItem (401, player.playing.load() ? "Pause" : "Play");
            menu.addItem (402, "Stop");
            menu.addItem (403, "Loop", true, player.loop.load());
            const auto path = processor.playerFile.get();
            menu.addItem (406, "Eject " + (path.isNotEmpty() ? juce::File (path).getFileName() : juce::String()));
            break;
        }
        default: break;
    }
    return menu;
}

void AudioPluginAudioProcessorEditor::showMainMenu()
{
    // The menu is asynchronous, and a row's id is only an index. The callback therefore keeps
    // copies of both lists, so that 203 still means the input shown in that row if a device comes
    // or goes while the menu is open.
    const auto inputs = MidiPorts::current().getInputs();
    const auto plugins = cachedInstrumentPlugins;
    juce::Component::SafePointer<AudioPluginAudioProcessorEditor> safe (this);
    buildMainMenu (inputs).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&moreButton),
                                          [safe, inputs, plugins] (int id)
                                          {
                                              // The editor may have been deleted while the menu
                                              // was open, and an id of 0 means the menu was
                                              // dismissed without a choice.
                                              if (safe != nullptr && id > 0)
                                                  safe->handleMainMenuResult (id, inputs, plugins);
                                          });
}

void AudioPluginAudioProcessorEditor::handleMainMenuResult (int id, const juce::Array<juce::MidiDeviceInfo>& listedInputs,
                                                            const juce::Array<juce::PluginDescription>& listedPlugins)
{
    // The state may have changed between building the menu and choosing from it, so the cases
    // below repeat the conditions under which their items were offered.
    if (id <= 0 || processorReleased)
        return;
    auto* devices = mainMenuDeviceManager();
    auto& player = processor.midiFilePlayer;
    switch (id)
    {
        case 1:
            if (processor.isStandalone())
                toggleFullScreen();
            return;
        case 2: openOptions(); return;
        case 3:
            if (devices != nullptr)
                chooseAudioDevice ({});
            return;
        case 4: panicReleaseNotes(); return;
        case 5: showBugReportDialog ({}); return;
        case 20:
        case 21:
            // The ids are laid out so that 20 gives mode 0 (internal) and 21 gives mode 1
            // (external). refreshSourceControls then carries the mode over to the processor's
            // sound source.
            pluginMode = id - 20;
            refreshSourceControls();
            layoutEdited();
            return;
        case 30: openPluginEditor(); return;
        case 31: processor.externalInstrument.startScan (0); return;
        case 32: processor.externalInstrument.startScan (1); return;
        case 400: importMidiFile(); return;
        case 401:
            if (player.hasSong())
                player.setPlaying (! player.playing.load());
            return;
        case 402:
            if (! player.hasSong())
                return;
            // Stop is a pause plus a seek to the start. The target is set before the request flag,
            // so that the flag is not raised while an old target is still in place.
            player.playing = false;
            player.seekTarget = 0.0;
            player.seekRequest = true;
            return;
        case 403:
            if (player.hasSong())
                player.loop = ! player.loop.load();
            return;
        case 406:
            if (player.hasSong())
                ejectMidiFile();
            return;
        default: break;
    }

    if (id >= 100 && id < 200)
    {
        // Loaded only while the plug-in listed then is still among the known ones.
        if (! juce::isPositiveAndBelow (id - 100, listedPlugins.size()))
            return;
        const auto& chosen = listedPlugins.getReference (id - 100);
        // Matching by identifier instead of by index survives a scan that reorders the list while
        // the menu is open. The current description is the one loaded; if none matches, nothing
        // happens.
        for (const auto& known : cachedInstrumentPlugins)
            if (known.createIdentifierString() == chosen.createIdentifierString())
            {
                processor.externalInstrument.loadPlugin (known);
                return;
            }
    }
    else if (id >= 200 && id < 300)
    {
        if (devices == nullptr || ! juce::isPositiveAndBelow (id - 200, listedInputs.size()))
            return;
        const auto input = listedInputs[id - 200];
        // Toggles from the input's state now, which may differ from the tick that was drawn when
        // the menu opened.
        applyMidiInputEnabled (input.identifier, ! isMidiInputActive (input.identifier, input));
    }
    else if (id >= 300 && id < 400)
    {
        auto* driver = devices != nullptr ? devices->getCurrentDeviceTypeObject() : nullptr;
        if (driver == nullptr)
            return;
        // Deliberately no rescan here: it could reorder the names, and 302 would then pick a
        // different device from the third one listed.
        const auto names = driver->getDeviceNames (false);
        if (juce::isPositiveAndBelow (id - 300, names.size()))
            chooseAudioDevice (names[id - 300]);
    }
}

void AudioPluginAudioProcessorEditor::handleMainMenuResult (int id)
{
    // For callers without a snapshot: the ids are resolved against the lists as they are now, so
    // they must come from a menu built on the same lists.
    handleMainMenuResult (id, MidiPorts::current().getInputs(), cachedInstrumentPlugins);
}

void AudioPluginAudioProcessorEditor::openOptions()
{
    showOptions();
}

//==============================================================================
void AudioPluginAudioProcessorEditor::panicReleaseNotes()
{
    // Read before the request is made; read afterwards, it could already include notes this panic
    // released, and they would be missing from the reported number.
    const auto before = processor.panicReleasedCount.load();
    processor.requestPanic();

    // What the editor holds on to goes now; the audio thread releases the sounding notes.
    music.resetHoldFilters();
    music.captureReleasedBefore = false;

    juce::Component::SafePointer<AudioPluginAudioProcessorEditor> safe (this);
    // The release is not finished when requestPanic returns, so the result is read 150 ms later.
    // The editor may be gone by then, hence the safe pointer and the check for a released
    // processor.
    juce::Timer::callAfterDelay (150, [safe, before]
    {
        if (safe == nullptr || safe->processorReleased)
            return;
        const auto now = safe->processor.panicReleasedCount.load();
        // Both counts are made signed before subtracting, so a counter that went down gives a
        // negative number, reported as no stuck notes, and not a huge one. From 12 to 15 the
        // message says 3 were released.
        const auto released = (juce::int64) now - (juce::int64) before;
        if (released <= 0)
            safe->showMessage ("No stuck notes", 3000);
        else
            safe->showMessage ("Released " + juce::String (released) + (released == 1 ? " stuck note" : " stuck notes"), 3000);
        logMessage ("Panic: released " + juce::String (juce::jmax ((juce::int64) 0, released)) + " note(s)");
    });
}

//==============================================================================
void AudioPluginAudioProcessorEditor::refreshSourceControls()
{
    // Brings the controls and the sound source in line with sourceMode and pluginMode, so set
    // those first. A sound source of 2 survives only while pluginMode is not 1: choosing EXT
    // overwrites it with 1, and going back to INT then gives 0.
    selectClamped (sourceModeControl, sourceMode);
    selectClamped (instrumentModeControl, pluginMode);

    // The hosted plug-in sounds exactly while EXT is chosen. A hardware MIDI output chosen
    // elsewhere stays chosen under INT: the segmented control has no place for it.
    if (pluginMode == 1)
        processor.soundSource.store (1);
    else if (processor.soundSource.load() != 2)
        processor.soundSource.store (0);

    refreshInstrumentButtons();

    // These captions stay when there is no device manager, no active input or no open output.
    juce::String midiCaption ("MIDI in");
    juce::String audioCaption ("Audio");
    if (auto* devices = mainMenuDeviceManager())
    {
        juce::StringArray live;
        for (const auto& input : MidiPorts::current().getInputs())
            if (isMidiInputActive (input.identifier, input))
                live.add (input.name);
        // A single active input shows its own name; three show "3 MIDI in".
        if (live.size() == 1)
            midiCaption = live[0];
        else if (live.size() > 1)
            midiCaption = juce::String (live.size()) + " MIDI in";

        juce::AudioDeviceManager::AudioDeviceSetup setup;
        devices->getAudioDeviceSetup (setup);
        if (setup.outputDeviceName.isNotEmpty())
            audioCaption = setup.outputDeviceName;
    }
    setCaptionIfChanged (midiInButton, midiCaption);
    setCaptionIfChanged (audioButton, audioCaption);

    updateInstrumentButton();
    // Layout comes last, once the modes, captions and instrument button are up to date.
    resized();
}
