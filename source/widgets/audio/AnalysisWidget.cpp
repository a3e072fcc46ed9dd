/*
 * Spares the audio analysis widgets work that would not show. A subclass's tick takes its frames
 * through framesSinceLastTick or readSinceLastTick, can then ask restsThisTick whether to stop,
 * and ends in repaintWhenChanged. Both ways of reading move the same remembered total, so a second
 * look within one tick finds just the frames added since the first.
 */
#include "widgets/audio/AnalysisWidget.h"

#include "engine/AudioRing.h"
#include "widgets/audio/MeterCompare.h"

#include <algorithm>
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
    // Without the known flag, a first key of 0 would match the initial value and no repaint would
    // be asked for.
    if (pictureKeyKnown && pictureKey == lastPictureKey)
        return;
    lastPictureKey = pictureKey;
    pictureKeyKnown = true;
    repaint();
}

bool AnalysisWidget::restsThisTick (bool framesReadAreSilent)
{
    const auto settings = hashNumbers (settingsKey(), { (double) getWidth(), (double) getHeight() });
    // lastRunReadSilence holds back the first silent tick after sound, so the analysis runs on
    // silence at least once before it rests.
    if (framesReadAreSilent && lastRunReadSilence && settings == lastRunSettings && stateAtRest())
    {
        ++restingTicks;
        return true;
    }
    lastRunSettings = settings;
    lastRunReadSilence = framesReadAreSilent;
    return false;
}

AnalysisWidget::FramesSinceLastTick AnalysisWidget::framesSinceLastTick (int firstFrames, int minFrames, int maxFrames)
{
    // One load of the total: the copy ends exactly there, whatever the audio thread adds meanwhile,
    // so the next tick starts where this one ended.
    const auto total = tap->totalFrames.load (std::memory_order_acquire);
    int count = firstFrames;
    // A total below the last one means the tap started over; testing that first keeps the unsigned
    // difference from wrapping to a huge count.
    if (readBefore && total >= lastReadTotal)
        count = (int) std::clamp<juce::uint64> (total - lastReadTotal, (juce::uint64) minFrames, (juce::uint64) maxFrames);
    lastReadTotal = total;
    readBefore = true;
    return { total, count };
}

int AnalysisWidget::readSinceLastTick (std::vector<float>& left, std::vector<float>& right, int window)
{
    window = std::clamp (window, 1, AnalysisTap::capacity);
    // With a window of 512, 800 new frames give 800, while 100 give 512, of which 412 were read
    // before.
    const auto since = framesSinceLastTick (window, window, AnalysisTap::capacity);
    left.resize ((size_t) since.count);
    right.resize ((size_t) since.count);
    tap->readEndingAt (since.total, since.count, left.data(), right.data());
    return since.count;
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
