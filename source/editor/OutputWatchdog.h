#pragma once

#include <cstdint>

/** Watches the audio output's block counter and decides when a stopped output is reopened.

    - The output is stopped when no block has arrived for `stopAfterMs`. A device that delivers
      late, in bursts or at part speed keeps the counter moving and is never reopened.
    - One episode gets at most `maxAttempts` reopens; after each one the device has `stopAfterMs`
      to deliver before the next. A block that arrives does not end the episode: only a steady run
      of `steadyRunMs` with no pause of `breakMs` or more does.
    - When the last attempt brought nothing back it gives up once (the caller tells the user) and
      watches again only after the output has run steadily.
    - Time in which the watcher itself did not run (a tick later than `breakMs`) never counts as
      the output's silence.

    Message thread only; it makes no device calls. */
class OutputWatchdog
{
public:
    static constexpr double stopAfterMs = 2000.0, steadyRunMs = 5000.0, breakMs = 500.0;
    static constexpr int maxAttempts = 3;

    enum class Action
    {
        none,
        reopen, // start a reopen now; report its end with reopenFinished
        giveUp  // the last attempt failed: tell the user, once per episode
    };

    /** One look at the output. `deviceOpen` false: no device to wait for (nothing is decided and
        the silence clock starts over). `mayReopen` false holds a reopen back (a recording runs). */
    Action step (uint32_t blockCount, double nowMs, bool deviceOpen, bool mayReopen);
    /** The reopen asked for by the last `reopen` action has ended. */
    void reopenFinished (double nowMs);
    /** Forget the episode (after a sleep, or when the user chooses a device). */
    void restart();

    /** The counter has not moved since the last look and no block arrived for `ms` before `nowMs`
        (false before the first look). */
    bool silentFor (uint32_t blockCount, double nowMs, double ms) const
    {
        return started && blockCount == lastCount && nowMs - lastBlockMs >= ms;
    }

    int attempts() const { return attemptsMade; }
    bool isReopening() const { return reopening; }
    bool hasGivenUp() const { return gaveUp; }

private:
    bool started = false, reopening = false, gaveUp = false;
    int attemptsMade = 0;
    uint32_t lastCount = 0;
    double lastStepMs = 0.0, silentSinceMs = 0.0, lastBlockMs = 0.0, runStartMs = 0.0;
};
