#pragma once

#include "midi/MidiPorts.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class NoteStateWake;
class PerformerTrack;

/** A widget's own MIDI source: a MIDI input device opened only for display (never routed to an
    instrument), or a performer track ("track:" ids) that it merely points at. Every widget owns
    one; the widget reads the note table and the change counter once per frame.

    The note table, bend and wheel are written on the device's callback thread and read on the
    message thread as plain values; `changes` is bumped after each store. Everything else runs
    on the message thread. */
class WidgetMidiInput : public juce::MidiInputCallback,
                        public juce::Timer
{
public:
    /** No source. The once-a-second reconnect check runs only while a device is the source (not
        for no source or a performer track), so a widget without one costs no wake-ups.
        Devices come from the given ports (by default those in use when it is built). */
    WidgetMidiInput();
    explicit WidgetMidiInput (MidiPorts& ports);
    ~WidgetMidiInput() override;

    /** Stores the source, closes whatever was open, then points at the performer track for a
        "track:" id or tries to open the device (the timer retries when it is absent). */
    void setSource (const juce::String& id, const juce::String& name);

    /** Opens the device whose identifier equals the source id, else the first whose name equals
        the source name. Leaves everything as it was and returns false when none opens. */
    bool open();

    /** Stops and deletes the device, forgets the track, silences the table and counts one change.
        The source id and name stay so that the timer can find the device again. */
    void close();

    /** The track's connected flag for a track source, else whether a device is open. */
    bool isConnected() const;

    /** The change counter of whatever the widget listens to: the track's when set, else ours. */
    uint32_t currentChangeCount() const;

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** Once a second: drops a device that has left the device list and re-opens the source when
        it is listed again (by identifier, else by name). */
    void timerCallback() override;

    MidiPorts& ports;
    std::unique_ptr<MidiInputPort> device;
    PerformerTrack* track = nullptr;
    juce::String sourceId;
    juce::String sourceName;
    juce::String openedId;
    bool opened = false;
    std::array<std::atomic<uint8_t>, 128> velocity {};
    std::atomic<uint32_t> changes { 0 };
    std::atomic<int32_t> pitchBend { 0 };
    std::atomic<int32_t> modWheel { 0 };
    /** Told of every change a device message makes (notes, bend, wheel), so that resting frames
        draw it at once as they do a note of the processor; null for none. Set by whoever makes
        the widget, before a source opens; it must outlive the input. */
    std::atomic<NoteStateWake*> wake { nullptr };

private:
    void silenceNotes();
    /** Stores what the message changes; false when it changes nothing shown. */
    bool storeMessage (const juce::MidiMessage& message);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WidgetMidiInput)
};
