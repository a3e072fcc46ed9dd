/*
 * Places a slot in a window's cached-image position, where each repaint request passes through it,
 * and keeps the time of the first one. The slot and the watch share that time through an atomic,
 * which reads -1 while no request is noted.
 */
#include "capture/RepaintWatch.h"

struct RepaintWatch::Slot : juce::CachedComponentImage
{
    Slot (juce::Component& c, std::shared_ptr<std::atomic<int64_t>> f) : owner (c), first (std::move (f)) {}

    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
    bool invalidateAll() override { return note(); }
    bool invalidate (const juce::Rectangle<int>&) override { return note(); }
    void releaseResources() override {}

    bool note()
    {
        int64_t none = -1;
        // Succeeds just while the value is -1, so later requests leave the earliest time in place
        // until takeFirstRepaint resets it.
        first->compare_exchange_strong (none, juce::Time::getHighResolutionTicks());
        return true; // the repaint goes on as usual
    }

    juce::Component& owner;
    std::shared_ptr<std::atomic<int64_t>> first;
};

RepaintWatch::~RepaintWatch()
{
    detach();
}

bool RepaintWatch::attach (juce::Component& topLevel)
{
    // Comes first, or attaching again to the same window would mistake the watch's own slot for a
    // foreign image.
    detach();
    if (topLevel.getCachedComponentImage() != nullptr)
        return false;
    first = std::make_shared<std::atomic<int64_t>> (-1);
    slot = new Slot (topLevel, first);
    window = &topLevel;
    topLevel.setCachedComponentImage (slot);
    return true;
}

void RepaintWatch::detach()
{
    // The window deletes the slot; only ours is taken out, and a window already gone took it.
    if (window != nullptr && slot != nullptr && window->getCachedComponentImage() == slot)
        window->setCachedComponentImage (nullptr);
    window = nullptr;
    slot = nullptr;
    first.reset();
}

int64_t RepaintWatch::takeFirstRepaint()
{
    return first != nullptr ? first->exchange (-1) : -1;
}
