/*
 * Drives a hosted plug-in block by block and measures what comes out. Rig::open creates and
 * prepares the instance and must succeed before anything is run, since the plugin pointer is used
 * untested afterwards. Rig::run sends one block and returns its Signal; runFor and playNote are
 * built on it and merge the blocks' figures with Signal::add. Free functions estimate a pitch from
 * captured samples and count threads, descriptors and instrument loads.
 */
#include "Validator.h"

#include <dirent.h>

#include <cmath>
#include <iostream>

namespace validator
{
void Report::line (const char* verdict, const juce::String& name, const juce::String& figures)
{
    ++lines;
    std::cout << verdict << "  " << name;
    if (figures.isNotEmpty())
        std::cout << ": " << figures;
    std::cout << std::endl;
}

std::unique_ptr<juce::AudioPluginInstance> Subject::create (double rate, int block, juce::String& error)
{
    return formats.createPluginInstance (description, rate, block, error);
}

void Signal::add (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* data = buffer.getReadPointer (ch);
        if (data == nullptr)
            continue;
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = data[i];
            // A NaN or infinity clears the flag and skips the rest, so peak stays an ordinary
            // number; a peak of 0 alone does not prove silence.
            if (! std::isfinite (x))
            {
                finite = false;
                continue;
            }
            if (std::fpclassify (x) == FP_SUBNORMAL)
                ++subnormals;
            peak = std::max (peak, std::abs (x));
        }
    }
}

void Signal::add (const Signal& other)
{
    peak = std::max (peak, other.peak);
    finite = finite && other.finite;
    subnormals += other.subnormals;
}

juce::String Signal::describe() const
{
    return "peak " + juce::String (peak, 4) + (finite ? "" : ", NOT FINITE") + ", subnormals " + juce::String (subnormals);
}

bool Rig::open (Subject& subject, double sampleRate, int blockSize, juce::String& error)
{
    plugin = subject.create (sampleRate, blockSize, error);
    if (plugin == nullptr)
        return false;
    // Comes before prepare, which sizes the buffer from the channel totals.
    plugin->enableAllBuses();
    prepare (sampleRate, blockSize);
    return true;
}

void Rig::prepare (double sampleRate, int blockSize)
{
    rate = sampleRate;
    block = blockSize;
    plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);
    // Input and output share this buffer, so it takes the larger channel count, and at least two.
    buffer.setSize (std::max (2, std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels())),
                    blockSize);
    midi.ensureSize (4096);
}

Signal Rig::run (int n, const std::vector<std::pair<int, juce::MidiMessage>>& events)
{
    if (buffer.getNumSamples() < n)
        buffer.setSize (buffer.getNumChannels(), n);
    // The view spans exactly n samples of the same memory, so the plug-in sees the requested
    // length even when the buffer is longer; n may be 0 or exceed the prepared size.
    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
    view.clear();
    midi.clear();
    for (const auto& [position, message] : events)
        midi.addEvent (message, position);
    plugin->processBlock (view, midi);
    Signal s;
    s.add (view, n);
    if (capture != nullptr)
        capture->insert (capture->end(), view.getReadPointer (0), view.getReadPointer (0) + n);
    return s;
}

Signal Rig::runFor (double seconds)
{
    Signal s;
    // Rounds up to whole blocks: 0.05 s at 48000 Hz is 2400 samples, so blocks of 512 give 4.69
    // and 5 are run.
    const auto blocks = (int) std::ceil (seconds * rate / block);
    for (int b = 0; b < blocks; ++b)
        s.add (run (block));
    return s;
}

// The peak covers the note's first block and the next 50 ms. The release and 0.3 s after it are
// run but not measured, to let the note fade before the next call.
float Rig::playNote()
{
    Signal heard = run (block, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) } });
    heard.add (runFor (0.05));
    run (block, { { 0, juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0) } });
    runFor (0.3);
    return heard.peak;
}

double estimatePitch (const std::vector<float>& x, double rate)
{
    // YIN: the cumulative-mean-normalised difference, first dip under the threshold, refined by
    // a parabola through its neighbours.
    const int maxLag = (int) (rate / 50.0), minLag = (int) (rate / 2000.0);
    // At 48000 Hz maxLag is 960, so 5120 samples leave a window of 4158. The 2 spare samples keep
    // x[i + tau] in range at the longest lag, maxLag + 1. Too few samples return 0, meaning no
    // pitch.
    const int window = (int) x.size() - maxLag - 2;
    if (window < maxLag)
        return 0.0;
    std::vector<double> d ((size_t) maxLag + 2, 0.0);
    for (int tau = 1; tau <= maxLag + 1; ++tau)
    {
        double sum = 0.0;
        for (int i = 0; i < window; ++i)
        {
            const double diff = (double) x[(size_t) i] - (double) x[(size_t) (i + tau)];
            sum += diff * diff;
        }
        d[(size_t) tau] = sum;
    }
    std::vector<double> normalised (d.size(), 1.0);
    double running = 0.0;
    for (int tau = 1; tau < (int) d.size(); ++tau)
    {
        running += d[(size_t) tau];
        // Divides each difference by the mean of those up to this lag. Pure silence has a running
        // sum of 0 and gets 1, which cannot pass the threshold.
        normalised[(size_t) tau] = running > 0.0 ? d[(size_t) tau] * tau / running : 1.0;
    }
    for (int tau = std::max (2, minLag); tau < maxLag; ++tau)
    {
        if (normalised[(size_t) tau] < 0.15)
        {
            // Walks down to the bottom of the dip, stopping short of maxLag so that the right-hand
            // neighbour exists.
            while (tau + 1 < maxLag && normalised[(size_t) tau + 1] < normalised[(size_t) tau])
                ++tau;
            const double a = normalised[(size_t) tau - 1], b = normalised[(size_t) tau], c = normalised[(size_t) tau + 1];
            const double denominator = a - 2.0 * b + c;
            // With a = 0.3, b = 0.1, c = 0.2 the shift is 0.5 * 0.1 / 0.3 = 0.167; at lag 109 and
            // 48000 Hz that gives 439.69 Hz instead of 440.37.
            const double shift = std::abs (denominator) > 1.0e-12 ? 0.5 * (a - c) / denominator : 0.0;
            return rate / ((double) tau + shift);
        }
    }
    return 0.0;
}

namespace
{
int countEntries (const char* folder)
{
    int n = 0;
    if (DIR* dir = opendir (folder))
    {
        while (const dirent* entry = readdir (dir))
            if (entry->d_name[0] != '.')
                ++n;
        closedir (dir);
    }
    return n;
}
} // namespace

int countThreads()
{
    return countEntries ("/proc/self/task");
}

int countFileDescriptors()
{
    return countEntries ("/proc/self/fd") - 1; // the one the count itself holds open
}

int completedInstrumentLoads()
{
    // The plug-in's log in the home it runs in (--fresh-home gives it one of its own).
    const auto log = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Harmolux/Harmolux.log");
    // The count covers the whole log, so a caller must compare it with one taken earlier.
    int n = 0;
    for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
        n += line.contains ("Sampled instrument: loaded") ? 1 : 0;
    return n;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace validator
