// A window video take on Linux, from start to the finished callback.

#include "capture/LinuxVideoRecorder.h"

#include "capture/AlphaVideoEncoder.h"
#include "capture/CaptureGeometry.h"
#include "capture/FfmpegProbe.h"
#include "capture/VideoFramePacer.h"
#include "capture/X11WindowCapture.h"
#include "engine/BackgroundJobs.h"
#include "engine/CrashHandler.h"
#include "engine/Log.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int maxBuffers = 12;
constexpr int pullFrames = 4096;

int64_t now100ns()
{
    return (int64_t) ((double) juce::Time::getHighResolutionTicks() / (double) juce::Time::getHighResolutionTicksPerSecond()
                      * 10000000.0);
}

/** Creates the output file, never over an existing one: a taken name gets "_2", "_3", ... */
juce::File createOutputFile (const juce::File& wanted)
{
    const auto folder = wanted.getParentDirectory();
    for (int n = 1; n < 1000; ++n)
    {
        const auto candidate = n == 1 ? wanted
                                      : folder.getChildFile (wanted.getFileNameWithoutExtension() + "_" + juce::String (n)
                                                             + wanted.getFileExtension());
        const int fd = open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            close (fd);
            return candidate;
        }
        if (errno != EEXIST)
            break;
    }
    return {};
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
    int sizeCheckMs = 250;
    juce::Component::SafePointer<juce::Component> window;

    AudioPull pull;
    FinishedCallback finished;

    std::unique_ptr<VideoFramePacer> pacer;
    std::array<juce::Image, maxBuffers> images;
    std::array<uint8_t*, maxBuffers> pixels {};
    std::array<int, maxBuffers> strides {};
    std::array<uint8_t*, maxBuffers> imagePixels {};
    std::array<int, maxBuffers> imageStrides {};
    std::unique_ptr<X11WindowCapture> server; // MP4 takes: the window's pixels from the X server
    std::unique_ptr<AlphaVideoEncoder> encoder;

    std::thread writer, pump, watcher;
    std::atomic<bool> writerRunning { false }, pumpRunning { false }, watcherRunning { false };
    std::atomic<bool> videoStarted { false }, sizeLimitHit { false };
    std::atomic<int64_t> written { 0 }, writeFailures { 0 }, keepalives { 0 }, audioFrames { 0 };
    std::atomic<int64_t> stopTime { -1 }; // when the take was asked to end; the video and sound end there
    std::atomic<bool> pumpDone { false };

    int64_t clock() const
    {
        const auto t = now100ns();
        const auto stop = stopTime.load();
        return stop >= 0 && stop < t ? stop : t;
    }
    int64_t firstWriteTime = -1;
    bool powerThrottlingHeld = false;

    void writeFrame (int index, int deadlineMs)
    {
        if (index < 0)
            return;
        if (encoder->writeFrame (pixels[(size_t) index], strides[(size_t) index], deadlineMs))
        {
            if (firstWriteTime < 0)
                firstWriteTime = now100ns();
            videoStarted = true;
        }
        else if (writeFailures++ == 0)
        {
            logMessage (juce::String (alphaMode ? "Alpha video" : "Video") + ": frame write FAILED after "
                        + juce::String (written.load()) + " frames (captured " + juce::String (pacer->counters().arrived)
                        + ") -- the pipe is broken.");
        }
        ++written;
    }

    void writeDueFrames (int64_t target)
    {
        while (written.load() < target)
        {
            const int index = pacer->bufferForFrame (written.load());
            if (index < 0)
                return;
            writeFrame (index, -1);
        }
    }

    void runMp4Writer()
    {
        while (writerRunning.load())
        {
            writeDueFrames (pacer->dueFrames (clock()));
            std::this_thread::sleep_for (std::chrono::milliseconds (4));
        }
    }

    void runAlphaWriter()
    {
        int64_t lastWrite = 0;
        while (writerRunning.load())
        {
            bool fresh = false;
            const int index = pacer->takeNewest (fresh);
            const auto t = now100ns();
            if (index >= 0 && (fresh || t - lastWrite >= 2000000))
            {
                const auto failuresBefore = writeFailures.load();
                writeFrame (index, -1);
                if (writeFailures.load() == failuresBefore)
                {
                    lastWrite = t;
                    if (! fresh)
                        ++keepalives;
                }
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (4));
        }
    }

    void runPump()
    {
        const int channels = 2 * tracks;
        std::vector<float> block ((size_t) pullFrames * (size_t) channels);
        std::vector<float> track ((size_t) pullFrames * 2);
        std::vector<std::vector<float>> pending ((size_t) tracks);
        const auto pendingLimit = (size_t) (4.0 * rate);
        for (auto& p : pending)
            p.reserve (pendingLimit);
        bool drained = false;
        int64_t position = 0;

        while (pumpRunning.load())
        {
            if (! videoStarted.load())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (4));
                continue;
            }
            if (! drained)
            {
                // Sound from before the first picture never reaches the file: both start there.
                int64_t thrown = 0;
                while (thrown < (int64_t) (5.0 * rate))
                {
                    const int got = pull (block.data(), pullFrames);
                    if (got < 1)
                        break;
                    thrown += got;
                }
                drained = true;
                audioFrames = 0;
            }
            // Once the take is asked to end, the sound is pulled up to that moment and no further.
            const auto stop = stopTime.load();
            const auto first = pacer->firstFrameTime();
            const int64_t wanted = stop >= 0 && first >= 0 ? (int64_t) ((double) (stop - first) / 10000000.0 * rate) - position
                                                           : pullFrames;
            if (wanted <= 0)
                break;
            const int count = pull (block.data(), (int) juce::jmin<int64_t> (pullFrames, wanted));
            if (count < 1)
            {
                if (stop >= 0)
                    break;
                std::this_thread::sleep_for (std::chrono::milliseconds (4));
                continue;
            }
            // ffmpeg reads no input until it has opened them all, in order: until every track's
            // stream is open, sound goes out only as far as each stream takes it without waiting,
            // so that a full stream never keeps the pump from opening the next one.
            bool allOpen = true;
            for (int k = 0; k < tracks; ++k)
                allOpen = encoder->isAudioPipeReady (k) && allOpen;
            for (int k = 0; k < tracks; ++k)
            {
                for (int f = 0; f < count; ++f)
                {
                    track[(size_t) f * 2] = block[(size_t) f * (size_t) channels + (size_t) k * 2];
                    track[(size_t) f * 2 + 1] = block[(size_t) f * (size_t) channels + (size_t) k * 2 + 1];
                }
                auto& waiting = pending[(size_t) k];
                if (allOpen)
                {
                    if (! waiting.empty())
                    {
                        const bool ok = encoder->writeAudio (k, waiting.data(), (int) waiting.size() / 2);
                        waiting.clear();
                        if (! ok)
                            continue;
                    }
                    encoder->writeAudio (k, track.data(), count);
                    continue;
                }
                if (waiting.size() + (size_t) count * 2 <= pendingLimit)
                    waiting.insert (waiting.end(), track.begin(), track.begin() + count * 2);
                const int sent = encoder->writeAudioAvailable (k, waiting.data(), (int) waiting.size() / 2);
                if (sent > 0)
                    waiting.erase (waiting.begin(), waiting.begin() + sent * 2);
            }
            position += count;
            audioFrames = position;
        }
        // ffmpeg opens its inputs in order and reads none of them until all are open: every track's
        // stream is opened, and the sound that waited for it written, before the pump ends.
        for (int k = 0; k < tracks && pumpRunning.load() && videoStarted.load(); ++k)
        {
            auto& waiting = pending[(size_t) k];
            if (waiting.empty())
                continue;
            encoder->waitForPipe (k + 1, encoder->pipeOpenMs);
            const int sent = encoder->writeAudioAvailable (k, waiting.data(), (int) waiting.size() / 2);
            if (sent > 0)
                waiting.erase (waiting.begin(), waiting.begin() + sent * 2);
        }
        for (int k = 0; k < tracks && pumpRunning.load() && videoStarted.load(); ++k)
            if (! pending[(size_t) k].empty())
                encoder->writeAudio (k, pending[(size_t) k].data(), (int) pending[(size_t) k].size() / 2);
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

    juce::String mp4Statistics() const
    {
        const auto c = pacer->counters();
        const int64_t f = written.load();
        const double seconds = (double) ((f * 10000000 + fps - 1) / fps) / 10000000.0;
        return "Video take stats: " + juce::String (f) + " frames for " + juce::String (seconds, 2) + " s @ "
               + juce::String (fps) + " fps (" + juce::String (c.arrived) + " pictures captured, " + juce::String (c.repeats)
               + " repeats, " + juce::String (c.superseded) + " superseded, " + juce::String (c.dropped) + " dropped, "
               + juce::String (pacer->bufferCount()) + " pool buffers, worst backlog 0, " + juce::String (writeFailures.load())
               + " write failures)";
    }

    juce::String alphaStatistics() const
    {
        const auto c = pacer->counters();
        const auto first = pacer->firstFrameTime();
        const double s = first < 0 ? 0.0 : (double) (now100ns() - first) / 10000000.0;
        auto perSecond = [s] (int64_t n) { return juce::String (s > 0.0 ? (double) n / s : 0.0, 1); };
        return "Alpha video: take finished; " + juce::String (c.arrived) + " frames captured, " + juce::String (written.load())
               + " written to ffmpeg over " + juce::String (s, 2) + "s (" + perSecond (written.load()) + " fps written, "
               + perSecond (c.arrived) + " fps captured), " + juce::String (writeFailures.load()) + " write failures";
    }

    /** The blocking half of the end of a take, on the finisher thread. */
    bool finish()
    {
        if (alphaMode)
        {
            logMessage (alphaStatistics());
            joinWorker (writerRunning, writer);
            bool fresh = false;
            const int last = pacer->takeNewest (fresh);
            if (last >= 0)
                writeFrame (last, lastFrameMs);
            logMessage ("Alpha video: " + juce::String (keepalives.load()) + " keepalive frames sent while the canvas was idle");
            encoder->cancelWrites();
            joinWorker (pumpRunning, pump);
        }
        else
        {
            // The pump finishes the sound up to the stop by itself, within the last-frame time.
            const auto giveUp = juce::Time::getMillisecondCounterHiRes() + lastFrameMs;
            while (pump.joinable() && ! pumpDone.load() && juce::Time::getMillisecondCounterHiRes() < giveUp)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            joinWorker (pumpRunning, pump);
            joinWorker (writerRunning, writer);
            const auto first = pacer->firstFrameTime();
            if (first >= 0)
            {
                // The video lasts as long as its sound: a still window is padded with repeats.
                const double d = audioFrames.load() > 0 ? (double) audioFrames.load() / rate
                                                        : (double) (clock() - first) / 10000000.0;
                writeDueFrames (juce::jmax (written.load(), (int64_t) std::ceil (fps * d - 0.000001)));
                logMessage (mp4Statistics());
            }
        }
        joinWorker (watcherRunning, watcher);
        if (powerThrottlingHeld)
        {
            powerThrottlingHeld = false;
            harmolux::restorePowerThrottling();
        }
        const bool ok = encoder->finish();
        encoder.reset();
        return ok;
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

bool LinuxVideoRecorder::isFinishing() const
{
    return finisherRunning->load();
}

int64_t LinuxVideoRecorder::picturesCaptured() const
{
    return take != nullptr ? take->pacer->counters().arrived : 0;
}

int64_t LinuxVideoRecorder::framesWritten() const
{
    return take != nullptr ? take->written.load() : 0;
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

    auto t = std::make_shared<Take>();
    t->settings = settings;
    t->pull = std::move (pullAudio);
    t->finished = std::move (onFinished);
    t->alphaMode = settings.alpha;
    t->fps = settings.framesPerSecond > 0 ? settings.framesPerSecond : 60;
    t->rate = settings.sampleRate > 0.0 ? settings.sampleRate : 48000.0;
    t->tracks = juce::jmax (1, settings.trackCount);
    t->lastFrameMs = timeouts.lastFrameMs;
    t->sizeCheckMs = timeouts.sizeCheckMs;
    t->pacer = std::make_unique<VideoFramePacer> (t->fps, maxBuffers);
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
        const int id = settings.alphaCodec;
        const bool known = id == 2 || id == 3;
        if (ffmpegPath.isEmpty() && ! ffmpegAvailable())
            return fail ("Alpha video: " + ffmpegProbe().error);
        if (! known || (ffmpegPath.isEmpty() && ! alphaCodecAvailable (id)))
            return fail ("Alpha video: the bundled ffmpeg cannot encode the selected codec (id " + juce::String (id)
                         + "). Pick another in Settings > Video & streaming > Video.");
    }

    harmolux::disablePowerThrottling();
    t->powerThrottlingHeld = true;

    auto& window = peer->getComponent();
    t->window = &window;
    t->scale = juce::Component::getApproximateScaleFactorForComponent (&window);
    t->geometry = captureGeometry (juce::roundToInt (window.getWidth() * t->scale), juce::roundToInt (window.getHeight() * t->scale),
                                   t->scale, settings.cropTop, settings.outputHeight);
    if (t->geometry.tooSmall)
        return fail ("The Harmolux window is too small to capture.");

    if (! t->alphaMode)
    {
        auto server = std::make_unique<X11WindowCapture>();
        if (server->open ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(), t->geometry.crop,
                          t->geometry.width, t->geometry.height))
            t->server = std::move (server);
    }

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

    t->encoder = std::make_unique<AlphaVideoEncoder>();
    t->encoder->pipeOpenMs = timeouts.pipeOpenMs;
    t->encoder->pipes().timeouts = { timeouts.pipeOpenMs, timeouts.writeMs, timeouts.exitMs, timeouts.terminateMs };
    juce::String error;
    if (! t->encoder->start (es, error))
    {
        if (t->alphaMode)
            return fail ("Alpha video: " + error);
        logMessage ("Video: " + error);
        return fail ("Could not begin writing the video file.");
    }

    t->writerRunning = true;
    startWorker (t->writer, [t] { t->alphaMode ? t->runAlphaWriter() : t->runMp4Writer(); });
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
    const int index = t->pacer->beginCapture (now100ns());
    if (index < 0)
        return;

    int serverStride = 0;
    if (auto* pixels = t->server != nullptr ? t->server->grab (index, serverStride) : nullptr)
    {
        t->pixels[(size_t) index] = pixels;
        t->strides[(size_t) index] = serverStride;
    }
    else
    {
        // Alpha takes, and any picture the server refused (the window partly off screen), draw
        // the window with its transparency.
        auto& image = t->images[(size_t) index];
        if (image.isNull())
        {
            image = juce::Image (juce::Image::ARGB, t->geometry.width, t->geometry.height, true, juce::SoftwareImageType());
            juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
            t->imagePixels[(size_t) index] = data.data;
            t->imageStrides[(size_t) index] = data.lineStride;
        }
        else
        {
            image.clear (image.getBounds());
        }
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::translation (0.0f, (float) (-t->geometry.crop / t->scale)).scaled ((float) t->scale));
            t->window->paintEntireComponent (g, true);
        }
        t->pixels[(size_t) index] = t->imagePixels[(size_t) index];
        t->strides[(size_t) index] = t->imageStrides[(size_t) index];
    }
    t->pacer->commitCapture (index);
    if (! t->alphaMode)
        t->videoStarted = true; // the first picture is time zero of the sound too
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
        if (wasRecording && t->finished)
        {
            const auto path = t->file.getFullPathName();
            const bool limit = t->sizeLimitHit.load();
            juce::MessageManager::callAsync ([callback = t->finished, path, ok, limit] { callback (path, ok, limit); });
        }
        *running = false;
    });
}
