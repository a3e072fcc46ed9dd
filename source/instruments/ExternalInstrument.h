#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

/** Hosts one VST3 instrument plug-in. Until plug-ins can be scanned and loaded it hosts nothing;
    the audio side (lock, channel adaptation) is already what the callback uses. */
class ExternalInstrument
{
public:
    ExternalInstrument();

    /** Sets up the scanner helper's path and loads the plug-in list. */
    void setUpScanner();

    void prepare (double sampleRate, int blockSize);
    void release();

    /** Audio thread: renders the hosted plug-in into the buffer when the instance lock can be taken
        at once; otherwise (or with nothing hosted) the buffer is left as it is (silent). */
    void renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    bool hasPlugin() const { return instance != nullptr; }

    juce::CriticalSection instanceLock;

private:
    std::unique_ptr<juce::AudioPluginInstance> instance;
    int pluginChannels = 0;
    juce::AudioBuffer<float> adaptationBuffer;
    double sampleRate = 44100.0;
    int blockSize = 512;
};
