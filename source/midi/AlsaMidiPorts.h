#pragma once

#include "midi/MidiPorts.h"

#include <atomic>

/** The machine's MIDI ports through JUCE's ALSA sequencer client. On a machine without a
    sequencer (no /dev/snd, no permission) it lists nothing and opens nothing, and says so once
    per process in the log; everything built on it carries on without MIDI devices. */
class AlsaMidiPorts final : public MidiPorts
{
public:
    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;

    void setDeviceManager (juce::AudioDeviceManager* manager) override;
    bool hasDeviceManager() const override;
    bool isInputEnabled (const juce::String& identifier) const override;
    void setInputEnabled (const juce::String& identifier, bool enabled) override;
    juce::MidiDeviceInfo getDefaultOutput() const override;
    void clearDefaultOutput() override;

    /** Whether the ALSA sequencer opens here. Tried once per process; the first failure is
        logged as "MIDI: no ALSA sequencer on this machine (<reason>) -- MIDI ports are unavailable". */
    static bool sequencerAvailable();

private:
    std::atomic<juce::AudioDeviceManager*> deviceManager { nullptr };
};
