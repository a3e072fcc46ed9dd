#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The hosted instrument's state from a layout document (its `ExternalInstrument` element), kept
    only when the plug-in it names is one of the scanned plug-ins: a layout or preset file must not
    make the program load a plug-in that the user's scan did not find. Without a scanned list
    (null) nothing that names a plug-in is restored. An empty element (no plug-in was hosted)
    passes unchanged. Each refusal is logged. */
std::unique_ptr<juce::XmlElement> pluginStateToRestore (std::unique_ptr<juce::XmlElement> state,
                                                         const juce::KnownPluginList* scannedPlugins);
