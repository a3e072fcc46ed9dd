#pragma once

#include "canvas/VizWidget.h"

#include <functional>
#include <memory>

class AudioPluginAudioProcessor;

/** What the factory hands to the widgets that need more than the processor's members. */
struct WidgetFactoryServices
{
    AudioPluginAudioProcessor& processor;
    /** The processor's sustain switch. */
    std::function<bool()> isSustainEnabled;
    /** Stores the sustain switch, then repaints the canvas. */
    std::function<void (bool)> setSustainEnabled;
    /** The last note-on velocity of a note 0..127; 100 for any other number. */
    std::function<int (int)> noteVelocity;
};

/** The three callbacks over that processor; repaintCanvas runs after a sustain change (the
    editor passes a call that repaints its canvas when it has one). */
WidgetFactoryServices makeWidgetFactoryServices (AudioPluginAudioProcessor& processor,
                                                 std::function<void()> repaintCanvas);

/** The widget of that type id, wired to the processor objects it draws from; empty when the id
    is not one of the 19 types (exact, case-sensitive). */
std::unique_ptr<VizWidget> createWidget (const juce::String& typeId, const WidgetFactoryServices& services);

/** A factory for the canvas constructor: createWidget over services made once from these.

    The editor builds its canvas with it and then fills the canvas callbacks, for example:
        canvas = std::make_unique<WidgetCanvas> (makeWidgetFactory (processor,
                     [safe = SafePointer<Editor> (this)] { if (safe && safe->canvas) safe->canvas->repaint(); }));
*/
WidgetFactory makeWidgetFactory (AudioPluginAudioProcessor& processor, std::function<void()> repaintCanvas);
