#pragma once

// The validation host's shared pieces: the report, the plug-in under test, a rig that runs
// blocks through it, and the signal measurements every check uses.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace validator
{
/** One line per check: "PASS", "FAIL", "WARN" or "SKIP", the check's name and its figures. */
/** Note messages on channel 1, as the checks play them. */
inline juce::MidiMessage on (int note, int velocity = 100) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity); }
inline juce::MidiMessage off (int note) { return juce::MidiMessage::noteOff (1, note, (juce::uint8) 0); }

class Report
{
public:
    void pass (const juce::String& name, const juce::String& figures = {}) { line ("PASS", name, figures); }
    void fail (const juce::String& name, const juce::String& figures = {})
    {
        ++failures;
        line ("FAIL", name, figures);
    }
    void warn (const juce::String& name, const juce::String& figures = {})
    {
        ++warnings;
        line ("WARN", name, figures);
    }
    void skip (const juce::String& name, const juce::String& figures = {}) { line ("SKIP", name, figures); }
    void check (bool ok, const juce::String& name, const juce::String& figures)
    {
        if (ok)
            pass (name, figures);
        else
            fail (name, figures);
    }

    int failures = 0, warnings = 0, lines = 0;

private:
    void line (const char* verdict, const juce::String& name, const juce::String& figures);
};

struct Options
{
    juce::File bundle;
    /** Largest number of pthread_mutex_lock calls per block the plug-in side may make in steady
        state, idle and with notes in every block (the strict default is none). */
    int pluginLocksIdle = 0, pluginLocksWithNotes = 0;
    bool withEditor = true;
    /** Prints where the plug-in side's locks are taken (module + offset, for addr2line). */
    bool lockSites = false;
    int randomStates = 1000;
    /** Runs only the instrument checks (held notes across switches, offline renders). */
    bool instrumentChecksOnly = false;
};

/** The plug-in under test: its description and a way to make instances. */
struct Subject
{
    Options options;
    juce::PluginDescription description;
    juce::AudioPluginFormatManager formats;

    std::unique_ptr<juce::AudioPluginInstance> create (double rate, int block, juce::String& error);
};

/** Measurements of a stretch of output. */
struct Signal
{
    float peak = 0.0f;
    bool finite = true;
    long subnormals = 0;

    void add (const juce::AudioBuffer<float>& buffer, int numSamples);
    void add (const Signal& other);
    juce::String describe() const;
};

/** One instance, prepared, with a buffer and a MIDI buffer of its own. */
struct Rig
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    double rate = 48000.0;
    int block = 512;

    bool open (Subject& subject, double sampleRate, int blockSize, juce::String& error);
    void prepare (double sampleRate, int blockSize);
    /** Runs n samples (n may differ from the prepared size) with these events and measures them. */
    Signal run (int n, const std::vector<std::pair<int, juce::MidiMessage>>& events = {});
    /** Runs blocks of the prepared size for the given time without MIDI. */
    Signal runFor (double seconds);
    /** A note (60, velocity 100) at sample 0 and 50 ms of blocks: the loudest sample heard. Then
        its note-off and the tail. */
    float playNote();
    /** Samples written by the last run, channel 0, appended. */
    std::vector<float>* capture = nullptr;
};

/** The fundamental of a steady periodic signal (YIN), in Hz; 0 when none is found. */
double estimatePitch (const std::vector<float>& samples, double rate);

/** Threads and open file descriptors of this process. */
int countThreads();
int countFileDescriptors();

/** How many loads of the sampled instrument the plug-in has logged as finished: a host sees no
    other sign of the default instrument's arrival, since the tail it reports covers it from the
    start. */
int completedInstrumentLoads();

/** Dispatches the message loop for the given time. */
void pumpMessages (int milliseconds);

// The groups of checks; each reports its own lines.
/** Fills the subject's description from the bundle; false (reported) when it is not one instrument. */
bool describe (Subject&, Report&);
void describeAndLoad (Subject&, Report&);
void processingChecks (Subject&, Report&);
void stateChecks (Subject&, Report&);
void editorChecks (Subject&, Report&);
void audioThreadChecks (Subject&, Report&);
/** Held notes across instrument switches, and offline renders. */
void instrumentChecks (Subject&, Report&);
/** Every program of every program list has a name, read as a host's preset menu reads it. */
void programNameCheck (Subject&, Report&);
/** Blocks larger than prepared, run in a child process (see the README): a warning at most. */
void oversizedBlockCheck (Subject&, Report&, const juce::String& selfPath);
int runOversizedBlocks (Subject&); // in the child
/** The anonymous memory one more idle instance commits at 48 and 192 kHz, each measured in a
    child process, against its budget. */
void idleMemoryCheck (Subject&, Report&, const juce::String& selfPath);
int runIdleMemory (Subject&, double sampleRate); // in the child
/** Another client's focus changes for the given time, the pointer at the given screen point;
    prints how many it made (in the child, see editorChecks). */
int runFocusChurn (int pointerX, int pointerY, int milliseconds);
} // namespace validator
