// The processor's side of prefs.xml: which member each attribute and child element fills, in the
// order they are read and written.

#include "engine/PluginProcessor.h"

#include "engine/Log.h"
#include "engine/PersistedValues.h"
#include "engine/PreferencesFile.h"
#include "services/HarmoluxAnalytics.h"
#include "theory/ChordDefinitionsXml.h"

using namespace harmolux::persisted;

namespace
{
// Replaces the list only when the element is present: one without input children empties it, while
// an absent one changes nothing.
void readDeviceList (const juce::XmlElement& root, const char* elementName, juce::Array<juce::MidiDeviceInfo>& list)
{
    const auto* element = root.getChildByName (elementName);
    if (element == nullptr)
        return; // the list keeps its content

    list.clearQuick();
    for (const auto* input : element->getChildWithTagNameIterator ("input"))
    {
        // The constructor takes the name first and the identifier second. Both are strings, so
        // swapping them would still compile.
        const juce::MidiDeviceInfo device (input->getStringAttribute ("name"), input->getStringAttribute ("id"));
        // Dropped only when both parts are blank; a device with a name but no id, or the reverse,
        // is kept.
        if (device.identifier.isEmpty() && device.name.isEmpty())
            continue;
        list.addIfNotAlreadyThere (device); // MidiDeviceInfo compares name and identifier
    }
}

void writeDeviceList (juce::XmlElement& root, const char* elementName, const juce::Array<juce::MidiDeviceInfo>& list)
{
    // An empty list writes no element, which readDeviceList takes as "keep the current list".
    if (list.isEmpty())
        return;
    auto* element = root.createNewChildElement (elementName);
    for (const auto& device : list)
    {
        auto* input = element->createNewChildElement ("input");
        input->setAttribute ("id", device.identifier);
        input->setAttribute ("name", device.name);
    }
}
} // namespace

// Fills the settings one by one. Each reader's result is tested before it is assigned, so a
// setting whose reader returns nothing keeps its current value and does not stop the ones after
// it.
void AudioPluginAudioProcessor::loadPreferences()
{
    const auto file = harmolux::getPreferencesFile();
    const auto document = harmolux::readPreferencesDocument (file);

    if (document.status == harmolux::PreferencesDocument::Status::missing)
    {
        // With no file to read, the current values become the first file. The result is ignored,
        // so a failed write goes no further than the writer's own log.
        savePreferences();
        return;
    }
    if (document.status != harmolux::PreferencesDocument::Status::ok)
        return; // logged by the reader; nothing changes and nothing is written

    // Status ok comes with a non-null root, so this is valid only below the two checks above.
    const auto& root = *document.root;

    if (auto text = readText (root, "savedAccents"))
        savedAccents = parseColourList (*text);
    if (auto v = readBool (root, "glowEnabled"))
        glowEnabled = *v;
    if (auto v = readReal (root, "glowAmount", 0.0, 2.0))
        glowAmount = (float) *v;
    if (auto v = readText (root, "globalFont"))
        globalFont = *v;
    if (auto v = readBool (root, "gpuEffects"))
        gpuEffects = *v;
    if (auto v = readBoolStrict (root, "particles")) // an unreadable value keeps particles on
        particles = *v;
    if (auto v = readInt (root, "particleStyle", 0, 9))
        particleStyle = *v;
    if (auto v = readInt (root, "frameRate", 0, 1))
        frameRate = *v;
    // This flag and the next live in HarmoluxAnalytics, not in the processor, so savePreferences
    // has to ask it for them again.
    if (auto v = readBool (root, "shareUsageData"))
        HarmoluxAnalytics::setUsageSharing (*v);
    if (auto v = readBool (root, "chordFirstDetected"))
        HarmoluxAnalytics::setChordFirstDetected (*v);
    if (auto v = readInt (root, "noteNames", 0, 2))
        noteNames = *v;
    if (auto v = readBool (root, "holdLastChord"))
        holdLastChord = *v;
    if (auto v = readBool (root, "editSnap"))
        editSnap = *v;
    if (auto v = readInt (root, "editGridPx", 8, 48))
        editGridPx = *v;
    if (auto v = readBool (root, "holdLabelOnly"))
        holdLabelOnly = *v;
    if (auto v = readBool (root, "holdFadeHeld"))
        holdFadeHeld = *v;
    if (auto v = readBool (root, "keepBassNote"))
        keepBassNote = *v;
    if (auto v = readInt (root, "recordFormat", 0, 2))
        recordFormat = *v;
    if (auto v = readText (root, "midiBrowsePath"))
        midiBrowsePath.set (*v);
    if (auto v = readText (root, "imageBrowsePath"))
        imageBrowsePath.set (*v);
    if (auto v = readInt (root, "lessonDelayMs"))
        lessonDelayMs = *v;
    if (auto v = readText (root, "studentTrackAccent"))
        studentTrackAccent = *v;
    // An atomic store, because mixLessonPartner loads this flag in the audio callback.
    if (auto v = readBool (root, "hearLessonPartner"))
        hearLessonPartner.store (*v);

    // Tests for the attribute itself, not its text: a file with an empty audioOutputDevicePin
    // leaves the flag alone, and one without the attribute sets it.
    if (! root.hasAttribute ("audioOutputDevicePin"))
        adoptOutputPin = true;
    if (auto v = readText (root, "audioOutputDevicePin"))
        audioOutputDevicePin = *v;
    if (auto v = readText (root, "audioOutputDeviceType"))
        audioOutputDeviceType = *v;
    if (auto v = readReal (root, "audioOutputRate"))
        audioOutputRate = *v;
    if (auto v = readInt (root, "audioOutputBuffer"))
        audioOutputBuffer = *v;

    readDeviceList (root, "silentMidiInputs", silentMidiInputs);
    readDeviceList (root, "disabledMidiInputs", disabledMidiInputs);

    // A deep copy, because the parsed tree belongs to the local document and is destroyed when
    // this method returns.
    if (const auto* defaults = root.getChildByName ("WidgetDefaults"))
        widgetDefaultsXml = std::make_unique<juce::XmlElement> (*defaults);
    // Applied after WidgetDefaults, whose assignment replaces the whole tree and would discard
    // anything set in it earlier.
    if (const auto* keyboardDefaults = root.getChildByName ("KeyboardDefaults"))
        setWidgetDefaults ("keyboard", *keyboardDefaults);

    // Problems do not end the load: each gets its own log line and the gradients are still read.
    juce::StringArray definitionProblems;
    readChordDefinitionsFrom (root, chordDefinitions, &definitionProblems);
    for (const auto& problem : definitionProblems)
        logMessage ("Preferences: " + problem);
    if (const auto* gradients = root.getChildByName ("Gradients"))
        userGradients = loadSavedGradients (gradients);
}

// Builds the whole document from the current state. Nothing is merged from the file on disk, so
// whatever is not added here disappears from prefs.xml at the next save. A new setting needs a
// line here and one in loadPreferences under the same name: written as "snapEdit" but read as
// "editSnap", it would not survive a restart.
bool AudioPluginAudioProcessor::savePreferences (juce::String* failureReason)
{
    juce::XmlElement root ("HarmoluxPrefs");

    root.setAttribute ("savedAccents", colourListText (savedAccents));
    writeBool (root, "glowEnabled", glowEnabled);
    writeReal (root, "glowAmount", glowAmount);
    writeBool (root, "gpuEffects", gpuEffects);
    writeBool (root, "particles", particles);
    writeInt (root, "particleStyle", particleStyle);
    writeInt (root, "frameRate", frameRate);
    writeBool (root, "shareUsageData", HarmoluxAnalytics::isUsageSharing());
    writeBool (root, "chordFirstDetected", HarmoluxAnalytics::chordFirstDetected());
    root.setAttribute ("globalFont", globalFont);
    // Written even when empty: leaving out an empty pin would make the next load set
    // adoptOutputPin.
    root.setAttribute ("audioOutputDevicePin", audioOutputDevicePin);
    root.setAttribute ("audioOutputDeviceType", audioOutputDeviceType);
    writeReal (root, "audioOutputRate", audioOutputRate);
    writeInt (root, "audioOutputBuffer", audioOutputBuffer);
    writeInt (root, "noteNames", noteNames);
    writeBool (root, "holdLastChord", holdLastChord);
    writeBool (root, "editSnap", editSnap);
    writeInt (root, "editGridPx", editGridPx);
    writeBool (root, "holdLabelOnly", holdLabelOnly);
    writeBool (root, "holdFadeHeld", holdFadeHeld);
    writeBool (root, "keepBassNote", keepBassNote);
    writeInt (root, "recordFormat", recordFormat);
    root.setAttribute ("midiBrowsePath", midiBrowsePath.get());
    root.setAttribute ("imageBrowsePath", imageBrowsePath.get());
    writeInt (root, "lessonDelayMs", lessonDelayMs);
    root.setAttribute ("studentTrackAccent", studentTrackAccent);
    writeBool (root, "hearLessonPartner", hearLessonPartner.load());

    writeDeviceList (root, "silentMidiInputs", silentMidiInputs);
    writeDeviceList (root, "disabledMidiInputs", disabledMidiInputs);
    // The root deletes the children added to it, so it gets a copy and the processor keeps its own
    // tree.
    if (widgetDefaultsXml != nullptr)
        root.addChildElement (new juce::XmlElement (*widgetDefaultsXml));
    addChordDefinitionsTo (root, chordDefinitions);
    // The call to release() hands the new element to the root; if the unique pointer kept it, it
    // would be deleted twice.
    if (! userGradients.empty())
        root.addChildElement (saveSavedGradients (userGradients).release());

    return harmolux::writePreferencesDocument (harmolux::getPreferencesFile(), root, failureReason);
}
