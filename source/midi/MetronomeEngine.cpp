/*
 * Renders a metronome click into an audio buffer and publishes the current beat, bar, tempo and
 * meter. Each block takes its timing from the first source that can give it: a playing host, then
 * the MIDI file transport, then the engine's own tempo. The first two derive the beat from a
 * reported position, while the last counts samples from block to block. Whichever is used,
 * startClick() sets up a single click voice and renderClick() mixes it in, carrying its remainder
 * into later blocks. Switching on only raises a flag, which the next renderBlock() consumes.
 */
#include "midi/MetronomeEngine.h"

#include <cmath>

// The row is picked by the sound setting, and its index also selects the waveform in
// renderClick(): 1 is the triangle, 2 the noise, the others the plain sine. Reordering rows
// therefore changes how they sound.
const MetronomeEngine::ClickSound MetronomeEngine::clickSoundTable[4] = {
    { 1000.0, 800.0, 30.0, 20.0, 0.4f },  // Click: sine
    { 1320.0, 990.0, 36.0, 26.0, 0.34f }, // Beep: triangle
    { 2100.0, 1700.0, 14.0, 11.0, 0.55f }, // Wood: sine times white noise
    { 2400.0, 1900.0, 10.0, 7.0, 0.32f },  // Tick: sine
};

void MetronomeEngine::prepare (double rate)
{
    // A rate of zero or below keeps the previous one.
    if (rate > 0)
        sampleRate = rate;
    lastBpm = juce::jlimit (20.0, 400.0, bpm.load());
    lastDenominator = juce::jmax (1, denominator.load());
    samplesIntoBeat = samplesSinceClick = 0.0;
    subClicksDone = ownBeatInBar = ownBar = 0;
    clickRemaining = 0;
    // One beat is one unit of the denominator. At 120 BPM and 48000 Hz a quarter lasts 24000
    // samples and an eighth 12000.
    samplesPerBeat = 60.0 / lastBpm * sampleRate * 4.0 / lastDenominator;
}

bool MetronomeEngine::setEnabled (bool shouldBeEnabled)
{
    const bool was = enabled.exchange (shouldBeEnabled);
    // Only a change from off to on asks for a restart; enabling twice leaves the running beat
    // alone. The counters belong to the rendering side, so they are not touched here.
    if (shouldBeEnabled && ! was)
        resetRequest = true;
    return was;
}

void MetronomeEngine::setTimeSignature (int newNumerator, int newDenominator)
{
    numerator = juce::jlimit (1, 16, newNumerator);
    denominator = juce::jlimit (1, 32, newDenominator);
}

// Takes the tap time in milliseconds and returns the new tempo, or 0 when the tap gives none: a
// host or file already sets the tempo, it is the first tap, or over two seconds have passed since
// the last one.
double MetronomeEngine::tapTempoAt (double t)
{
    if (tempoKnown.load())
        return 0.0;
    if (! (lastTap > 0) || t - lastTap > 2000.0)
    {
        lastTap = t;
        tapSum = 0.0;
        tapCount = 0;
        return 0.0;
    }
    ++tapCount;
    tapSum += t - lastTap;
    lastTap = t;
    if (tapCount > 4)
    {
        // Taking out one average share keeps a rolling mean over about four intervals. Five gaps
        // of 500 ms sum to 2500; this leaves 2000 over 4, still 500 ms or 120 BPM.
        tapSum -= tapSum / tapCount;
        tapCount = 4;
    }
    const double average = tapSum / tapCount;
    // Taps less than a millisecond apart on average are ignored, which also avoids dividing by
    // zero.
    if (average < 1.0)
        return 0.0;
    const double newBpm = juce::jlimit (20.0, 400.0, 60000.0 / average);
    bpm = newBpm;
    return newBpm;
}

bool MetronomeEngine::consumeReset()
{
    // The exchange makes one request cause exactly one reset.
    if (! resetRequest.exchange (false))
        return false;
    samplesIntoBeat = samplesSinceClick = 0.0;
    subClicksDone = ownBeatInBar = ownBar = 0;
    clickRemaining = 0;
    beatIndex = 0;
    barIndex = 0;
    beatPhase = 0.0f;
    return true;
}

// Returns false when the host cannot drive the beat (sync off, no play head, stopped, or no usable
// tempo or position), and renderBlock() then tries the next source.
bool MetronomeEngine::followHost (juce::AudioPlayHead* playHead, int numSamples, int num, int den)
{
    if (! hostSync.load() || playHead == nullptr)
        return false;
    const auto position = playHead->getPosition();
    if (! position.hasValue() || ! position->getIsPlaying())
        return false;
    const auto hostBpm = position->getBpm();
    const auto hostPpq = position->getPpqPosition();
    // A tempo of zero, below zero or not a number, or a position that is not a number, cannot
    // give beat lengths: the own tempo keeps the beat for this block.
    if (! hostBpm.hasValue() || ! hostPpq.hasValue() || ! std::isfinite (*hostBpm) || ! (*hostBpm > 0) || ! std::isfinite (*hostPpq))
        return false;

    const double ppq = *hostPpq;
    // Host positions count quarter notes, so this length is a quarter whatever the meter.
    samplesPerBeat = 60.0 / *hostBpm * sampleRate;
    currentBpm = *hostBpm;
    tempoSource = 1;
    tempoKnown = true;

    int meterNum = num, meterDen = den;
    if (const auto sig = position->getTimeSignature())
    {
        meterNum = sig->numerator;
        meterDen = sig->denominator;
    }
    meterNum = juce::jlimit (1, 16, meterNum);
    meterDen = juce::jlimit (1, 32, meterDen);
    currentNumerator = meterNum;
    currentDenominator = meterDen;

    const double quartersPerBar = meterNum * 4.0 / juce::jmax (meterDen, 1);
    const double inBar = quartersPerBar > 0 ? std::fmod (ppq, quartersPerBar) : 0.0;
    // Converts quarters into denominator units. In 6/8 a bar has 3 quarters; at position 4.5 the
    // bar offset is 1.5, which gives beat 8 * 1.5 / 4 = 3 of bar 1, both counted from 0.
    beatIndex = juce::jlimit (0, meterNum - 1, (int) std::floor (meterDen * inBar * 0.25));
    // Limited before the cast, because converting a double outside the range of int is undefined.
    barIndex = (int) juce::jlimit (-1.0e9, 1.0e9, std::floor (ppq / juce::jmax (quartersPerBar, 0.000000001)));
    beatPhase = (float) (ppq - std::floor (ppq));

    const double next = std::floor (ppq) + 1.0;
    // Looks ahead for the next whole quarter. At 120 BPM and 48000 Hz, a 512-sample block starting
    // at 3.9921875 reaches past 4, and the click falls at 0.0078125 * 24000 = 187 samples. A beat
    // exactly at the block's end also counts and is pulled to the last sample, since the next
    // block will look for the quarter after it.
    if (ppq + numSamples / samplesPerBeat >= next)
    {
        const int offset = juce::jlimit (0, numSamples - 1, (int) ((next - ppq) * samplesPerBeat));
        // Counted even while the click is off, so the beat can still be followed.
        beatCounter.fetch_add (1);
        if (enabled.load())
            startClick (offset, std::fmod (next, quartersPerBar) < 0.5, false);
    }
    return true;
}

void MetronomeEngine::renderBlock (juce::AudioBuffer<float>& buffer, juce::AudioPlayHead* playHead, int numSamples,
                                   const MidiFilePlayer::TransportInfo& info)
{
    numSamples = juce::jmin (numSamples, buffer.getNumSamples());
    if (numSamples <= 0)
        return;
    // Whatever the buffer held is lost: the output is the click alone, and renderClick() relies on
    // silence because it adds.
    if (! buffer.hasBeenCleared())
        buffer.clear();

    const bool wasReset = consumeReset();
    const int num = juce::jmax (numerator.load(), 1);
    const int den = juce::jmax (denominator.load(), 1);
    const int sub = juce::jmax (subdivision.load(), 1);
    const bool on = enabled.load();

    if (followHost (playHead, numSamples, num, den))
    {
        if (on)
            renderClick (buffer, numSamples);
        return;
    }

    if (info.valid)
    {
        const int fileNum = juce::jlimit (1, 16, info.numerator);
        const int fileDen = juce::jlimit (1, 32, info.denominator);
        // A tempo that is not finite is replaced by 120.
        const double fileBpm = std::isfinite (info.bpm) ? info.bpm : 120.0;
        samplesPerBeat = 60.0 / juce::jmax (fileBpm, 1.0) * sampleRate * 4.0 / fileDen;
        currentBpm = fileBpm;
        currentNumerator = fileNum;
        currentDenominator = fileDen;
        tempoSource = 2;
        tempoKnown = info.fileHasTempo;

        // v is the position within the bar in beats and w its whole part, so v - w is the phase.
        // Clamping keeps a bad position inside the bar.
        const double v = juce::jlimit (0.0, (double) fileNum, std::isfinite (info.beat) ? info.beat : 0.0);
        const double w = std::floor (v);
        beatIndex = juce::jlimit (0, fileNum - 1, (int) w);
        barIndex = juce::jmax (info.bar, 0);
        beatPhase = (float) (v - w);

        if (info.generation != lastFileGeneration)
        {
            // A new generation number cuts off a click still sounding and counts as a beat.
            lastFileGeneration = info.generation;
            clickRemaining = 0;
            beatCounter.fetch_add (1);
        }

        const double next = w + 1.0;
        if (next <= v + numSamples / juce::jmax (samplesPerBeat, 1.0))
        {
            const int offset = juce::jlimit (0, numSamples - 1, (int) ((next - v) * samplesPerBeat));
            beatCounter.fetch_add (1);
            // A next beat that reaches the numerator is the first of the following bar and takes
            // the accent: in 4/4, 3.5 leads to 4 and is accented, 1.5 leads to 2 and is not.
            if (on)
                startClick (offset, next >= fileNum - 0.000000001, false);
        }

        // The own counters shadow the file's position, so the own tempo carries on from the same
        // bar and beat once the file gives no more information.
        ownBeatInBar = beatIndex.load();
        ownBar = barIndex.load();
        subClicksDone = 0;
        samplesIntoBeat = samplesSinceClick = (v - w) * samplesPerBeat;
        lastBpm = fileBpm;
        lastDenominator = fileDen;

        if (on)
            renderClick (buffer, numSamples);
        return;
    }

    const double ownBpm = juce::jlimit (20.0, 400.0, std::isfinite (bpm.load()) ? bpm.load() : 120.0);
    tempoSource = 0;
    tempoKnown = false;
    currentBpm = ownBpm;
    currentNumerator = num;
    currentDenominator = den;

    if (! on)
    {
        // With the click off, the own tempo does not advance and the beat shown rests at the
        // start.
        beatIndex = 0;
        beatPhase = 0.0f;
        return;
    }

    if (std::abs (ownBpm - lastBpm) > 0.000001 || den != lastDenominator)
    {
        // A tempo or denominator change keeps the fraction of the beat already passed. Going from
        // 120 to 60 BPM at 48000 Hz, 12000 of 24000 samples becomes 24000 of 48000.
        const double ratio = samplesPerBeat > 0 ? samplesIntoBeat / samplesPerBeat : 0.0;
        samplesPerBeat = 60.0 / ownBpm * sampleRate * 4.0 / den;
        samplesIntoBeat = ratio * samplesPerBeat;
        lastBpm = ownBpm;
        lastDenominator = den;
    }

    if (wasReset)
    {
        beatIndex = 0;
        barIndex = 0;
        beatCounter.fetch_add (1);
        // The loop below clicks only when a beat completes, so the first beat after switching on
        // has to be started here.
        startClick (0, true, false);
    }

    // The counters advance after each sample is checked, so a beat lands a whole beat after the
    // one before it (counting first would start every bar's second beat a sample early).
    const double subLength = samplesPerBeat / sub;
    for (int i = 0; i < numSamples; ++i, samplesSinceClick += 1.0, samplesIntoBeat += 1.0)
    {
        if (samplesIntoBeat >= samplesPerBeat)
        {
            subClicksDone = 0;
            // Subtracting rather than zeroing keeps the fraction. At 130 BPM and 44100 Hz a beat
            // is about 20353.85 samples, and dropping the rest would make the tempo drift.
            samplesIntoBeat -= samplesPerBeat;
            samplesSinceClick = samplesIntoBeat;
            ownBeatInBar = (ownBeatInBar + 1) % num;
            if (ownBeatInBar == 0)
                ++ownBar;
            beatIndex = ownBeatInBar;
            barIndex = ownBar;
            beatCounter.fetch_add (1);
            startClick (i, ownBeatInBar == 0, false);
        }
        else if (sub > 1 && subClicksDone < sub - 1 && samplesSinceClick >= subLength)
        {
            // Only sub - 1 clicks fall inside a beat, because the beat supplies the other. With 3
            // per beat of 24000 samples they come at 8000 and 16000.
            ++subClicksDone;
            samplesSinceClick -= subLength;
            startClick (i, false, true);
        }
    }

    beatPhase = (float) (samplesIntoBeat / samplesPerBeat);
    renderClick (buffer, numSamples);
}

// There is one voice, so a new click replaces one still sounding. The offset counts from the start
// of the current block.
void MetronomeEngine::startClick (int offset, bool accented, bool isSubdivision)
{
    const int shape = juce::jlimit (0, 3, sound.load());
    const auto& row = clickSoundTable[shape];
    clickShape = shape;

    const bool useAccent = accent.load() && accented && ! isSubdivision;
    double durationMs = useAccent ? row.accentMs : row.normalMs;
    float gain = row.gain;
    if (isSubdivision)
    {
        durationMs *= 0.6;
        gain *= 0.45f;
    }
    // A 20 ms click at 48000 Hz lasts 960 samples; as a subdivision it is cut to 12 ms, or 576. At
    // least one sample keeps the length usable as a divisor.
    clickLength = clickRemaining = juce::jmax (1, (int) (durationMs * sampleRate * 0.001));
    clickStart = offset;
    clickPhase = 0.0;
    clickFrequency = useAccent ? row.accentHz : row.normalHz;
    clickGain = gain;
}

void MetronomeEngine::renderClick (juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (clickRemaining <= 0)
        return;
    const int start = juce::jmax (clickStart, 0);
    // The offset applies only to the block the click starts in; any remainder continues from
    // sample 0 of the next.
    clickStart = 0;
    // A 960-sample click starting at 300 in a 512-sample block plays 212 samples now and leaves
    // 748.
    const int end = juce::jmin (numSamples, start + clickRemaining);
    if (start >= end)
        return;

    const double level = clickGain * (double) volume.load();
    const double phaseStep = juce::MathConstants<double>::twoPi * clickFrequency / sampleRate;
    const double lengthScale = 1.0 / juce::jmax (clickLength, 1);
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;

    // The sine is carried by rotating a unit vector one phase step per sample (one sin and cos
    // per block instead of one per sample); the triangle is asin (sin x) * 2 / pi worked out
    // from the phase within the cycle.
    double sine = std::sin (clickPhase), cosine = std::cos (clickPhase);
    const double stepSin = std::sin (phaseStep), stepCos = std::cos (phaseStep);
    double cyclePhase = std::fmod (clickPhase, juce::MathConstants<double>::twoPi);
    constexpr double halfPi = juce::MathConstants<double>::halfPi;
    constexpr double twoOverPi = 2.0 / juce::MathConstants<double>::pi;

    for (int i = start; i < end; ++i)
    {
        // Falls in a straight line from 1 at the first sample to 1 / clickLength at the last,
        // across block boundaries, because clickRemaining is kept between calls.
        const double envelope = clickRemaining * lengthScale;
        double wave;
        // Rises from 0 to 1 in the first quarter cycle, falls to -1 at three quarters and climbs
        // back to 0; the three pieces meet at those points.
        if (clickShape == 1)
            wave = cyclePhase < halfPi ? cyclePhase * twoOverPi
                 : cyclePhase < 3.0 * halfPi ? 2.0 - cyclePhase * twoOverPi
                                             : cyclePhase * twoOverPi - 4.0;
        else if (clickShape == 2)
            wave = sine * (2.0 * noise.nextFloat() - 1.0);
        else
            wave = sine;

        // Angle addition advances both values; the cosine still needs the old sine, so the new one
        // is held until after it.
        const double nextSine = sine * stepCos + cosine * stepSin;
        cosine = cosine * stepCos - sine * stepSin;
        sine = nextSine;
        cyclePhase += phaseStep;
        if (cyclePhase >= juce::MathConstants<double>::twoPi)
            cyclePhase -= juce::MathConstants<double>::twoPi;

        const auto value = (float) (wave * level * envelope);
        left[i] += value;
        if (right != nullptr)
            right[i] += value;
        --clickRemaining;
    }
    // Saved so that the next block resumes the wave without a jump.
    clickPhase += phaseStep * (end - start);
    // Channels beyond the second get a copy of the first over the range just written.
    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom (ch, start, buffer, 0, start, end - start);
}
