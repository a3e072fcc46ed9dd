#include "widgets/audio/AnalysisWidget.h"

#include "widgets/audio/MeterCompare.h"

#include <cstdint>
#include <cstring>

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

bool AnalysisWidget::restsThisTick (bool framesReadAreSilent)
{
    const auto settings = hashNumbers (settingsKey(), { (double) getWidth(), (double) getHeight() });
    if (framesReadAreSilent && lastRunReadSilence && settings == lastRunSettings && stateAtRest())
    {
        ++restingTicks;
        return true;
    }
    lastRunSettings = settings;
    lastRunReadSilence = framesReadAreSilent;
    return false;
}

bool AnalysisWidget::allSilent (const std::vector<float>& samples) noexcept
{
    // Or-ing the magnitudes' bits lets the loop vectorise; any bit left means a sample that is
    // not zero (a NaN included).
    std::uint32_t bits = 0;
    for (const float v : samples)
    {
        std::uint32_t b;
        std::memcpy (&b, &v, sizeof b);
        bits |= b & 0x7fffffffu;
    }
    return bits == 0;
}
