/*
 * Hands a colour selector to a self-deleting call-out box and passes its changes to the owner's
 * callback. Both ways of opening end in openAt, which drops the earlier picker first.
 */
#include "look/ColourCallout.h"

ColourCallout::~ColourCallout()
{
    dismiss();
}

void ColourCallout::open (juce::Component& anchor, juce::Colour initial, const Options& options)
{
    auto area = options.parent != nullptr ? options.parent->getLocalArea (&anchor, anchor.getLocalBounds())
                                          : anchor.getScreenBounds();
    openAt (area, initial, options);
}

void ColourCallout::openAt (juce::Rectangle<int> area, juce::Colour initial, const Options& options)
{
    dismiss();

    auto picker = std::make_unique<juce::ColourSelector> (options.selectorFlags);
    picker->setCurrentColour (initial, juce::dontSendNotification);
    picker->setSize (options.width, options.height);
    picker->setColour (juce::ColourSelector::backgroundColourId, options.background);
    picker->setColour (juce::ColourSelector::labelTextColourId, options.labelText);
    picker->addChangeListener (this);

    opaqueColours = options.opaque;
    // Must be taken before the move below, which leaves `picker` empty.
    selector = picker.get();
    box = &juce::CallOutBox::launchAsynchronously (std::move (picker), area, options.parent);
}

void ColourCallout::dismiss()
{
    // Detaching comes before closing: the box goes away asynchronously, so its selector can
    // outlive this call and still send changes.
    if (auto* s = selector.getComponent())
        s->removeChangeListener (this);
    selector = nullptr;

    if (auto* b = box.getComponent())
        b->dismiss();
    box = nullptr;
}

void ColourCallout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* s = selector.getComponent();
    // Only the selector being watched now may report; a null or different source is ignored.
    if (s == nullptr || source != s)
        return;
    auto colour = s->getCurrentColour();
    if (opaqueColours)
        colour = colour.withAlpha ((juce::uint8) 0xFF);
    if (onColourChanged)
        onColourChanged (colour);
}
