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

protected:
    /** The meterCompare capture under this widget's capture name; first thing in paint. */
    void compareRenderers (const char* captureName);

    /** The end of a tick: asks for a repaint only when the key of what paint draws from (the
        analysis state and the settings the picture depends on) differs from the previous tick's.
        A silent analyser whose decay has settled then costs no paint at all, and the first tick
        with new audio that changes the picture repaints it. */
    void repaintWhenChanged (juce::uint64 pictureKey);

    AnalysisTap* tap;
    MeterGpuStatePtr gpu;

private:
    juce::uint64 lastPictureKey = 0;
    bool pictureKeyKnown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalysisWidget)
};
