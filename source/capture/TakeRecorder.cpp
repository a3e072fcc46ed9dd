/*
 * Records stereo tracks to WAV in two ways: a take streams live blocks to disk, a clip copies
 * frames the ring already holds. During a take, pushBlock fills one fifo per track on the audio
 * thread and the writer thread empties them under drainLock. activeCount is the gate between them:
 * start opens it last, once the files and fifos are ready, and stop shuts it first, waits for
 * pushing to reach zero, then drains the rest itself. listLock separately guards the folder and
 * the file lists; it may be taken while drainLock is held, so drainLock must not be requested
 * under listLock.
 */
#include "capture/TakeRecorder.h"

#include "capture/WavHeader.h"
#include "engine/CrashHandler.h"
#include "engine/Log.h"

#include <cmath>
#include <thread>

namespace
{
int checkedBitDepth (int bits)
{
    if (bits == 16 || bits == 24 || bits == 32)
        return bits;
    logMessage ("Recorder: bit depth " + juce::String (bits) + " is not 16, 24 or 32; using 32");
    return 32;
}

// Keeps indices within the tracks array: 0 becomes 1 and 9 becomes 4.
int clampedTrackCount (int count)
{
    return juce::jlimit (1, TakeRecorder::maxTracks, count);
}

// With ids {2, 0} and two tracks the suffixes are "_T3" and "_T1". A list shorter than the count
// falls back to the track's position, so {2} gives the second track "_T2". A single track gets no
// suffix.
juce::String trackSuffix (const juce::Array<int>& trackIds, int track, int count)
{
    if (count <= 1)
        return {};
    const int id = track < trackIds.size() ? trackIds[track] : track;
    return "_T" + juce::String (id + 1);
}
} // namespace

juce::File recordingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Harmolux Recordings");
}

std::unique_ptr<juce::AudioFormatWriter> openWavWriter (const juce::File& file, double sampleRate, int bitDepth)
{
    const int bits = checkedBitDepth (bitDepth);
    // juce::FileOutputStream appends to a file that exists, so this check must come before the
    // stream is made. It also means that the deletions further down only concern a file created
    // here.
    if (file.exists())
    {
        logMessage ("Recorder: " + file.getFileName() + " already exists; not overwriting it");
        return nullptr;
    }
    if (! file.getParentDirectory().createDirectory())
        return nullptr;

    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    if (stream->failedToOpen())
        return nullptr;

    juce::WavAudioFormat wav;
    // Kept because the status and position are still needed after the writer has taken the stream
    // over.
    auto* raw = stream.get();
    // completeWavHeader gives float data its standard header when the file is closed.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (raw, sampleRate, 2, bits, {}, 0));
    if (writer == nullptr)
    {
        // A failed createWriterFor leaves the stream with the caller; it is closed first so that
        // no open handle stands in the way of the delete.
        stream.reset();
        file.deleteFile(); // made by this call
        return nullptr;
    }
    stream.release(); // the writer owns it now

    // The header must reach the disk: a full disk refuses the file now rather than mid-take.
    raw->flush();
    if (raw->getStatus().failed() || file.getSize() < raw->getPosition()) // a short write sets no status
    {
        logMessage ("Recorder: could not write " + file.getFileName() + " (" + raw->getStatus().getErrorMessage()
                    + ")");
        // Destroys the stream too, so raw dangles from here on; its status had to be logged
        // before.
        writer.reset();
        file.deleteFile(); // made by this call
        return nullptr;
    }
    return writer;
}

// Polls instead of being signalled, so the audio thread never has to wake it. The slack is the
// fifo's 65536 frames, about 1.37 s at 48 kHz; a disk stall longer than that makes pushBlock drop
// blocks.
class TakeRecorder::WriterThread : public juce::Thread
{
public:
    explicit WriterThread (TakeRecorder& r) : juce::Thread ("Harmolux Recorder"), owner (r) {}

    void run() override
    {
        harmolux::prepareThreadForCrashes();
        while (! threadShouldExit())
        {
            owner.drainAll();
            // Thread::wait, unlike a plain sleep, is cut short by the notify in stopThread.
            wait (5);
        }
    }

private:
    TakeRecorder& owner;
};

TakeRecorder::TakeRecorder (AudioRing& recordRing) : ring (recordRing), folder (recordingsFolder())
{
    for (auto& t : tracks)
        t = std::make_unique<Track>();
    // Only created here; the first start launches it. It then keeps running between takes, where
    // drainAll finds takeTrackCount at 0 and touches no track.
    writerThread = std::make_unique<WriterThread> (*this);
}

TakeRecorder::~TakeRecorder()
{
    ShutdownStepTimer timer ("recorder");
    // stop drains on the calling thread and so doesn't depend on the writer thread, which must end
    // before the tracks it refers to are destroyed.
    stop();
    writerThread->stopThread (2000);
}

void TakeRecorder::takeOwnerSettings()
{
    if (! settingsSource)
        return;
    const auto s = settingsSource();
    // setFolder ignores an empty path, so the default is substituted here; otherwise clearing the
    // setting would keep the previous folder.
    setFolder (s.folder.getFullPathName().isEmpty() ? recordingsFolder() : s.folder);
    if (s.bitDepth != bitDepth.load())
        setBitDepth (s.bitDepth);
    setClipLength (s.clipSeconds);
}

bool TakeRecorder::start (double sampleRate, const juce::Array<int>& trackIds, int trackCount)
{
    stop();
    takeOwnerSettings();
    // Written as a negation so that NaN is refused as well.
    if (! (sampleRate > 0.0))
        return false;

    const int n = clampedTrackCount (trackCount);
    if (! writerThread->isThreadRunning())
        writerThread->startThread();

    // Keeps the writer thread out until all tracks are ready. The audio thread is kept out by
    // activeCount, which stop left at 0; fifo.reset below relies on that, as it must not run
    // alongside a push.
    const juce::ScopedLock sl (drainLock);
    for (int j = 0; j < n; ++j)
    {
        auto& t = *tracks[(size_t) j];
        t.file = nextTakeFile ("Harmolux Recording", trackSuffix (trackIds, j, n));
        t.writer = openWavWriter (t.file, sampleRate, bitDepth.load());
        if (t.writer == nullptr)
        {
            logMessage ("Recorder: could not open " + t.file.getFullPathName());
            // Undoes the tracks opened so far. If track 2 fails, the files of 0 and 1 are closed
            // and deleted, while track 2 has no writer and its path is only cleared: a file there
            // was not made by this call.
            for (int k = 0; k <= j; ++k)
            {
                auto& made = *tracks[(size_t) k];
                const bool opened = made.writer != nullptr;
                made.writer.reset(); // closes the file
                if (opened)
                    made.file.deleteFile();
                made.file = juce::File();
            }
            return false;
        }
        t.fifo.reset();
        t.droppedBlocks = 0;
        t.failedWrites = 0;
    }

    takeTrackCount = n;
    lastLost = 0;
    recording.store (true, std::memory_order_release);
    // Must stay the last store: from here pushBlock may use the tracks, and the release order
    // makes the reset fifos and counters visible to it.
    activeCount.store (n, std::memory_order_release);
    logMessage ("Recorder: started " + juce::String (n) + " track(s) at " + juce::String (sampleRate) + " Hz, "
                + juce::String (bitDepth.load()) + " bit, in " + getFolder().getFullPathName());
    return true;
}

void TakeRecorder::pushBlock (const float* const* channels, int numChannels, int numFrames)
{
    // Raised before activeCount is read, while stop clears activeCount before it reads pushing.
    // With sequentially consistent order, either this call sees 0 or stop sees the raised count
    // and waits.
    pushing.fetch_add (1, std::memory_order_seq_cst);
    const int active = activeCount.load (std::memory_order_seq_cst);
    if (active > 0 && channels != nullptr && numChannels >= 2 && numFrames > 0)
    {
        // Pairs only: 5 channels with 4 active tracks feed 2 tracks, and the odd channel is
        // ignored.
        const int n = juce::jmin (numChannels / 2, active);
        for (int i = 0; i < n; ++i)
        {
            auto& t = *tracks[(size_t) i];
            if (channels[2 * i] == nullptr || channels[2 * i + 1] == nullptr)
                continue;
            // A block goes in whole or not at all, which keeps left and right aligned. No silence
            // replaces a dropped block, and the other tracks still take theirs.
            if (t.fifo.getFreeSpace() < numFrames)
            {
                t.droppedBlocks.fetch_add (1, std::memory_order_relaxed);
                continue;
            }
            int start1, size1, start2, size2;
            // The space may wrap round the end. With 65537 slots and the write position at 65500,
            // 100 frames split into 37 at the end and 63 from slot 0.
            t.fifo.prepareToWrite (numFrames, start1, size1, start2, size2);
            for (int ch = 0; ch < 2; ++ch)
            {
                const float* src = channels[2 * i + ch];
                float* dst = t.buffer.getWritePointer (ch);
                std::copy (src, src + size1, dst + start1);
                std::copy (src + size1, src + size1 + size2, dst + start2);
            }
            // Makes the frames visible to the reader, so it follows the copies of both channels.
            t.fifo.finishedWrite (size1 + size2);
        }
    }
    pushing.fetch_sub (1, std::memory_order_seq_cst);
}

// The caller holds drainLock, which makes the writer thread and stop take turns as the fifo's
// single reader.
void TakeRecorder::drainTrack (Track& t)
{
    if (t.writer == nullptr)
        return;
    int start1, size1, start2, size2;
    t.fifo.prepareToRead (t.fifo.getNumReady(), start1, size1, start2, size2);
    for (auto [start, size] : { std::pair { start1, size1 }, std::pair { start2, size2 } })
    {
        if (size <= 0)
            continue;
        const float* block[2] = { t.buffer.getReadPointer (0, start), t.buffer.getReadPointer (1, start) };
        // Counted per contiguous part, so a wrapped read can add two. The frames are consumed
        // below even after a failure, so a bad disk doesn't also fill the fifo.
        if (! t.writer->writeFromFloatArrays (block, 2, size))
            ++t.failedWrites;
    }
    t.fifo.finishedRead (size1 + size2);
}

void TakeRecorder::drainAll()
{
    const juce::ScopedLock sl (drainLock);
    for (int i = 0; i < takeTrackCount; ++i)
        drainTrack (*tracks[(size_t) i]);
}

void TakeRecorder::stop()
{
    activeCount.store (0, std::memory_order_seq_cst);
    while (pushing.load (std::memory_order_seq_cst) != 0) // a block being copied takes microseconds
        std::this_thread::yield();

    juce::Array<juce::File> takeFiles;
    int lost = 0;
    {
        const juce::ScopedLock sl (drainLock);
        for (int i = 0; i < takeTrackCount; ++i)
        {
            auto& t = *tracks[(size_t) i];
            // Takes what arrived since the writer thread's last pass; no push can add more now.
            drainTrack (t);
            t.writer.reset(); // writes the header and closes the file
            // Works on the closed file, so it has to follow the writer's reset.
            completeWavHeader (t.file);
            const int dropped = t.droppedBlocks.load();
            if (dropped + t.failedWrites > 0)
            {
                logMessage ("Recorder: " + t.file.getFileName() + " lost " + juce::String (dropped + t.failedWrites)
                            + " blocks (" + juce::String (dropped) + " dropped for a full buffer, "
                            + juce::String (t.failedWrites) + " failed disk writes)");
                lost += dropped + t.failedWrites;
            }
            takeFiles.add (t.file);
            t.file = juce::File();
        }
        takeTrackCount = 0;
    }

    // Without a running take this is skipped, and the last take's files and loss count stay as
    // they were.
    if (recording.exchange (false) && ! takeFiles.isEmpty())
    {
        lastLost = lost;
        // Each insertion goes to the front, so running backwards leaves track 0 first in the
        // recent list.
        for (int i = takeFiles.size(); --i >= 0;)
            addRecentFile (takeFiles[i]);
        const juce::ScopedLock sl (listLock);
        last = takeFiles;
    }
}

juce::Array<juce::File> TakeRecorder::saveClip (double seconds, const juce::Array<int>& trackIds, int trackCount)
{
    takeOwnerSettings();
    const double rate = ring.getSampleRate();
    if (! (rate > 0.0))
        return {};
    const int n = clampedTrackCount (trackCount);
    const auto wanted = (int64_t) std::llround (rate * juce::jmax (0.0, seconds));
    // The least of what the ring can give, what has been written to it so far and what was asked.
    // At 48 kHz, 15 s asks for 720000 frames; 5 s after the start only 240000 exist, and the clip
    // has those. The narrowing to int comes after the minimum.
    const int frames = (int) std::min<int64_t> ({ (int64_t) ring.getReadableFrames(), ring.getTotalFrames(), wanted });
    if (frames <= 0)
        return {};

    // The audio thread goes on writing the ring meanwhile: the read leaves it the slots it
    // reaches, so every track's clip is the same run of frames, none from after the clip's end.
    juce::AudioBuffer<float> clip (2 * n, frames);
    ring.readNewestIntact (clip.getArrayOfWritePointers(), 2 * n, frames);

    juce::Array<juce::File> written;
    // Tracks succeed or fail singly: one that can't be opened or written is logged and left out of
    // the result, and the rest are still saved.
    for (int i = 0; i < n; ++i)
    {
        const auto file = nextTakeFile ("Harmolux Clip", trackSuffix (trackIds, i, n));
        auto writer = openWavWriter (file, rate, bitDepth.load());
        if (writer == nullptr)
        {
            logMessage ("Recorder: could not open " + file.getFullPathName() + " for a clip");
            continue;
        }
        const float* pair[2] = { clip.getReadPointer (2 * i), clip.getReadPointer (2 * i + 1) };
        const bool ok = writer->writeFromFloatArrays (pair, 2, frames) && writer->flush();
        writer.reset();
        completeWavHeader (file);
        if (ok)
        {
            addRecentFile (file);
            written.add (file);
        }
        else
        {
            logMessage ("Recorder: could not write the clip " + file.getFileName());
            file.deleteFile();
        }
    }

    if (! written.isEmpty())
    {
        // Set only when a file was written, so a failed clip keeps the previous figures. The track
        // count is the number requested, even if some files failed.
        lastClip = { juce::jmax (0.0, seconds), frames / rate, ring.getReadableFrames() / rate, rate, n };
        const juce::ScopedLock sl (listLock);
        last = written;
    }
    return written;
}

namespace
{
/** Whole seconds without a decimal, others with one. */
juce::String secondsText (double seconds)
{
    // Rounds before choosing the form, so 14.96 becomes 150 tenths and reads "15", not "15.0";
    // 44.1 stays "44.1".
    const auto tenths = juce::roundToInt (seconds * 10.0);
    return tenths % 10 == 0 ? juce::String (tenths / 10) : juce::String (tenths / 10.0, 1);
}
} // namespace

bool TakeRecorder::ClipLength::cutByHistory() const
{
    // Both must hold: the ring is shorter than the request, and the clip filled it. For 60 s asked
    // of a 30 s ring, 30 s saved is true, but 12 s saved is false, since the ring was still
    // filling.
    return ringSeconds < askedSeconds - 0.05 && savedSeconds >= ringSeconds - 0.05;
}

juce::String TakeRecorder::ClipLength::shortfallNotice() const
{
    if (savedSeconds >= askedSeconds - 0.05)
        return {};
    const auto saved = "Saved the last " + secondsText (savedSeconds) + " s, not " + secondsText (askedSeconds) + " s: ";
    if (! cutByHistory())
        return saved + "no more audio had been kept yet.";
    return saved + "at " + secondsText (sampleRate / 1000.0) + " kHz with " + juce::String (tracks)
           + (tracks == 1 ? " record track" : " record tracks") + " the clip history holds no more.";
}

void TakeRecorder::addRecentFile (const juce::File& file)
{
    const juce::ScopedLock sl (listLock);
    recent.insert (0, file);
    // Removes older entries of the same path. It stops at 1 to spare the new entry and runs
    // backwards because remove shifts the later ones down.
    for (int i = recent.size(); --i >= 1;)
        if (recent.getReference (i).getFullPathName() == file.getFullPathName())
            recent.remove (i);
    while (recent.size() > maxRecentFiles)
        recent.removeLast();
}

juce::Array<juce::File> TakeRecorder::recentFiles() const
{
    const juce::ScopedLock sl (listLock);
    return recent;
}

juce::Array<juce::File> TakeRecorder::lastTakeFiles() const
{
    const juce::ScopedLock sl (listLock);
    return last;
}

juce::File TakeRecorder::nextTakeFile (const juce::String& prefix, const juce::String& suffix) const
{
    const auto dir = getFolder();
    const auto name = prefix + " " + clock().formatted ("%Y-%m-%d %H-%M-%S") + suffix;
    auto file = dir.getChildFile (name + ".wav");
    // Only looks for a free name and creates nothing; openWavWriter checks again when it makes the
    // file.
    for (int i = 2; file.exists(); ++i)
        file = dir.getChildFile (name + "_" + juce::String (i) + ".wav");
    return file;
}

juce::File TakeRecorder::getFolder() const
{
    const juce::ScopedLock sl (listLock);
    return folder;
}

void TakeRecorder::setFolder (const juce::File& newFolder)
{
    if (newFolder.getFullPathName().isEmpty())
        return;
    const juce::ScopedLock sl (listLock);
    folder = newFolder;
}

void TakeRecorder::setBitDepth (int bits)
{
    bitDepth = checkedBitDepth (bits);
}

void TakeRecorder::setClipLength (double seconds)
{
    // NaN and infinity leave the length unchanged; 0.2 becomes 1 and 900 becomes 300.
    if (std::isfinite (seconds))
        clipLength = juce::jlimit (1.0, 300.0, seconds);
}
