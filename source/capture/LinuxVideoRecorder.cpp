// A window video take on Linux, from start to the finished callback.

#include "capture/LinuxVideoRecorder.h"

#include "capture/AlphaVideoEncoder.h"
#include "capture/CaptureGeometry.h"
#include "capture/ExclusiveFile.h"
#include "capture/FfmpegProbe.h"
#include "capture/PictureChange.h"
#include "capture/RepaintWatch.h"
#include "capture/TakeRemux.h"
#include "capture/VideoFramePacer.h"
#include "capture/WindowCapture.h"
#include "engine/BackgroundJobs.h"
#include "engine/CrashHandler.h"
#include "engine/Log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

namespace
{
constexpr int maxBuffers = 12;
// What the user is told when the ffmpeg found cannot write MP4 takes (the log says why).
const char* const mp4Unavailable = "Video recording isn't available on this system.";

/** Lets a finished take go on a background thread when the scope ends: closing its X server
    connection and shared memory takes milliseconds the Record click must not wait for. */
template <typename Held>
struct ReleasedInBackground
{
    std::shared_ptr<Held>& held;
    ~ReleasedInBackground()
    {
        // The job may be copied on its way to the pool, and a copy may die here after the job
        // ran: every copy shares one box, which the job empties.
        if (held != nullptr)
            harmolux::runBackgroundJob ([box = std::make_shared<std::shared_ptr<Held>> (std::move (held))] { box->reset(); });
    }
};
constexpr int pullFrames = 4096;
// How far the sound may run behind the clock (it arrives in blocks, and late under load) before
// the video waits for it.
constexpr int64_t soundSlack = 500000; // 50 ms in 100-ns units
// How long a change made before its repaint (a note) may wait for a picture that shows something
// new; past it the change showed nothing, and a later picture keeps its own time.
// Counts as that many changed samples (more than a whole picture has): see captureFrame.
constexpr int64_t noteShownWeight = 1 << 24;
constexpr int64_t maxChangeWait = 10000000; // 1 s in 100-ns units

int64_t ticksTo100ns (int64_t ticks)
{
    return (int64_t) ((double) ticks / (double) juce::Time::getHighResolutionTicksPerSecond() * 10000000.0);
}

int64_t now100ns()
{
    return ticksTo100ns (juce::Time::getHighResolutionTicks());
}

/** Creates the output file, never over an existing one: a taken name gets "_2", "_3", ... */
juce::File createOutputFile (const juce::File& wanted)
{
    return createExclusiveFile (999, [&wanted] (int n)
    {
        return n == 1 ? wanted
                      : wanted.getSiblingFile (wanted.getFileNameWithoutExtension() + "_" + juce::String (n) + wanted.getFileExtension());
    });
}

void startWorker (std::thread& thread, std::function<void()> body)
{
    thread = std::thread ([body = std::move (body)]
    {
        harmolux::prepareThreadForCrashes();
        FfmpegProcess::blockBrokenPipeSignal();
        body();
    });
}

void joinWorker (std::atomic<bool>& running, std::thread& thread)
{
    running = false;
    if (thread.joinable())
        thread.join();
}
} // namespace

struct LinuxVideoRecorder::Take
{
    VideoSettings settings;
    juce::File file;
    CaptureGeometry geometry;
    double scale = 1.0;
    bool alphaMode = false;
    int fps = 60;
    double rate = 48000.0;
    int tracks = 1;
    int lastFrameMs = 2000;
    int stallLimitMs = 20000;
    int sizeCheckMs = 250;
    juce::Component::SafePointer<juce::Component> window;

    AudioPull pull;
    FinishedCallback finished;
    ErrorCallback error;
    AlphaEncoderSettings encoderSettings;
    FfmpegProbeCache* probe = nullptr; // whose answer the writer waits for when the path is left to it

    std::unique_ptr<VideoFramePacer> pacer;
    std::array<const uint8_t*, maxBuffers> pixels {};
    std::array<int, maxBuffers> strides {};
    int lastPicture = -1; // the buffer of the picture captured last (message thread)
    RepaintWatch repaints; // message thread: attached by start, detached by finish
    int64_t changeMadeAt = -1; // message thread: a change the window is about to show was made then (100 ns)
    WindowCapture capture; // MP4 takes read the window from the X server; alpha takes draw it
    std::unique_ptr<AlphaVideoEncoder> encoder;

    std::thread writer, pump, watcher;
    std::atomic<bool> writerRunning { false }, pumpRunning { false }, watcherRunning { false };
    std::atomic<bool> videoStarted { false }, sizeLimitHit { false };
    std::atomic<bool> encoderReady { false }, startFailed { false }; // set once by the writer as it starts ffmpeg
    std::atomic<int64_t> written { 0 }, writeFailures { 0 }, audioFrames { 0 }; // written: frames the writer went past
    std::atomic<int64_t> picturesSent { 0 }; // pictures handed to ffmpeg
    int64_t lastSentFrame = -1;       // writer thread: the frame the last picture sent shows from
    std::atomic<int64_t> pictureCost { 0 }; // 100 ns: how long ffmpeg took to take a picture lately (writer thread)
    int64_t lastGrab = -1;            // message thread: when the last picture was grabbed (100 ns)
    std::atomic<int64_t> stopTime { -1 }; // when the take was asked to end; the video and sound end there
    int64_t lagTime = 0; // how long after its moment the take's sound reaches the ring (the capture delay)
    std::atomic<bool> pumpDone { false };
    std::atomic<float> finishProgress { -1.0f }; // how far the stopped take's ordinary file has come

    int64_t clock() const
    {
        const auto t = now100ns();
        const auto stop = stopTime.load();
        return stop >= 0 && stop < t ? stop : t;
    }
    bool powerThrottlingHeld = false;
    mutable std::mutex noteLock;
    juce::String note; // for the user, set by finish

    /** A take follows its sound; when the sound that arrived falls more than a tenth short of
        the time between the first picture and the stop (the audio device fell behind), the log
        and the user are told how long the file is and why. */
    void noteShortSound (double soundSeconds)
    {
        const auto first = pacer->firstFrameTime();
        const auto stop = stopTime.load();
        if (first < 0 || stop < first || audioFrames.load() <= 0)
            return;
        const double ran = (double) (stop - first) / 10000000.0;
        if (soundSeconds >= 0.9 * ran)
            return;
        logMessage ("Video: the take lasts " + juce::String (soundSeconds, 1) + " s, not the " + juce::String (ran, 1)
                    + " s between Record and Stop -- the audio device delivered only " + juce::String (soundSeconds, 1)
                    + " s of sound in that time (it fell behind), and the video lasts as long as its sound.");
        const std::lock_guard<std::mutex> lock (noteLock);
        note = "The video is " + juce::String (soundSeconds, 1) + " s long, not " + juce::String (ran, 1)
               + " s: the audio device delivered less sound than the time recorded.";
    }

    /** Sends one picture, shown from the given frame on. */
    void writeFrame (int index, int64_t frame)
    {
        const auto timeMs = (frame * 1000 + fps / 2) / fps;
        const auto began = now100ns();
        const bool ok = encoder->writeFrame (pixels[(size_t) index], strides[(size_t) index], timeMs);
        // ffmpeg takes a picture once it has room for it: the write lasts about as long as it
        // takes to encode one. The first write also waits for ffmpeg to start, so it is not counted.
        if (picturesSent.load() > 0)
            pictureCost = (3 * pictureCost.load() + (now100ns() - began)) / 4;
        if (ok)
        {
            videoStarted = true;
            ++picturesSent;
        }
        else if (writeFailures++ == 0)
        {
            logMessage (juce::String (alphaMode ? "Alpha video" : "Video") + ": frame write FAILED after "
                        + juce::String (picturesSent.load()) + " pictures (captured " + juce::String (pacer->counters().arrived)
                        + ") -- the pipe is broken.");
        }
        lastSentFrame = frame;
    }

    /** Goes through the frames due, up to target, and sends the picture of each frame that shows
        a new one, at the frame in which it first shows; a frame that shows the picture before it
        sends nothing (a still window goes again every half second, so the file keeps up with the
        take, and the last frame of a take goes at its end, so the video lasts as long as it).
        During the take it returns after one picture, so that each write, which ffmpeg may hold
        (an encoder slower than the frame rate, or the sound it waits for), is followed by a fresh
        look at the clock and the sound; frames due more than a fifth of a second ago are passed
        over, and the newest of their pictures goes at its own frame. An encoder that cannot keep
        up (ProRes of a large window, any codec on a busy machine) is thus given fewer pictures,
        and the file keeps the whole take at a lower rate instead of falling seconds behind it,
        which a killed take would lose. At the end of a take every picture still waiting is sent.
        Returns whether a picture was sent. */
    bool writeDueFrames (int64_t target, bool finishing = false)
    {
        const int64_t behindAtMost = juce::jmax (2, fps / 5);
        bool sentOne = false;
        while (written.load() < target && (finishing || ! sentOne))
        {
            auto n = written.load();
            // The first picture is the take's time zero, which ffmpeg measures every time from.
            if (! finishing && lastSentFrame >= 0 && target - n > behindAtMost)
                n = target - behindAtMost;
            bool repeated = false;
            int64_t firstFrame = n;
            const int index = pacer->bufferForFrame (n, &repeated, &firstFrame);
            if (index < 0)
                return sentOne;
            const bool stillTooLong = lastSentFrame < 0 || n - lastSentFrame >= fps / 2;
            const bool lastOfTake = finishing && n == target - 1;
            if (! repeated || stillTooLong || lastOfTake)
            {
                auto at = repeated ? n : juce::jlimit (lastSentFrame + 1, n, firstFrame);
                // A still window goes again only as far as it was looked at: while the message
                // thread is held, nothing is grabbed, and a note made meanwhile shows in a picture
                // that counts from when it was made, which a repeat stamped later would push back.
                if (repeated && ! lastOfTake)
                    at = std::min (at, pacer->lookedAtFrame());
                if (at > lastSentFrame)
                {
                    writeFrame (index, at);
                    sentOne = true;
                }
            }
            written = n + 1;
        }
        return sentOne;
    }

    /** Starts ffmpeg on the writer thread, so that the Record click never waits for it. On
        failure posts the reason and returns false; the recorder then ends the take. */
    bool startEncoder()
    {
        juce::String problem, message;
        if (probe != nullptr)
        {
            // An MP4 take may begin before the probe has answered; this thread waits for it.
            const auto& found = probe->get();
            encoderSettings.ffmpegPath = found.path;
            if (! alphaMode && ! mp4EncodingAvailable (found))
            {
                logMessage ("Video: " + mp4EncodingProblem (found));
                return reportStartFailure (mp4Unavailable);
            }
        }
        if (encoder->start (encoderSettings, problem))
        {
            encoderReady = true;
            return true;
        }
        if (alphaMode)
        {
            message = "Alpha video: " + problem;
        }
        else
        {
            logMessage ("Video: " + problem);
            message = "Could not begin writing the video file.";
        }
        return reportStartFailure (message);
    }

    bool reportStartFailure (const juce::String& message)
    {
        startFailed = true;
        if (error)
            juce::MessageManager::callAsync ([callback = error, message] { callback (message); });
        return false;
    }

    /** Waits while the writer is still starting ffmpeg; false when that failed. */
    bool waitForEncoder() const
    {
        while (! encoderReady.load() && ! startFailed.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        return encoderReady.load();
    }

    /** A take lasts as long as its sound: while the sound runs behind the clock by more than
        the slack (the audio device delivers less than it plays, or stalled), the video leaves
        out as much, so that it neither outlasts its sound nor shows its pictures early; a
        device that catches up gets its pictures back. */
    void keepPicturesWithSound()
    {
        // The sound of the first picture's moment is due the capture delay after it; measured
        // from there, not from when the first sound came, a device already behind at the start
        // counts as behind.
        const auto first = pacer->firstFrameTime();
        const auto frames = audioFrames.load();
        if (first < 0 || frames <= 0)
            return;
        const auto heard = (int64_t) ((double) frames / rate * 10000000.0);
        pacer->setSkipped ((clock() - first - lagTime) - heard - soundSlack);
    }

    /** Sends the pictures on the grid of the take's frame rate, each stamped by its frame, for MP4
        and alpha takes alike: a frame's time is when its picture was taken, so the sound, which
        starts at the first picture, stays with it. */
    void runWriter()
    {
        // After the stop the finish writes the last frames, once it knows where the sound ends.
        while (writerRunning.load() && stopTime.load() < 0)
        {
            keepPicturesWithSound();
            if (! writeDueFrames (pacer->dueFrames (clock())))
                std::this_thread::sleep_for (std::chrono::milliseconds (4));
        }
    }

    /** One track's sound that its stream has not taken yet, oldest first. */
    struct WaitingSound
    {
        std::vector<float> samples;
        size_t head = 0;
        int64_t stalledSince = -1; // ms: since when sound has waited without the stream taking any
        int64_t taken = 0;         // frames the stream took
        bool broken = false;

        size_t floats() const { return samples.size() - head; }
        const float* data() const { return samples.data() + head; }
        void append (const float* s, size_t n)
        {
            if (head > 0 && head * 2 >= samples.size())
            {
                samples.erase (samples.begin(), samples.begin() + (ptrdiff_t) head);
                head = 0;
            }
            samples.insert (samples.end(), s, s + n);
        }
        void consume (size_t n)
        {
            head += n;
            if (head >= samples.size())
            {
                samples.clear();
                head = 0;
            }
        }
    };

    std::atomic<int> lostTracks { 0 };

    /** Hands each track's waiting sound to its stream as far as the stream takes it now, opening
        streams as ffmpeg opens them; never waits on one stream. ffmpeg opens and probes its inputs
        one after another and reads none of the rest meanwhile: a write that waited on the first
        track while ffmpeg waited for the second track's first bytes would hold both until the
        time-out, and the video with them. Returns whether anything was taken. */
    bool offerWaitingSound (std::vector<WaitingSound>& waiting, int64_t nowMs)
    {
        bool moved = false;
        for (int k = 0; k < tracks; ++k)
        {
            auto& w = waiting[(size_t) k];
            if (w.broken || w.floats() == 0)
            {
                w.stalledSince = -1;
                continue;
            }
            const int sent = encoder->writeAudioAvailable (k, w.data(), (int) (w.floats() / 2));
            if (sent > 0)
            {
                w.taken += sent;
                w.consume ((size_t) sent * 2);
                w.stalledSince = w.floats() > 0 ? nowMs : -1;
                moved = true;
                continue;
            }
            if (w.stalledSince < 0)
                w.stalledSince = nowMs;
            // A stream that takes nothing for longer than ffmpeg may take to open it and to read
            // a write is broken; the other tracks go on.
            if (sent < 0 || nowMs - w.stalledSince > (int64_t) stallLimitMs)
            {
                w.broken = true;
                ++lostTracks;
                logMessage (juce::String (alphaMode ? "Alpha video" : "Video") + ": the sound of track " + juce::String (k + 1)
                            + (sent < 0 ? " could not be written -- the pipe is broken."
                                        : " was not taken by ffmpeg for " + juce::String (stallLimitMs / 1000) + " s -- "
                                              "the stream is given up."));
                w.samples.clear();
                w.samples.shrink_to_fit();
                w.head = 0;
            }
        }
        return moved;
    }

    void runPump()
    {
        const int channels = 2 * tracks;
        std::vector<float> block ((size_t) pullFrames * (size_t) channels);
        std::vector<float> track ((size_t) pullFrames * 2);
        std::vector<WaitingSound> waiting ((size_t) tracks);
        for (auto& w : waiting)
            w.samples.reserve ((size_t) (2.0 * 2.0 * rate));
        bool drained = false, pulledAll = false, soundCame = false;
        int64_t position = 0;
        int64_t lagLeft = juce::jmax (0, settings.soundLagFrames);
        // The end of what the drain found, as far as it came after the first picture.
        std::vector<float> carried;
        size_t carriedHead = 0;
        auto takeSound = [&] (int frames)
        {
            const auto left = (carried.size() - carriedHead) / (size_t) channels;
            if (left == 0)
                return pull (block.data(), frames);
            const auto n = juce::jmin (left, (size_t) frames);
            std::memcpy (block.data(), carried.data() + carriedHead, n * (size_t) channels * sizeof (float));
            carriedHead += n * (size_t) channels;
            return (int) n;
        };

        while (pumpRunning.load() && ! startFailed.load())
        {
            if (! videoStarted.load())
            {
                // Polled often: the sound's time zero is where the pump finds the ring then.
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                continue;
            }
            if (! drained)
            {
                // Sound from before the first picture never reaches the file: both start there.
                // This thread may wake well after that picture on a busy machine; the ring's
                // newest sound was played just now, so as much of its end as has played since
                // the first picture is kept.
                const auto keepAtMost = (size_t) (2.0 * rate) * (size_t) channels;
                int64_t thrown = 0;
                while (thrown < (int64_t) (5.0 * rate))
                {
                    const int got = pull (block.data(), pullFrames);
                    if (got < 1)
                        break;
                    thrown += got;
                    carried.insert (carried.end(), block.begin(), block.begin() + (ptrdiff_t) got * channels);
                    if (carried.size() > 2 * keepAtMost)
                        carried.erase (carried.begin(), carried.end() - (ptrdiff_t) keepAtMost);
                }
                const auto since = now100ns() - pacer->firstFrameTime();
                const auto keep = juce::jmin (carried.size() / (size_t) channels,
                                              (size_t) juce::jmax<int64_t> (0, (int64_t) ((double) since / 10000000.0 * rate)));
                carried.erase (carried.begin(), carried.end() - (ptrdiff_t) (keep * (size_t) channels));
                thrown -= (int64_t) keep;
                soundCame = thrown > 0;
                drained = true;
                audioFrames = 0;
            }

            int count = 0;
            if (! pulledAll)
            {
                // Once the take is asked to end, the sound is pulled up to that moment and no further.
                const auto stop = stopTime.load();
                const auto first = pacer->firstFrameTime();
                const int64_t wanted = stop >= 0 && first >= 0
                                           ? (int64_t) ((double) (stop - first) / 10000000.0 * rate) - position
                                           : pullFrames;
                count = wanted > 0 ? takeSound ((int) juce::jmin<int64_t> (pullFrames, wanted)) : 0;
                // The sound of the last pictures arrives the capture delay and a block or two after
                // the stop; what is later than the slack the video allows it is left out.
                if (count < 1 && stop >= 0 && (wanted <= 0 || now100ns() - stop > lagTime + soundSlack))
                    pulledAll = true;
                // The sound of the first picture's moment comes the capture delay later.
                if (const int skip = (int) juce::jmin<int64_t> (count, lagLeft); skip > 0)
                {
                    std::memmove (block.data(), block.data() + (size_t) skip * (size_t) channels,
                                  (size_t) (count - skip) * (size_t) channels * sizeof (float));
                    count -= skip;
                    lagLeft -= skip;
                    soundCame = true;
                }
            }
            if (count > 0)
            {
                soundCame = true;
                for (int k = 0; k < tracks; ++k)
                {
                    auto& w = waiting[(size_t) k];
                    if (w.broken)
                        continue;
                    for (int f = 0; f < count; ++f)
                    {
                        track[(size_t) f * 2] = block[(size_t) f * (size_t) channels + (size_t) k * 2];
                        track[(size_t) f * 2 + 1] = block[(size_t) f * (size_t) channels + (size_t) k * 2 + 1];
                    }
                    w.append (track.data(), (size_t) count * 2);
                }
                position += count;
                audioFrames = position;
            }

            // Sound waits here while ffmpeg starts; its streams then take it from the first picture on.
            const bool moved = encoderReady.load() && offerWaitingSound (waiting, (int64_t) juce::Time::getMillisecondCounterHiRes());
            bool empty = true;
            for (const auto& w : waiting)
                empty = empty && (w.broken || w.floats() == 0);
            if (pulledAll && empty)
            {
                // The take had sound, but a track's stream got none of it (ffmpeg started only
                // after the stop): the file lacks that track.
                for (int k = 0; k < tracks && soundCame; ++k)
                    if (! waiting[(size_t) k].broken && waiting[(size_t) k].taken == 0)
                    {
                        ++lostTracks;
                        logMessage (juce::String (alphaMode ? "Alpha video" : "Video") + ": the sound of track "
                                    + juce::String (k + 1) + " never reached ffmpeg before the take ended.");
                    }
                break;
            }
            if (count < 1 && ! moved)
                std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
        pumpDone = true;
    }

    void runWatcher()
    {
        while (watcherRunning.load())
        {
            for (int step = 0; step < juce::jmax (1, sizeCheckMs / 10) && watcherRunning.load(); ++step)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            if (! watcherRunning.load())
                return;
            if (file.getSize() >= settings.sizeBudgetBytes)
            {
                sizeLimitHit = true;
                watcherRunning = false;
                return;
            }
        }
    }

    juce::String statistics() const
    {
        const auto c = pacer->counters();
        const int64_t f = written.load();
        const double seconds = (double) ((f * 10000000 + fps - 1) / fps) / 10000000.0;
        return juce::String (alphaMode ? "Alpha video" : "Video") + " take stats: " + juce::String (f) + " frames for " + juce::String (seconds, 2) + " s @ "
               + juce::String (fps) + " fps (" + juce::String (c.arrived) + " pictures captured, " + juce::String (c.repeats)
               + " repeats, " + juce::String (c.superseded) + " superseded, " + juce::String (c.dropped) + " dropped, "
               + juce::String (pacer->bufferCount()) + " pool buffers, " + juce::String (picturesSent.load()) + " pictures sent, "
               + juce::String (writeFailures.load())
               + " write failures, " + juce::String ((double) pacer->skipped() / 10000000.0, 2) + " s left out at the end with the sound)";
    }

    /** Lets the pump hand over the sound up to the stop; it gives up by itself on a stream that
        takes nothing for its stall limit, so this wait is bounded without cutting a slow start short. */
    void waitForPump()
    {
        if (! videoStarted.load() || startFailed.load())
            pumpRunning = false; // nothing reached ffmpeg, so no sound follows
        const auto giveUp = juce::Time::getMillisecondCounterHiRes() + stallLimitMs + lastFrameMs;
        while (pump.joinable() && pumpRunning.load() && ! pumpDone.load() && juce::Time::getMillisecondCounterHiRes() < giveUp)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    /** The end of a take whose ffmpeg never started: nothing was written, so an empty file of
        ours is not left behind. */
    bool abandon()
    {
        joinWorker (pumpRunning, pump);
        joinWorker (writerRunning, writer);
        joinWorker (watcherRunning, watcher);
        if (powerThrottlingHeld)
        {
            powerThrottlingHeld = false;
            harmolux::restorePowerThrottling();
        }
        encoder.reset();
        if (file.existsAsFile() && file.getSize() == 0)
            file.deleteFile();
        return false;
    }

    /** The take was written in fragments, so that a killed program leaves a file that opens; a
        take that ends here becomes an ordinary file with one index of every sample (which every
        reader understands), its pictures one per frame in a QuickTime take (which editors that
        conform a clip to its frame rate need). Until the new file replaces it, the take stays
        as written. */
    void makeOrdinaryFile()
    {
        TakeRemuxSettings r;
        r.take = file;
        r.mov = alphaMode;
        r.framesPerSecond = fps;
        r.ffmpegPath = encoderSettings.ffmpegPath.isNotEmpty() ? encoderSettings.ffmpegPath : ffmpegProbe().path;
        r.guardProgram = encoderSettings.guardProgram;
        const auto began = juce::Time::getMillisecondCounterHiRes();
        juce::String why;
        const auto size = file.getSize();
        if (remuxStoppedTake (r, finishProgress, why))
            logMessage (juce::String (alphaMode ? "Alpha video" : "Video") + ": the take's fragments became an ordinary file in "
                        + juce::String ((juce::Time::getMillisecondCounterHiRes() - began) / 1000.0, 2) + " s ("
                        + juce::String ((double) size / 1000000.0, 1) + " MB)");
        else
            logMessage (juce::String (alphaMode ? "Alpha video" : "Video") + ": the take stays in fragments as written -- " + why);
    }

    /** The blocking half of the end of a take, on the finisher thread. */
    bool finish()
    {
        if (! waitForEncoder())
            return abandon();
        waitForPump();
        joinWorker (pumpRunning, pump);
        // No more sound comes. ffmpeg reads a picture only once the sound has reached its time,
        // so a write of the writer's may wait for this.
        encoder->endSound();
        joinWorker (writerRunning, writer);
        if (const auto first = pacer->firstFrameTime(); first >= 0)
        {
            // The video lasts as long as its sound: a still window is padded with repeats.
            const double d = audioFrames.load() > 0 ? (double) audioFrames.load() / rate
                                                    : (double) (clock() - first) / 10000000.0;
            noteShortSound (d);
            writeDueFrames (juce::jmax (written.load(), (int64_t) std::ceil (fps * d - 0.000001)), true);
            logMessage (statistics());
        }
        joinWorker (watcherRunning, watcher);
        if (powerThrottlingHeld)
        {
            powerThrottlingHeld = false;
            harmolux::restorePowerThrottling();
        }
        const bool encoded = encoder->finish();
        encoder.reset();
        if (encoded && picturesSent.load() > 0)
            makeOrdinaryFile();
        // A file that lacks frames or a track's sound is kept, but never reported as saved.
        const auto failures = writeFailures.load();
        const auto lost = lostTracks.load();
        if (encoded && (failures > 0 || lost > 0))
            logMessage (juce::String (alphaMode ? "Alpha video" : "Video") + ": the take is incomplete (" + juce::String (failures)
                        + " frame writes failed, the sound of " + juce::String (lost) + " track(s) lost); the file is kept but not saved as a take.");
        return encoded && failures == 0 && lost == 0;
    }
};

LinuxVideoRecorder::LinuxVideoRecorder()
    : alive (std::make_shared<std::atomic<bool>> (true)), finisherRunning (std::make_shared<std::atomic<bool>> (false))
{
}

LinuxVideoRecorder::~LinuxVideoRecorder()
{
    *alive = false;
    stopTimer();
    finishTake (true);
    if (finisher.joinable())
        finisher.join();
}

juce::String LinuxVideoRecorder::lastTakeNote() const
{
    if (take == nullptr)
        return {};
    const std::lock_guard<std::mutex> lock (take->noteLock);
    return take->note;
}

bool LinuxVideoRecorder::isFinishing() const
{
    return finisherRunning->load();
}

float LinuxVideoRecorder::finishingProgress() const
{
    return take != nullptr && finisherRunning->load() ? take->finishProgress.load() : -1.0f;
}

int64_t LinuxVideoRecorder::picturesCaptured() const
{
    return take != nullptr ? take->pacer->counters().arrived : 0;
}

int64_t LinuxVideoRecorder::framesWritten() const
{
    return take != nullptr ? take->written.load() : 0;
}

int64_t LinuxVideoRecorder::picturesSent() const
{
    return take != nullptr ? take->picturesSent.load() : 0;
}

bool LinuxVideoRecorder::failTake()
{
    if (auto t = take)
    {
        // Nothing was handed to ffmpeg yet: an empty file of ours is not left behind.
        t->encoder.reset();
        if (t->file != juce::File() && t->file.existsAsFile() && t->file.getSize() == 0)
            t->file.deleteFile();
        if (t->powerThrottlingHeld)
            harmolux::restorePowerThrottling();
        t->powerThrottlingHeld = false;
        t->repaints.detach();
    }
    setUp = false;
    take.reset();
    return false;
}

bool LinuxVideoRecorder::start (juce::ComponentPeer* peer, const VideoSettings& settings, AudioPull pullAudio,
                                ErrorCallback onError, FinishedCallback onFinished)
{
    if (peer == nullptr)
        return false;
    if (finisher.joinable() && ! finisherRunning->load())
        finisher.join();

    // The previous take stays until now for its note; once its finisher is done, its drawn
    // buffers serve this take and the rest of it is let go off this thread below.
    auto previous = std::move (take);
    const bool previousDone = previous != nullptr && ! finisherRunning->load();
    const ReleasedInBackground<Take> releaseLater { previous };

    auto t = std::make_shared<Take>();
    t->settings = settings;
    t->pull = std::move (pullAudio);
    t->finished = std::move (onFinished);
    t->alphaMode = settings.alpha;
    t->fps = settings.framesPerSecond > 0 ? settings.framesPerSecond : 60;
    t->rate = settings.sampleRate > 0.0 ? settings.sampleRate : 48000.0;
    t->tracks = juce::jmax (1, settings.trackCount);
    t->lastFrameMs = timeouts.lastFrameMs;
    t->stallLimitMs = timeouts.pipeOpenMs + timeouts.writeMs;
    t->sizeCheckMs = timeouts.sizeCheckMs;
    t->pacer = std::make_unique<VideoFramePacer> (t->fps, maxBuffers);
    t->lagTime = (int64_t) ((double) juce::jmax (0, settings.soundLagFrames) / t->rate * 10000000.0);
    take = t;
    setUp = true;

    auto fail = [this, &onError] (const juce::String& message)
    {
        if (onError)
            juce::MessageManager::callAsync ([onError, message] { onError (message); });
        return failTake();
    };

    if (t->alphaMode)
    {
        // The codec list the processor chose from has waited for the probe already.
        const int id = settings.alphaCodec;
        const bool known = id == 2 || id == 3;
        const auto* found = ffmpegPath.isEmpty() ? &probe->get() : nullptr;
        if (found != nullptr && ! ffmpegAvailable (*found))
            return fail ("Alpha video: " + found->error);
        if (! known || (found != nullptr && ! alphaCodecAvailable (*found, id)))
            return fail ("Alpha video: the bundled ffmpeg cannot encode the selected codec (id " + juce::String (id)
                         + "). Pick another in Settings > Video & streaming > Video.");
    }
    else if (const auto* known = ffmpegPath.isEmpty() ? probe->known() : nullptr;
             known != nullptr && ! mp4EncodingAvailable (*known))
    {
        logMessage ("Video: " + mp4EncodingProblem (*known));
        return fail (mp4Unavailable);
    }

    const auto guard = encoderGuard != juce::File() ? encoderGuard : FfmpegProcess::defaultGuardProgram();
    if (const auto problem = FfmpegProcess::guardProblem (guard); problem.isNotEmpty())
        return fail (problem);

    harmolux::disablePowerThrottling();
    t->powerThrottlingHeld = true;

    auto& window = peer->getComponent();
    t->window = &window;
    t->repaints.attach (window);
    t->scale = juce::Component::getApproximateScaleFactorForComponent (&window);
    t->geometry = windowCaptureGeometry (window, settings.cropTop, settings.outputHeight);
    if (t->geometry.tooSmall)
        return fail ("The Harmolux window is too small to capture.");

    t->capture.open (window, t->scale, t->geometry.crop, t->geometry.width, t->geometry.height, maxBuffers, ! t->alphaMode);
    if (previousDone)
        t->capture.reuseBuffersOf (previous->capture);
    // The buffer made ahead goes to the capture (or, of another size, away) with the settings' copy.
    t->capture.adoptBuffer (std::move (t->settings.firstPicture));
    t->settings.firstPicture = {};

    t->file = createOutputFile (juce::File (settings.outputPath));
    if (t->file == juce::File())
        return fail ("Could not create the video file.");

    AlphaEncoderSettings es;
    es.inputWidth = t->geometry.width;
    es.inputHeight = t->geometry.height;
    es.outputWidth = t->geometry.outputWidth;
    es.outputHeight = t->geometry.outputHeight;
    es.framesPerSecond = t->fps;
    es.codec = settings.alphaCodec;
    es.mp4 = ! t->alphaMode;
    es.unpremultiply = true;
    es.audio = settings.audio && t->pull != nullptr;
    es.sampleRate = t->rate;
    es.channels = 2;
    es.audioTracks = t->tracks;
    es.audioBitRate = t->alphaMode ? 128000 : settings.audioBitRate;
    es.videoBitRate = settings.videoBitRate;
    es.outputFile = t->file.getFullPathName();
    es.ffmpegPath = ffmpegPath;
    es.guardProgram = guard;

    t->encoder = std::make_unique<AlphaVideoEncoder>();
    t->encoder->pipeOpenMs = timeouts.pipeOpenMs;
    t->encoder->pipes().timeouts = { timeouts.pipeOpenMs, timeouts.writeMs, timeouts.exitMs, timeouts.terminateMs };
    t->encoderSettings = es;
    t->probe = ffmpegPath.isEmpty() ? probe : nullptr;
    t->error = onError;

    // ffmpeg starts on the writer thread: finding and launching it can take most of a second,
    // which the window must not wait for. Pictures and sound gather from now on and reach ffmpeg
    // once it reads them; a start that fails ends the take here.
    t->writerRunning = true;
    auto writerToken = alive;
    startWorker (t->writer, [this, t, writerToken]
    {
        if (! t->startEncoder())
        {
            juce::MessageManager::callAsync ([this, t, writerToken]
            {
                if (writerToken->load() && take == t)
                    finishTake (true);
            });
            return;
        }
        t->runWriter();
    });
    if (es.audio)
    {
        t->pumpRunning = true;
        startWorker (t->pump, [t] { t->runPump(); });
    }
    if (settings.sizeBudgetBytes > 0)
    {
        t->watcherRunning = true;
        auto token = alive;
        startWorker (t->watcher, [this, t, token]
        {
            t->runWatcher();
            if (t->sizeLimitHit.load())
                juce::MessageManager::callAsync ([this, t, token]
                {
                    if (token->load() && take == t)
                        finishTake (false);
                });
        });
    }

    recording = true;
    captureFrame();
    startTimer (juce::jmax (1, 1000 / t->fps));
    return true;
}

void LinuxVideoRecorder::captureFrame()
{
    auto t = take;
    if (t == nullptr || ! recording.load() || t->window == nullptr)
        return;
    // An encoder slower than the frame rate takes a picture only every so often: grabbing much
    // more often than that only paints over pictures still waiting, and each grab (the whole
    // window drawn or copied) takes the processor from the encoder, which a busy machine has
    // little of to spare. A few grabs per picture the encoder takes keep what it is given fresh.
    const auto now = now100ns();
    if (t->lastGrab >= 0 && now - t->lastGrab < t->pictureCost.load() / 4)
        return;
    t->lastGrab = now;
    const int index = t->pacer->beginCapture (now);
    if (index < 0)
        return;

    // The first picture's time is time zero of the sound too: the sound pump starts from the
    // moment it was asked for, not once drawing it (a good part of a frame) is done.
    t->videoStarted = true;
    int stride = 0;
    // What the window was asked to repaint is painted now rather than at the window's next
    // blank, which a busy machine can hold back by several frames: the picture then shows what
    // the window holds, and a change shows whole in one picture.
    if (! t->alphaMode)
        if (auto* peer = t->window->getPeer())
            peer->performAnyPendingRepaintsNow();
    const auto repaintAsked = t->repaints.takeFirstRepaint();
    t->pixels[(size_t) index] = t->capture.grab (index, stride);
    t->strides[(size_t) index] = stride;
    // How much the window changed since the picture before (whose buffer is shown or waiting, so
    // still holds it, unless it was the one just painted over): a writer far behind keeps the
    // pictures that change most.
    const int before = t->lastPicture;
    const auto changed = before >= 0 && before != index
                             ? pictureChange (t->pixels[(size_t) before], t->strides[(size_t) before], t->pixels[(size_t) index],
                                              stride, t->geometry.width, t->geometry.height)
                             : 0;
    if (t->changeMadeAt >= 0 && now100ns() - t->changeMadeAt > maxChangeWait)
        t->changeMadeAt = -1; // nothing the window showed came of it
    // The samples miss a faint change (one step of a slow release, a thin line, a small key): only
    // a picture equal to the one before in every byte shows nothing new and may be left out. The
    // full comparison runs only while a change is awaited, and stops at the first differing row.
    const bool awaited = changed == 0 && t->changeMadeAt >= 0 && before >= 0 && before != index;
    const bool faint = awaited
                       && picturesDiffer (t->pixels[(size_t) before], t->strides[(size_t) before], t->pixels[(size_t) index],
                                          stride, t->geometry.width, t->geometry.height);
    if (awaited && ! faint && t->pacer->discardCapture (index))
        return; // the window has yet to show the change (its repaint is still on its way to the X
                // server): the picture before stays on, and the change will count from its moment
    t->lastPicture = index;
    // A picture that shows something new shows what the window was asked to repaint since the
    // picture before: on a busy message thread the window's own repaint of a lit key (and
    // everything around it) can hold this grab back by several frames, while the key and its
    // sound were made at once. A change made before its repaint was asked for (a note the editor
    // draws at its next frame, which a busy message thread holds back too) counts from when it
    // was made, and waits for the first picture that shows something new. When nothing changed
    // (a repaint not yet done on the X server), the picture keeps the time it was grabbed.
    auto madeAt = repaintAsked >= 0 ? ticksTo100ns (repaintAsked) : (int64_t) -1;
    auto change = changed;
    const bool awaitedShows = changed > 0 && t->changeMadeAt >= 0;
    if (awaitedShows)
    {
        madeAt = madeAt >= 0 ? std::min (madeAt, t->changeMadeAt) : t->changeMadeAt;
        t->changeMadeAt = -1;
        // The picture in which a note first shows is the one a writer far behind must keep,
        // however much everything else on the window moves from picture to picture.
        change += noteShownWeight;
    }
    // A faint change keeps its picture but not the awaited change's moment: a dithered glow or a
    // meter's flicker must not take a note's time from the picture that shows the note.
    if (faint)
        change = 1;
    t->pacer->commitCapture (index, change, change > 0 ? madeAt : -1, awaitedShows);
}

void LinuxVideoRecorder::noteChangeMadeAt (int64_t highResolutionTicks)
{
    auto t = take;
    if (t == nullptr || ! recording.load() || highResolutionTicks < 0)
        return;
    const auto at = ticksTo100ns (highResolutionTicks);
    if (t->changeMadeAt < 0 || at < t->changeMadeAt)
        t->changeMadeAt = at;
}

void LinuxVideoRecorder::finishTake (bool forced)
{
    const bool wasRecording = recording.exchange (false);
    const bool wasSetUp = setUp.exchange (false);
    juce::ignoreUnused (forced);
    auto t = take;
    if ((! wasRecording && ! wasSetUp) || t == nullptr)
        return;

    stopTimer();
    t->repaints.detach();
    t->stopTime = now100ns();
    t->pacer->close();
    if (finisher.joinable())
        finisher.join();

    *finisherRunning = true;
    auto running = finisherRunning;
    finisher = std::thread ([t, wasRecording, running]
    {
        harmolux::prepareThreadForCrashes();
        FfmpegProcess::blockBrokenPipeSignal();
        const bool ok = t->finish();
        if (wasRecording && t->finished && ! t->startFailed.load())
        {
            const auto path = t->file.getFullPathName();
            const bool limit = t->sizeLimitHit.load();
            juce::MessageManager::callAsync ([callback = t->finished, path, ok, limit] { callback (path, ok, limit); });
        }
        *running = false;
    });
}
