// Renders the three electric pianos from the General MIDI sound font that Debian ships
// (FluidR3_GM.sf2, MIT licence): one MIDI file per instrument, played dry through fluidsynth,
// then cut into one FLAC sample per note and velocity with an .sfz file that maps them.
//   harmolux_render_epianos <fluidsynth> <FluidR3_GM.sf2> <output Instruments folder> <work folder>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
// The name serves as the name of the work files, the output folder and the .sfz file, so it must
// be unique and valid as a file name.
struct Piano
{
    const char* name;
    int program; // General MIDI, 0-based
};

constexpr Piano pianos[] = { { "CP80", 2 }, { "Wurlitzer EP200", 4 }, { "Pianet T", 5 } };
// The span must be a multiple of the step for the top key to be sampled: 21 + 29 * 3 = 108, which
// gives 30 keys per velocity.
constexpr int lowestKey = 21, highestKey = 108, keyStep = 3; // every third key, A0 to C8
constexpr int velocities[] = { 64, 127 };
constexpr int softLayerTop = 95; // velocities 1..95 play the soft layer
// Hold and die make a cut of 5 seconds, which must stay shorter than the 6 seconds between notes,
// or a cut would contain the attack of the next note.
constexpr double holdSeconds = 4.0, dieSeconds = 1.0, spacingSeconds = 6.0, leadSeconds = 1.0;
constexpr double renderRate = 48000.0;
// Tied to the tempo event in writeMidi: 500000 microseconds per quarter is two quarters a second,
// so 2 * 480 = 960 ticks. Change the three together, or the cuts miss their notes.
constexpr int ticksPerQuarter = 480; // at 120 bpm: 960 ticks a second
constexpr double ticksPerSecond = 960.0;

const char* mitNotice =
    "The samples in this folder were rendered from FluidR3_GM.sf2 (Debian package fluid-soundfont-gm).\n\n"
    "Copyright (c) 2000-2002, 2008 Frank Wen\n"
    "Copyright (c) 2008 Toby Smithe\n\n"
    "Permission is hereby granted, free of charge, to any person obtaining a copy of this software and\n"
    "associated documentation files (the \"Software\"), to deal in the Software without restriction,\n"
    "including without limitation the rights to use, copy, modify, merge, publish, distribute,\n"
    "sublicense, and/or sell copies of the Software, and to permit persons to whom the Software is\n"
    "furnished to do so, subject to the following conditions:\n\n"
    "The above copyright notice and this permission notice shall be included in all copies or\n"
    "substantial portions of the Software.\n\n"
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING\n"
    "BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND\n"
    "NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM,\n"
    "DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,\n"
    "OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.\n";

// One list of these drives both the MIDI file and the cutting, so start is where a note is played
// and also where its sample is looked for.
struct Note
{
    int key, velocity;
    double start; // seconds into the rendering
};

// Lays the notes out one by one, 60 in all, starting at 1, 7, 13 seconds and so on. Velocity is
// the outer loop, so the whole soft layer comes before the loud one; renderPiano counts on that to
// write one group header per layer.
std::vector<Note> noteList()
{
    std::vector<Note> notes;
    double t = leadSeconds;
    for (int velocity : velocities)
        for (int key = lowestKey; key <= highestKey; key += keyStep)
        {
            notes.push_back ({ key, velocity, t });
            t += spacingSeconds;
        }
    return notes;
}

// Converts the list's seconds to ticks and writes a single-track file. The list must not be empty,
// since its last note sets the end.
bool writeMidi (const juce::File& file, int program, const std::vector<Note>& notes)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    track.addEvent (juce::MidiMessage::programChange (1, program), 0.0);
    for (const auto& n : notes)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, n.key, (juce::uint8) n.velocity), n.start * ticksPerSecond);
        track.addEvent (juce::MidiMessage::noteOff (1, n.key), (n.start + holdSeconds) * ticksPerSecond);
    }
    // The track runs a full spacing past the last start, at 355 seconds, so it ends at 361, after
    // the last cut has ended.
    const double end = (notes.back().start + spacingSeconds) * ticksPerSecond;
    track.addEvent (juce::MidiMessage::endOfTrack(), end);
    track.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    midi.addTrack (track);
    // A FileOutputStream on an existing file appends to it, so an earlier run's file has to go
    // first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // The flush comes before the status is read, so that a failure to write buffered bytes counts
    // too.
    return out.openedOk() && midi.writeTo (out, 0) && (out.flush(), out.getStatus().wasOk());
}

// Renders the MIDI file to a 24-bit FLAC at 48 kHz, with reverb (-R) and chorus (-C) off so the
// samples stay dry.
bool runFluidsynth (const juce::String& fluidsynth, const juce::File& font, const juce::File& midi, const juce::File& flac)
{
    // An argument vector, never a shell: the paths may hold spaces.
    juce::StringArray args { fluidsynth, "-ni", "-q", "-R", "0", "-C", "0", "-r", "48000", "-g", "0.5", "-T", "flac",
                             "-O", "s24", "-F", flac.getFullPathName(), font.getFullPathName(), midi.getFullPathName() };
    // With the old file gone, the existence check below proves that this run wrote one.
    flac.deleteFile();
    juce::ChildProcess child;
    if (! child.start (args, juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut))
        return false;
    // Reading comes before waiting: a child whose output pipe is full would block and never exit.
    // The read lasts until the output ends, so the two-minute limit only starts after that.
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (120000);
    if (child.getExitCode() != 0 || ! flac.existsAsFile())
    {
        std::cerr << "fluidsynth failed: " << output << "\n";
        return false;
    }
    return true;
}

// Used for the file and again for its region line, so the two agree. Key 21 at velocity 64 gives
// 021_v064.flac.
juce::String sampleName (const Note& n)
{
    return juce::String (n.key).paddedLeft ('0', 3) + "_v" + juce::String (n.velocity).paddedLeft ('0', 3) + ".flac";
}

// Keeps a note's untrimmed audio in memory, because gain and thresholds depend on the peak of all
// notes and are known only after the last is read.
struct Cut
{
    juce::AudioBuffer<float> audio;
    Note note;
};

// Works in two passes. The first reads every note's stretch of the rendering and finds the common
// peak and whether the channels differ; the second trims, scales and writes each sample while
// collecting its region line. The .sfz file is written last, once all samples exist. False means a
// step failed, and output written up to then stays on disk.
bool renderPiano (const Piano& piano, const juce::String& fluidsynth, const juce::File& font, const juce::File& outRoot,
                  const juce::File& work)
{
    const auto notes = noteList();
    const auto midiFile = work.getChildFile (juce::String (piano.name) + ".mid");
    const auto flacFile = work.getChildFile (juce::String (piano.name) + ".flac");
    if (! writeMidi (midiFile, piano.program, notes))
    {
        std::cerr << "cannot write " << midiFile.getFullPathName() << "\n";
        return false;
    }
    if (! runFluidsynth (fluidsynth, font, midiFile, flacFile))
        return false;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (flacFile));
    if (reader == nullptr || reader->numChannels < 1)
    {
        std::cerr << "cannot read " << flacFile.getFullPathName() << "\n";
        return false;
    }
    const int channels = (int) juce::jmin (2u, reader->numChannels);
    const auto segment = (int) ((holdSeconds + dieSeconds) * reader->sampleRate);

    std::vector<Cut> cuts;
    float peak = 0.0f;
    // Stays true only if no note has a differing frame. One difference anywhere keeps all samples
    // of this piano in stereo, so the channel count never varies within a set.
    bool identicalChannels = true;
    for (const auto& n : notes)
    {
        Cut cut { juce::AudioBuffer<float> (channels, segment), n };
        // Start a little early: the attack must not be lost to timing rounding.
        const auto from = (juce::int64) ((n.start - 0.01) * reader->sampleRate);
        reader->read (&cut.audio, 0, segment, from, true, channels > 1);
        peak = juce::jmax (peak, cut.audio.getMagnitude (0, segment));
        if (channels > 1)
            for (int i = 0; i < segment && identicalChannels; ++i)
                identicalChannels = std::abs (cut.audio.getSample (0, i) - cut.audio.getSample (1, i)) < 1.0e-6f;
        cuts.push_back (std::move (cut));
    }
    // Also protects the division below, which a zero peak would break.
    if (peak <= 0.0f)
    {
        std::cerr << piano.name << ": fluidsynth rendered silence\n";
        return false;
    }

    // One gain for the whole piano keeps the balance between keys and layers as rendered. A peak
    // of 0.25 gives a gain of 2. The thresholds are compared with audio that is not yet scaled, so
    // they derive from the same raw peak.
    const float gain = 0.5f / peak; // the loudest note peaks at -6 dBFS
    const float leadThreshold = peak * 0.001f, tailThreshold = peak * 0.0001f; // -60 and -80 dB
    const int outChannels = identicalChannels ? 1 : channels;
    const auto folder = outRoot.getChildFile ("E-Pianos").getChildFile (piano.name);
    // Clears the whole folder so that samples from an earlier run with other keys or velocities do
    // not linger.
    folder.deleteRecursively();
    const auto samples = folder.getChildFile ("samples");
    if (! samples.createDirectory())
        return false;

    juce::FlacAudioFormat flac;
    juce::String regions;
    // Matches neither layer, so the first cut opens a group.
    int layer = -1;
    for (auto& cut : cuts)
    {
        auto& a = cut.audio;
        int first = 0, last = segment - 1;
        while (first < segment && a.getMagnitude (first, 1) < leadThreshold)
            ++first;
        first = juce::jmax (0, first - 48); // keep a millisecond before the onset
        // The tail threshold is ten times lower than the lead one, so a quiet decay is kept much
        // longer than equally quiet sound before the onset.
        while (last > first && a.getMagnitude (last, 1) < tailThreshold)
            --last;
        const int length = juce::jmax (64, last - first + 1);
        juce::AudioBuffer<float> trimmed (outChannels, length);
        for (int c = 0; c < outChannels; ++c)
            trimmed.copyFrom (c, 0, a, c, first, juce::jmin (length, segment - first));
        trimmed.applyGain (gain);
        // The fade takes 20 ms, 960 frames at 48 kHz, but at most half the sample, and brings the
        // end to zero so that the cut does not click.
        const int fade = juce::jmin (length / 2, (int) (0.02 * reader->sampleRate));
        trimmed.applyGainRamp (length - fade, fade, 1.0f, 0.0f);

        const auto file = samples.getChildFile (sampleName (cut.note));
        std::unique_ptr<juce::FileOutputStream> stream (file.createOutputStream());
        if (stream == nullptr)
            return false;
        // Until a writer exists the stream still belongs to its unique_ptr, so the failure return
        // below frees it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            flac.createWriterFor (stream.get(), reader->sampleRate, (unsigned int) outChannels, 16, {}, 5));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now
        if (! writer->writeFromAudioSampleBuffer (trimmed, 0, length))
            return false;
        writer.reset();

        const int velocityLayer = cut.note.velocity <= softLayerTop ? 0 : 1;
        if (velocityLayer != layer)
        {
            layer = velocityLayer;
            // Both layers follow the General MIDI loudness curve, (velocity / 127) squared: the
            // soft layer, recorded at 64, is raised by the gain that curve gives between 64 and 127.
            regions << "\n<group> " << (layer == 0 ? "lovel=1 hivel=" + juce::String (softLayerTop) + " volume=11.95"
                                                    : "lovel=" + juce::String (softLayerTop + 1) + " hivel=127")
                    << "\n";
        }
        const int key = cut.note.key;
        // Each region covers its key and one neighbour on either side: key 60 takes 59 to 61 and
        // key 63 takes 62 to 64. The outermost two stretch to 0 and 127, so every MIDI key has
        // exactly one region per layer. The neighbours are written for a step of 3; a step of 4
        // would leave gaps.
        const int lo = key == lowestKey ? 0 : key - 1;
        const int hi = key + keyStep - 2 >= highestKey ? 127 : key + 1;
        // The sample is named without its folder, which default_path in the header below supplies.
        regions << "<region> sample=" << sampleName (cut.note) << " pitch_keycenter=" << key << " lokey=" << lo
                << " hikey=" << hi << "\n";
    }

    juce::String sfz;
    sfz << "// " << piano.name << ": General MIDI program " << piano.program
        << " of FluidR3_GM.sf2, rendered when Harmolux was built (see LICENSE.txt).\n"
        << "<control> default_path=samples/\n"
        << "<global> ampeg_release=0.4 amp_veltrack=100\n"
        << regions;
    return folder.getChildFile (juce::String (piano.name) + ".sfz").replaceWithText (sfz)
           && folder.getChildFile ("LICENSE.txt").replaceWithText (mitNotice);
}
} // namespace

// Returns 2 for a wrong argument count and 1 for any later failure. The first piano that fails
// ends the run, leaving those already rendered in place.
int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::cerr << "usage: harmolux_render_epianos <fluidsynth> <FluidR3_GM.sf2> <Instruments folder> <work folder>\n";
        return 2;
    }
    const juce::String fluidsynth = juce::String::fromUTF8 (argv[1]);
    const juce::File font (juce::String::fromUTF8 (argv[2]));
    const juce::File out (juce::String::fromUTF8 (argv[3]));
    const juce::File work (juce::String::fromUTF8 (argv[4]));
    if (! font.existsAsFile())
    {
        std::cerr << "the sound font " << font.getFullPathName() << " does not exist\n";
        return 1;
    }
    if (! work.createDirectory() || ! out.createDirectory())
    {
        std::cerr << "cannot create the output folders\n";
        return 1;
    }
    for (const auto& piano : pianos)
    {
        if (! renderPiano (piano, fluidsynth, font, out, work))
        {
            std::cerr << "rendering " << piano.name << " failed\n";
            return 1;
        }
        std::cout << "rendered " << piano.name << "\n";
    }
    return 0;
}
