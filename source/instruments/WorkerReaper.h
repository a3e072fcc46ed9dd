#pragma once

#include "instruments/ScannerSuperprocess.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <vector>

/** The process-wide thread that deletes scanner workers that hung or died: ending one can block,
    so the scan threads hand them over instead. Made on first use, never stopped. */
class WorkerReaper : public juce::Thread
{
public:
    ~WorkerReaper() override;

    /** Hands a worker over; a null worker is ignored. */
    static void reap (std::unique_ptr<ScannerSuperprocess> worker);

    void run() override;

private:
    WorkerReaper();
    static WorkerReaper& instance();

    std::mutex lock;
    std::vector<std::unique_ptr<ScannerSuperprocess>> workers;
    juce::WaitableEvent wake;
};
