#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

/** A colour picker (juce::ColourSelector) in a juce::CallOutBox, tied to the component that
    opened it. The owner keeps one ColourCallout as a member, fills `onColourChanged`, and calls
    `dismiss` whenever the thing being coloured changes (another target, no target): from then on
    nothing the picker does reaches the owner, so a colour chosen for one target never lands on
    another. The destructor dismisses too, so a picker left open cannot call into an owner that
    is gone.

    The call-out box owns the selector and deletes itself (asynchronously) when it closes; this
    object only watches both through SafePointers and never deletes them. Message thread only. */
class ColourCallout : private juce::ChangeListener
{
public:
    struct Options
    {
        /** juce::ColourSelector::ColourSelectorOptions flags. */
        int selectorFlags = juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace;
        int width = 260, height = 280;
        juce::Colour background { 0xFF101014 };
        juce::Colour labelText { 0xFFEDEDF0 };
        /** Reported colours have their alpha forced to FF. */
        bool opaque = true;
        /** The call-out's parent; null makes it a desktop window of its own. */
        juce::Component* parent = nullptr;
    };

    ColourCallout() = default;
    ~ColourCallout() override;

    /** Each colour picked while the picker is open and listened to (message thread). */
    std::function<void (juce::Colour)> onColourChanged;

    /** Opens the picker at `initial` (set without notification) pointing at `anchor`'s screen
        area (or its area in `Options::parent`); a picker this object already has open is
        dismissed first. */
    void open (juce::Component& anchor, juce::Colour initial, const Options& options);
    void open (juce::Component& anchor, juce::Colour initial) { open (anchor, initial, Options()); }
    /** The same, pointing at an area of the screen (or of `Options::parent`). */
    void openAt (juce::Rectangle<int> area, juce::Colour initial, const Options& options);

    /** Stops listening to the picker and closes it when it is still open. Safe to call at any
        time, also when nothing is open. */
    void dismiss();

    /** True while a picker opened here is still on screen and listened to. */
    bool isOpen() const noexcept { return selector != nullptr; }
    juce::ColourSelector* getSelector() const noexcept { return selector.getComponent(); }
    juce::CallOutBox* getCallOutBox() const noexcept { return box.getComponent(); }

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    juce::Component::SafePointer<juce::ColourSelector> selector;
    juce::Component::SafePointer<juce::CallOutBox> box;
    bool opaqueColours = true;

    JUCE_DECLARE_NON_COPYABLE (ColourCallout)
};
