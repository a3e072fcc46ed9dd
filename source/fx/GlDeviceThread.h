#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

/*  The one thread on which the OpenGL effect device's context is current. Every GL call of the
    device runs here, handed over and waited for, so the threads that paint (the program's
    message thread, a host's UI thread that may change under a plug-in) keep whatever GL binding
    they had, GLX or EGL, and the context never needs to move between threads. The thread ends
    when the device lets its context go. */
class GlDeviceThread
{
public:
    GlDeviceThread();
    /** Runs the jobs handed over so far and joins the thread. */
    ~GlDeviceThread();

    /** Runs the job on the device thread and returns when it has run (at once when called on
        the device thread itself, as a job that lets a bitmap go does). */
    void call (const std::function<void()>& job);

    bool isDeviceThread() const noexcept { return std::this_thread::get_id() == worker.get_id(); }

private:
    void run();

    std::mutex callers; // one job at a time, from whichever thread asks
    std::mutex lock;
    std::condition_variable changed;
    const std::function<void()>* pending = nullptr;
    bool finished = false;
    bool stopping = false;
    std::thread worker;

    GlDeviceThread (const GlDeviceThread&) = delete;
    GlDeviceThread& operator= (const GlDeviceThread&) = delete;
};
