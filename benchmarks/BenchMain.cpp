// The benchmarks' own main: JUCE lives exactly as long as the benchmarks run, so it shuts down
// before the program's static objects (the font registry among them) are destroyed.
// The editor benchmarks read and write the application-data folder: HOME points at a fresh
// temporary folder, so they start from the seeded layouts and never touch the user's files.
// Outside a JUCE application JUCE leaves Xlib's fatal error handler in place, and on a bare X
// server (Xvfb, no window manager) it asks for atoms nobody has made yet: they are made first.
// The editor benchmarks stand for the standalone program, whose process keeps freed memory for
// reuse: so does this one, unless HARMOLUX_BENCH_AS_PLUGIN is set (a plug-in leaves its host's
// allocator as it is).

#include "engine/MemoryPages.h"
#include "support/SharedTestDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    if (std::getenv ("HARMOLUX_BENCH_AS_PLUGIN") == nullptr)
        harmolux::keepFreedMemoryForReuse();
    const auto home = juce::File::createTempFile ("harmolux-bench-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    harmolux::test::prepareWindowManagerAtoms();
    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    home.deleteRecursively();
    return 0;
}
