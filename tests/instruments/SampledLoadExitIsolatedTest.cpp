// A host that ends its process (exit()) while an instrument loads and its render thread runs:
// exit() runs the static destructors while the load's thread goes on decoding, so nothing a load
// reaches may be a static that exit() destroys. The child process loads a three-sample
// instrument; the read of the second sample is held until exit() has begun and its first handlers
// (those registered after this test's own) have run, then the load goes on from there.

#include "engine/ProcessorFixture.h"
#include "instruments/SfzTestSupport.h"
#include "instruments/sfz/SfzFileRead.h"
#include "support/HangGuard.h"
#include "support/SelfProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
constexpr const char* exitChildVariable = "HARMOLUX_EXIT_DURING_LOAD_SFZ";

// Plain atomics: nothing here has a destructor for exit() to run.
std::atomic<int> loadStage { 0 }; // 1: the second sample's read is held; 2: the load reached the third
std::atomic<bool> exitBegun { false };

void waitFor (const std::function<bool()>& condition)
{
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + harmolux::test::hangGuardMs;
    while (! condition() && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
}

/** Registered before anything the load makes: exit() runs it after the destructors of every
    static made later (the process-wide sample table among them), and it lets the held read go
    on and waits until the load has decoded that sample and gone on to the next. */
void letTheLoadGoOnDuringExit()
{
    exitBegun = true;
    waitFor ([] { return loadStage.load() >= 2; });
}

[[noreturn]] void exitDuringLoad (const juce::File& sfzFile)
{
    std::atexit (letTheLoadGoOnDuringExit);
    sfz::setReadPauseForTests ([] (const juce::File& file, const sfz::ShouldStop&)
    {
        if (file.getFileName() == "second.wav" && loadStage.load() == 0)
        {
            loadStage = 1;
            waitFor ([] { return exitBegun.load(); });
        }
        else if (file.getFileName() == "third.wav" && loadStage.load() == 1)
        {
            loadStage = 2;
            waitFor ([] { return false; }); // the process ends meanwhile
        }
    });

    auto* harness = new harmolux::test::ProcessorHarness (juce::AudioProcessor::wrapperType_VST3); // never freed: exit() ends it
    auto& processor = *harness->processor;
    // The host's render thread goes on rendering until the process ends.
    std::thread ([harness] {
        for (;;)
            harness->run();
    }).detach();

    processor.sampledInstrument.load ("three", sfzFile);
    waitFor ([] { return loadStage.load() >= 1; });
    std::printf ("exit during the load\n");
    std::fflush (stdout);
    std::exit (0);
}
} // namespace

TEST (SampledLoadExitIsolated, ExitDuringALoadWithItsRenderThreadRunningEndsCleanly)
{
    if (const char* sfzPath = std::getenv (exitChildVariable))
        exitDuringLoad (juce::File (sfzPath));

    const auto folder = harmolux::test::testHome().getChildFile ("exit-during-load");
    harmolux::test::writeWav (folder.getChildFile ("first.wav"), harmolux::test::sine (440.0, 0.5));
    harmolux::test::writeWav (folder.getChildFile ("second.wav"), harmolux::test::sine (550.0, 2.0));
    harmolux::test::writeWav (folder.getChildFile ("third.wav"), harmolux::test::sine (660.0, 0.5));
    const auto sfzFile = folder.getChildFile ("three.sfz");
    sfzFile.replaceWithText ("<region> sample=first.wav hikey=59\n"
                             "<region> sample=second.wav lokey=60 hikey=71\n"
                             "<region> sample=third.wav lokey=72\n");

    juce::String output;
    const int code = harmolux::test::runTestInChild ("SampledLoadExitIsolated.ExitDuringALoadWithItsRenderThreadRunningEndsCleanly",
                                                     { { exitChildVariable, sfzFile.getFullPathName() } },
                                                     harmolux::test::hangGuardMs, &output);
    EXPECT_TRUE (output.contains ("exit during the load")) << output;
    EXPECT_EQ (code, 0) << output;
}
