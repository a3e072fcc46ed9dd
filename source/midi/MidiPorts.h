#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** An opened MIDI input. It delivers to the callback it was opened with only between start() and
    stop(); once stop() has returned no callback is running or will run, so the port can be
    deleted and its callback's state cleared. */
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual juce::MidiDeviceInfo getDeviceInfo() const = 0;
};

/** An opened MIDI output. sendBlockOfMessages needs the background thread started: that thread
    sends each event at its time (milliseconds on the high-resolution counter). */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
    virtual void sendBlockOfMessages (const juce::MidiBuffer& buffer, double millisecondCounterToStartAt,
                                      double samplesPerSecond) = 0;
    virtual void startBackgroundThread() = 0;
    virtual void stopBackgroundThread() = 0;
    virtual juce::MidiDeviceInfo getDeviceInfo() const = 0;
};

/** Every access to the machine's MIDI devices goes through this, so that the engine and the
    widgets can be driven by a fake in tests and carry on on a machine without MIDI.

    The device-manager half stands for the standalone shell's juce::AudioDeviceManager (which
    inputs it opens for the player, and its default output); without one attached those calls
    report nothing enabled and change nothing. Listing and opening may be called from any
    thread; the device-manager calls belong to the message thread. */
class MidiPorts
{
public:
    virtual ~MidiPorts() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getInputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getOutputs() = 0;

    /** Null when the device is not there or refuses to open. The port is not started yet. */
    virtual std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) = 0;
    /** Null when the device is not there or refuses to open. */
    virtual std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) = 0;

    virtual void setDeviceManager (juce::AudioDeviceManager* manager) = 0;
    virtual bool hasDeviceManager() const = 0;
    virtual bool isInputEnabled (const juce::String& identifier) const = 0;
    virtual void setInputEnabled (const juce::String& identifier, bool enabled) = 0;
    /** The device manager's default MIDI output (empty name and identifier when there is none). */
    virtual juce::MidiDeviceInfo getDefaultOutput() const = 0;
    virtual void clearDefaultOutput() = 0;

    /** The ports in use in this process: the system's (ALSA) unless a test has installed others. */
    static MidiPorts& current();

    /** The first device in the list with that identifier, then (when the name is not empty) the
        first with that name; an empty identifier when neither is listed. */
    static juce::String resolve (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& identifier,
                                 const juce::String& name);
    static bool listsIdentifier (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& identifier);
};

/** Installs other ports as MidiPorts::current() for its lifetime (tests). Objects pick the ports up
    when they are constructed, so install before creating the processor or the widgets. */
class ScopedMidiPorts
{
public:
    explicit ScopedMidiPorts (MidiPorts& ports);
    ~ScopedMidiPorts();

private:
    MidiPorts* previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedMidiPorts)
};
