#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class ExternalInstrument;

/** The hosted instrument's state from a layout or processor state document (its
    `ExternalInstrument` element), kept only when the plug-in it names is one of the scanned
    plug-ins: a layout, preset or state file must not make the program load a plug-in that the
    user's scan did not find. Without a scanned list (null) nothing that names a plug-in is
    restored. An empty element (no plug-in was hosted) passes unchanged. Each refusal is logged,
    naming the document it came from ("layout", "state"). */
std::unique_ptr<juce::XmlElement> pluginStateToRestore (std::unique_ptr<juce::XmlElement> state,
                                                         const juce::KnownPluginList* scannedPlugins,
                                                         const juce::String& document = "layout");

/** The list saved plug-ins are checked against: the host's scanned plug-ins, or null while the
    host has none. */
const juce::KnownPluginList* scannedPluginList (const ExternalInstrument& host);

/** Brings a saved hosted instrument back into the host when pluginStateToRestore lets it through
    (the scanned list of scannedPluginList); otherwise the refusal is logged and the host keeps what
    it hosts. Returns whether the host was asked to restore it. */
bool restoreScannedPlugin (ExternalInstrument& host, std::unique_ptr<juce::XmlElement> state, double sampleRate,
                           int blockSize, const juce::String& document);
