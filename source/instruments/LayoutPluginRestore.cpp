#include "instruments/LayoutPluginRestore.h"

#include "engine/Log.h"
#include "instruments/ExternalInstrument.h"

std::unique_ptr<juce::XmlElement> pluginStateToRestore (std::unique_ptr<juce::XmlElement> state,
                                                         const juce::KnownPluginList* scannedPlugins,
                                                         const juce::String& document)
{
    if (state == nullptr)
        return nullptr;
    if (state->getNumChildElements() == 0 && state->getNumAttributes() == 0)
        return state; // nothing was hosted: restoring it hosts nothing

    const auto prefix = document.substring (0, 1).toUpperCase() + document.substring (1) + ": the " + document;

    juce::PluginDescription wanted;
    const auto* description = state->getChildByName ("PLUGIN");
    if (description == nullptr || ! wanted.loadFromXml (*description))
    {
        logMessage (prefix + "'s hosted instrument does not say which plug-in it is; it is not restored.");
        return nullptr;
    }

    if (scannedPlugins == nullptr)
    {
        logMessage (prefix + " names the plug-in '" + wanted.name
                    + "' to restore; no scanned plug-in list exists yet, so it is not restored.");
        return nullptr;
    }

    for (const auto& known : scannedPlugins->getTypes())
        if (known.isDuplicateOf (wanted) && known.pluginFormatName == wanted.pluginFormatName)
            return state;

    logMessage (prefix + " names the plug-in '" + wanted.name + "' (" + wanted.fileOrIdentifier
                + "), which is not in the scanned plug-in list; it is not restored.");
    return nullptr;
}

const juce::KnownPluginList* scannedPluginList (const ExternalInstrument& host)
{
    // A list counts once a scan (this run's or a saved one) has filled it or has completed.
    const auto& list = host.getKnownPlugins();
    if (list.getNumTypes() > 0 || host.isScanCompleted())
        return &list;
    return nullptr;
}

bool restoreScannedPlugin (ExternalInstrument& host, std::unique_ptr<juce::XmlElement> state, double sampleRate,
                           int blockSize, const juce::String& document)
{
    auto allowed = pluginStateToRestore (std::move (state), scannedPluginList (host), document);
    if (allowed == nullptr || allowed->getNumChildElements() == 0)
        return false; // refused (logged), or nothing was hosted
    // Only an element naming a scanned plug-in reaches this point; the host checks it once more
    // (file, identifier and format) and recreates it asynchronously.
    host.restoreFromXml (*allowed, sampleRate, blockSize);
    return true;
}
