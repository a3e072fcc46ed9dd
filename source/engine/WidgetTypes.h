#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One kind of widget: the id stored in layouts (attribute `type`), the name shown to the user,
    and its default and smallest size in grid cells. */
struct WidgetTypeInfo
{
    juce::String id;
    juce::String displayName;
    int defaultWidth = 1;
    int defaultHeight = 1;
    int minWidth = 1;
    int minHeight = 1;
};

/** The 19 widget types in their fixed order, built once (thread-safely) and never changed. */
const std::vector<WidgetTypeInfo>& allWidgetTypes();

/** The first type whose id equals the text exactly (case-sensitive); null when none does. */
const WidgetTypeInfo* findWidgetType (const juce::String& typeId);
