/*
 * Tests the recorder that writes stereo WAV files, either as running takes fed block by block or
 * as clips cut from an audio ring. TakeRig drives a recorder directly with a fixed clock, so file
 * names are known in advance. TakeProcessor instead sends two sources through the processor's
 * audio callback, and the ring's content serves as the reference for what the files must hold.
 * Files are read back with JUCE, with a small chunk parser and, where installed, with sox. A
 * take's files are complete only after stop(), so the tests stop before they read.
 */
#include "capture/TakeRecorder.h"

#include "../engine/FileSizeLimit.h"
#include "../engine/LogCapture.h"
#include "../engine/ProcessorFixture.h"
#include "../support/AllocationCounter.h"
#include "../support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using harmolux::test::LogCapture;
using harmolux::test::ProcessorHarness;

namespace
{
// 14:03:07 on 5 March 2025, local time.
juce::Time takeClockTime()
{
    // JUCE counts months from 0, so 2 is March. The final true makes it local time, which keeps
    // the names the same in any time zone.
    return juce::Time (2025, 2, 5, 14, 3, 7, 0, true);
}

// Emptied first, so files of an earlier run or case can neither push names on to "_2" nor upset
// the file counts.
juce::File freshTakeFolder (const juce::String& name)
{
    auto dir = harmolux::test::testHome().getChildFile ("takes").getChildFile (name);
    dir.deleteRecursively();
    dir.createDirectory();
    return dir;
}

// A ring and a recorder with a folder of their own. The ring is declared first because the
// recorder is built on a reference to it and must be destroyed before it.
struct TakeRig
{
    explicit TakeRig (const juce::String& name, double ringRate = 48000.0)
    {
        if (ringRate > 0.0) // the ring knows no rate of 0: it keeps its storage-less state instead
            ring.resize (ringRate, 60.0, 8);
        recorder.setFolder (freshTakeFolder (name));
        // With the clock held still, two takes always fall in the same second, which is what
        // forces the numbered names.
        recorder.clock = takeClockTime;
    }

    juce::StringArray names (const juce::Array<juce::File>& files) const
    {
        juce::StringArray out;
        for (const auto& f : files)
            out.add (f.getFileName());
        return out;
    }

    int filesInFolder() const { return recorder.getFolder().getNumberOfChildFiles (juce::File::findFiles); }

    AudioRing ring;
    TakeRecorder recorder { ring };
};

// Null when the file is no readable WAV. The reader owns the stream, and with the last argument
// true the stream is also deleted when no reader can be made, so nothing has to be freed by the
// caller.
std::unique_ptr<juce::AudioFormatReader> readTake (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (new juce::FileInputStream (file), true));
}

/** What sox says when it reads the whole file (its warnings and errors); "" when it is silent. */
juce::String soxComplaints (const juce::File& file)
{
    juce::ChildProcess sox;
    // -V2 limits sox to warnings and errors, and -n stands for an output that is thrown away, so
    // the file is decoded without writing anything.
    if (! sox.start (juce::StringArray { "sox", "-V2", file.getFullPathName(), "-n" }, juce::ChildProcess::wantStdErr))
        return "sox could not be run";
    // The text is read to its end before the exit code is asked for. A non-zero code is added to
    // it, so a failure without a message doesn't pass for silence.
    auto text = sox.readAllProcessOutput();
    sox.waitForProcessToFinish (20000);
    return text.trim() + (sox.getExitCode() != 0 ? " (exit " + juce::String (sox.getExitCode()) + ")" : "");
}

// sox is optional on the machine; without it the tests leave out that one check.
bool haveSox()
{
    return juce::File ("/usr/bin/sox").existsAsFile();
}

/** The frame count of a WAV file's fact chunk, -1 when it has none. */
int64_t factFrames (const juce::File& file)
{
    juce::MemoryBlock head;
    juce::FileInputStream (file).readIntoMemoryBlock (head, 4096);
    const auto* b = static_cast<const uint8_t*> (head.getData());
    auto le32 = [b] (size_t at) { return (uint32_t) b[at] | (uint32_t) b[at + 1] << 8 | (uint32_t) b[at + 2] << 16 | (uint32_t) b[at + 3] << 24; };
    // Chunks start at byte 12, after the RIFF size and the WAVE mark. Each has an 8-byte head and
    // then its data, padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes. The
    // bound of pos + 12 keeps the four bytes of the frame count inside the buffer, which holds
    // just the first 4096 bytes of the file.
    for (size_t pos = 12; pos + 12 <= head.getSize(); pos += 8 + le32 (pos + 4) + (le32 (pos + 4) & 1))
        if (std::memcmp (b + pos, "fact", 4) == 0)
            return le32 (pos + 8);
    return -1;
}

// Gives each of the 8 channels its own constant level, 0.01 apart, so a swapped channel shows up
// when a file is read back. The last write is cut to what is left: for 144000 frames, 281 full
// blocks and then 128 frames.
void writeRing (AudioRing& ring, int frames, float value)
{
    juce::AudioBuffer<float> block (8, 512);
    for (int done = 0; done < frames; done += 512)
    {
        for (int ch = 0; ch < 8; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), value + 0.01f * (float) ch, 512);
        ring.write (block.getArrayOfReadPointers(), 8, juce::jmin (512, frames - done));
    }
}
} // namespace

TEST (TakeRecorder, NamesTrackCountsAndSameSecondTakes)
{
    const juce::String stamp = "Harmolux Recording 2025-03-05 14-03-07";
    struct Case
    {
        int count;
        juce::Array<int> ids;
        juce::StringArray expected;
    };
    // Track ids count from 0 and names from 1. One track gets no suffix whatever its id, no track
    // at all still makes one file, and more than four tracks are cut to four.
    const Case cases[] = {
        { 2, { 0, 2 }, { stamp + "_T1.wav", stamp + "_T3.wav" } },
        { 1, { 3 }, { stamp + ".wav" } },
        { 0, {}, { stamp + ".wav" } },
        { 6, { 0, 1, 2, 3, 4, 5 }, { stamp + "_T1.wav", stamp + "_T2.wav", stamp + "_T3.wav", stamp + "_T4.wav" } },
        { 3, { 1, 2, 3 }, { stamp + "_T2.wav", stamp + "_T3.wav", stamp + "_T4.wav" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.count);
        TakeRig rig ("names");
        ASSERT_TRUE (rig.recorder.start (48000.0, c.ids, c.count));
        EXPECT_TRUE (rig.recorder.isRunning());
        rig.recorder.stop();
        EXPECT_FALSE (rig.recorder.isRunning());
        EXPECT_EQ (rig.names (rig.recorder.lastTakeFiles()), c.expected);
        // The recent list starts with the take's files in track order.
        EXPECT_EQ (rig.names (rig.recorder.recentFiles()), c.expected);
        // No audio was pushed, yet the files must still open as valid, empty WAV files.
        for (const auto& f : rig.recorder.lastTakeFiles())
            EXPECT_NE (readTake (f), nullptr) << f.getFileName();

        // A second take in the same second takes the next free names.
        ASSERT_TRUE (rig.recorder.start (48000.0, c.ids, c.count));
        rig.recorder.stop();
        // The number goes after the track suffix, so "_T1.wav" becomes "_T1_2.wav".
        for (int i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ (rig.recorder.lastTakeFiles()[i].getFileName(), c.expected[i].replace (".wav", "_2.wav"));
        EXPECT_EQ (rig.filesInFolder(), 2 * c.expected.size()) << "nothing was overwritten";
    }
}

TEST (TakeRecorder, StartingAgainFinishesTheRunningTakeFirst)
{
    TakeRig rig ("restart");
    ASSERT_TRUE (rig.recorder.start (48000.0, { 0 }, 1));
    // Asked while the first take is still running. Its file already holds the plain name, so the
    // next free one ends in "_2".
    const auto first = rig.recorder.nextTakeFile ("Harmolux Recording", "").getFileName();
    ASSERT_TRUE (rig.recorder.start (44100.0, { 0 }, 1));
    // A take enters the recent list when it is finished, so only the first one is there while the
    // second is running.
    EXPECT_EQ (rig.recorder.recentFiles().size(), 1) << "the first take was filed when the second started";
    rig.recorder.stop();
    EXPECT_EQ (rig.recorder.recentFiles().size(), 2);
    EXPECT_EQ (first, "Harmolux Recording 2025-03-05 14-03-07_2.wav");
}

TEST (TakeRecorder, RefusedStartsLeaveNothingBehind)
{
    LogCapture log;
    TakeRig rig ("refused");
    EXPECT_FALSE (rig.recorder.start (0.0, { 0 }, 1));
    EXPECT_FALSE (rig.recorder.start (-1.0, { 0 }, 1));
    EXPECT_FALSE (rig.recorder.isRunning());
    EXPECT_EQ (rig.filesInFolder(), 0);

    // A folder that can't exist (its parent is a file): no take, no files.
    const auto blocker = rig.recorder.getFolder().getChildFile ("a file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    rig.recorder.setFolder (blocker.getChildFile ("Recordings"));
    EXPECT_FALSE (rig.recorder.start (48000.0, { 0, 1 }, 2));
    EXPECT_FALSE (rig.recorder.isRunning());
    EXPECT_TRUE (rig.recorder.recentFiles().isEmpty());

    // A full disk: the header can't be written, so nothing starts and nothing is left.
    rig.recorder.setFolder (blocker.getParentDirectory());
    {
        // 16 bytes are fewer than a WAV header needs, so the files can be created but not filled.
        // The block ends the limit before the later steps write files again.
        harmolux::test::FileSizeLimit limit (16);
        ASSERT_TRUE (limit.isActive());
        EXPECT_FALSE (rig.recorder.start (48000.0, { 0, 1 }, 2));
    }
    EXPECT_FALSE (rig.recorder.isRunning());
    EXPECT_EQ (rig.filesInFolder(), 1) << "only the blocking file";

    // An existing file is never opened over or deleted.
    rig.recorder.setFolder (blocker.getParentDirectory());
    const auto taken = rig.recorder.getFolder().getChildFile ("Harmolux Recording 2025-03-05 14-03-07.wav");
    ASSERT_TRUE (taken.replaceWithText ("someone's file"));
    // Null rather than a writer that appends or replaces; the text read back below shows that the
    // file was not touched.
    EXPECT_EQ (openWavWriter (taken, 48000.0, 16), nullptr);
    EXPECT_EQ (taken.loadFileAsString(), "someone's file");

    // An empty path leaves the folder as it was.
    const auto before = rig.recorder.getFolder();
    rig.recorder.setFolder (juce::File());
    EXPECT_EQ (rig.recorder.getFolder(), before);
}

TEST (TakeRecorder, AnUnofferedBitDepthBecomes32AndIsLogged)
{
    LogCapture log;
    TakeRig rig ("depth");
    // None of these is 16, 24 or 32, and 0 has to be handled like any other wrong value.
    for (int bits : { 8, 20, 0, 64 })
    {
        rig.recorder.setBitDepth (bits);
        EXPECT_EQ (rig.recorder.getBitDepth(), 32);
        EXPECT_TRUE (log.contains ("Recorder: bit depth " + juce::String (bits) + " is not 16, 24 or 32; using 32"));
    }
    // openWavWriter makes the same choice by itself, without the recorder's setter: 12 becomes
    // 32-bit float.
    auto writer = openWavWriter (rig.recorder.getFolder().getChildFile ("odd.wav"), 48000.0, 12);
    ASSERT_NE (writer, nullptr);
    EXPECT_EQ (writer->getBitsPerSample(), 32);
    EXPECT_TRUE (writer->isFloatingPoint());
}

TEST (TakeRecorder, ClipsHoldWhatTheRingHas)
{
    struct Case
    {
        double ringRate;
        int framesWritten;
        double seconds;
        int expectedFrames; // 0: nothing saved
    };
    // A clip is as long as asked for or as long as the ring's content, whichever is shorter: 15 s
    // asked of a ring with 3 s gives 144000 frames. With nothing to save, no file may appear, not
    // even an empty one.
    const Case cases[] = {
        { 48000.0, 3 * 48000, 15.0, 3 * 48000 }, // the ring has only 3 s
        { 48000.0, 3 * 48000, 1.0, 48000 },
        { 48000.0, 0, 15.0, 0 },                 // empty ring
        { 0.0, 48000, 15.0, 0 },                 // a ring never prepared (no rate, no storage)
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.ringRate) + " " + juce::String (c.framesWritten) + " " + juce::String (c.seconds));
        TakeRig rig ("clip", c.ringRate);
        writeRing (rig.ring, c.framesWritten, 0.25f);
        const auto files = rig.recorder.saveClip (c.seconds, { 0, 2 }, 2);
        if (c.expectedFrames == 0)
        {
            EXPECT_TRUE (files.isEmpty());
            EXPECT_EQ (rig.filesInFolder(), 0);
            EXPECT_TRUE (rig.recorder.recentFiles().isEmpty());
            EXPECT_TRUE (rig.recorder.lastTakeFiles().isEmpty());
            continue;
        }
        ASSERT_EQ (files.size(), 2);
        EXPECT_EQ (files[0].getFileName(), "Harmolux Clip 2025-03-05 14-03-07_T1.wav");
        EXPECT_EQ (files[1].getFileName(), "Harmolux Clip 2025-03-05 14-03-07_T3.wav");
        EXPECT_EQ (rig.recorder.lastTakeFiles(), files);
        for (int i = 0; i < 2; ++i)
        {
            auto reader = readTake (files[i]);
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ ((int) reader->lengthInSamples, c.expectedFrames);
            // Reads the last four frames, so index 3 is the clip's final frame. The place in the
            // id list decides which channels a file gets, not the id itself: the second file is
            // named T3 but holds channels 2 and 3, at 0.27 and 0.28.
            juce::AudioBuffer<float> back (2, 4);
            reader->read (&back, 0, 4, reader->lengthInSamples - 4, true, true);
            // Track i is ring pair i: channels 2i and 2i + 1.
            EXPECT_FLOAT_EQ (back.getSample (0, 3), 0.25f + 0.01f * (float) (2 * i));
            EXPECT_FLOAT_EQ (back.getSample (1, 3), 0.25f + 0.01f * (float) (2 * i + 1));
        }
    }
}

TEST (TakeRecorder, RecentListMovesToTheFrontAndKeepsTen)
{
    TakeRig rig ("recent");
    const auto dir = rig.recorder.getFolder();
    // These files are never created; the list takes them as plain paths. The newest comes first,
    // so f9 leads and f0 is last.
    for (int i = 0; i < 10; ++i)
        rig.recorder.addRecentFile (dir.getChildFile ("f" + juce::String (i)));
    EXPECT_EQ (rig.recorder.recentFiles().getFirst().getFileName(), "f9");

    // A file already in the list is moved and not added twice, so the size stays 10 and f0 is not
    // pushed out yet.
    rig.recorder.addRecentFile (dir.getChildFile ("f3"));
    auto recent = rig.recorder.recentFiles();
    ASSERT_EQ (recent.size(), 10);
    EXPECT_EQ (recent[0].getFileName(), "f3");
    EXPECT_EQ (recent[1].getFileName(), "f9");
    EXPECT_EQ (recent.getLast().getFileName(), "f0");

    rig.recorder.addRecentFile (dir.getChildFile ("f10"));
    recent = rig.recorder.recentFiles();
    ASSERT_EQ (recent.size(), 10);
    EXPECT_EQ (recent[0].getFileName(), "f10");
    EXPECT_EQ (recent.getLast().getFileName(), "f1") << "the oldest was pushed out";
    EXPECT_FALSE (recent.contains (dir.getChildFile ("f0")));
}

namespace
{
/** A processor whose record tracks 1 and 3 carry two different tones, fed through two sources. */
struct TakeProcessor
{
    // The masks have one bit per track: 0b0001 is track 1 and 0b0100 is track 3. The used tracks
    // are then ids 0 and 2, which fill the first two channel pairs of the ring.
    TakeProcessor()
    {
        auto& p = *h.processor;
        p.startClipHistory();
        EXPECT_TRUE (p.setSourceRecordTracks (SourceHub::desktopSlot, 0b0001));
        EXPECT_TRUE (p.setSourceRecordTracks (SourceHub::inputSlot, 0b0100));
        p.sourceHub.setSourceActive (SourceHub::desktopSlot, true);
        p.sourceHub.setSourceActive (SourceHub::inputSlot, true);
    }

    // Pushes one block to both sources and then runs the processor, so there is fresh input for
    // each callback. The four channels carry different signals, three tones and a constant, so a
    // mix-up of tracks or sides can't go unnoticed.
    void runBlocks (int blocks)
    {
        auto& p = *h.processor;
        juce::AudioBuffer<float> a (2, 512), b (2, 512);
        for (int k = 0; k < blocks; ++k)
        {
            for (int i = 0; i < 512; ++i, ++phase)
            {
                const auto t = (double) phase / 48000.0;
                a.setSample (0, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t)));
                a.setSample (1, i, (float) (0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 660.0 * t)));
                b.setSample (0, i, (float) (-0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)));
                b.setSample (1, i, 0.125f);
            }
            p.sourceHub.push (SourceHub::desktopSlot, a.getArrayOfReadPointers(), 2, 512, 48000.0);
            p.sourceHub.push (SourceHub::inputSlot, b.getArrayOfReadPointers(), 2, 512, 48000.0);
            h.run();
        }
    }

    ProcessorHarness h;
    // Counts on across calls, so the tones continue without a jump between the settling blocks and
    // the recorded ones.
    int64_t phase = 0;
};
} // namespace

TEST (TakeRecorder, TakesThroughTheAudioCallbackReadBackWithinOneStep)
{
    struct Case
    {
        int bits;
        float tolerance;
    };
    // The tolerance is one step of the bit depth. Float files must match the ring exactly.
    const Case cases[] = { { 16, 1.0f / 32767.0f }, { 24, 1.0f / 8388607.0f }, { 32, 0.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bits);
        TakeProcessor tp;
        auto& p = *tp.h.processor;
        p.recSaveDir.set (freshTakeFolder ("callback" + juce::String (c.bits)).getFullPathName());
        p.recBitDepth = c.bits;
        tp.runBlocks (8); // the sources settle

        ASSERT_TRUE (p.takeRecorder.start (48000.0, p.getUsedRecordTracks(), p.getUsedRecordTracks().size()));
        // The test itself runs the audio callback, so no block can slip in between start() and
        // this line. The take therefore covers exactly the ring's frames from here to the total
        // read after stop().
        int64_t from = p.recordRing.getTotalFrames();
        tp.runBlocks (40);
        p.takeRecorder.stop();
        const int64_t to = p.recordRing.getTotalFrames();
        // A lost block would shift everything after it, and the comparison frame by frame below
        // would mean nothing.
        ASSERT_EQ (p.takeRecorder.lastTakeLostBlocks(), 0);

        const auto files = p.takeRecorder.lastTakeFiles();
        ASSERT_EQ (files.size(), 2);
        EXPECT_TRUE (files[0].getFileName().endsWith ("_T1.wav"));
        EXPECT_TRUE (files[1].getFileName().endsWith ("_T3.wav"));

        const int frames = (int) (to - from);
        juce::AudioBuffer<float> expected (4, frames);
        // Reads the recorded stretch back from the ring as the reference. Getting all the frames
        // also proves that the ring has not yet overwritten the start of the take.
        ASSERT_EQ (p.recordRing.readFrom (from, expected.getArrayOfWritePointers(), 4, frames), frames);
        for (int track = 0; track < 2; ++track)
        {
            auto reader = readTake (files[track]);
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ ((int) reader->bitsPerSample, c.bits);
            EXPECT_EQ (reader->usesFloatingPointData, c.bits == 32);
            EXPECT_EQ (reader->sampleRate, 48000.0);
            ASSERT_EQ ((int) reader->lengthInSamples, frames);
            // Float data carries its frame count in a fact chunk; other tools read it without a warning.
            EXPECT_EQ (factFrames (files[track]), c.bits == 32 ? frames : -1);
            if (haveSox())
            {
                EXPECT_EQ (soxComplaints (files[track]), "");
            }
            juce::AudioBuffer<float> back (2, frames);
            reader->read (&back, 0, frames, 0, true, true);
            for (int ch = 0; ch < 2; ++ch)
            {
                // Two silent signals would match as well, so the reference must be loud enough.
                // The quietest channel is the constant 0.125, just above this bound.
                EXPECT_GT (expected.getMagnitude (2 * track + ch, 0, frames), 0.1f) << "a real signal";
                float worst = 0.0f;
                for (int i = 0; i < frames; ++i)
                    worst = juce::jmax (worst, std::abs (back.getSample (ch, i) - expected.getSample (2 * track + ch, i)));
                // The extra 1% allows for float rounding in the comparison; for 32 bits the limit
                // stays 0.
                EXPECT_LE (worst, c.tolerance * 1.01f) << "track " << track << " channel " << ch;
            }
        }
    }
}

TEST (TakeRecorder, AFullDiskKeepsAReadableFileAndReportsTheLoss)
{
    for (const int bits : { 16, 32 })
    {
        SCOPED_TRACE (bits);
        LogCapture log;
        TakeProcessor tp;
        auto& p = *tp.h.processor;
        p.recSaveDir.set (freshTakeFolder ("full" + juce::String (bits)).getFullPathName());
        p.recBitDepth = bits;
        tp.runBlocks (4);
        ASSERT_TRUE (p.takeRecorder.start (48000.0, p.getUsedRecordTracks(), 2));
        {
            // Set only after start(), so the headers are already on disk and the audio data is
            // what runs into the limit. stop() is called inside the block, so the files also have
            // to be finished while the disk is still full.
            harmolux::test::FileSizeLimit limit (100000); // about half a second of 16-bit stereo
            ASSERT_TRUE (limit.isActive());
            // The pause lets the background writer run between blocks. Without it, blocks could be
            // lost to full buffers instead of to failed writes.
            for (int k = 0; k < 200; ++k) // about 2 s, given time to reach the disk
            {
                tp.runBlocks (1);
                juce::Thread::sleep (1);
            }
            p.takeRecorder.stop();
        }
        EXPECT_GT (p.takeRecorder.lastTakeLostBlocks(), 0);
        const auto files = p.takeRecorder.lastTakeFiles();
        ASSERT_EQ (files.size(), 2);
        for (const auto& f : files)
        {
            EXPECT_TRUE (log.contains ("Recorder: " + f.getFileName() + " lost ")) << f.getFileName();
            auto reader = readTake (f);
            ASSERT_NE (reader, nullptr) << "still a WAV file";
            // Both bounds are 48000 bytes of audio, about half the limit: 12000 frames of 4 bytes
            // or 6000 frames of 8.
            EXPECT_GT (reader->lengthInSamples, bits == 16 ? 12000 : 6000);
            // 44 bytes is the smallest WAV header, and bits / 4 is the size of a stereo frame: 4
            // bytes at 16 bits, 8 at 32.
            EXPECT_LE (44 + reader->lengthInSamples * bits / 4, f.getSize()) << "the header claims no more than the file holds";
            if (bits == 32)
            {
                EXPECT_EQ (factFrames (f), reader->lengthInSamples);
            }
            if (haveSox())
            {
                EXPECT_EQ (soxComplaints (f), "");
            }
        }
        EXPECT_TRUE (log.contains ("failed disk writes)"));
    }
}

TEST (TakeRecorder, PushBlockAllocatesNothingAndCountsFullBuffers)
{
    if (! harmolux::test::ScopedAllocationCounter::isActive())
        GTEST_SKIP() << "allocation counting is off in this build";
    LogCapture log;
    TakeRig rig ("push");
    // Four tracks use all 8 channels of the blocks pushed below.
    ASSERT_TRUE (rig.recorder.start (48000.0, { 0, 1, 2, 3 }, 4));
    juce::AudioBuffer<float> block (8, 512);
    block.clear();
    {
        // Covers the pushes alone, since starting and stopping may allocate. The audio thread
        // calls pushBlock, so it must neither allocate nor take a lock.
        harmolux::test::ScopedAllocationCounter counter;
        for (int k = 0; k < 50; ++k)
            rig.recorder.pushBlock (block.getArrayOfReadPointers(), 8, 512);
        EXPECT_EQ (counter.count(), 0u);
        EXPECT_EQ (counter.locks(), 0u);
    }
    // Far more than the buffers hold in one go: the writer can't keep up with every block, and
    // what it couldn't take is reported rather than silently missing.
    for (int k = 0; k < 4000; ++k)
        rig.recorder.pushBlock (block.getArrayOfReadPointers(), 8, 512);
    // Stopping writes out what is still in the buffers; only after that do the file lengths and
    // the lost count add up.
    rig.recorder.stop();
    const int lost = rig.recorder.lastTakeLostBlocks();
    int64_t frames = 0;
    for (const auto& f : rig.recorder.lastTakeFiles())
        if (auto r = readTake (f))
            frames += r->lengthInSamples;
    // Losses count per track: a block that one of the four files misses counts as one. 50 + 4000
    // pushes of 512 frames to four files make 8294400 frames in total.
    EXPECT_EQ (frames + (int64_t) lost * 512, (int64_t) 4 * 4050 * 512) << "every block is either saved or counted";
    // How many blocks are dropped depends on the speed of the disk and may be none, so the message
    // is expected only when there was a loss.
    if (lost > 0)
    {
        EXPECT_TRUE (log.contains ("dropped for a full buffer"));
    }
}
