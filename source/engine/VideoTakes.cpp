// The processor's side of window video takes and of the live output: the checks before a take,
// the take's file, the callbacks handed to the recorder and the notices the editor shows.

#include "engine/PluginProcessor.h"

#include "capture/WindowCapture.h"
#include "engine/BackgroundJobs.h"
#include "engine/Log.h"

#include <cmath>
#include <utility>

namespace
{
constexpr int64_t diskFloorBytes = 2000000000;
constexpr int64_t recommendedReserveBytes = 5000000000;
constexpr double alphaBitsPerPixel = 2.717881816242472;
constexpr double videoBitsPerPixel = 0.10256157797141403;
constexpr int audioBitRatePerTrack = 128000;

juce::String gigabytes (int64_t bytes, int decimals)
{
    return juce::String ((double) bytes / 1.0e9, decimals);
}

int64_t pictureSizeFor (int videoRes)
{
    if (videoRes == 1)
        return 1749600;
    if (videoRes == 2)
        return 921600;
    return 3250080;
}
} // namespace

int AudioPluginAudioProcessor::videoBitRateForBudget() const
{
    if (isAlphaVideoEnabled() || videoMaxSizeMB <= 0)
        return 0;
    // 64-bit: a budget above about 291 MB passes 2^31 bits once multiplied by 8.
    const auto budgetBits = (int64_t) ((double) videoMaxSizeMB * 1000000.0 * 0.92) * 8;
    const int64_t rate = budgetBits / juce::jmax (videoTargetSeconds, 1)
                       - (int64_t) audioBitRatePerTrack * juce::jmax (usedRecordTrackCount, 1);
    return (int) juce::jlimit<int64_t> (200000, 40000000, rate);
}

bool AudioPluginAudioProcessor::isAlphaVideoEnabled() const
{
    return videoAlpha && ! videoServices.alphaCodecs().empty();
}

int AudioPluginAudioProcessor::getEffectiveAlphaCodec() const
{
    const auto codecs = videoServices.alphaCodecs();
    if (codecs.empty())
        return videoAlphaCodec;
    for (const auto& c : codecs)
        if (c.id == videoAlphaCodec)
            return c.id;
    return codecs.front().id;
}

juce::File AudioPluginAudioProcessor::getVideoSaveDir() const
{
    const auto saved = videoSaveDir.get();
    if (saved.isNotEmpty() && juce::File::isAbsolutePath (saved))
        return juce::File (saved);
    return juce::File::getSpecialLocation (juce::File::userMoviesDirectory).getChildFile ("Harmolux");
}

juce::File AudioPluginAudioProcessor::makeVideoTakeFile() const
{
    const auto folder = getVideoSaveDir();
    folder.createDirectory();
    const auto stem = "Harmolux_" + juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S");
    const juce::String suffix = isAlphaVideoEnabled() ? ".mov" : ".mp4";
    // Never overwrite: a name already taken gets "_2", "_3", ...
    auto file = folder.getChildFile (stem + suffix);
    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile (stem + "_" + juce::String (n) + suffix);
    return file;
}

void AudioPluginAudioProcessor::postVideoNotice (const juce::String& message)
{
    logMessage ("Video capture failed: " + message);
    {
        const juce::ScopedLock sl (videoStatusLock);
        videoNotice = message;
    }
    videoNoticePending = true;
}

bool AudioPluginAudioProcessor::takeVideoNotice (juce::String& message)
{
    if (! videoNoticePending.exchange (false))
        return false;
    const juce::ScopedLock sl (videoStatusLock);
    message = videoNotice;
    return true;
}

juce::String AudioPluginAudioProcessor::takeVideoTakeNote()
{
    const juce::ScopedLock sl (videoStatusLock);
    return std::exchange (videoTakeNote, juce::String());
}

juce::String AudioPluginAudioProcessor::getLastVideoFile() const
{
    const juce::ScopedLock sl (videoStatusLock);
    return lastVideoFile;
}

bool AudioPluginAudioProcessor::consumeSizeLimitStop()
{
    return videoStoppedAtSizeLimit.exchange (false);
}

bool AudioPluginAudioProcessor::isAnyRecordingActive() const
{
    return takeRecorder.isRunning() || videoAudioActive.load() || (videoRecorder != nullptr && videoRecorder->isRecording())
        || performanceRecorder.isRecording();
}

int AudioPluginAudioProcessor::getRecordFormat() const
{
    if (recordFormat == 1 && ! isStandalone())
        return 0;
    return recordFormat;
}

void AudioPluginAudioProcessor::prepareVideoTakes()
{
    if (! isStandalone())
        return;
    // The slow preparation runs once; after a reopen at another rate only the ring is made again.
    if (videoPreparation.begun())
    {
        prepareVideoRing();
        return;
    }
    const double rate = currentSampleRate;
    const bool ringNeeded = rate > 0.0 && ! videoRing.holds (rate, 8);
    // The job has copies of all it uses: it needs nothing of the processor itself.
    videoPreparation.begin ([prepare = videoServices.prepareRecorder, slot = preparedVideoRing, rate, ringNeeded] (
                                const std::atomic<bool>& stop)
    {
        // The ring first: it is quick, and the first take needs it whatever ffmpeg can do.
        if (ringNeeded && ! stop.load())
        {
            auto storage = AudioRing::allocate (rate, videoRingSeconds, 8);
            const juce::ScopedLock sl (slot->lock);
            slot->rate = rate;
            slot->storage = std::move (storage);
        }
        if (prepare && ! stop.load())
            prepare (stop);
    });
}

void AudioPluginAudioProcessor::prepareVideoRing()
{
    const double rate = currentSampleRate;
    if (! isStandalone() || ! (rate > 0.0) || videoRing.holds (rate, 8))
        return;
    AudioRing::Storage old; // made for another rate, let go outside the lock
    {
        const juce::ScopedLock sl (preparedVideoRing->lock);
        if (preparedVideoRing->rate == rate && preparedVideoRing->storage.data != nullptr)
            return;
        preparedVideoRing->rate = rate; // a job still making one for an older rate drops it
        std::swap (old, preparedVideoRing->storage);
    }
    old.data.reset();
    harmolux::runBackgroundJob ([slot = preparedVideoRing, rate]
    {
        auto storage = AudioRing::allocate (rate, videoRingSeconds, 8);
        {
            const juce::ScopedLock sl (slot->lock);
            if (slot->rate == rate && slot->storage.data == nullptr)
                std::swap (slot->storage, storage);
        }
        // What was not wanted is let go here, outside the lock.
    });
}

void AudioPluginAudioProcessor::prepareVideoPicture (int width, int height)
{
    if (! isStandalone() || (width == videoPictureWidth && height == videoPictureHeight))
        return;
    videoPictureWidth = width;
    videoPictureHeight = height;
    juce::Image old;
    {
        const juce::ScopedLock sl (preparedVideoPicture->lock);
        preparedVideoPicture->width = width;
        preparedVideoPicture->height = height;
        old = std::move (preparedVideoPicture->image);
        preparedVideoPicture->image = {};
    }
    // The lock is never held while a buffer is made or let go: the message thread never waits
    // for the job, which drops its buffer when another size was asked for meanwhile.
    const bool wanted = width >= 2 && height >= 2;
    if (! wanted && old.isNull())
        return;
    harmolux::runBackgroundJob ([slot = preparedVideoPicture, width, height, wanted, old = std::move (old)]() mutable
    {
        old = {};
        if (! wanted)
            return;
        {
            const juce::ScopedLock sl (slot->lock);
            if (slot->width != width || slot->height != height || slot->image.isValid())
                return;
        }
        auto made = makeCaptureBuffer (width, height);
        const juce::ScopedLock sl (slot->lock);
        if (slot->width == width && slot->height == height && slot->image.isNull())
            slot->image = std::move (made);
    });
}

bool AudioPluginAudioProcessor::startVideoTake (juce::ComponentPeer* peer, int cropTop)
{
    if (! isStandalone())
        return false;
    if (videoAudioActive.load() || (videoRecorder != nullptr && videoRecorder->isRecording()))
        return true;

    if (peer == nullptr)
    {
        postVideoNotice ("No window to record. Try again once the Harmolux window is on screen.");
        return false;
    }

    if (videoRecorder == nullptr)
        videoRecorder = videoServices.makeRecorder();
    if (videoRecorder == nullptr)
    {
        postVideoNotice ("Video recording isn't available on this system.");
        return false;
    }

    const bool alpha = isAlphaVideoEnabled();
    const bool budget = videoMaxSizeMB > 0 && ! alpha;
    const int fps = videoFps == 30 ? 30 : 60;

    VideoSettings settings;
    settings.outputHeight = videoRes == 1 ? 1080 : (videoRes == 2 ? 720 : 0);
    settings.cropTop = juce::jmax (0, cropTop);
    settings.framesPerSecond = fps;
    settings.audio = true;
    settings.sampleRate = currentSampleRate;
    // The record tracks carry the program's own sound held back by the capture delay while
    // another source is on; the take's sound starts that much later in the ring, with the picture.
    settings.soundLagFrames = appSourceDelayFrames();
    videoTrackCount = juce::jmax (usedRecordTrackCount, 1);
    settings.trackCount = videoTrackCount.load();
    const auto takeFile = makeVideoTakeFile();
    settings.outputPath = takeFile.getFullPathName();
    settings.alpha = alpha;
    // Only an alpha take needs the codec list, whose first use runs ffmpeg to list its encoders.
    settings.alphaCodec = alpha ? getEffectiveAlphaCodec() : videoAlphaCodec;
    if (budget)
    {
        settings.videoBitRate = videoBitRateForBudget();
        settings.audioBitRate = audioBitRatePerTrack;
        settings.sizeBudgetBytes = (int64_t) ((double) videoMaxSizeMB * 1000000.0 * 0.97);
    }

    videoStoppedAtSizeLimit = false;
    const auto folder = takeFile.getParentDirectory();
    const int64_t freeBytes = videoServices.freeBytes ? videoServices.freeBytes (folder) : 0;
    if (freeBytes > 0)
    {
        if (freeBytes < diskFloorBytes)
        {
            const auto neededTenths = (diskFloorBytes - freeBytes + 99999999) / 100000000;
            postVideoNotice ("Not enough disk space to record: only " + gigabytes (freeBytes, 1) + " GB free. Free up at least "
                             + juce::String ((double) neededTenths / 10.0, 1) + " GB to start recording.");
            logMessage ("Video: refused to start -- " + gigabytes (freeBytes, 2) + " GB free on " + folder.getFullPathName()
                        + ", floor is 2.0 GB.");
            return false;
        }

        const double estimatedBitsPerSecond = budget ? (double) settings.videoBitRate
                                                     : (alpha ? alphaBitsPerPixel : videoBitsPerPixel)
                                                           * (double) pictureSizeFor (videoRes) * fps;
        const int64_t recommended = recommendedReserveBytes + (int64_t) (estimatedBitsPerSecond * 0.125 * 60.0);
        if (freeBytes < recommended)
            logMessage ("Video: starting a take with only " + gigabytes (freeBytes, 1) + " GB free on " + folder.getFullPathName()
                        + " " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"))
                        + " the system may end the capture by itself. " + gigabytes (recommended, 1) + " GB recommended.");
    }

    // The take's audio ring exists only while takes need it: made by the first take at this rate.
    if (! videoRing.holds (currentSampleRate, 8))
        giveVideoRingFreshStorage();
    {
        const juce::ScopedLock sl (videoPullLock);
        videoReadPosition = videoRing.getTotalFrames();
    }
    videoNoticePending = false;
    videoAudioActive = true;
    const int generation = ++videoTakeGeneration;

    auto alive = aliveToken;
    auto onError = [this, alive, generation] (const juce::String& message)
    {
        if (! alive->load() || videoTakeGeneration.load() != generation)
            return;
        postVideoNotice (message);
        videoAudioActive = false;
    };
    auto onFinished = [this, alive, generation] (const juce::String& path, bool saved, bool stoppedAtSizeLimit)
    {
        if (! alive->load() || videoTakeGeneration.load() != generation)
            return;
        if (saved)
        {
            const auto note = videoRecorder != nullptr ? videoRecorder->lastTakeNote() : juce::String();
            const juce::ScopedLock sl (videoStatusLock);
            lastVideoFile = path;
            videoTakeNote = note;
        }
        if (saved && stoppedAtSizeLimit)
            videoStoppedAtSizeLimit = true;
        videoAudioActive = false;
    };
    auto pull = [this] (float* destination, int frames) { return pullVideoAudio (destination, frames); };
    {
        // Made ahead at the window's size; a take that copies another size makes its own.
        const juce::ScopedLock sl (preparedVideoPicture->lock);
        settings.firstPicture = std::move (preparedVideoPicture->image);
        preparedVideoPicture->image = {};
    }

    if (! videoRecorder->start (peer, settings, std::move (pull), std::move (onError), std::move (onFinished)))
    {
        videoAudioActive = false;
        return false;
    }
    return true;
}

int AudioPluginAudioProcessor::pullVideoAudio (float* destination, int frames)
{
    if (destination == nullptr || frames <= 0)
        return 0;
    const int channels = 2 * juce::jlimit (1, 4, videoTrackCount.load());

    const juce::ScopedLock sl (videoPullLock);
    if ((int) videoPullBuffers.size() < channels)
        videoPullBuffers.resize ((size_t) channels);
    std::array<float*, 8> pointers {};
    for (int c = 0; c < channels; ++c)
    {
        auto& b = videoPullBuffers[(size_t) c];
        if ((int) b.size() < frames)
            b.resize ((size_t) frames);
        pointers[(size_t) c] = b.data();
    }

    const int64_t before = videoReadPosition;
    const int got = videoRing.readFrom (videoReadPosition, pointers.data(), channels, frames);
    const int64_t skipped = (videoReadPosition - before) - got;
    if (skipped > 0)
        logMessage ("Video: audio ring overran -- dropped " + juce::String (skipped)
                    + " frames; this take's audio will drift early.");

    for (int f = 0; f < got; ++f)
        for (int c = 0; c < channels; ++c)
            *destination++ = pointers[(size_t) c][f];
    return got;
}

void AudioPluginAudioProcessor::stopVideoTake()
{
    if (videoRecorder != nullptr)
        videoRecorder->stop();
    else
        videoAudioActive = false;
    // A track change made during the take waits for it; a recorder that stopped at once lets it apply now.
    applyPendingRecordTracks();
}

void AudioPluginAudioProcessor::endVideoTakeForDeviceRestart()
{
    // Called from prepareToPlay once it cleared videoAudioActive of a running take.
    postVideoNotice ("Recording stopped mid-take: the audio device restarted, which tears down the capture. "
                     "Nothing was lost before that point.");
    if (videoRecorder == nullptr)
        return;
    auto alive = aliveToken;
    juce::MessageManager::callAsync ([this, alive]
    {
        if (alive->load())
            interruptVideoTake();
    });
}

void AudioPluginAudioProcessor::interruptVideoTake()
{
    if (videoRecorder != nullptr)
        videoRecorder->stop();
    giveVideoRingFreshStorage();
}

void AudioPluginAudioProcessor::giveVideoRingFreshStorage()
{
    AudioRing::Storage fresh;
    {
        const juce::ScopedLock sl (preparedVideoRing->lock);
        if (preparedVideoRing->rate == currentSampleRate)
            fresh = std::move (preparedVideoRing->storage);
        preparedVideoRing->storage = {}; // made for another rate: of no use now
    }
    if (fresh.data == nullptr)
        fresh = AudioRing::allocate (currentSampleRate, videoRingSeconds, 8);
    AudioRing::Storage old;
    {
        // The recorder's audio thread may still be pulling from the old storage: the pull lock
        // keeps it out until the new storage is in place.
        const juce::ScopedLock sl (videoPullLock);
        suspendProcessing (true);
        old = videoRing.swapStorage (std::move (fresh), currentSampleRate);
        suspendProcessing (false);
        videoReadPosition = 0;
    }
    old.data.reset();
}

bool AudioPluginAudioProcessor::isLiveOutputAvailable() const
{
    return isStandalone() && videoServices.captureSupported();
}

bool AudioPluginAudioProcessor::startLiveOutput (juce::ComponentPeer* peer, int cropTop, juce::String& error)
{
    if (! isLiveOutputAvailable())
    {
        error = "Live output is not available in this build.";
        return false;
    }
    if (liveOutput == nullptr)
        liveOutput = videoServices.makeLiveOutput();
    if (liveOutput == nullptr)
    {
        error = "Could not create the " + liveOutputName() + " output.";
        return false;
    }
    if (liveOutput->isRunning())
        return true;
    return liveOutput->start (peer, cropTop, "Harmolux", juce::jlimit (0, 2, syphonAlphaMode), error);
}

void AudioPluginAudioProcessor::stopLiveOutput()
{
    if (liveOutput != nullptr)
        liveOutput->stop();
}

bool AudioPluginAudioProcessor::isLiveOutputRunning() const
{
    return liveOutput != nullptr && liveOutput->isRunning();
}

void AudioPluginAudioProcessor::setLiveOutputCropTop (int cropTop)
{
    if (liveOutput != nullptr)
        liveOutput->setCropTop (cropTop);
}
