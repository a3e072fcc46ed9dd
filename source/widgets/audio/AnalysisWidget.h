#pragma once

#include "canvas/VizWidget.h"
#include "widgets/audio/AudioWidgetCommon.h"

class AnalysisTap;

/** The common frame of the audio analysis widgets: the processor's analysis tap (not owned; the
    processor outlives every widget), the Background and Guides switches, the GPU drawing state
    and the flag with which the meterCompare capture forces a CPU rendering.

    A subclass's tick reads the newest audio from the tap, updates its analysis state and
    repaints; its paint draws from that state only and never reads the tap. Message thread
    only. */
class AnalysisWidget : public VizWidget
{
public:
    explicit AnalysisWidget (AnalysisTap& tapToRead);
    ~AnalysisWidget() override;

    AnalysisTap& getTap() const noexcept { return *tap; }
    bool showsBackground() const noexcept { return bgGuides[0]; }
    bool showsGuides() const noexcept { return bgGuides[1]; }

    /** showBg, showGuides; saved as "showBg" and "showGuides". */
    bool bgGuides[2] { true, true };

    /** Set only while meterCompare renders this widget's CPU reference. */
    bool forceCpu = false;

    /** Ticks that skipped their analysis at rest since creation (see restsThisTick). */
    int ticksAtRest() const noexcept { return restingTicks; }

protected:
    /** The meterCompare capture under this widget's capture name; first thing in paint. */
    void compareRenderers (const char* captureName);

    /** The end of a tick: asks for a repaint only when the key of what paint draws from (the
        analysis state and the settings the picture depends on) differs from the previous tick's.
        A silent analyser whose decay has settled then costs no paint at all, and the first tick
        with new audio that changes the picture repaints it. */
    void repaintWhenChanged (juce::uint64 pictureKey);

    /** Called by a tick once it has read its frames from the tap: true when the rest of the
        tick can be skipped because running it would change nothing. That is when the frames
        just read are all silence, so were those of the last tick that ran, the subclass's state
        is the one silence settles in and keeps (stateAtRest), and neither the settings nor the
        size changed since that tick (settingsKey). A silent analyser then costs a copy of its
        frames and no analysis; the first tick whose frames hold sound runs in full. */
    bool restsThisTick (bool framesReadAreSilent);

    /** Reads the frames that arrived since this widget's last read, and at least the newest
        `window` frames, into left and right (resized to the count, oldest first); returns the
        count. At the display's rate that is the window; when ticks come further apart (frames at
        rest poll ten times a second, a busy message thread runs late) it is everything since the
        last tick, up to the tap's capacity, so a short burst between two ticks still reaches
        the meter. */
    int readSinceLastTick (std::vector<float>& left, std::vector<float>& right, int window);

    /** The tap's total, taken once, and how many frames up to it arrived since this widget's
        last look, within minFrames and maxFrames (firstFrames at the first look, or after the
        tap started over). A read that ends at that total takes every frame once across ticks,
        whatever the audio thread adds meanwhile. */
    struct FramesSinceLastTick
    {
        juce::uint64 total = 0;
        int count = 0;
    };
    FramesSinceLastTick framesSinceLastTick (int firstFrames, int minFrames, int maxFrames);

    /** Whether every sample is zero (either sign). */
    static bool allSilent (const std::vector<float>& samples) noexcept;

    /** The state the picture is drawn from equals the one a silence keeps: levels at their
        floor, decays and holds over, every shown column alike. Called only while the frames
        read are silence. */
    virtual bool stateAtRest() const { return false; }
    /** A key of the settings the analysis or the picture depend on (not the size, which
        restsThisTick adds). */
    virtual juce::uint64 settingsKey() const { return 0; }

    AnalysisTap* tap;
    MeterGpuStatePtr gpu;

private:
    juce::uint64 lastPictureKey = 0;
    bool pictureKeyKnown = false;
    juce::uint64 lastRunSettings = 0;
    int restingTicks = 0;
    bool lastRunReadSilence = false;
    juce::uint64 lastReadTotal = 0;
    bool readBefore = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalysisWidget)
};
