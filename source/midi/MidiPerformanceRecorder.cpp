/*
 * Turns live MIDI events into saved files. Events pass through the ring into the running take,
 * timed first in samples, then in quarter notes and finally in ticks. saveTake closes the take,
 * queues it and writes the queue from the front, dropping a take only once its file is in place.
 * The tempo and sample rate fixed by startTake drive the conversion, so they must not change while
 * events are still being drained.
 */
#include "midi/MidiPerformanceRecorder.h"

#include "engine/CrashHandler.h"
#include "engine/Log.h"
#include "engine/SavedPaths.h"

#include <cmath>
#include <cstring>

namespace
{
/** The time signature meta event with the standard 24 MIDI clocks per click and 8 thirty-second
    notes per quarter (JUCE's own writes 1 and 96). A denominator that is not a power of two is
    written as the next power above it. */
juce::MidiMessage timeSignature (int numerator, int denominator)
{
    // The file stores the denominator as a power of two: 8 gives power 3, and 6 also stops at 3,
    // so it is written as 8. The limit of 7 caps the result at 128.
    uint8_t power = 0;
    while ((1 << power) < denominator && power < 7)
        ++power;
    const uint8_t bytes[] { 0xFF, 0x58, 0x04, (uint8_t) juce::jlimit (1, 255, numerator), power, 24, 8 };
    return juce::MidiMessage (bytes, (int) sizeof (bytes), 0.0);
}
} // namespace

MidiPerformanceRecorder::MidiPerformanceRecorder()
    : ring ((size_t) capacity), saveFolder (harmolux::defaultRecordingsFolder())
{
}

MidiPerformanceRecorder::~MidiPerformanceRecorder()
{
    // The timer callback uses the ring and the take, so it has to end before those members are
    // destroyed.
    stopTimer();
}

void MidiPerformanceRecorder::startTake (double tempo, double rate, int num, int den)
{
    if (recording.load())
        return;
    // The indices and the take are reset without a lock, which needs the timer's drain to be
    // stopped first.
    stopTimer();
    writeIndex = 0;
    readIndex = 0;
    droppedEvents = 0;
    take = {};
    bpm = std::isfinite (tempo) && tempo > 0 ? tempo : 120.0;
    sampleRate = std::isfinite (rate) && rate > 0 ? rate : 48000.0;
    numerator = num > 0 ? num : 4;
    denominator = den > 0 ? den : 4;
    // Set only after the indices and the take are reset, because pushEvent starts writing to the
    // ring as soon as it sees this flag.
    recording = true;
    startTimer (4);
}

bool MidiPerformanceRecorder::isRecordable (const uint8_t* data, int size)
{
    // Only channel messages of their own length belong in a take: system real-time bytes (clock,
    // active sensing) and system common messages describe the link, not the performance.
    if (data == nullptr || size < 2 || size > 3)
        return false;
    const auto status = data[0];
    if (status < 0x80 || status >= 0xF0 || data[1] >= 0x80 || (size == 3 && data[2] >= 0x80))
        return false;
    const auto kind = status & 0xF0;
    // Program change and channel pressure carry one data byte, the other kinds two. So 0xC3 with
    // three bytes is refused, and so is 0x90 with two.
    return size == (kind == 0xC0 || kind == 0xD0 ? 2 : 3);
}

void MidiPerformanceRecorder::pushEvent (int64_t sampleTime, const uint8_t* data, int size)
{
    if (! recording.load (std::memory_order_acquire) || ! isRecordable (data, size))
        return;
    const int write = writeIndex.load (std::memory_order_relaxed);
    const int read = readIndex.load (std::memory_order_acquire);
    // One slot stays empty so that equal indices can only mean an empty ring, leaving room for
    // 16383 events. With both indices at 5, free is -1 + 16384 = 16383; with write at 4 and read
    // at 5 it is 0 and the event is dropped.
    int free = read - write - 1;
    if (write >= read)
        free += capacity;
    if (free <= 0)
    {
        droppedEvents.fetch_add (1, std::memory_order_relaxed);
        return;
    }
    auto& entry = ring[(size_t) write];
    entry.sampleTime = sampleTime;
    entry.data[0] = entry.data[1] = entry.data[2] = 0;
    std::memcpy (entry.data, data, (size_t) size);
    entry.size = (uint8_t) size;
    // The release store comes after the entry is filled, so a consumer that sees the new index
    // also sees the complete event.
    writeIndex.store (write + 1 == capacity ? 0 : write + 1, std::memory_order_release);
}

bool MidiPerformanceRecorder::popEvent (LoggedEvent& event)
{
    const int read = readIndex.load (std::memory_order_relaxed);
    if (read == writeIndex.load (std::memory_order_acquire))
        return false;
    event = ring[(size_t) read];
    // Moving the index hands the slot back to the producer, so the event must be copied out before
    // this.
    readIndex.store (read + 1 == capacity ? 0 : read + 1, std::memory_order_release);
    return true;
}

void MidiPerformanceRecorder::hiResTimerCallback()
{
    harmolux::prepareThreadForCrashes();
    drainRing();
}

void MidiPerformanceRecorder::drainRing()
{
    // The ring allows one consumer at a time, and this lock also covers appending to the take.
    const juce::ScopedLock sl (drainLock);
    // At 48000 Hz and 120 BPM a quarter note is 24000 samples, so an event at sample 36000 lands
    // at 1.5 quarters.
    const double samplesPerQuarter = sampleRate * 60.0 / bpm;
    LoggedEvent e;
    while (popEvent (e))
        take.events.addEvent (juce::MidiMessage (e.data, e.size, (double) e.sampleTime / samplesPerQuarter));
}

juce::File MidiPerformanceRecorder::getSaveFolder() const
{
    const juce::ScopedLock sl (lock);
    return saveFolder;
}

void MidiPerformanceRecorder::setSaveFolder (const juce::File& folder)
{
    const juce::ScopedLock sl (lock);
    // An empty File is ignored and the previous folder stays in force.
    if (folder != juce::File())
        saveFolder = folder;
}

juce::File MidiPerformanceRecorder::getLastSavedFile() const
{
    const juce::ScopedLock sl (lock);
    return lastSavedFile;
}

int MidiPerformanceRecorder::getUnsavedTakeCount() const
{
    return (int) unsavedTakes.size();
}

MidiPerformanceRecorder::SaveResult MidiPerformanceRecorder::saveTake()
{
    SaveResult result;
    // The exchange lets only a running take be closed; without one, the call still retries the
    // takes kept earlier.
    if (recording.exchange (false))
    {
        stopTimer();
        // Collects what arrived after the timer's last drain; without it the end of the take would
        // be missing.
        drainRing();
        take.events.updateMatchedPairs();
        if (take.events.getNumEvents() == 0)
        {
            take = {};
            result.message = "MIDI take empty -- nothing saved";
            logMessage (result.message);
        }
        else
        {
            take.bpm = bpm;
            take.numerator = numerator;
            take.denominator = denominator;
            if (const auto dropped = droppedEvents.exchange (0); dropped > 0)
                take.dropNote = juce::String (dropped) + " events were dropped from this take (the event ring was full)";
            unsavedTakes.push_back (std::move (take));
            take = {};
        }
    }

    // Oldest first, so a take kept from a failed save is written before the newer one.
    while (! unsavedTakes.empty())
    {
        juce::File written;
        const auto problem = writeTake (unsavedTakes.front(), written);
        if (problem.isNotEmpty())
        {
            result.writeProblem = problem;
            result.message = "Could not save the MIDI take: " + problem + " (the take is kept and the next save writes it)";
            logMessage ("MIDI: " + result.message);
            // Stopping here keeps the failed take at the front, so the order holds for the next
            // save. Files written earlier in this loop stay saved, and result.file names the last
            // of them.
            break;
        }
        if (unsavedTakes.front().dropNote.isNotEmpty())
            logMessage ("MIDI: " + unsavedTakes.front().dropNote);
        unsavedTakes.erase (unsavedTakes.begin());
        result.file = written;
        logMessage ("MIDI: take saved to " + written.getFullPathName());
    }
    return result;
}

juce::String MidiPerformanceRecorder::writeTake (const Take& t, juce::File& written)
{
    juce::MidiMessageSequence track;
    for (const auto* holder : t.events)
    {
        // Works on a copy, so the kept take stays in quarter notes and a retry converts it afresh.
        // 1.5 quarters become tick 720.
        auto m = holder->message;
        m.setTimeStamp (std::round (m.getTimeStamp() * ticksPerQuarter));
        track.addEvent (m);
    }
    // The tempo event holds microseconds per quarter note: 120 BPM gives 500000.
    const int micros = (int) std::lround (60000000.0 / t.bpm);
    track.addEvent (juce::MidiMessage::tempoMetaEvent (micros).withTimeStamp (0));
    track.addEvent (timeSignature (t.numerator, t.denominator));
    track.sort();
    track.updateMatchedPairs();

    const auto folder = getSaveFolder();
    if (! folder.isDirectory())
    {
        const auto made = folder.createDirectory();
        if (made.failed())
            return "the folder " + folder.getFullPathName() + " could not be created (" + made.getErrorMessage() + ")";
    }

    // Never overwrite: a name already taken gets "_2", "_3", ...
    const auto stem = "Harmolux Performance " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H.%M.%S");
    auto target = folder.getChildFile (stem + ".mid");
    for (int n = 2; target.exists(); ++n)
        target = folder.getChildFile (stem + "_" + juce::String (n) + ".mid");

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    file.addTrack (track);

    // The data goes to a temporary file first, so a failed write leaves no partial file under the
    // final name. The inner scope closes the stream before the move.
    juce::TemporaryFile temp (target);
    {
        juce::FileOutputStream out (temp.getFile(), 16384);
        if (! out.openedOk())
            return "could not write in " + folder.getFullPathName() + " (" + out.getStatus().getErrorMessage() + ")";
        if (! file.writeTo (out, 1))
            return "writing " + target.getFileName() + " failed";
        out.flush();
        if (out.getStatus().failed())
            return "writing " + target.getFileName() + " failed (" + out.getStatus().getErrorMessage() + ")";
    }
    // The name is checked again because moveFileTo would replace a file that appeared there during
    // the writing.
    if (target.exists() || ! temp.getFile().moveFileTo (target))
        return "could not create " + target.getFullPathName();

    const juce::ScopedLock sl (lock);
    lastSavedFile = target;
    written = target;
    return {};
}
