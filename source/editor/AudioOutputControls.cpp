// The standalone program's audio output: the pinned device (name and driver) is kept open across
// device-list changes, unplugging and driver fall-backs; the Audio button's menu and the user's
// choices change the pin. The plug-in has no device manager and none of this runs there.

#include "editor/PluginEditor.h"

#include "editor/StandaloneHooks.h"
#include "engine/Log.h"
#include "engine/PluginProcessor.h"

#include <cmath>

namespace
{
// Caps the tries made while no device is open. The count starts again when a device is open, when
// the pick changes or when the user chooses.
constexpr int maxOpenAttempts = 5;
// Caps the switches back to the recorded driver, so that one that keeps falling away is not chased
// without end.
constexpr int maxDriverSwitches = 3;
constexpr juce::uint32 openSwatch = 0xFF3DDC8A, missingSwatch = 0xFFFF5B5B;

juce::AudioDeviceManager* deviceManager()
{
    return standaloneDevicesForEditor();
}

/** A stored rate or buffer that is not finite or not above zero counts as none. */
bool usableRate (double rate)
{
    // The comparison alone would turn away NaN but let infinity through.
    return std::isfinite (rate) && rate > 0.0;
}

// The match is exact, case included. Null when this system has no such driver, as can happen with
// a name read from preferences.
juce::AudioIODeviceType* findDriver (juce::AudioDeviceManager& devices, const juce::String& name)
{
    for (auto* type : devices.getAvailableDeviceTypes())
        if (type != nullptr && type->getTypeName() == name)
            return type;
    return nullptr;
}

/** The pin when the driver lists it, else the driver's default output (index 0 when it names
    none); empty for an empty list. */
juce::String pickOutputDevice (juce::AudioIODeviceType& driver, const juce::StringArray& names, const juce::String& pin,
                               int& defaultIndex)
{
    if (names.isEmpty())
        return {};
    if (pin.isNotEmpty() && names.contains (pin))
        return pin;
    // Written only when the driver is asked for its default: after a pick by pin the caller's -1
    // stays, and the log shows di=-1.
    defaultIndex = driver.getDefaultDeviceIndex (false);
    // With 3 names, an index of -1 or 3 is out of range and gives the first name.
    const int index = defaultIndex >= 0 && defaultIndex < names.size() ? defaultIndex : 0;
    return names[index];
}
} // namespace

// Brings the open device into line with the stored pin: adopts a pin for old preferences, goes
// back to the recorded driver, leaves early when the right device is already open, and otherwise
// scans and opens the pick. True means that an open was tried, even if it failed, or that the
// driver was lost after a switch. False means no open was tried here, though a driver switch may
// have come before it.
bool AudioPluginAudioProcessorEditor::openAudioOutput()
{
    auto* devices = deviceManager();
    if (devices == nullptr || devices->getCurrentDeviceTypeObject() == nullptr)
        return false;
    auto& p = processor;

    // A preferences file from before pins existed: keep the user on what plays now.
    if (p.adoptOutputPin)
        if (const auto name = devices->getAudioDeviceSetup().outputDeviceName; name.isNotEmpty())
        {
            // Cleared only once a device name is found, so with no device set up yet the adoption
            // waits for a later call.
            p.adoptOutputPin = false;
            p.audioOutputDevicePin = name;
            p.audioOutputDeviceType = devices->getCurrentDeviceTypeObject()->getTypeName();
            p.savePreferences();
            logMessage ("Audio output: adopted '" + name
                        + "' as the pin (upgrade from a build with no pin; following the system default here would have moved the user).");
        }

    if (devices->getCurrentAudioDevice() != nullptr)
        outputOpenAttempts = 0;

    bool switched = false;
    if (auto* current = devices->getCurrentDeviceTypeObject())
    {
        const auto& pin = p.audioOutputDevicePin;
        // The current driver is right when it is the recorded one, or when neither a driver nor a
        // device is recorded. A pin without a driver is no match, which leads to the search for
        // its owner below.
        const bool matches = (p.audioOutputDeviceType.isNotEmpty() && p.audioOutputDeviceType == current->getTypeName())
                             || (p.audioOutputDeviceType.isEmpty() && pin.isEmpty());
        if (matches)
        {
            driverSwitchAttempts = 0;
        }
        else
        {
            bool goOn = true;
            if (p.audioOutputDeviceType.isEmpty())
            {
                // Saved by name only: the driver that lists the device, the current one first.
                juce::AudioIODeviceType* owner = current->getDeviceNames (false).contains (pin) ? current : nullptr;
                if (owner == nullptr)
                    for (auto* type : devices->getAvailableDeviceTypes())
                        if (type != nullptr && type->getDeviceNames (false).contains (pin))
                        {
                            owner = type;
                            break;
                        }
                if (owner == nullptr)
                {
                    // No driver lists the pin now; the device may be unplugged. The driver stays
                    // unrecorded, so the next call searches again.
                    goOn = false;
                }
                else
                {
                    p.audioOutputDeviceType = owner->getTypeName();
                    p.savePreferences();
                    logMessage ("Audio output: pin '" + pin + "' belongs to driver " + owner->getTypeName()
                                + " (recorded; it was saved by name only)");
                    // If the current driver owns the pin there is nothing to switch, and the name
                    // just recorded makes the next call match.
                    goOn = owner != current;
                }
            }
            if (goOn)
            {
                auto* wanted = findDriver (*devices, p.audioOutputDeviceType);
                // A driver that does not list the pin is not worth switching to: the current one
                // stays and the pick below comes from its list.
                if (wanted != nullptr && (pin.isEmpty() || wanted->getDeviceNames (false).contains (pin))
                    && driverSwitchAttempts < maxDriverSwitches)
                {
                    ++driverSwitchAttempts;
                    logMessage ("Audio output: driver " + current->getTypeName() + " -> " + p.audioOutputDeviceType + " (pinned)");
                    // JUCE closes the open device and sets one up for the new driver with its own
                    // rate and buffer. The switched flag lets the code below put the stored ones
                    // back, and the driver is fetched again because current is now out of date.
                    devices->setCurrentAudioDeviceType (p.audioOutputDeviceType, true);
                    switched = true;
                    if (devices->getCurrentDeviceTypeObject() == nullptr)
                        return true;
                }
            }
        }
    }

    auto* driver = devices->getCurrentDeviceTypeObject();
    int defaultIndex = -1;
    // A first pick from the list the driver already has; the scan further down is reached only
    // when a device may have to be opened.
    auto pick = pickOutputDevice (*driver, driver->getDeviceNames (false), p.audioOutputDevicePin, defaultIndex);
    if (pick.isEmpty())
        return false;
    auto setup = devices->getAudioDeviceSetup();
    bool forced = false;
    if (switched)
    {
        // Stored values are enforced only after a driver switch. With 48000 and 256 stored and
        // 44100 and 480 set up, both are replaced and forced makes the device open again although
        // its name already matches. A stored 0 counts as none and leaves the setup's value.
        const bool rateDiffers = usableRate (p.audioOutputRate) && p.audioOutputRate != setup.sampleRate;
        const bool bufferDiffers = p.audioOutputBuffer > 0 && p.audioOutputBuffer != setup.bufferSize;
        if (rateDiffers || bufferDiffers)
        {
            if (usableRate (p.audioOutputRate))
                setup.sampleRate = p.audioOutputRate;
            if (p.audioOutputBuffer > 0)
                setup.bufferSize = p.audioOutputBuffer;
            forced = true;
        }
    }
    auto* open = devices->getCurrentAudioDevice();
    // Nothing to open when the pick is already playing. A setup that names an input device does
    // not pass, because the reopening below also drops the input.
    if (! forced && setup.inputDeviceName.isEmpty() && setup.outputDeviceName == pick && open != nullptr)
    {
        // The running rate and buffer are recorded only under the recorded driver (or with none
        // recorded), so a driver standing in for it does not overwrite them.
        if (p.audioOutputDeviceType.isEmpty() || p.audioOutputDeviceType == driver->getTypeName())
        {
            const double rate = open->getCurrentSampleRate();
            const int buffer = open->getCurrentBufferSizeSamples();
            if (usableRate (rate) && buffer > 0 && (rate != p.audioOutputRate || buffer != p.audioOutputBuffer))
            {
                p.audioOutputRate = rate;
                p.audioOutputBuffer = buffer;
                p.savePreferences();
            }
        }
        return false;
    }

    // Gives up only when nothing is open, the tries are used up and the pick is the one tried
    // last. An open but wrong device goes on, as it is to be replaced.
    if (! (open != nullptr || outputOpenAttempts < maxOpenAttempts || pick != lastTriedOutputDevice))
        return false;

    if (audioOutput.mayScanDevices()) // else the last scan's list: a scan may wait on a stopped server
        driver->scanForDevices();
    const auto names = driver->getDeviceNames (false);
    defaultIndex = -1;
    // The scan may have changed the list, so the pick is made again and the test for a device
    // already playing is repeated with it.
    pick = pickOutputDevice (*driver, names, p.audioOutputDevicePin, defaultIndex);
    if (pick.isEmpty())
        return false;
    if (! forced && setup.inputDeviceName.isEmpty() && setup.outputDeviceName == pick && open != nullptr)
        return false;
    if (pick != lastTriedOutputDevice)
    {
        lastTriedOutputDevice = pick;
        outputOpenAttempts = 0;
    }
    // Only tries with nothing open are counted; replacing a device that is open has no limit here.
    if (open == nullptr)
    {
        if (outputOpenAttempts >= maxOpenAttempts)
            return false;
        ++outputOpenAttempts;
    }

    const auto from = setup.outputDeviceName.isNotEmpty() ? setup.outputDeviceName : juce::String ("(none)");
    setup.inputDeviceName = {};
    setup.inputChannels.clear();
    // Must be off as well, or JUCE would fill the cleared input channels with its defaults.
    setup.useDefaultInputChannels = false;
    setup.outputDeviceName = pick;
    setup.useDefaultOutputChannels = true;
    const auto error = devices->setAudioDeviceSetup (setup, true);
    // A device that keeps failing is retried every second: its first failure is logged, then at
    // most one a minute with the count.
    const int since = error.isNotEmpty() ? outputOpenFailures.failed (pick, juce::Time::getMillisecondCounterHiRes())
                                         : -outputOpenFailures.succeeded (pick);
    // After a failure, a negative number means this one is not to be logged. The open was still
    // tried, hence true.
    if (error.isNotEmpty() && since < 0)
        return true;
    juce::String line ("Audio output: " + from + " -> " + pick + " (" + (pick == p.audioOutputDevicePin ? "pinned" : "system default")
                       + ", di=" + juce::String (defaultIndex) + ", " + juce::String (names.size()) + " outputs)");
    // After a success, since is the negated number of failures before it: -3 adds "after 3 failed
    // attempts", -1 drops the plural s, and 0 adds nothing.
    if (error.isEmpty() && since < 0)
        line << " after " << -since << " failed attempt" << (since == -1 ? "" : "s");
    logMessage (line);
    if (error.isNotEmpty())
        logMessage ("Audio output: FAILED to open \"" + pick + "\": " + error
                    + (since > 0 ? " (" + juce::String (since) + " failed attempts since the last report)" : juce::String()));
    return true;
}

// Shows on the Audio button whether a device is open, and tells the user once per loss: the flag
// set with the notice is cleared only when a device is open again, so frequent calls do not repeat
// the message.
void AudioPluginAudioProcessorEditor::noteAudioOutputState()
{
    auto* devices = deviceManager();
    if (devices == nullptr)
        return;
    auto* open = devices->getCurrentAudioDevice();
    const auto swatch = open != nullptr ? openSwatch : missingSwatch;
    if (audioButton.getSwatchColour() != swatch)
    {
        audioButton.setSwatchColour (swatch);
        audioButton.repaint();
    }
    audioButton.setTooltip (open != nullptr ? "Audio output: " + open->getName() : juce::String ("No audio output is open"));
    if (open != nullptr)
    {
        audioOutputMissingNoticed = false;
        return;
    }
    if (audioOutputMissingNoticed)
        return;
    audioOutputMissingNoticed = true;
    const auto text = "No audio output could be opened: notes are not sounded or read until one opens. " + outputChoiceHint() + ".";
    logMessage (text);
    showProblem (text, 6000);
}

juce::String AudioPluginAudioProcessorEditor::outputChoiceHint() const
{
    // The Audio button shows only in the audio source mode, the settings button only on a wide
    // toolbar; the main menu behind "More" is there otherwise.
    if (audioButton.isVisible())
        return "Choose a device from the \"" + audioButton.getButtonText() + "\" button";
    if (settingsButton.isVisible())
        return "Choose a device under Settings (the gear button), Devices";
    return "Choose a device under More, Settings..., Devices";
}

// Logs one line such as "Audio output: Speakers @ 48000 Hz, 256 samples [pinned: Speakers]". The
// two names differ while another device stands in for the pin.
void AudioPluginAudioProcessorEditor::logAudioOutputStatus()
{
    auto* devices = deviceManager();
    if (devices == nullptr)
        return;
    juce::String line ("Audio output: ");
    if (auto* open = devices->getCurrentAudioDevice())
        line << open->getName() << " @ " << juce::String (juce::roundToInt (open->getCurrentSampleRate())) << " Hz, "
             << open->getCurrentBufferSizeSamples() << " samples";
    else
        line << "(no device open)";
    const auto& pin = processor.audioOutputDevicePin;
    line << (pin.isNotEmpty() ? " [pinned: " + pin + "]" : juce::String (" [following the system default]"));
    logMessage (line);
}

// Takes the user's choice of driver; a name that no driver has changes nothing. The choice is
// stored before the switch because openAudioOutput compares the current driver with the stored one
// and would otherwise go back to the old driver.
void AudioPluginAudioProcessorEditor::chooseAudioDriver (const juce::String& driverName)
{
    auto* devices = deviceManager();
    if (devices == nullptr)
        return;
    auto* driver = findDriver (*devices, driverName);
    if (driver == nullptr)
        return;
    auto& p = processor;
    // A device the new driver does not list cannot stay pinned, so the choice falls back to that
    // driver's default output.
    if (p.audioOutputDevicePin.isNotEmpty() && ! driver->getDeviceNames (false).contains (p.audioOutputDevicePin))
        p.audioOutputDevicePin = {};
    p.audioOutputDeviceType = driverName;
    p.savePreferences();
    outputOpenAttempts = 0;
    driverSwitchAttempts = 0;
    audioOutput.deviceChosen(); // wins over an open still waiting after a reopen
    logMessage ("Audio output: driver -> " + driverName + " (chosen)");
    devices->setCurrentAudioDeviceType (driverName, true);
    openAudioOutput();
    if (optionsPanel != nullptr)
        optionsPanel->setCurrentOutputDevice (p.audioOutputDevicePin);
    refreshSourceControls();
    noteAudioOutputState();
}

// Pins the named device, or follows the default output when the name is empty. The current driver
// is recorded in both cases, so it is that driver's default which is followed.
void AudioPluginAudioProcessorEditor::chooseAudioDevice (const juce::String& deviceName)
{
    auto& p = processor;
    p.audioOutputDevicePin = deviceName;
    if (auto* devices = deviceManager())
        if (auto* driver = devices->getCurrentDeviceTypeObject())
            p.audioOutputDeviceType = driver->getTypeName();
    p.savePreferences();
    outputOpenAttempts = 0;
    audioOutput.deviceChosen(); // wins over an open still waiting after a reopen
    openAudioOutput();
    if (optionsPanel != nullptr)
        optionsPanel->setCurrentOutputDevice (p.audioOutputDevicePin);
    refreshSourceControls();
    noteAudioOutputState();
}

//==============================================================================
juce::PopupMenu AudioPluginAudioProcessorEditor::buildAudioDeviceMenu() const
{
    // Item ids are a contract with handleAudioDeviceMenuResult: 99 is the system default and 100 +
    // i is the i-th name in the driver's list.
    juce::PopupMenu menu;
    auto* devices = deviceManager();
    auto* driver = devices != nullptr ? devices->getCurrentDeviceTypeObject() : nullptr;
    if (driver == nullptr)
    {
        menu.addItem (1, "Audio device is managed by the host", false);
        return menu;
    }
    if (audioOutput.mayScanDevices()) // else the last scan's list: a scan may wait on a stopped server
        driver->scanForDevices();
    const auto names = driver->getDeviceNames (false);
    const int defaultIndex = driver->getDefaultDeviceIndex (false);
    const auto defaultName = defaultIndex >= 0 && defaultIndex < names.size() ? names[defaultIndex] : juce::String();
    const auto& pin = processor.audioOutputDevicePin;
    menu.addItem (99, defaultName.isNotEmpty() ? "System default (" + defaultName + ")" : juce::String ("System default"), true,
                  pin.isEmpty());
    menu.addSeparator();
    // A pinned device missing from the list leaves no item ticked, since the default is ticked
    // only for an empty pin.
    for (int i = 0; i < names.size(); ++i)
        menu.addItem (100 + i, names[i], true, names[i] == pin);
    return menu;
}

void AudioPluginAudioProcessorEditor::showAudioDeviceMenu()
{
    // The menu answers later, when the editor may already be deleted; the SafePointer is null by
    // then.
    juce::Component::SafePointer<AudioPluginAudioProcessorEditor> safe (this);
    buildAudioDeviceMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&audioButton),
                                          [safe] (int id)
                                          {
                                              if (safe != nullptr)
                                                  safe->handleAudioDeviceMenuResult (id);
                                          });
}

void AudioPluginAudioProcessorEditor::handleAudioDeviceMenuResult (int id)
{
    if (id == 99)
    {
        chooseAudioDevice ({});
        return;
    }
    // JUCE answers 0 when the menu is dismissed without a choice.
    if (id < 100)
        return;
    auto* devices = deviceManager();
    auto* driver = devices != nullptr ? devices->getCurrentDeviceTypeObject() : nullptr;
    if (driver == nullptr)
        return;
    const auto names = driver->getDeviceNames (false);
    // The list may have become shorter while the menu was open. With 3 names left, id 103 would
    // read an empty string, which chooseAudioDevice takes as the system default.
    if (id - 100 < names.size())
        chooseAudioDevice (names[id - 100]);
}
