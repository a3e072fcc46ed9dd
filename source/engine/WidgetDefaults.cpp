// Per-widget-type default settings, kept in the preferences under "WidgetDefaults".

#include "engine/PluginProcessor.h"

#include "engine/WidgetTypes.h"
#include "engine/Log.h"

bool AudioPluginAudioProcessor::setWidgetDefaults (const juce::String& typeId, const juce::XmlElement& settings)
{
    // The id becomes an element name, so only the known widget type ids are taken.
    if (findWidgetType (typeId) == nullptr)
    {
        logMessage ("State: ignoring widget defaults for the unknown widget type '" + typeId + "'");
        return false;
    }

    if (widgetDefaultsXml == nullptr)
        widgetDefaultsXml = std::make_unique<juce::XmlElement> ("WidgetDefaults");

    // Copy first: the settings may be the very element that is replaced.
    auto copy = std::make_unique<juce::XmlElement> (settings);
    copy->setTagName (typeId);

    if (auto* old = widgetDefaultsXml->getChildByName (typeId))
        widgetDefaultsXml->removeChildElement (old, true);
    widgetDefaultsXml->addChildElement (copy.release());
    return true;
}

const juce::XmlElement* AudioPluginAudioProcessor::getWidgetDefaults (const juce::String& typeId) const
{
    return widgetDefaultsXml != nullptr ? widgetDefaultsXml->getChildByName (typeId) : nullptr;
}
