#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

/** Splits each block's MIDI between the instruments a note can sound on: the built-in
    synthesiser, the sampled instrument, the hosted plug-in and the hardware MIDI output. A
    switch of instrument or sound source never cuts a held note, revives one or leaves one without
    its note-off: a note-on goes to the instrument that takes new notes, a note-off to whichever
    instruments hold that note (when none does, to the chosen source and every engaged one), and
    everything else (pedals, controllers, pitch bend) to the chosen source and every instrument
    that is still engaged: one that holds a note or whose sustain or sostenuto pedal is down.
    The two internal instruments are one source: both receive what the chosen internal source
    receives. An instrument that missed a controller or a pitch bend while it was neither chosen
    nor engaged is given the channel's current values (the wheels, volume, expression, pedals and
    any other controller but the mode, bank and parameter-number ones) at the start of the first
    block it takes new notes in again, so its next note plays as the player's controls stand.
    Audio thread only; nothing allocates once prepared. */
class NoteHandover
{
public:
    enum class Instrument : uint8_t
    {
        none = 0,
        synth = 1,
        sampled = 2,
        external = 4,
        hardware = 8
    };

    /** Sizes every buffer for the given bytes of events (message thread, before processing). */
    void prepare (int bytesPerBlock);

    /** Fills each instrument's buffer from the block. */
    void split (const juce::MidiBuffer& block, Instrument takesNewNotes);

    /** Whether the instrument holds a note or a pedal that it has been sent (after the last split). */
    bool isEngaged (Instrument instrument) const { return (engagedBits() & (uint8_t) instrument) != 0; }

    juce::MidiBuffer synthMidi, sampledMidi, externalMidi, hardwareMidi;

private:
    static constexpr int instrumentCount = 4;
    static constexpr int slots = 16 * 128; // channel x note

    uint8_t engagedBits() const;
    void hold (uint8_t& held, uint8_t to);
    void release (uint8_t& held);
    void followPedals (uint8_t to, int channel, int controller, int value);

    /** Controllers and pitch bend as the player has them now, and as each instrument was last
        sent them; noValue until one is seen. */
    static constexpr uint8_t noValue = 0xFF;
    static constexpr uint16_t noBend = 0xFFFF;
    static bool followsController (int controller);
    static int restingValue (int controller);
    void recordControllers (const uint8_t* data, int channel, int status, uint8_t to);
    void catchUp (int instrument, juce::MidiBuffer& buffer);

    std::array<uint8_t, slots> controllers = filledWith<uint8_t, slots> (noValue);
    std::array<uint16_t, 16> bend = filledWith<uint16_t, 16> (noBend);
    std::array<std::array<uint8_t, slots>, instrumentCount> sentControllers
        = filledWith<std::array<uint8_t, slots>, instrumentCount> (filledWith<uint8_t, slots> (noValue));
    std::array<std::array<uint16_t, 16>, instrumentCount> sentBend
        = filledWith<std::array<uint16_t, 16>, instrumentCount> (filledWith<uint16_t, 16> (noBend));
    uint8_t missedControllers = 0; // bits of Instrument: sent values may differ from the current ones

    template <typename T, size_t n>
    static std::array<T, n> filledWith (T value)
    {
        std::array<T, n> a;
        a.fill (value);
        return a;
    }

    std::array<uint8_t, slots> holders {}; // bits of Instrument
    std::array<int, instrumentCount> heldNotes {};
    /** Channels (a bit each) on which each instrument was last sent its sustain / sostenuto
        pedal down: it may still keep notes, so the pedal's release must reach it. */
    std::array<uint16_t, instrumentCount> sustainDown {}, sostenutoDown {};
};
