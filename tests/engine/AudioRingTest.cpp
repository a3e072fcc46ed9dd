#include "engine/AudioRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

TEST (AudioRingAllocate, SizesFollowSecondsAndRate)
{
    struct Case
    {
        double rate, seconds;
        int channels, frames, expectedChannels;
    };
    for (auto c : { Case { 48000, 60, 4, 4194304, 4 }, Case { 44100, 0.5, 0, 65536, 1 }, Case { 22050, 1, 2, 32768, 2 },
                    Case { 48000, 2, 8, 131072, 8 }, Case { 1000, 900, 1, 1048576, 1 },
                    // At most 64 MB, whatever the rate: 16777216 samples over the channels.
                    Case { 192000, 60, 2, 8388608, 2 }, Case { 384000, 60, 8, 2097152, 8 } })
    {
        auto s = AudioRing::allocate (c.rate, c.seconds, c.channels);
        EXPECT_EQ (s.frames, c.frames) << c.rate << " Hz, " << c.seconds << " s";
        EXPECT_EQ (s.channels, c.expectedChannels);
    }
}

namespace
{
/** Writes frames numbered from `first` (value = frame number, channel 1 negated). */
void writeCounting (AudioRing& ring, int64_t first, int count)
{
    std::vector<float> a ((size_t) count), b ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        a[(size_t) i] = (float) (first + i);
        b[(size_t) i] = -(float) (first + i);
    }
    const float* channels[] = { a.data(), b.data() };
    ring.write (channels, 2, count);
}
} // namespace

TEST (AudioRing, ReadLatestPadsMissingFramesOnTheLeft)
{
    AudioRing ring;
    ring.resize (44100, 1, 2);
    writeCounting (ring, 1, 300);

    std::vector<float> l (1000, 99.0f), r (1000, 99.0f);
    float* dest[] = { l.data(), r.data() };
    EXPECT_EQ (ring.readLatest (dest, 2, 1000), 300);
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ (l[(size_t) i], 0.0f);
    EXPECT_EQ (l[700], 1.0f);
    EXPECT_EQ (l[999], 300.0f);
    EXPECT_EQ (r[999], -300.0f);
}

TEST (AudioRing, ExtraDestinationChannelsGetZeros)
{
    AudioRing ring;
    ring.resize (44100, 1, 1);
    writeCounting (ring, 1, 10);
    std::vector<float> a (10), b (10, 5.0f);
    float* dest[] = { a.data(), b.data() };
    EXPECT_EQ (ring.readLatest (dest, 2, 10), 10);
    EXPECT_EQ (a[9], 10.0f);
    EXPECT_EQ (b, std::vector<float> (10, 0.0f));
}

TEST (AudioRing, ReadFromCatchesUpAndStopsAtTheWriter)
{
    AudioRing ring;
    ring.resize (22050, 1, 2); // 32768 frames
    for (int i = 0; i < 5; ++i)
        writeCounting (ring, i * 10000, 10000);
    const int64_t total = ring.getTotalFrames();
    ASSERT_EQ (total, 50000);

    int64_t position = 0; // older than the ring holds
    std::vector<float> l (100), r (100);
    float* dest[] = { l.data(), r.data() };
    EXPECT_EQ (ring.readFrom (position, dest, 2, 100), 100);
    EXPECT_EQ (l[0], (float) (total - 32768));
    EXPECT_EQ (position, total - 32768 + 100);

    position = total;
    EXPECT_EQ (ring.readFrom (position, dest, 2, 100), 0);
    EXPECT_EQ (position, total);

    position = total - 40;
    EXPECT_EQ (ring.readFrom (position, dest, 2, 100), 40);
    EXPECT_EQ (l[39], (float) (total - 1));
}

TEST (AudioRing, StaysCorrectPastTwoToTheThirtyOneFrames)
{
    AudioRing ring;
    ring.resize (22050, 1, 1);
    std::vector<float> block (32768, 0.0f);
    const float* channels[] = { block.data() };
    const int64_t target = (int64_t { 1 } << 31) + 12345;
    while (ring.getTotalFrames() + 32768 < target)
        ring.write (channels, 1, 32768);
    const int tail = (int) (target - ring.getTotalFrames());
    writeCounting (ring, 1, tail);
    ASSERT_EQ (ring.getTotalFrames(), target);

    std::vector<float> out (8);
    float* dest[] = { out.data() };
    EXPECT_EQ (ring.readLatest (dest, 1, 8), 8);
    EXPECT_EQ (out[7], (float) tail);
    EXPECT_EQ (out[7] - out[0], 7.0f);
}

TEST (AudioRing, NothingHappensWithoutStorageOrArguments)
{
    AudioRing ring;
    float x = 1.0f;
    float* dest[] = { &x };
    const float* src[] = { &x };
    ring.write (src, 1, 1);
    EXPECT_EQ (ring.readLatest (dest, 1, 1), 0);
    int64_t pos = 0;
    EXPECT_EQ (ring.readFrom (pos, dest, 1, 1), 0);
    ring.resize (44100, 1, 1);
    EXPECT_EQ (ring.readLatest (nullptr, 1, 1), 0);
    EXPECT_EQ (ring.readLatest (dest, 0, 1), 0);
}

TEST (AnalysisTap, ReadsZerosBeforeTheFirstWriteAndCapsTheCount)
{
    AnalysisTap tap;
    std::vector<float> l (40000, 1.0f), r (40000, 1.0f);
    EXPECT_FALSE (tap.readLatest (l.data(), r.data(), 100));
    EXPECT_EQ (l[0], 0.0f);
    EXPECT_EQ (r[99], 0.0f);
    EXPECT_FALSE (tap.readLatest (l.data(), r.data(), 0));

    std::vector<float> mono (64);
    std::iota (mono.begin(), mono.end(), 1.0f);
    const float* channels[] = { mono.data() };
    tap.write (channels, 1, 64);
    std::fill (l.begin(), l.end(), 7.0f);
    EXPECT_TRUE (tap.readLatest (l.data(), r.data(), 40000));
    EXPECT_EQ (l[32767], 64.0f);
    EXPECT_EQ (r[32767], 64.0f) << "a mono buffer feeds both sides";
    EXPECT_EQ (l[32767 - 64], 0.0f) << "slots never written read as zeros";
    EXPECT_EQ (l[32768], 7.0f) << "nothing is written past 32768 frames";
    EXPECT_EQ (tap.totalFrames.load(), 64u);
}

TEST (AnalysisTap, SampleRateIgnoresNonPositive)
{
    AnalysisTap tap;
    tap.setSampleRate (0);
    EXPECT_EQ (tap.getSampleRate(), 44100.0);
    tap.setSampleRate (96000);
    EXPECT_EQ (tap.getSampleRate(), 96000.0);
}

TEST (AnalysisTap, ReadEndingAtCopiesExactlyTheFramesUpToTheGivenTotal)
{
    AnalysisTap tap;
    std::vector<float> l (600, 9.0f), r (600, 9.0f);
    EXPECT_EQ (tap.readEndingAt (0, 100, l.data(), r.data()), 0);
    EXPECT_EQ (l[0], 0.0f) << "nothing written yet reads as zeros";
    EXPECT_EQ (tap.readEndingAt (0, 0, l.data(), r.data()), 0);

    // Frame number f carries the value f + 1 on the left and -(f + 1) on the right.
    uint64_t written = 0;
    auto writeBlock = [&] (int frames)
    {
        std::vector<float> a ((size_t) frames), b ((size_t) frames);
        for (int i = 0; i < frames; ++i)
        {
            a[(size_t) i] = (float) (written + (uint64_t) i + 1);
            b[(size_t) i] = -a[(size_t) i];
        }
        const float* channels[] = { a.data(), b.data() };
        tap.write (channels, 2, frames);
        written += (uint64_t) frames;
    };

    writeBlock (512);
    const uint64_t total = tap.totalFrames.load();
    writeBlock (512); // the audio thread runs on between the reader's two steps
    EXPECT_EQ (tap.readEndingAt (total, 300, l.data(), r.data()), 300);
    EXPECT_EQ (l[0], 213.0f);
    EXPECT_EQ (l[299], 512.0f) << "ends at the total that was read, not at the newest frame";
    EXPECT_EQ (r[299], -512.0f);

    EXPECT_EQ (tap.readEndingAt (100, 150, l.data(), r.data()), 100) << "only 100 frames existed then";
    EXPECT_EQ (l[49], 0.0f);
    EXPECT_EQ (l[50], 1.0f);
    EXPECT_EQ (l[149], 100.0f);

    EXPECT_EQ (tap.readEndingAt (written + 1000, 10, l.data(), r.data()), 10) << "a total ahead of the tap is limited";
    EXPECT_EQ (l[9], (float) written);

    // Once a later write has taken a frame's slot, that frame no longer counts.
    for (int i = 0; i < 70; ++i)
        writeBlock (512);
    const uint64_t before = tap.totalFrames.load();
    for (int i = 0; i < 10; ++i)
        writeBlock (512);
    std::vector<float> big (40000, 9.0f), bigR (40000, 9.0f);
    const int kept = tap.readEndingAt (before, 32768, big.data(), bigR.data());
    EXPECT_EQ (kept, 32768 - 5120);
    EXPECT_EQ (big[(size_t) (32767 - kept)], 0.0f) << "the overwritten front is zero-filled";
    EXPECT_EQ (big[32767], (float) before);
    EXPECT_EQ (big[32768], 9.0f) << "never more than the capacity";
}

TEST (AnalysisTap, SampleRateIsPublishedToAnotherThread)
{
    // The rate is written by prepare on one thread and read by the widgets on another; the
    // reader only ever sees one of the written values.
    AnalysisTap tap;
    std::atomic<bool> stop { false };
    std::atomic<int> odd { 0 };
    std::thread reader ([&]
    {
        while (! stop.load())
        {
            const double rate = tap.getSampleRate();
            if (rate != 44100.0 && rate != 48000.0 && rate != 96000.0)
                odd.fetch_add (1);
        }
    });
    for (int i = 0; i < 20000; ++i)
        tap.setSampleRate (i % 2 == 0 ? 48000.0 : 96000.0);
    stop = true;
    reader.join();
    EXPECT_EQ (odd.load(), 0);
    EXPECT_EQ (tap.getSampleRate(), 96000.0);
}

TEST (AudioRing, AnyLengthKeepsTheNewestAudioThroughASwapWhileTheWriterGoesOn)
{
    // A writer thread numbers its frames (channel 1 negated) and stops only when asked, as the
    // audio callback does while processing is suspended. Whatever length the new storage has,
    // the ring then holds a gapless run of the newest frames, and the writer carries on in it.
    struct Case
    {
        int from, to;
        int64_t reserve;
    };
    for (const auto c : { Case { 100000, 150007, 12000 }, Case { 150007, 30011, 12000 }, Case { 65536, 65536, 0 } })
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        AudioRing ring;
        ring.swapStorage (AudioRing::allocateFrames (c.from, 2), 48000.0);
        std::mutex gate;
        bool stopped = false, finish = false;
        std::atomic<int64_t> written { 0 };
        std::atomic<int> stops { 0 };
        std::thread writer ([&]
        {
            for (;;)
            {
                {
                    const std::lock_guard<std::mutex> hold (gate);
                    if (finish)
                        return;
                    if (! stopped)
                    {
                        writeCounting (ring, written.load(), 480);
                        written += 480;
                    }
                }
                std::this_thread::yield(); // lets the other side take the gate
            }
        });
        while (written.load() < 3 * (int64_t) c.from) // round the ring a few times
            std::this_thread::yield();

        // Every frame the new ring holds is the one numbered so, ending at the writer's last.
        auto expectNewestInOrder = [&ring, &written] (int count)
        {
            std::vector<float> l ((size_t) count), r ((size_t) count);
            float* dest[] = { l.data(), r.data() };
            ASSERT_EQ (ring.readLatest (dest, 2, count), count);
            const auto last = (float) (written.load() - 1);
            for (int i = 0; i < count; ++i)
            {
                const auto expected = last - (float) (count - 1 - i);
                ASSERT_EQ (l[(size_t) i], expected) << "frame " << i << " of " << count;
                ASSERT_EQ (r[(size_t) i], -expected) << "frame " << i << " of " << count;
            }
        };

        const auto before = written.load();
        auto old = ring.swapKeepingNewest (AudioRing::allocateFrames (c.to, 2), c.reserve, [&] (bool stop)
        {
            // The writer goes on during the bulk copy; what it wrote meanwhile must come along too.
            while (stop && written.load() < before + 4 * 480)
                std::this_thread::yield();
            const std::lock_guard<std::mutex> hold (gate);
            stopped = stop;
            stops += stop ? 1 : 0;
        });
        EXPECT_EQ (old.frames, c.from);
        EXPECT_EQ (stops.load(), 1);
        EXPECT_EQ (ring.getFrames(), c.to);
        {
            const std::lock_guard<std::mutex> hold (gate);
            stopped = true; // held still to look at what the swap kept
        }
        const auto keptThen = ring.getTotalFrames();
        EXPECT_GE (keptThen, std::min<int64_t> (c.to, c.from - c.reserve));
        expectNewestInOrder ((int) std::min<int64_t> (keptThen, c.to));
        {
            const std::lock_guard<std::mutex> hold (gate);
            stopped = false;
        }
        const auto target = written.load() + 2 * (int64_t) c.to;
        while (written.load() < target)
            std::this_thread::yield();
        {
            const std::lock_guard<std::mutex> hold (gate);
            finish = true;
        }
        writer.join();

        expectNewestInOrder (c.to);
    }
}

TEST (AudioRing, ASwapKeepsWhatTheOldStorageHeldAcrossItsWrap)
{
    // No writer: the newest frames of a ring that has wrapped land in the new one in order, and
    // a reader by absolute position finds them where they were.
    AudioRing ring;
    ring.swapStorage (AudioRing::allocateFrames (1000, 2), 44100.0);
    for (int first = 0; first < 2500; first += 500)
        writeCounting (ring, first, 500);
    auto old = ring.swapKeepingNewest (AudioRing::allocateFrames (777, 2), 0, [] (bool) {});
    EXPECT_EQ (ring.getTotalFrames(), 777) << "the newest frames the new storage takes, counted anew";
    EXPECT_EQ (ring.getSampleRate(), 44100.0);
    std::vector<float> l (777), r (777);
    float* dest[] = { l.data(), r.data() };
    EXPECT_EQ (ring.readLatest (dest, 2, 777), 777);
    EXPECT_EQ (l.front(), 2500.0f - 777.0f);
    EXPECT_EQ (l.back(), 2499.0f);
    EXPECT_EQ (r.back(), -2499.0f);
    int64_t position = 0;
    EXPECT_EQ (ring.readFrom (position, dest, 2, 10), 10);
    EXPECT_EQ (l[0], 2500.0f - 777.0f);
    writeCounting (ring, 2500, 5);
    EXPECT_EQ (ring.readLatest (dest, 2, 777), 777);
    EXPECT_EQ (l.back(), 2504.0f);
    EXPECT_EQ (l.front(), 2505.0f - 777.0f);
}

TEST (AudioRing, AnIntactReadLeavesTheSpareToTheWriterAndPadsWhatWasNeverWritten)
{
    // A ring of 1000 frames of which 200 are spare: at most the newest 800 are read, right-aligned
    // after zeros like readLatest, and a channel the ring lacks reads silent.
    struct Case
    {
        int written, asked, returned;
    };
    for (const auto c : { Case { 300, 1000, 300 }, Case { 5000, 1000, 800 }, Case { 5000, 500, 500 }, Case { 0, 10, 0 } })
    {
        SCOPED_TRACE (juce::String (c.written) + " written, " + juce::String (c.asked) + " asked");
        AudioRing ring;
        auto storage = AudioRing::allocateFrames (1000, 2);
        storage.spare = 200;
        ring.swapStorage (std::move (storage), 48000.0);
        EXPECT_EQ (ring.getReadableFrames(), 800);
        for (int first = 0; first < c.written; first += 250)
            writeCounting (ring, first, std::min (250, c.written - first));

        std::vector<float> l ((size_t) c.asked, 7.0f), r ((size_t) c.asked, 7.0f), extra ((size_t) c.asked, 7.0f);
        float* dest[] = { l.data(), r.data(), extra.data() };
        ASSERT_EQ (ring.readNewestIntact (dest, 3, c.asked), c.returned);
        const int pad = c.asked - c.returned;
        for (int i = 0; i < c.asked; ++i)
        {
            const float expected = i < pad ? 0.0f : (float) (c.written - c.asked + i);
            ASSERT_EQ (l[(size_t) i], expected) << "frame " << i;
            ASSERT_EQ (r[(size_t) i], i < pad ? 0.0f : -expected) << "frame " << i;
            ASSERT_EQ (extra[(size_t) i], 0.0f) << "frame " << i;
        }
    }
}

TEST (AudioRing, AnIntactReadBesideARunningWriterIsOneRunOfFramesInEveryChannel)
{
    // The writer numbers its frames (channel 1 negated) many times faster than real time, so it
    // comes round to the frames being read whenever the reader is held up (a loaded machine, a
    // preempted reader): each read is still one gapless run, the same frames in both channels,
    // none newer than what was written when the read ended and none older than the ring held
    // when it began.
    AudioRing ring;
    auto storage = AudioRing::allocateFrames (8192, 2);
    storage.spare = 2048;
    ring.swapStorage (std::move (storage), 48000.0);
    std::atomic<bool> finish { false };
    std::atomic<int64_t> written { 0 };
    constexpr int block = 256;
    std::thread writer ([&]
    {
        while (! finish.load())
        {
            writeCounting (ring, written.load(), block);
            written += block;
            std::this_thread::sleep_for (std::chrono::microseconds (20));
        }
    });
    // A failed assertion returns early: the writer is still stopped and joined.
    const auto stopWriter = [&] (std::thread* t) { finish = true; t->join(); };
    const std::unique_ptr<std::thread, decltype (stopWriter)> joinAtEnd (&writer, stopWriter);
    while (written.load() < 2 * 8192)
        std::this_thread::yield();

    std::vector<float> l (6144), r (6144);
    float* dest[] = { l.data(), r.data() };
    for (int read = 0; read < 3000; ++read)
    {
        const auto before = written.load();
        ASSERT_EQ (ring.readNewestIntact (dest, 2, 6144), 6144);
        // The ring counts a block as written before the writer's own count does: the block in
        // between may be read.
        const auto after = written.load() + block;
        ASSERT_GE ((int64_t) l.front(), before - 6144) << "read " << read;
        ASSERT_LT ((int64_t) l.back(), after) << "read " << read;
        for (size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_EQ (l[i], l.front() + (float) i) << "read " << read << ", frame " << i;
            ASSERT_EQ (r[i], -l[i]) << "read " << read << ", frame " << i;
        }
    }
}
