#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One of the layouts the program ships with: the preset name and the stored document text. */
struct FactoryLayout
{
    juce::String name;
    juce::String text;
    size_t sizeInBytes = 0;
};

/** The four factory layouts, in order: "Wide Layout", "Meter Layout", "Mobile Layout",
    "Teaching Layout" (read from the program's embedded resources). */
const std::vector<FactoryLayout>& factoryLayouts();

/** The root attributes a factory layout loses before it becomes a preset (window position and
    look or source choices that belong to the user, not to the layout). */
const juce::StringArray& factoryStrippedAttributes();

/** The preset document made from a factory text: its root without the stripped attributes and
    without `Audio` children. Null when the text does not parse. */
std::unique_ptr<juce::XmlElement> factoryPresetDocument (const juce::String& text);

/** Once per user (until ".factory-seeded-v2" exists): writes every factory layout whose preset
    does not exist yet into the presets folder, makes "Wide Layout" the default preset when there
    is none, and writes the marker. A text that does not parse is skipped; when a preset could not
    be written the marker is left out, so the next start tries again. Returns false when a file
    could not be written (logged). */
bool seedFactoryPresets();
