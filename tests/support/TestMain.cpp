// Test entry point: each test process gets a fresh temporary HOME (so the application-data
// folder, the log and the preferences start empty) and a JUCE message manager on this thread.

#include "engine/BackgroundJobs.h"
#include "support/CrashTrace.h"
#include "support/HangGuard.h"
#include "support/SharedTestDisplay.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <string>

namespace
{
std::string makeTemporaryHome()
{
    char pattern[] = "/tmp/harmolux-test-XXXXXX";
    const char* dir = mkdtemp (pattern);
    if (dir == nullptr)
        return {};
    std::string home (dir);
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv ("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv ("XDG_MUSIC_DIR", (home + "/Music").c_str(), 1);
    setenv ("XDG_VIDEOS_DIR", (home + "/Videos").c_str(), 1);
    return home;
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    harmolux::test::installCrashTrace();

    bool listingOnly = false;
    for (int i = 1; i < argc; ++i)
        if (std::string (argv[i]).rfind ("--gtest_list_tests", 0) == 0)
            listingOnly = true;
    if (listingOnly)
        return RUN_ALL_TESTS();

    const auto home = makeTemporaryHome();
    harmolux::test::prepareWindowManagerAtoms();
    harmolux::test::tolerateVanishedWindows();

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        result = RUN_ALL_TESTS();
        // A job a test started (a table the drawing code builds on first use, say) may still run:
        // the process's statics must not be torn down under it.
        harmolux::waitForBackgroundJobs (harmolux::test::hangGuardMs);
        juce::DeletedAtShutdown::deleteAll();
    }

    if (! home.empty() && std::getenv ("HARMOLUX_KEEP_TEST_HOME") == nullptr)
        juce::File (juce::String (home)).deleteRecursively();
    return result;
}
