#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MidiFilePlayer;

/** Play / pause, time and loop of the MIDI file player, as shown in the status bar while a file
    is loaded. Reads the player directly and changes only its playing and loop state; it repaints
    when the shown second, the play state or the loop state changed. It keeps no timer of its
    own: the editor's tick polls every live bar through pollAll(). Message thread only. */
class TransportBar : public juce::Component
{
public:
    struct Metrics
    {
        int pad = 0, gap = 0, loopPad = 0, buttonSize = 0, timeWidth = 0, loopWidth = 0;
        float fontHeight = 0.0f;
    };

    explicit TransportBar (MidiFilePlayer& playerToUse);
    ~TransportBar() override;

    /** Called after a click changed the player. */
    std::function<void()> onChange;

    /** 0 derives the font from the height. */
    void setFontHeight (float height);

    Metrics metrics (int height) const;
    int getPreferredWidth (int height) const;

    /** "m:ss"; a negative or non-finite time reads 0:00. */
    static juce::String formatTime (double seconds);

    juce::Rectangle<int> getPlayArea() const noexcept { return playArea; }
    juce::Rectangle<int> getTimeArea() const noexcept { return timeArea; }
    juce::Rectangle<int> getLoopArea() const noexcept { return loopArea; }

    /** Reads the player and repaints when the shown second, play or loop state changed. */
    void poll();
    /** Polls every bar that exists (the editor's tick calls this). */
    static void pollAll();

    /** How many times polling asked for a repaint (for tests). */
    int getPolledRepaints() const noexcept { return polledRepaints; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override { resized(); }
    void mouseUp (const juce::MouseEvent&) override;

private:
    juce::String positionText() const;

    MidiFilePlayer& player;
    float fontHeight = 0.0f;
    juce::Rectangle<int> playArea, timeArea, loopArea;
    bool shownPlaying = false, shownLooping = false;
    juce::String shownPosition;
    int polledRepaints = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportBar)
};
