// The processor state document: root HarmoluxState (schema 1) in JUCE's binary XML wrapper, kept
// by the host in its project or by the standalone shell in its settings file.

#include "engine/PluginProcessor.h"

#include "engine/Log.h"
#include "engine/PersistedValues.h"
#include "engine/ProcessorStateAttributes.h"
#include "engine/SafeXml.h"
#include "engine/SavedPaths.h"

namespace
{
constexpr int stateSchemaVersion = 1;

/** The hosted-instrument child of a plug-in's state: a saved plug-in that still waits for its
    restore (a save before the first preparation must not lose it), else the hosted one. */
std::unique_ptr<juce::XmlElement> externalInstrumentElement (const AudioPluginAudioProcessor& processor)
{
    if (processor.pendingPluginState != nullptr)
        return std::make_unique<juce::XmlElement> (*processor.pendingPluginState);
    return processor.externalInstrument.createStateXml();
}

/** The player's MIDI file: loaded only when the saved path is absolute here and names a file;
    otherwise, or when it cannot be read, one log line and the player keeps what it had. */
void restorePlayerFile (AudioPluginAudioProcessor& processor, const juce::XmlElement& state)
{
    const auto saved = state.getStringAttribute ("playerFile");
    if (saved.isEmpty())
        return;

    const juce::String dash (juce::CharPointer_UTF8 (" \xe2\x80\x94 "));
    const auto path = harmolux::sanitiseSavedPath (saved);
    if (path.isEmpty() || ! juce::File (path).existsAsFile())
    {
        logMessage ("MidiFilePlayer: could not restore " + saved + dash + "file missing");
        return;
    }

    juce::String error;
    if (! processor.loadMidiFile (path, error))
        logMessage ("MidiFilePlayer: could not restore " + saved + dash + (error.isNotEmpty() ? error : juce::String ("file missing")));
}
} // namespace

void AudioPluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement state ("HarmoluxState");
    harmolux::writeStateAttributes (*this, state);

    if (! isStandalone())
        state.addChildElement (externalInstrumentElement (*this).release());

    destData.reset();
    copyXmlToBinary (state, destData);
}

void AudioPluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    juce::String problem;
    const auto state = harmolux::xmlFromProcessorBinary (data, sizeInBytes, problem);
    if (state == nullptr || ! state->hasTagName ("HarmoluxState"))
    {
        // Nothing changes, and the preferences file is neither read nor written.
        if (state != nullptr)
            problem = "its root element is <" + state->getTagName() + ">";
        logMessage ("State: ignoring a processor state that could not be read (" + problem + ")");
        return;
    }

    if (const auto schema = harmolux::persisted::readInt (*state, "schemaVersion"); schema && *schema > stateSchemaVersion)
        logMessage ("Processor state was written by a newer Harmolux (schema " + juce::String (*schema) + " > "
                    + juce::String (stateSchemaVersion) + "); reading what is understood and ignoring the rest.");

    harmolux::applyStateBeforePreferences (*this, *state);

    // The preferences file wins the settings both documents carry; values of an older state move
    // into it once.
    loadPreferences();
    savePreferences();

    harmolux::applyStateAfterPreferences (*this, *state);

    restorePlayerFile (*this, *state);

    if (const auto* instrument = state->getChildByName ("ExternalInstrument"))
        pendingPluginState = std::make_unique<juce::XmlElement> (*instrument);
    restoreExternalInstrument();
}
