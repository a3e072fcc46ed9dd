#pragma once

#include "fx/Bloom.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class MetronomeEngine;

/** The small metronome control: a "Tap" button, the tempo, the time signature and two beat
    lights that also start and stop the metronome. It reads and writes the processor's engine
    directly (plain settings and its published counters) and repaints only when what it shows
    changed. Embedded by the status bar, the options page and the metronome strip widget.
    It keeps no timer of its own: the editor's tick polls every live bar through pollAll(), and
    its inline text editor exists only during an edit (a live juce::TextEditor, even hidden, has
    JUCE ask the window system for the mouse position ten times a second). Message thread only. */
class MetronomeBar : public juce::Component
{
public:
    enum class Part : int
    {
        none = 0,
        tap = 1,
        numerator = 2,
        denominator = 3,
        tempo = 4,
        lights = 5
    };

    enum class EditField : int
    {
        none = 0,
        tempo = 1,
        numerator = 2,
        denominator = 3
    };

    struct Metrics
    {
        int pad = 0, gap = 0, textPad = 0;
        int tapWidth = 0, timeSignatureWidth = 0, tempoWidth = 0, lightsWidth = 0;
        float labelFontSize = 0.0f, timeSignatureFontSize = 0.0f, tempoFontSize = 0.0f;
    };

    /** The denominators the bar offers, smallest first. */
    static constexpr std::array<int, 5> denominators { 1, 2, 4, 8, 16 };

    explicit MetronomeBar (MetronomeEngine& engineToUse);
    ~MetronomeBar() override;

    /** Called after a user change. */
    std::function<void()> onChange;

    /** The clock tap tempo reads (ms); tests replace it. */
    std::function<double()> tapClock;

    /** When above 0 every text but the HOST / FILE tag uses the label font at this size. The
        owner sets it, then lays the bar out again and repaints. */
    float fixedFontSize = 0.0f;

    /** Uses that family for every text (and the widget font as the fallback from now on). */
    void setFontName (const juce::String& name);

    Metrics computeMetrics (int height) const;
    /** The width at which every segment is shown. */
    int getIdealWidth (int height) const;

    Part partAt (int x, int y) const;

    /** Reads the engine's counters and repaints when what the bar shows changed. */
    void poll();
    /** Polls every bar that exists (the editor's tick calls this). */
    static void pollAll();
    /** How many times polling found a change to show (for tests). */
    int getPolledChanges() const noexcept { return polledChanges; }

    void beginTextEdit (EditField field);
    void commitTextEdit();
    void cancelTextEdit();

    /** Index 0..4 of the table entry nearest to the value; a tie goes to the smaller entry. */
    static int denominatorIndex (int value);

    // Layout results, for the owner and tests; an empty rectangle is not shown.
    juce::Rectangle<int> getTapArea() const noexcept { return tapArea; }
    juce::Rectangle<int> getTempoArea() const noexcept { return tempoArea; }
    juce::Rectangle<int> getTimeSignatureArea() const noexcept { return timeSignatureArea; }
    juce::Rectangle<int> getNumeratorArea() const noexcept { return numeratorArea; }
    juce::Rectangle<int> getDenominatorArea() const noexcept { return denominatorArea; }
    juce::Rectangle<int> getLightsArea() const noexcept { return lightsArea; }
    EditField getEditField() const noexcept { return editField; }
    /** The inline text editor during an edit, else nullptr. */
    juce::TextEditor* getEditor() noexcept { return editor.get(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    juce::Font labelFont (float size) const;
    juce::Font digitFont (float size) const;
    void paintBox (juce::Graphics&, juce::Rectangle<int>, bool pressed) const;
    void paintLights (juce::Graphics&);
    void changed();
    void closeEditor();

    MetronomeEngine& engine;
    juce::Rectangle<int> tapArea, timeSignatureArea, numeratorArea, denominatorArea, tempoArea, lightsArea;
    float tempoFontSize = 20.0f, labelFontSize = 13.0f, timeSignatureFontSize = 16.0f;
    juce::String fontName;
    bool usesWidgetFont = false;

    Part pressedPart = Part::none;
    bool dragging = false;
    int downY = 0;
    double downBpm = 120.0;
    int downNumerator = 4, downDenominator = 4;

    int seenClicks = 0, seenTempo = -1, seenNumerator = -1, seenDenominator = -1, seenBeat = -1;
    bool seenRunning = false, seenLocked = false;
    int polledChanges = 0;

    std::unique_ptr<juce::TextEditor> editor;
    EditField editField = EditField::none;
    Bloom glow { Bloom::Beat };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeBar)
};
