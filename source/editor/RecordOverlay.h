#pragma once

#include "editor/Toast.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The layer over the editor's canvas that carries the editor's toasts. It is a plain child of
    the editor that lets every click through; the REC badge of focus mode is only remembered
    here (the recording overlay proper draws it). Message thread only. */
class RecordOverlay : public juce::Component
{
public:
    explicit RecordOverlay (bool standaloneProgram);

    /** Where the overlay sits: the area of the target (its parent) it covers and the inset of the
        toast from the area's top (36 in focus mode, else 0). Call updateBounds afterwards. */
    void setPlacement (juce::Rectangle<int> area, int topInsetPixels);
    void updateBounds();

    /** Shows the text as a toast for that many milliseconds. */
    void showMessage (const juce::String& text, int milliseconds);

    /** Remembers the REC badge state (focus mode). */
    void showBadge (bool on) { badgeOn = on; }
    bool isBadgeOn() const noexcept { return badgeOn; }

    Toast& getToast() noexcept { return toast; }
    int getTopInset() const noexcept { return topInset; }
    bool isStandaloneOverlay() const noexcept { return standalone; }

    void resized() override;

private:
    const bool standalone;
    Toast toast;
    juce::Rectangle<int> placement;
    int topInset = 0;
    bool badgeOn = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordOverlay)
};
