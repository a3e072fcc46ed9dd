#include "widgets/audio/AnalysisWidget.h"

#include "widgets/audio/MeterCompare.h"

AnalysisWidget::AnalysisWidget (AnalysisTap& tapToRead)
    : tap (&tapToRead), gpu (makeMeterGpuState())
{
    setOpaque (false);
}

AnalysisWidget::~AnalysisWidget() = default;

void AnalysisWidget::compareRenderers (const char* captureName)
{
    meterCompare (*this, captureName, forceCpu, [this] (juce::Graphics& g) { paint (g); });
}

void AnalysisWidget::repaintWhenChanged (juce::uint64 pictureKey)
{
    if (pictureKeyKnown && pictureKey == lastPictureKey)
        return;
    lastPictureKey = pictureKey;
    pictureKeyKnown = true;
    repaint();
}
