/*
 * Turns a widget type id into a widget for the canvas: the processor's state is wrapped in
 * callbacks, and the returned factory carries them into each creation call.
 */
#include "canvas/WidgetFactory.h"

#include "canvas/PlaceholderWidget.h"
#include "canvas/WidgetTypes.h"
#include "engine/PluginProcessor.h"

WidgetFactoryServices makeWidgetFactoryServices (AudioPluginAudioProcessor& processor,
                                                 std::function<void()> repaintCanvas)
{
    // The callbacks below capture this plain pointer, so the processor must outlive every copy of
    // them.
    auto* p = &processor;
    WidgetFactoryServices services { processor, {}, {}, {} };
    services.isSustainEnabled = [p] { return p->sustainEnabled.load(); };
    services.setSustainEnabled = [p, repaintCanvas] (bool on)
    {
        p->sustainEnabled.store (on);
        // Runs after the store, so a repaint already finds the new sustain state.
        if (repaintCanvas)
            repaintCanvas();
    };
    services.noteVelocity = [p] (int note)
    {
        // Note 127 is looked up; -1 or 128 gives 100 without asking the processor.
        return (note >= 0 && note < 128) ? p->getLastVelocity (note) : 100;
    };
    return services;
}

std::unique_ptr<VizWidget> createWidget (const juce::String& typeId, const WidgetFactoryServices&)
{
    // Every type stands as a placeholder until its widget class exists; each class then takes
    // its row here with the processor members it draws from.
    if (const auto* info = findWidgetType (typeId))
        return std::make_unique<PlaceholderWidget> (info->id, info->displayName);
    return nullptr;
}

WidgetFactory makeWidgetFactory (AudioPluginAudioProcessor& processor, std::function<void()> repaintCanvas)
{
    // Copies of the returned function share this one services object, which lives until the last
    // copy goes.
    auto services = std::make_shared<WidgetFactoryServices> (makeWidgetFactoryServices (processor, std::move (repaintCanvas)));
    return [services] (const juce::String& typeId) { return createWidget (typeId, *services); };
}
