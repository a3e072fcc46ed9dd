// Finishing a stopped take: the fragmented file becomes an ordinary one.

#include "capture/TakeRemux.h"

#include "capture/ExclusiveFile.h"

#include "capture/FfmpegProcess.h"
#include "capture/MovieSampleTable.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
/** A new file beside the take for the copy, never over an existing one. */
juce::File createCopyBeside (const juce::File& take)
{
    // For take.mp4, n = 1 gives ".take.mp4.finishing" and n = 2 gives ".take.mp4.finishing2".
    // Being in the take's own folder lets the final rename replace it without copying data.
    return createExclusiveFile (99, [&take] (int n)
    {
        return take.getSiblingFile ("." + take.getFileName() + ".finishing" + (n > 1 ? juce::String (n) : juce::String()));
    });
}
} // namespace

bool remuxStoppedTake (const TakeRemuxSettings& s, std::atomic<float>& progress, juce::String& why)
{
    progress = 0.0f;
    if (! moviesamples::isFragmented (s.take))
    {
        why = "it holds no fragments";
        return false;
    }
    const auto copy = createCopyBeside (s.take);
    if (copy == juce::File())
    {
        why = "no file could be made beside it";
        return false;
    }
    // Once the copy exists, each failing return goes through here, so the half-made copy is
    // removed and the take stays untouched.
    auto fail = [&] (const juce::String& reason)
    {
        why = reason;
        copy.deleteFile();
        return false;
    };

    FfmpegProcess ffmpeg;
    if (s.guardProgram != juce::File())
        ffmpeg.guardProgram = s.guardProgram;
    juce::String error;
    if (! ffmpeg.prepare (0, error))
        return fail (error);
    // Every stream as it is; the index goes after the samples, so nothing is written twice.
    const juce::StringArray arguments { s.ffmpegPath, "-hide_banner", "-loglevel", "error", "-y", "-i", "file:" + s.take.getFullPathName(),
                                        "-map", "0", "-c", "copy", "-f", s.mov ? "mov" : "mp4", "file:" + copy.getFullPathName() };
    // The copy already exists by now, which is why the arguments include -y; the "file:" prefix
    // stops ffmpeg from reading a colon in a path as a protocol.
    if (! ffmpeg.launch (arguments, error))
    {
        ffmpeg.removeFiles();
        return fail (error);
    }

    // ffmpeg copies at the disk's pace: it is given as long as the copy keeps growing.
    const auto total = juce::jmax<int64_t> (1, s.take.getSize());
    // No real size equals -1, so the first look counts as growth and starts the stall clock.
    int64_t lastSize = -1;
    auto lastGrowth = std::chrono::steady_clock::now();
    while (! ffmpeg.hasEnded())
    {
        const auto size = copy.getSize();
        if (size != lastSize)
        {
            lastSize = size;
            lastGrowth = std::chrono::steady_clock::now();
            // Held at 0.99 because the copy can reach the take's size before the checks and the
            // rename are done: 300 of 400 MB shows 0.75, 400 of 400 shows 0.99.
            progress = juce::jlimit (0.0f, 0.99f, (float) ((double) size / (double) total));
        }
        else if (std::chrono::steady_clock::now() - lastGrowth > std::chrono::milliseconds (s.stallMs))
        {
            ffmpeg.cancelWrites();
            break; // finish ends it
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    // ffmpeg has either ended or stalled for stallMs, so it gets no further time to exit.
    ffmpeg.timeouts.exitMs = 0;
    const int code = ffmpeg.finish();
    const auto summary = ffmpeg.logSummary();
    ffmpeg.removeFiles();
    if (code != 0)
        return fail ("ffmpeg exited with code " + juce::String (code) + (summary.isNotEmpty() ? " -- " + summary : juce::String()));

    std::vector<moviesamples::Track> tracks;
    // An exit code of 0 is not enough to give up the recording: the copy's index must also be
    // readable. The tracks themselves are not used afterwards.
    if (! moviesamples::readTracks (copy, tracks, error))
        return fail ("the copy has no index (" + error + ")");
    if (s.mov && ! moviesamples::repeatVideoSamplesPerFrame (copy, s.framesPerSecond, error))
        return fail ("its pictures could not be laid one per frame (" + error + ")");

    // On POSIX systems rename replaces the target in one step, so the path holds either the old
    // take or the finished one. errno is read into the message before fail deletes the copy, which
    // could change it.
    if (std::rename (copy.getFullPathName().toRawUTF8(), s.take.getFullPathName().toRawUTF8()) != 0)
        return fail ("the copy could not replace it (" + juce::String (errno) + ")");
    progress = 1.0f;
    return true;
}
