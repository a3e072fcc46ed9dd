#pragma once

#include "editor/Toast.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** The record badge of focus mode: a dot and "REC" or "STOPPED" that stays at full strength for
    90 ticks of 16 ms, fades over the last 30 and then hides. Ignores the mouse and the keyboard. */
class RecBadge : public juce::Component,
                 private juce::Timer
{
public:
    RecBadge();

    /** Shows the badge afresh for 120 ticks. */
    void show (bool recording);

    /** One 16 ms tick: counts down, repaints during the fade, hides at the end. */
    void step();

    /** 1 for the first 90 ticks, then down to 0 over the last 30. */
    float fade() const noexcept;

    bool isRecording() const noexcept { return recording; }
    int getFramesLeft() const noexcept { return framesLeft; }

    static constexpr int lifeTicks = 120;
    static constexpr int fadeTicks = 30;
    static constexpr int tickMilliseconds = 16;

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override { step(); }

    bool recording = false;
    int framesLeft = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecBadge)
};

/** The transparent layer over the editor that carries the editor's toasts and, in focus mode,
    the record badge. It shows itself only while one of them is up and lets every click and key
    through. In the standalone program it is a window of its own, always on top, that follows
    the editor's place on the screen and shows only while the program is in the foreground (the
    window exists only while a toast or the badge is up); in the plug-in it is a child of the
    editor. Message thread only. */
class RecordOverlay : public juce::Component,
                      private juce::Timer
{
public:
    /** The editor passes true in the standalone program (a window of its own), false in the
        plug-in (the editor adds it as a child). */
    explicit RecordOverlay (bool onDesktop);
    ~RecordOverlay() override;

    /** What the overlay covers: that area of the target, in the target's coordinates, and the
        distance of the toast row from its top (36 in focus mode, else 0). */
    void setTarget (juce::Component* target, juce::Rectangle<int> area, int topInset);

    /** Follows the target: the area itself as a child, the area on the screen as a window. */
    void updateBounds();

    /** Shows the text as a toast for that many milliseconds. */
    void showMessage (const juce::String& text, int milliseconds, ToastKind kind = ToastKind::done);

    /** Flashes the badge with "REC" (recording) or "STOPPED". */
    void showBadge (bool recording);

    /** The overlay's 33 ms step: follows the foreground and the target, hides when nothing is up. */
    void followTick();

    Toast& getToast() noexcept { return toast; }
    RecBadge& getBadge() noexcept { return badge; }
    int getTopInset() const noexcept { return topInset; }
    bool isOnDesktopOverlay() const noexcept { return onDesktop; }
    bool isFollowing() const { return isTimerRunning(); }

    static constexpr int tickMilliseconds = 33;

    void resized() override;
    void broughtToFront() override;

private:
    void ensureShown();
    void showOverlay();
    void openWindow();
    void closeWindow();
    void bringToFrontWithoutFocus();
    void keepTargetWindowsAfterOverlay();
    void shapeToIndicators();
    void timerCallback() override { followTick(); }

    const bool onDesktop;
    juce::Component::SafePointer<juce::Component> target;
    juce::Rectangle<int> area;
    int topInset = 0;
    Toast toast;
    RecBadge badge;
    std::vector<juce::Rectangle<int>> windowShape; // as last given to the window, in its pixels
    bool windowShaped = false;
    /** Moves the window along with the target and every component holding it, shown or not. */
    class TargetFollower;
    std::unique_ptr<TargetFollower> follower;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordOverlay)
};
