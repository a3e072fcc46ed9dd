// Workers whose thread starts with the first job: a host may apply an instrument choice from its
// own threads while the editor applies a layout, so two first calls can come at once. Assigning
// a second thread onto a running std::thread ends the process, so each round here would abort
// if both calls could find the thread unstarted.

#include "engine/ChoosableReleases.h"
#include "engine/LeavableWorker.h"
#include "instruments/SampledInstrument.h"
#include "support/HangGuard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace
{
/** Runs both calls on two threads released at the same moment. */
void atOnce (const std::function<void()>& first, const std::function<void()>& second)
{
    std::atomic<int> ready { 0 };
    std::atomic<bool> go { false };
    const auto runner = [&] (const std::function<void()>& call)
    {
        return std::thread ([&ready, &go, call]
        {
            ++ready;
            while (! go.load())
                std::this_thread::yield();
            call();
        });
    };
    auto a = runner (first);
    auto b = runner (second);
    while (ready.load() < 2)
        std::this_thread::yield();
    go = true;
    a.join();
    b.join();
}
} // namespace

TEST (LazyWorkerStart, TwoFirstCallsAtOnceStartOneThread)
{
    const auto missing = harmolux::test::testHome().getChildFile ("no-such-instrument.sfz");
    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        {
            harmolux::LeavableWorker worker;
            std::atomic<int> ran { 0 };
            atOnce ([&] { worker.post ([&ran] { ++ran; }); }, [&] { worker.post ([&ran] { ++ran; }); });
            EXPECT_TRUE (harmolux::test::waitUntil ([&] { return ran.load() == 2; }, harmolux::test::hangGuardMs))
                << "both jobs ran on the one thread";
        }
        {
            ChoosableReleases releases;
            atOnce ([&] { releases.read ({ missing }); }, [&] { releases.read ({ missing.getSiblingFile ("other.sfz") }); });
        }
        {
            SampledInstrument instrument;
            atOnce ([&] { instrument.load ("a", missing); }, [&] { instrument.load ("b", missing); });
            EXPECT_TRUE (instrument.getCurrentId() == "a" || instrument.getCurrentId() == "b");
        }
    }
}
