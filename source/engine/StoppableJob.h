#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace harmolux
{
/** One slow job on a thread of its own, begun at most once, that its owner ends: stop() (and the
    destructor) raises the job's stop flag and joins the thread, so the job never runs on past its
    owner, nor into the destruction of the process's statics. The job must return soon after the
    flag is raised. */
class StoppableJob
{
public:
    using Job = std::function<void (const std::atomic<bool>& stop)>;

    StoppableJob() = default;
    ~StoppableJob() { stop(); }
    StoppableJob (const StoppableJob&) = delete;
    StoppableJob& operator= (const StoppableJob&) = delete;

    /** Begins the job unless one was begun or the owner stopped; true when this call began it. */
    bool begin (Job job);

    /** Whether a job was begun (it may have ended since). */
    bool begun() const { return started; }

    /** Raises the flag and waits for the job to return. Later calls return at once. */
    void stop();

private:
    std::atomic<bool> stopFlag { false };
    bool started = false, stopped = false;
    std::thread thread;
};
} // namespace harmolux
