#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

/** One ffmpeg child process fed through named FIFOs: the private folder that holds the FIFOs and
    the child's log, the child itself, and non-blocking writes that end at a deadline or when
    cancelWrites is called from another thread. Stream 0 is the video, 1..n the audio tracks.

    Threads: prepare, launch and finish run on one controlling thread; each stream is written by
    one thread at a time; cancelWrites and waitForPipe may come from any thread. */
class FfmpegProcess
{
public:
    /** Time-outs in milliseconds; tests shorten them. */
    struct Timeouts
    {
        int pipeOpenMs = 10000;  // ffmpeg opening a stream
        int writeMs = 10000;     // one write, when the caller gives no deadline of its own
        int exitMs = 30000;      // ffmpeg ending after its inputs closed
        int terminateMs = 5000;  // after SIGTERM, before SIGKILL
    };
    Timeouts timeouts;

    /** The guard program ffmpeg runs under (HarmoluxEncoderGuard): it ends ffmpeg when this
        program ends, however it ends. Tests point it elsewhere. */
    juce::File guardProgram = defaultGuardProgram();

    /** HarmoluxEncoderGuard in the folder of the module that holds this code (beside the
        standalone program, in the plug-in bundle beside its binary, beside the test program). */
    static juce::File defaultGuardProgram();

    /** Empty when the guard program is there to be run; else a sentence for the user. */
    static juce::String guardProblem (const juce::File& guard);

    FfmpegProcess();
    ~FfmpegProcess();

    /** Makes the private folder (0700, in the temporary folder), the log (0600, never an existing
        file) and pipeCount FIFOs (0600). False with a sentence in error; nothing is left behind. */
    bool prepare (int pipeCount, juce::String& error);

    /** The FIFO of a stream (valid after prepare). */
    juce::String pipePath (int index) const;
    juce::File logPath() const { return logFile; }
    juce::File folder() const { return privateFolder; }
    /** The number that names this preparation's files ("harmolux_<pid>_<n>_<stream>"). */
    int sequenceNumber() const { return sequence; }

    /** Starts the program with this argument vector (the first entry is the program) under the
        guard program, standard input from /dev/null, standard output and error into the log.
        The guard stands for the program here: signals, exit status. */
    bool launch (const juce::StringArray& arguments, juce::String& error);

    bool hasProcess() const;

    /** True once ffmpeg has opened the stream for reading. Retries a non-blocking open until the
        time-out while watching the child; 0 is a silent single attempt. Logs why it gave up. */
    bool waitForPipe (int index, int timeoutMs);

    /** Writes all bytes to an opened stream before the deadline (ms, < 0: timeouts.writeMs).
        False on a time-out, a cancel, or a broken pipe (EPIPE, never a signal). */
    bool write (int index, const void* data, size_t bytes, int deadlineMs = -1);

    /** Writes what fits now without waiting, in whole pieces of at most 4096 bytes (which a FIFO
        takes whole or not at all); returns the bytes written, or -1 when the stream is broken. */
    int64_t writeAvailable (int index, const void* data, size_t bytes);

    /** Closes one stream for good: ffmpeg reads its end, and it is never opened again. */
    void endStream (int index);

    /** Refuses every later write and wakes writes blocked on any thread. */
    void cancelWrites();
    bool cancelled() const { return aborted.load(); }

    /** Closes the FIFOs (ffmpeg reads the end of every input), waits for the child (SIGTERM, then
        SIGKILL, past the time-outs) and returns its exit code; -1 without a child. */
    int finish();

    /** The first six lines of the log joined by " | "; empty when the log is empty or gone. */
    juce::String logSummary() const;

    /** Removes the FIFOs, the log and the private folder. */
    void removeFiles();

    /** Whether the child has ended (or there is none); never waits. */
    bool hasEnded() { return reap (false); }

    /** The exit code once the child has ended (-1 while it runs or without one). */
    int exitCode() const;

    /** The summary of a log text: trimmed, first six lines joined by " | ". */
    static juce::String summariseLog (const juce::String& text);

    /** Blocks SIGPIPE on the calling thread, so a write into a closed FIFO fails with EPIPE. */
    static void blockBrokenPipeSignal();

private:
    bool reap (bool wait);
    void closePipes();

    juce::File privateFolder, logFile;
    std::vector<juce::String> pipes;
    std::unique_ptr<std::atomic<int>[]> fds;
    static constexpr int endedStream = -2; // in fds: closed by endStream
    int sequence = 0;
    int eventFd = -1;
    int lifelineFd = -1; // the write end of the guard's lifeline: its end tells the guard we ended
    mutable std::mutex childLock;
    int pid = -1;
    int exitStatus = -1;
    bool exited = false;
    std::atomic<bool> aborted { false };
};
