#include "instruments/LayoutPluginRestore.h"

#include "engine/Log.h"

std::unique_ptr<juce::XmlElement> pluginStateToRestore (std::unique_ptr<juce::XmlElement> state,
                                                         const juce::KnownPluginList* scannedPlugins)
{
    if (state == nullptr)
        return nullptr;
    if (state->getNumChildElements() == 0 && state->getNumAttributes() == 0)
        return state; // nothing was hosted: restoring it hosts nothing

    juce::PluginDescription wanted;
    const auto* description = state->getChildByName ("PLUGIN");
    if (description == nullptr || ! wanted.loadFromXml (*description))
    {
        logMessage ("Layout: the layout's hosted instrument does not say which plug-in it is; it is not restored.");
        return nullptr;
    }

    if (scannedPlugins == nullptr)
    {
        logMessage ("Layout: the layout names the plug-in '" + wanted.name
                    + "' to restore; no scanned plug-in list exists yet, so it is not restored.");
        return nullptr;
    }

    for (const auto& known : scannedPlugins->getTypes())
        if (known.isDuplicateOf (wanted) && known.pluginFormatName == wanted.pluginFormatName)
            return state;

    logMessage ("Layout: the layout names the plug-in '" + wanted.name + "' (" + wanted.fileOrIdentifier
                + "), which is not in the scanned plug-in list; it is not restored.");
    return nullptr;
}
