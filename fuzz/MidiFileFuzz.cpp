// The MIDI file reader: any bytes, written to a file and parsed as a dropped file would be. No
// input may crash, hang or exhaust memory; a finding becomes a case of the parse tests.

#include "FuzzSupport.h"

#include "midi/MidiFilePlayer.h"

namespace
{
/** Swallows the summary lines, which would otherwise go to stderr for every input. */
struct QuietLogger : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

juce::File inputFile()
{
    static const auto file = []
    {
        fuzzing::initialiseOnce();
        static QuietLogger quiet;
        juce::Logger::setCurrentLogger (&quiet);
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("input.mid");
    }();
    return file;
}

/** Writes a seed; a non-zero timeFormat replaces the header's division (JUCE's own SMPTE setter
    shifts a negative number). */
void writeSeedFile (const juce::String& name, const juce::MidiFile& midi, int type, juce::uint16 timeFormat = 0)
{
    const auto folder = fuzzing::seedFolder();
    if (folder == juce::File())
        return;
    folder.createDirectory();
    juce::MemoryOutputStream out;
    midi.writeTo (out, type);
    juce::MemoryBlock bytes (out.getData(), out.getDataSize());
    if (timeFormat != 0 && bytes.getSize() > 13)
    {
        bytes[12] = (char) (timeFormat >> 8);
        bytes[13] = (char) (timeFormat & 0xff);
    }
    folder.getChildFile ("seed-" + name).replaceWithData (bytes.getData(), bytes.getSize());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    inputFile();

    // Seeds: a type-1 song with tempo and meter changes, pedal and a held note, and an SMPTE
    // type-0 file.
    juce::MidiMessageSequence meta, notes;
    meta.addEvent (juce::MidiMessage::tempoMetaEvent (500000));
    meta.addEvent (juce::MidiMessage::timeSignatureMetaEvent (7, 8));
    meta.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 1680);
    meta.addEvent (juce::MidiMessage::tempoMetaEvent (750000), 3600);
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    notes.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 10);
    notes.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 90), 480);
    notes.addEvent (juce::MidiMessage::noteOff (1, 60), 960);
    notes.addEvent (juce::MidiMessage::pitchWheel (2, 9000), 1000);
    notes.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 0), 1200);
    notes.updateMatchedPairs();
    juce::MidiFile song;
    song.setTicksPerQuarterNote (480);
    song.addTrack (meta);
    song.addTrack (notes);
    writeSeedFile ("song.mid", song, 1);

    juce::MidiFile smpte;
    smpte.setTicksPerQuarterNote (96);
    smpte.addTrack (notes);
    writeSeedFile ("smpte.mid", smpte, 0, 0xE728); // 25 frames of 40 ticks
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 1024 * 1024)
        return 0;
    const auto file = inputFile();
    if (! file.replaceWithData (data, size) && size > 0)
        return 0;
    const auto result = MidiFilePlayer::parseFile (file);
    // A result is a song or a reason, never both or neither; every stored time is a number.
    if ((result.song == nullptr) == result.error.isEmpty())
        __builtin_trap();
    if (result.song != nullptr)
        for (const auto& e : result.song->events)
            if (! std::isfinite (e.time) || e.time < 0 || e.size < 1 || e.size > 3)
                __builtin_trap();
    return 0;
}
