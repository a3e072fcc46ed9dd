// Finding ffmpeg beside the program or on PATH and listing its encoders, once per process.

#include "capture/FfmpegProbe.h"

#include "engine/Log.h"

#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
const char* const notFound = "ffmpeg was not found in the ffmpeg folder beside Harmolux, next to Harmolux, or on PATH.";
// mp4EncodingAvailable and mp4EncodingProblem compare against this text to recognise a failed run,
// so probeFfmpeg must store exactly this one.
const char* const couldNotRun = "ffmpeg could not be run.";

// existsAsFile rules out folders, which can pass the X_OK test: beside the module, "ffmpeg" may be
// the folder that holds the program.
bool isExecutableFile (const juce::File& f)
{
    return f.existsAsFile() && access (f.getFullPathName().toRawUTF8(), X_OK) == 0;
}

// Asks the loader which binary holds this function, so a plug-in gets its own folder and not the
// host's. The executable's folder serves when the loader can't tell.
juce::File thisModuleFolder()
{
    Dl_info info {};
    if (dladdr (reinterpret_cast<const void*> (&thisModuleFolder), &info) != 0 && info.dli_fname != nullptr)
        return juce::File (juce::String (info.dli_fname)).getParentDirectory();
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}
} // namespace

namespace harmolux
{
void parseEncoderList (const juce::String& text, FfmpegProbeResult& result)
{
    juce::StringArray lines;
    lines.addLines (text);
    for (const auto& line : lines)
    {
        juce::StringArray words;
        words.addTokens (line.trim(), " \t", "");
        words.removeEmptyStrings();
        if (words.size() < 2)
            continue;
        // The whole word must match: "V....D libx264 ..." sets hasLibx264, while a line for
        // libx264rgb does not.
        const auto& name = words[1];
        result.hasQtrle = result.hasQtrle || name == "qtrle";
        result.hasProres = result.hasProres || name == "prores_ks";
        result.hasLibx264 = result.hasLibx264 || name == "libx264";
        result.hasAac = result.hasAac || name == "aac";
    }
    // This concerns the alpha codecs alone: an ffmpeg with libx264 and aac but neither of these
    // gets an error and can still write MP4 takes.
    if (! result.hasQtrle && ! result.hasProres)
        result.error = "this ffmpeg has neither the qtrle nor the prores_ks encoder.";
}

bool runEncoderList (const juce::String& ffmpegPath, int timeoutMs, juce::String& text, const std::atomic<bool>* stop)
{
    int out[2];
    // Close-on-exec keeps both ends from leaking into children; the dup2 below gives ffmpeg the
    // write end as its standard output.
    if (pipe2 (out, O_CLOEXEC) != 0)
        return false;

    std::string program = ffmpegPath.toStdString();
    std::string a1 = "-hide_banner", a2 = "-encoders";
    char* argv[] = { program.data(), a1.data(), a2.data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, out[1], 1);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = posix_spawn (&child, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy (&actions);
    // While this copy of the write end stays open, read would not see the output end when ffmpeg
    // exits.
    close (out[1]);
    if (spawned != 0)
    {
        close (out[0]);
        return false;
    }

    // One deadline covers both the reading and the wait for the exit.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    juce::MemoryOutputStream collected;
    bool ended = false;
    const auto stopped = [stop] { return stop != nullptr && stop->load(); };
    for (;;)
    {
        const auto left = (int) (deadline - juce::Time::getMillisecondCounterHiRes());
        if (left <= 0 || stopped())
            break;
        // In slices, so that a raised stop flag is seen while ffmpeg prints nothing.
        pollfd p { out[0], POLLIN, 0 };
        // With a stop flag, at most about 20 ms pass before it is looked at again; without one the
        // poll may use all the time left.
        if (poll (&p, 1, stop != nullptr ? juce::jmin (left, 20) : left) <= 0)
            continue;
        char buffer[4096];
        const auto n = read (out[0], buffer, sizeof (buffer));
        if (n > 0)
            collected.write (buffer, (size_t) n);
        else if (n == 0 || errno != EINTR)
        {
            ended = true;
            break;
        }
    }
    close (out[0]);

    int status = 0;
    bool reaped = false;
    // The output can end shortly before the process does, so its exit is polled for within the
    // same deadline. After a time-out or stop above, ended is false and this is skipped.
    while (ended && ! reaped && ! stopped() && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        reaped = waitpid (child, &status, WNOHANG) == child;
        if (! reaped)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    if (! reaped)
    {
        // The blocking waitpid after SIGKILL collects the child, so no zombie stays behind. The
        // caller's text is untouched.
        kill (child, SIGKILL);
        waitpid (child, &status, 0);
        return false;
    }
    text = collected.toString();
    return true;
}

FfmpegProbeResult probeFfmpeg (const juce::File& moduleFolder, const juce::String& searchPath, int timeoutMs,
                               const std::atomic<bool>* stop)
{
    FfmpegProbeResult result;
    juce::File found;
    // The program inside the ffmpeg folder has precedence: once found is set, the second candidate
    // is passed over.
    for (const auto& candidate : { moduleFolder.getChildFile ("ffmpeg/ffmpeg"), moduleFolder.getChildFile ("ffmpeg") })
        if (found == juce::File() && isExecutableFile (candidate))
            found = candidate;

    if (found == juce::File())
    {
        juce::StringArray entries;
        // Of "/usr/bin::bin" only /usr/bin is searched; the empty and the relative entry are
        // skipped below.
        entries.addTokens (searchPath, ":", "");
        for (const auto& entry : entries)
        {
            // A relative entry would make the working folder decide which program runs.
            if (! entry.startsWithChar ('/'))
                continue;
            const auto candidate = juce::File (entry).getChildFile ("ffmpeg");
            if (isExecutableFile (candidate))
            {
                found = candidate;
                break;
            }
        }
    }

    if (found == juce::File())
    {
        result.error = notFound;
        return result;
    }
    result.path = found.getFullPathName();

    juce::String text;
    if (! runEncoderList (result.path, timeoutMs, text, stop))
    {
        result.error = couldNotRun;
        return result;
    }
    parseEncoderList (text, result);
    return result;
}
} // namespace harmolux

FfmpegProbeCache::FfmpegProbeCache (Probe p) : probe (std::move (p)) {}

// Entered and left with the lock held. running is set before the lock is released, so meanwhile
// get waits and prepare returns instead of starting a second probe.
bool FfmpegProbeCache::run (std::unique_lock<std::mutex>& held, const std::atomic<bool>& stop)
{
    running = true;
    held.unlock();
    auto result = probe (stop);
    held.lock();
    running = false;
    if (result.has_value())
    {
        answer = std::move (result);
        // Points into answer, which is not changed again because a run begins only while there is
        // none. That lets known read it without the lock.
        ready = &*answer;
    }
    // Waiters wake either way: with the answer, or to take over the work that was abandoned.
    done.notify_all();
    return answer.has_value();
}

const FfmpegProbeResult& FfmpegProbeCache::get()
{
    static const std::atomic<bool> never { false };
    std::unique_lock<std::mutex> held (lock);
    // Waking doesn't prove there is an answer: after an abandoned probe, one waiter finds running
    // false and runs it itself, with a flag that is never raised.
    while (! answer.has_value())
    {
        if (running)
            done.wait (held);
        else
            run (held, never);
    }
    return *answer;
}

void FfmpegProbeCache::prepare (const std::atomic<bool>& stop)
{
    std::unique_lock<std::mutex> held (lock);
    if (! answer.has_value() && ! running && ! stop.load())
        run (held, stop);
}

FfmpegProbeCache& ffmpegProbeCache()
{
    // Building the cache doesn't probe yet; that waits for the first get or prepare.
    static FfmpegProbeCache cache ([] (const std::atomic<bool>& stop) -> std::optional<FfmpegProbeResult>
    {
        auto r = harmolux::probeFfmpeg (thisModuleFolder(), juce::SystemStats::getEnvironmentVariable ("PATH", {}), 10000, &stop);
        // A probe cut short says nothing about ffmpeg: the next caller probes again.
        if (stop.load())
            return std::nullopt;
        if (r.error.isNotEmpty())
            logMessage ("Video: " + r.error);
        if (r.path.isNotEmpty() && ! (r.hasLibx264 && r.hasAac))
            logMessage ("Video: " + r.path + " has no libx264 and aac encoders, so MP4 takes are off.");
        return r;
    });
    return cache;
}

const FfmpegProbeResult& ffmpegProbe()
{
    return ffmpegProbeCache().get();
}

bool ffmpegAvailable (const FfmpegProbeResult& p)
{
    // The path alone is not enough: it is also set when ffmpeg could not be run, but then both
    // flags are false.
    return p.path.isNotEmpty() && (p.hasQtrle || p.hasProres);
}

bool alphaCodecAvailable (const FfmpegProbeResult& p, int codecId)
{
    if (p.path.isEmpty())
        return false;
    return (codecId == 2 && p.hasQtrle) || (codecId == 3 && p.hasProres);
}

bool mp4EncodingAvailable (const FfmpegProbeResult& p)
{
    // Not every error counts here, since a lack of alpha codecs sets one too.
    return p.path.isNotEmpty() && p.error != couldNotRun && p.hasLibx264 && p.hasAac;
}

juce::String mp4EncodingProblem (const FfmpegProbeResult& p)
{
    if (mp4EncodingAvailable (p))
        return {};
    // The stored error fits only when ffmpeg is missing or failed to run; otherwise it is empty or
    // about alpha codecs, so a sentence is made here.
    return p.path.isEmpty() || p.error == couldNotRun ? p.error : p.path + " lacks the libx264 or aac encoder.";
}

bool ffmpegAvailable()
{
    // May block while the probe runs. A thread that can't wait can ask known and pass its answer
    // to the other overload.
    return ffmpegAvailable (ffmpegProbe());
}

bool alphaCodecAvailable (int codecId)
{
    return alphaCodecAvailable (ffmpegProbe(), codecId);
}

bool mp4EncodingAvailable()
{
    return mp4EncodingAvailable (ffmpegProbe());
}
