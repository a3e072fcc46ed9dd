#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

/** Splits each block's MIDI between the built-in synthesiser and the sampled instrument, so that
    switching between them never cuts a held note or leaves one without its note-off: a note-on
    goes to the instrument that takes new notes, a note-off to whichever instrument holds that
    note (to both when neither does), and everything else (pedals, controllers, pitch bend) to
    both. Audio thread only; nothing allocates once prepared. */
class NoteHandover
{
public:
    enum class Instrument : uint8_t
    {
        synth = 1,
        sampled = 2
    };

    /** Sizes both buffers for the given bytes of events (message thread, before processing). */
    void prepare (int bytesPerBlock);

    /** Fills synthMidi and sampledMidi from the block. */
    void split (const juce::MidiBuffer& block, Instrument takesNewNotes);

    juce::MidiBuffer synthMidi, sampledMidi;

private:
    static constexpr int slots = 16 * 128; // channel x note
    std::array<uint8_t, slots> holders {};  // bits of Instrument
};
