#pragma once

// MIDI files for the tests, written at test time with juce::MidiFile.

#include <juce_audio_basics/juce_audio_basics.h>

#include <initializer_list>
#include <vector>

namespace harmolux::test
{
/** A fresh folder under the test's HOME, removed afterwards. */
struct MidiScratch
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getChildFile ("midi-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    MidiScratch() { folder.createDirectory(); }
    ~MidiScratch() { folder.deleteRecursively(); }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
};

/** A track of events with their timestamps in ticks. */
inline juce::MidiMessageSequence track (std::initializer_list<juce::MidiMessage> events)
{
    juce::MidiMessageSequence seq;
    for (const auto& e : events)
        seq.addEvent (e);
    return seq;
}

inline juce::MidiMessage at (double tick, juce::MidiMessage m) { return m.withTimeStamp (tick); }
inline juce::MidiMessage noteOn (double tick, int note, int velocity = 100, int channel = 1)
{
    return at (tick, juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity));
}
inline juce::MidiMessage noteOff (double tick, int note, int channel = 1)
{
    return at (tick, juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0));
}
inline juce::MidiMessage tempo (double tick, double bpm)
{
    return at (tick, juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / bpm)));
}
inline juce::MidiMessage meter (double tick, int num, int den) { return at (tick, juce::MidiMessage::timeSignatureMetaEvent (num, den)); }
inline juce::MidiMessage cc (double tick, int number, int value, int channel = 1)
{
    return at (tick, juce::MidiMessage::controllerEvent (channel, number, value));
}

/** Writes the tracks as a MIDI file of the given type and time format (ticks per quarter when
    positive; a raw header value otherwise, for SMPTE and broken headers). */
inline juce::File writeMidi (const juce::File& file, const std::vector<juce::MidiMessageSequence>& tracks, int timeFormat = 480,
                             int type = 1)
{
    juce::MidiFile midi;
    if (timeFormat > 0)
        midi.setTicksPerQuarterNote (timeFormat);
    else if (timeFormat < 0)
        midi.setSmpteTimeFormat (-(timeFormat >> 8), timeFormat & 0xff);
    else
        midi.setTicksPerQuarterNote (0);
    for (const auto& t : tracks)
        midi.addTrack (t);
    file.deleteFile();
    juce::FileOutputStream out (file);
    midi.writeTo (out, type);
    return file;
}

/** An ordinary song: tempo 120, 4/4, a C major chord held for a bar with the pedal down, then a
    melody; type 1, two tracks. */
inline juce::File writeSimpleSong (const juce::File& file)
{
    return writeMidi (file, { track ({ tempo (0, 120), meter (0, 4, 4) }),
                              track ({ noteOn (0, 60), noteOn (0, 64), noteOn (0, 67), cc (0, 64, 127), noteOff (1920, 60),
                                       noteOff (1920, 64), noteOff (1920, 67), cc (1920, 64, 0), noteOn (1920, 72, 90),
                                       noteOff (2400, 72) }) });
}
} // namespace harmolux::test
