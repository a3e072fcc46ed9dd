// MIDI inputs of the standalone program: every connected input plays without set-up unless the
// user switched it off or silenced it (then it only drives the widgets), re-checked about once a
// second because devices come and go and JUCE re-opens inputs on its own. All device access goes
// through MidiPorts, whose device-manager half stands for the standalone shell's.

#include "editor/PluginEditor.h"

#include "editor/StandaloneHooks.h"
#include "engine/Log.h"
#include "engine/PluginProcessor.h"
#include "midi/MidiPorts.h"
#include "services/HarmoluxAnalytics.h"

namespace
{
/** The shell's device manager, attached to the ports; null in the plug-in. */
MidiPorts* managedPorts()
{
    // Everything in this file that changes a device goes through this null test, so in the plug-in
    // those methods return without effect.
    auto* devices = standaloneDevicesForEditor();
    if (devices == nullptr)
        return nullptr;
    // Attached on every use: the shell's manager can be replaced, and the editor detaches it
    // when it goes (letGoOfProcessor).
    auto& ports = MidiPorts::current();
    ports.setDeviceManager (devices);
    return &ports;
}

bool connected (const juce::Array<juce::MidiDeviceInfo>& inputs, const juce::String& identifier)
{
    return MidiPorts::listsIdentifier (inputs, identifier);
}
} // namespace

// Tells whether an input is listened to, by whichever route. The order of the tests is the rule:
// disabled beats silenced, and silenced counts as active without asking the device manager,
// because reconcileMidiInputs keeps such inputs closed there and open in silentInputs.
bool AudioPluginAudioProcessorEditor::isMidiInputActive (const juce::String& identifier, const juce::MidiDeviceInfo& device) const
{
    if (standaloneDeviceManagerHook == nullptr)
        return false; // the plug-in manages no inputs
    // The user's lists are the processor's, and so is what the once-a-second check keeps: every
    // connected input not switched off listens. Asked of the device manager when it is within
    // reach.
    if (AudioPluginAudioProcessor::midiDeviceListContains (processor.disabledMidiInputs, identifier, device.name))
        return false;
    if (AudioPluginAudioProcessor::midiDeviceListContains (processor.silentMidiInputs, identifier, device.name))
        return true;
    if (auto* ports = managedPorts())
        return ports->isInputEnabled (identifier);
    return false;
}

int AudioPluginAudioProcessorEditor::countActiveMidiInputs() const
{
    int count = 0;
    for (const auto& input : MidiPorts::current().getInputs())
        if (isMidiInputActive (input.identifier, input))
            ++count;
    return count;
}

// Brings the open inputs in line with the user's lists and the connected devices. It is safe to
// repeat: handledMidiInputs remembers the inputs already decided on, so a pass with nothing new
// opens nothing. Inputs are first released or closed, then opened, and the silenced ones are
// synced last.
void AudioPluginAudioProcessorEditor::reconcileMidiInputs()
{
    auto* ports = managedPorts();
    if (ports == nullptr)
        return;
    auto& p = processor;

    if (const auto output = ports->getDefaultOutput(); output.identifier.isNotEmpty())
    {
        logMessage ("MIDI: clearing a default MIDI output ('" + output.identifier
                    + "') -- Harmolux does not use one, and it forms a feedback loop through a loopback port");
        ports->clearDefaultOutput();
    }

    // The output is found by identifier, but its name is kept, because the input side of the same
    // port can carry a different identifier. With an output "Loop A" selected, the input "Loop A"
    // is not opened automatically below. The name stays empty if no output is selected or the
    // selected one is not connected.
    juce::String transmitPort;
    if (const auto outId = p.hardwareMidiOutId.get(); outId.isNotEmpty())
        for (const auto& output : ports->getOutputs())
            if (output.identifier == outId)
            {
                transmitPort = output.name;
                break;
            }

    const auto inputs = ports->getInputs();
    // Both loops run backwards so that a removal does not shift entries still to be visited.
    // Forgetting an absent input here makes it count as new when it is plugged in again.
    for (int i = handledMidiInputs.size(); --i >= 0;)
        if (! connected (inputs, handledMidiInputs[i]))
            handledMidiInputs.remove (i);
    for (int i = autoEnabledMidiInputs.size(); --i >= 0;)
        if (const auto id = autoEnabledMidiInputs[i]; ! connected (inputs, id))
        {
            // Only inputs that this method enabled are released, which is what
            // autoEnabledMidiInputs is kept for.
            ports->setInputEnabled (id, false);
            logMessage ("MIDI: input gone, released '" + id + "'");
            autoEnabledMidiInputs.remove (i);
        }

    auto isDisabled = [&p] (const juce::MidiDeviceInfo& d)
    { return AudioPluginAudioProcessor::midiDeviceListContains (p.disabledMidiInputs, d.identifier, d.name); };
    auto isSilent = [&p] (const juce::MidiDeviceInfo& d)
    { return AudioPluginAudioProcessor::midiDeviceListContains (p.silentMidiInputs, d.identifier, d.name); };

    // This pass looks at every connected input, handled or not, because JUCE can re-open one that
    // was settled long ago.
    for (const auto& input : inputs)
    {
        if (isDisabled (input) && ports->isInputEnabled (input.identifier))
        {
            ports->setInputEnabled (input.identifier, false);
            autoEnabledMidiInputs.removeString (input.identifier);
            logMessage ("MIDI: re-asserting user-disabled input '" + input.identifier
                        + "' -- JUCE re-opened it on a device-list change");
        }
        if (isSilent (input) && ports->isInputEnabled (input.identifier))
        {
            // A silenced input must not stay open in the device manager, as its notes would then
            // reach the instrument. The sync further down opens it apart from that route.
            ports->setInputEnabled (input.identifier, false);
            autoEnabledMidiInputs.removeString (input.identifier);
            logMessage ("MIDI: re-asserting silenced input '" + input.name
                        + "' out of the device manager -- JUCE re-opened it on a device-list change");
        }
    }

    bool changed = false;
    for (const auto& input : inputs)
    {
        // Already decided, so it is left alone until it is unplugged, the user changes its setting
        // or resumeAfterGap clears the list.
        if (handledMidiInputs.contains (input.identifier))
            continue;
        // Marked as handled without being opened. applyMidiInputEnabled and applyMidiInputSilent
        // take the mark away again, so a later change of mind is acted on.
        if (isDisabled (input) || isSilent (input))
        {
            handledMidiInputs.add (input.identifier);
            continue;
        }
        if (transmitPort.isNotEmpty() && transmitPort == input.name)
        {
            logMessage ("MIDI: not auto-enabling '" + input.name + "' -- it is the port Harmolux transmits to (feedback loop guard)");
            handledMidiInputs.add (input.identifier);
            continue;
        }
        if (! ports->isInputEnabled (input.identifier))
            ports->setInputEnabled (input.identifier, true);
        // Asks again rather than trusting the call, since opening can fail, for instance when
        // another program holds the port. A failed input is not marked as handled, so each later
        // pass tries it again.
        if (ports->isInputEnabled (input.identifier))
        {
            handledMidiInputs.add (input.identifier);
            autoEnabledMidiInputs.addIfNotAlreadyThere (input.identifier);
            // Also reports how many attempts failed before this one.
            logMessage (midiOpenFailures.opened (input.name));
        }
        else if (const auto line = midiOpenFailures.failed (input.name, juce::Time::getMillisecondCounterHiRes()); line.isNotEmpty())
        {
            // The line is empty while the repeat limit holds it back, so retrying every second
            // does not flood the log.
            logMessage (line);
        }
        changed = true;
    }

    // Disabled wins over silenced here too: an input on both lists is not opened at all.
    juce::Array<juce::MidiDeviceInfo> wantedSilent;
    for (const auto& input : inputs)
        if (isSilent (input) && ! isDisabled (input))
            wantedSilent.add (input);
    // Called on every pass, even with an empty list, so that inputs no longer silenced can be let
    // go. The two branches refresh the controls at most once in a pass.
    if (p.silentInputs.sync (wantedSilent))
    {
        logMessage ("MIDI: " + juce::String (p.silentInputs.getNumOpen())
                    + " silenced input(s) open (visualised, never routed to the instrument)");
        refreshSourceControls();
    }
    else if (changed)
    {
        refreshSourceControls();
    }
}

void AudioPluginAudioProcessorEditor::applyMidiInputEnabled (const juce::String& identifier, bool enabled)
{
    auto* ports = managedPorts();
    if (ports == nullptr || identifier.isEmpty())
        return;
    // An input that is not connected keeps only its identifier and an empty name, so the user's
    // choice can still be stored.
    juce::MidiDeviceInfo device ({}, identifier);
    for (const auto& input : ports->getInputs())
        if (input.identifier == identifier)
        {
            device = input;
            break;
        }
    processor.setMidiInputDisabled (device, ! enabled); // saves the preferences
    // Switching off closes the port straight away. Switching on opens nothing here and leaves that
    // to reconcileMidiInputs, with its feedback guard and retries.
    if (! enabled)
    {
        autoEnabledMidiInputs.removeString (identifier);
        ports->setInputEnabled (identifier, false);
    }
    // Without this the reconcile would skip the input as already decided, and an enabled one would
    // stay closed.
    handledMidiInputs.removeString (identifier);
    reconcileMidiInputs();
    // Counted after the reconcile, so that the input just opened is included.
    if (enabled)
        HarmoluxAnalytics::trackProperty ("midi_input_enabled", "device_count", countActiveMidiInputs());
    logMessage ("MIDI: user " + juce::String (enabled ? "enabled" : "disabled") + " input '" + identifier + "'");
    refreshSourceControls();
}

void AudioPluginAudioProcessorEditor::applyMidiInputSilent (const juce::MidiDeviceInfo& device, bool silent)
{
    if (device.name.isNotEmpty() || device.identifier.isNotEmpty())
        processor.setMidiInputSilent (device, silent); // saves the preferences
    handledMidiInputs.removeString (device.identifier);
    // Needed only when silencing: the release of a key held at this moment would no longer reach
    // the instrument, and its note would hang.
    if (silent)
        processor.panicRequested = true; // every held note is released on the next block
    reconcileMidiInputs();
    logMessage ("MIDI: '" + device.name + "' is now "
                + (silent ? juce::String ("SILENT (visualised, not routed to the instrument)") : juce::String ("audible")));
    refreshSourceControls();
}

// Treats a long gap as if all devices might have changed. It opens no MIDI input itself: it clears
// what was remembered, and the next reconcileMidiInputs decides on each input afresh.
void AudioPluginAudioProcessorEditor::resumeAfterGap (juce::int64 gapMs)
{
    logMessage ("Resumed after a " + juce::String ((double) gapMs / 1000.0, 1)
                + " s gap (sleep or stall) -- releasing notes and re-reconciling devices");
    // Set before the request, so that the panic finds this choice in place when it is carried out.
    processor.panicKeepsKeyboardKeys = false;
    processor.panicRequested = true;
    outputOpenAttempts = 0;
    lastTriedOutputDevice = {};
    outputCheckFrames = 0.0;
    audioOutput.restart();
    // autoEnabledMidiInputs is kept on purpose here: the next pass still needs it to release
    // inputs that vanished during the gap.
    handledMidiInputs.clear();
    processor.silentInputs.closeAll();
    midiCheckFrames = 0.0;
}

//==============================================================================
juce::PopupMenu AudioPluginAudioProcessorEditor::buildMidiInputsMenu (const juce::Array<juce::MidiDeviceInfo>& inputs) const
{
    // Ids are offsets into the given list: the third input is 102 here and 202 in the submenu. A
    // tick in the first part means the input is listened to, silenced or not; a tick in the
    // submenu means it plays the instrument.
    juce::PopupMenu menu;
    const bool managed = managedPorts() != nullptr;
    for (int i = 0; i < inputs.size(); ++i)
    {
        const auto& input = inputs.getReference (i);
        const bool silent = AudioPluginAudioProcessor::midiDeviceListContains (processor.silentMidiInputs, input.identifier, input.name);
        // In the plug-in the inputs are listed but greyed out, since managed is false.
        menu.addItem (100 + i, input.name + (silent ? juce::String (juce::CharPointer_UTF8 ("  \xe2\x80\x94  silent")) : juce::String()),
                      managed, isMidiInputActive (input.identifier, input));
    }
    if (inputs.isEmpty())
    {
        menu.addItem (1, "No MIDI inputs", false);
        return menu;
    }
    if (! managed)
        return menu;
    menu.addSeparator();
    juce::PopupMenu plays;
    for (int i = 0; i < inputs.size(); ++i)
    {
        const auto& input = inputs.getReference (i);
        plays.addItem (200 + i, input.name, true,
                       ! AudioPluginAudioProcessor::midiDeviceListContains (processor.silentMidiInputs, input.identifier, input.name));
    }
    menu.addSubMenu ("Plays the instrument", plays);
    return menu;
}

void AudioPluginAudioProcessorEditor::showMidiInputsMenu()
{
    // The same list builds the menu and is copied into the callback. Reading it again at the click
    // could shift the indices if a device came or went meanwhile.
    const auto inputs = MidiPorts::current().getInputs();
    juce::Component::SafePointer<AudioPluginAudioProcessorEditor> safe (this);
    buildMidiInputsMenu (inputs).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&midiInButton),
                                                [safe, inputs] (int id)
                                                {
                                                    if (safe != nullptr)
                                                        safe->handleMidiInputsMenuResult (id, inputs);
                                                });
}

void AudioPluginAudioProcessorEditor::handleMidiInputsMenuResult (int id, const juce::Array<juce::MidiDeviceInfo>& inputs)
{
    if (managedPorts() == nullptr)
        return;
    // Id 0 from a dismissed menu and id 1 of the "No MIDI inputs" item match neither range. Id 102
    // gives index 2, and the size test guards the access.
    if (id >= 100 && id < 200 && id - 100 < inputs.size())
    {
        const auto& input = inputs.getReference (id - 100);
        applyMidiInputEnabled (input.identifier, ! isMidiInputActive (input.identifier, input));
    }
    else if (id >= 200 && id - 200 < inputs.size())
    {
        const auto& input = inputs.getReference (id - 200);
        // Passes the opposite of the current state, so choosing a ticked "plays" entry silences
        // the input.
        applyMidiInputSilent (input, ! AudioPluginAudioProcessor::midiDeviceListContains (processor.silentMidiInputs,
                                                                                          input.identifier, input.name));
    }
}
