#pragma once

#include <juce_core/juce_core.h>

#include <vector>

class VizWidget;

/** One widget found on the canvas by type: the widget, its uid and its frame's grid position. */
struct CanvasWidgetRef
{
    VizWidget* widget = nullptr;
    juce::String uid;
    float gx = 0.0f;
    float gy = 0.0f;
};

/** The canvas as widgets see it. Widgets hold it as a plain pointer that the canvas sets when it
    adopts them; they never outlive the canvas. */
class CanvasHost
{
public:
    virtual ~CanvasHost() = default;

    /** Every widget whose type id equals the text exactly, in frame order. */
    virtual std::vector<CanvasWidgetRef> findWidgetsOfType (const juce::String& typeId) = 0;

    /** The first widget (frame order) with that uid; null for an empty uid or none. */
    virtual VizWidget* findWidgetByUid (const juce::String& uid) = 0;

    /** A widget changed something that moves frames: relayout, save and tell the editor. */
    virtual void layoutChanged() = 0;
};
