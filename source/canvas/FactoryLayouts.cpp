/*
 * Turns the layout documents embedded in the program into ordinary presets in the user's folder.
 * The embedded texts are looked up once and cached, and each is parsed, relieved of its
 * user-specific attributes and audio settings, and serialised again as it is stored. Seeding
 * depends on its order: the marker file that ends it for good is written last, after the presets
 * and the default name.
 */
#include "canvas/FactoryLayouts.h"

#include "BinaryData.h"
#include "canvas/LayoutFormat.h"
#include "canvas/LayoutStore.h"
#include "engine/Log.h"

namespace
{
// Searches by original file name, because getNamedResource wants the generated identifier instead;
// the two arrays share an index, which gives the translation. With no match the text is empty and
// size is 0.
juce::String embeddedText (const char* fileName, size_t& size)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (juce::String (BinaryData::originalFilenames[i]) == fileName)
        {
            int bytes = 0;
            if (const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], bytes))
            {
                size = (size_t) bytes;
                return juce::String::fromUTF8 (data, bytes);
            }
        }
    size = 0;
    return {};
}
} // namespace

const std::vector<FactoryLayout>& factoryLayouts()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<FactoryLayout> layouts = []
    {
        std::vector<FactoryLayout> list;
        const std::pair<const char*, const char*> entries[] = { { "Wide Layout", "WideLayout.xml" },
                                                                { "Meter Layout", "MeterLayout.xml" },
                                                                { "Mobile Layout", "MobileLayout.xml" },
                                                                { "Teaching Layout", "TeachingLayout.xml" } };
        for (const auto& [name, file] : entries)
        {
            FactoryLayout layout;
            layout.name = name;
            layout.text = embeddedText (file, layout.sizeInBytes);
            list.push_back (std::move (layout));
        }
        return list;
    }();
    return layouts;
}

const juce::StringArray& factoryStrippedAttributes()
{
    static const juce::StringArray names { "winX", "winY", "glowEnabled", "globalFont", "glowAmount", "canvasBgImage",
                                           "canvasBgFit", "canvasBgDim", "sourceMode", "pluginMode", "noteNames" };
    return names;
}

std::unique_ptr<juce::XmlElement> factoryPresetDocument (const juce::String& text)
{
    auto document = juce::parseXML (text);
    if (document == nullptr)
        return nullptr;
    for (const auto& name : factoryStrippedAttributes())
        document->removeAttribute (name);
    // getChildByName finds the first match, so the loop runs until no `Audio` child is left; true
    // also deletes the removed element.
    while (auto* audio = document->getChildByName ("Audio"))
        document->removeChildElement (audio, true);
    return document;
}

bool seedFactoryPresets()
{
    if (factorySeededMarkerFile().existsAsFile())
        return true;

    bool allWritten = true;
    for (const auto& layout : factoryLayouts())
    {
        if (presetExists (layout.name))
            continue; // a preset the user made under that name stays as it is
        auto document = factoryPresetDocument (layout.text);
        if (document == nullptr)
        {
            // Does not clear allWritten: the text is built in, so another start would read the
            // same thing, and the marker may still be written.
            logMessage ("Layout: the factory layout '" + layout.name + "' could not be read; it is left out.");
            continue;
        }
        juce::String reason;
        if (! writeLayoutStoreText (presetFileFor (layout.name), layout::layoutText (*document), &reason))
        {
            logMessage ("Layout: the factory layout '" + layout.name + "' could not be written (" + reason
                        + "); it is tried again at the next start.");
            allWritten = false;
        }
    }

    if (readDefaultPresetName().isEmpty() && ! writeDefaultPresetName ("Wide Layout"))
        allWritten = false;

    // Any failed write above holds the marker back. The next start then goes through the list
    // again, and presetExists skips the presets that did get written.
    if (allWritten && ! writeLayoutStoreText (factorySeededMarkerFile(), "1"))
        allWritten = false;
    return allWritten;
}
