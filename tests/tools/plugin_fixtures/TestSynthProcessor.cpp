// "Harmolux Test Synth": a small VST3 instrument for the hosting and scanning tests. A sine voice
// per note, one gain parameter, a state that round-trips (and tells how many notes are open, for
// the tests that hand notes between instruments), and a small editor. When the variable
// HARMOLUX_TEST_SYNTH_CRASH is set it crashes in its constructor, as a broken plug-in would; when
// HARMOLUX_TEST_SYNTH_BACKGROUND_JOB is set its constructor queues a short job on the shared code's
// background pool, so a host can unload the module while a pool thread exists.

#include "engine/BackgroundJobs.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <csignal>
#include <cstdlib>

namespace
{
// Shows the processor's gain parameter on a slider; the attachment carries changes both ways, so
// the editor keeps no value of its own.
class TestSynthEditor : public juce::AudioProcessorEditor
{
public:
    TestSynthEditor (juce::AudioProcessor& p, juce::RangedAudioParameter& gainParameter)
        : juce::AudioProcessorEditor (p), attachment (gainParameter, gain)
    {
        title.setText ("Harmolux Test Synth", juce::dontSendNotification);
        title.setJustificationType (juce::Justification::centred);
        title.setColour (juce::Label::textColourId, juce::Colours::white);
        addAndMakeVisible (title);
        gain.setSliderStyle (juce::Slider::LinearHorizontal);
        addAndMakeVisible (gain);
        // The attachment passes on later changes only, so without this call the slider would not
        // open at the parameter's current value.
        attachment.sendInitialUpdate();
        // Comes last because setting the size calls resized(), which lays out the children set up
        // above.
        setSize (320, 160);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff2a6f97));
        g.setColour (juce::Colour (0xfff4a261));
        g.fillRect (getLocalBounds().removeFromBottom (20));
    }

    void resized() override
    {
        // At 320 by 160 the margin leaves 288 by 128: the title takes y 16 to 56 and the slider 56
        // to 96, clear of the strip painted from 140 down.
        auto area = getLocalBounds().reduced (16);
        title.setBounds (area.removeFromTop (40));
        gain.setBounds (area.removeFromTop (40));
    }

private:
    juce::Label title;
    juce::Slider gain;
    // Must stay declared after the slider it refers to, so that it is built after it and destroyed
    // before it.
    juce::SliderParameterAttachment attachment;
};

// Keeps one level and one phase per MIDI note number; processBlock() sets the levels, render()
// turns them into sound and getStateInformation() counts them.
class TestSynthProcessor : public juce::AudioProcessor
{
public:
    TestSynthProcessor()
        : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        // Only the variable's presence counts, so even a value of "0" triggers the crash.
        if (std::getenv ("HARMOLUX_TEST_SYNTH_CRASH") != nullptr)
            std::raise (SIGSEGV);
        // The job captures nothing, so it can still be sleeping after this instance has been
        // deleted.
        if (std::getenv ("HARMOLUX_TEST_SYNTH_BACKGROUND_JOB") != nullptr)
            harmolux::runBackgroundJob ([] { juce::Thread::sleep (300); });
        gain = new juce::AudioParameterFloat (juce::ParameterID { "gain", 1 }, "Gain", 0.0f, 1.0f, 0.5f);
        // The base class takes ownership here; the raw pointer stays valid as long as the
        // processor and must not be deleted.
        addParameter (gain);
    }

    const juce::String getName() const override { return "Harmolux Test Synth"; }
    void prepareToPlay (double rate, int) override { sampleRate = rate; }
    void releaseResources() override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        const auto out = layouts.getMainOutputChannelSet();
        return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
    }

    using juce::AudioProcessor::processBlock; // the double-precision one stays as JUCE has it
    // Splits the block at each event so that notes change on their exact sample. With a note-on at
    // 100 in a block of 512, samples 0 to 99 use the old levels and 100 to 511 the new ones.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        buffer.clear();
        int position = 0;
        for (const auto metadata : midi)
        {
            render (buffer, position, metadata.samplePosition);
            position = metadata.samplePosition;
            const auto message = metadata.getMessage();
            // JUCE reports a note-on with velocity 0 as a note-off, so it ends the note in the
            // second branch. Channels are not told apart.
            if (message.isNoteOn())
                playing[(size_t) message.getNoteNumber()] = message.getFloatVelocity();
            else if (message.isNoteOff())
                playing[(size_t) message.getNoteNumber()] = 0.0f;
        }
        render (buffer, position, buffer.getNumSamples());
    }

    juce::AudioProcessorEditor* createEditor() override { return new TestSynthEditor (*this, *gain); }
    bool hasEditor() const override { return true; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& data) override
    {
        juce::XmlElement state ("TestSynth");
        state.setAttribute ("gain", (double) gain->get());
        state.setAttribute ("padding", juce::String::repeatedString ("x", 64));
        int open = 0;
        for (const auto level : playing)
            open += level > 0.0f ? 1 : 0;
        // Written for readers of the state only: setStateInformation() restores the gain and no
        // notes.
        state.setAttribute ("openNotes", open);
        copyXmlToBinary (state, data);
    }

    void setStateInformation (const void* data, int size) override
    {
        // Data that does not decode to XML leaves the gain as it is; a missing attribute gives
        // 0.5, the parameter's default.
        if (auto state = getXmlFromBinary (data, size))
            *gain = (float) state->getDoubleAttribute ("gain", 0.5);
    }

private:
    // Adds the open notes to samples from up to, not including, to, so the buffer must be cleared
    // first. Phases persist between calls, which keeps a wave unbroken across events and blocks.
    void render (juce::AudioBuffer<float>& buffer, int from, int to)
    {
        for (size_t note = 0; note < playing.size(); ++note)
        {
            if (playing[note] <= 0.0f)
                continue;
            // Phase advance per sample in radians: note 69 at 440 Hz and a rate of 44100 gives
            // about 0.063.
            const double step = juce::MathConstants<double>::twoPi * juce::MidiMessage::getMidiNoteInHertz ((int) note) / sampleRate;
            for (int i = from; i < to; ++i)
            {
                // Velocity 110 at the default gain peaks near 0.87 * 0.5 * 0.5 = 0.22, well above
                // the 0.05 that the unload host expects.
                const float v = (float) std::sin (phase[note]) * playing[note] * gain->get() * 0.5f;
                phase[note] += step;
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    buffer.addSample (ch, i, v);
            }
        }
    }

    juce::AudioParameterFloat* gain = nullptr;
    double sampleRate = 44100.0;
    // Indexed by note number; 0 means silent, any level above it is the velocity of an open note.
    std::array<float, 128> playing {};
    std::array<double, 128> phase {};
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TestSynthProcessor();
}
