// Takes of the real editor whose whole program (its process group: the program, the encoder
// guard and ffmpeg) is killed with SIGKILL six seconds in, beside a busy loop on every core, at the
// editor's usual size and at 2560 x 1440, for each container and codec a take can have: each
// file must decode to its end without an error and keep at least 4.5 s of its pictures and its
// sound, with no long stretch without a picture. A child process of this test program
// records on an X server of the test's own that is large enough for the window.

#include "capture/FfmpegProbe.h"
#include "capture/LinuxVideoRecorder.h"
#include "capture/MovieSampleTable.h"
#include "editor/EditorRig.h"
#include "support/HangGuard.h"
#include "support/PrivateXServer.h"
#include "support/BusyLoops.h"
#include "support/ProcessGroup.h"
#include "support/SelfProcess.h"
#include "support/TestSupport.h"
#include "support/WallClockTone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <sched.h>
#include <unistd.h>

namespace killedtaketest
{
struct TakeKind
{
    const char* name;
    bool alpha;
    int alphaCodec;
    const char* extension;
};

const TakeKind takeKinds[] = { { "mp4", false, 0, ".mp4" }, { "prores", true, 3, ".mov" }, { "qtrle", true, 2, ".mov" } };

const TakeKind* kindNamed (const juce::String& name)
{
    for (const auto& k : takeKinds)
        if (name == k.name)
            return &k;
    return nullptr;
}

/** What a killed take's file holds, as ffprobe and ffmpeg read it back. */
struct Kept
{
    double pictureEnd = 0.0; // the end of its last picture, in seconds
    double longestGap = 0.0; // between two pictures (and from the take's start to the first)
    double soundEnd = 0.0;   // the end of its sound
    int pictures = 0;
    juce::String decodeErrors; // what `ffmpeg -v error -i take -f null -` says, up to a cut last fragment
    juce::String cutTail;      // the last fragment, when the kill came while ffmpeg wrote it
    juce::String report;
};

/** The packets' start and end times of one stream. */
std::vector<std::pair<double, double>> packetTimes (const juce::File& f, const char* stream)
{
    std::vector<std::pair<double, double>> times;
    const auto text = harmolux::test::toolOutput ({ "ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                                    "packet=pts_time,duration_time", "-of", "csv=p=0", f.getFullPathName() });
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        const auto fields = juce::StringArray::fromTokens (line, ",", {});
        if (fields.size() >= 2 && fields[0].containsAnyOf ("0123456789"))
            times.push_back ({ fields[0].getDoubleValue(), fields[0].getDoubleValue() + fields[1].getDoubleValue() });
    }
    std::sort (times.begin(), times.end());
    return times;
}

/** What ffmpeg says on its error output while decoding the whole file. */
juce::String decodeErrors (const juce::File& f)
{
    juce::ChildProcess p;
    if (! p.start (juce::StringArray { "ffmpeg", "-v", "error", "-i", f.getFullPathName(), "-f", "null", "-" }, juce::ChildProcess::wantStdErr))
        return "ffmpeg could not be run";
    const auto text = p.readAllProcessOutput();
    p.waitForProcessToFinish (harmolux::test::hangGuardMs);
    return text.trim();
}

/** The top-level box that the kill cut short, if any: a SIGKILL that lands while ffmpeg writes a
    fragment (one write of its index, then its samples) leaves that fragment's tail unwritten. */
struct CutBox
{
    int64_t at = -1; // where it starts; -1 when every box is whole
    juce::String what;
};

CutBox cutBox (const juce::File& f)
{
    bool whole = false;
    const auto boxes = moviesamples::topLevelBoxes (f, whole);
    if (! whole)
    {
        const auto at = boxes.empty() ? (int64_t) 0 : boxes.back().offset + boxes.back().length;
        return { at, "the box at byte " + juce::String (at) + " runs past the file's end (" + juce::String (f.getSize() - at) + " bytes of it)" };
    }
    if (! boxes.empty() && boxes.back().type == "moof") // a fragment's index whose samples were never written
        return { boxes.back().offset, "'moof' at byte " + juce::String (boxes.back().offset) + " without its samples" };
    return {};
}

Kept whatIsKept (const juce::File& f)
{
    Kept k;
    const auto pictures = packetTimes (f, "v:0");
    double previous = 0.0;
    for (const auto& [start, end] : pictures)
    {
        k.longestGap = juce::jmax (k.longestGap, start - previous);
        previous = start;
        k.pictureEnd = juce::jmax (k.pictureEnd, end);
    }
    k.pictures = (int) pictures.size();
    for (const auto& [start, end] : packetTimes (f, "a:0"))
        k.soundEnd = juce::jmax (k.soundEnd, end);
    k.decodeErrors = decodeErrors (f);
    if (k.decodeErrors.isNotEmpty())
    {
        const auto kept = harmolux::test::testOutputDir().getChildFile ("killed-take-with-errors" + f.getFileExtension()).getNonexistentSibling();
        f.copyFileTo (kept);
        k.decodeErrors << " (the file is kept as " << kept.getFullPathName() << ")";
        // Only the fragment being written when the kill came may be cut: everything before it
        // must decode without a word.
        const auto cut = cutBox (f);
        if (cut.at > 0)
        {
            const auto whole = f.getSiblingFile ("whole-fragments" + f.getFileExtension());
            {
                juce::FileInputStream in (f);
                juce::FileOutputStream out (whole);
                out.writeFromInputStream (in, cut.at);
            }
            k.cutTail = cut.what;
            k.decodeErrors = decodeErrors (whole);
        }
    }
    k.report = juce::String (k.pictures) + " pictures to " + juce::String (k.pictureEnd, 2) + " s, longest gap "
               + juce::String (k.longestGap, 2) + " s, sound to " + juce::String (k.soundEnd, 2) + " s, "
               + juce::String ((double) f.getSize() / 1000000.0, 1) + " MB"
               + (k.cutTail.isEmpty() ? juce::String() : ", the kill cut its last fragment (" + k.cutTail + ")");
    return k;
}
} // namespace killedtaketest

using namespace killedtaketest;

TEST (KilledTakeChild, RecordsUntilItsGroupIsKilledIsolated)
{
    const char* marker = std::getenv ("HARMOLUX_KILLED_TAKE_MARKER");
    const char* kindName = std::getenv ("HARMOLUX_KILLED_TAKE_KIND");
    const char* size = std::getenv ("HARMOLUX_KILLED_TAKE_SIZE");
    if (! harmolux::test::adoptParentHomeIfChild() || marker == nullptr || kindName == nullptr || size == nullptr)
        GTEST_SKIP() << "runs as the child of KilledTake.EachTakeKeepsItsPicturesIsolated";
    setpgid (0, 0); // the group the parent kills: this program and what it started
    const auto* kind = kindNamed (kindName);
    ASSERT_NE (kind, nullptr);

    editortest::EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    editor.presets->choosePreset ("Wide Layout");
    editor.setSize (juce::String (size).getIntValue(), juce::String (size).fromFirstOccurrenceOf ("x", false, false).getIntValue());
    editor.addToDesktop (0);
    editor.setVisible (true);
    harmolux::test::pumpMessages (300);

    // The keyboard plays: a new chord every 150 ms through the processor's blocks, so the window
    // changes as a played one does.
    auto& harness = rig.harness;
    int blocks = 0;
    struct Player : juce::Timer
    {
        std::function<void()> tick;
        void timerCallback() override { tick(); }
    } player;
    player.tick = [&]
    {
        const int chord = blocks / 14;
        const int root = 48 + (chord * 5) % 24;
        if (blocks % 14 == 0)
            harness.run ({ harness.on (root, 110), harness.on (root + 4, 100), harness.on (root + 7, 90) });
        else if (blocks % 14 == 10)
            harness.run ({ harness.off (root), harness.off (root + 4), harness.off (root + 7) });
        else
            harness.run();
        ++blocks;
    };
    player.startTimer (10);

    LinuxVideoRecorder recorder;
    VideoSettings s;
    s.alpha = kind->alpha;
    s.alphaCodec = kind->alphaCodec;
    s.framesPerSecond = 60;
    s.outputPath = juce::File (marker).getSiblingFile (juce::String ("take") + kind->extension).getFullPathName();
    harmolux::test::WallClockTone tone;
    auto pull = [&tone] (float* d, int frames) { return tone (d, frames); };
    juce::String error;
    ASSERT_TRUE (recorder.start (editor.getPeer(), s, pull, [&] (const juce::String& e) { error = e; }, [] (auto&&...) {}));
    // The take's six seconds start with the Record click, as a player's do: however long a busy
    // machine takes to start ffmpeg, the file must hold the take from there.
    juce::File (marker).replaceWithText (juce::String ((int) getpid()) + "\n" + s.outputPath);
    harmolux::test::pumpMessages (3 * harmolux::test::hangGuardMs); // killed long before this ends
    FAIL() << "not killed; " << error;
}

TEST (KilledTake, EachTakeKeepsItsPicturesIsolated)
{
    if (! harmolux::test::PrivateXServer::isInstalled() || ! juce::File ("/usr/bin/ffprobe").existsAsFile())
        GTEST_SKIP() << "needs Xvfb and ffmpeg (scripts/setup.sh)";
    const auto& found = ffmpegProbe();
    for (int codec : { 2, 3 })
        ASSERT_TRUE (alphaCodecAvailable (found, codec)) << "this ffmpeg lacks an alpha codec: " << found.error;
    ASSERT_TRUE (mp4EncodingAvailable (found)) << mp4EncodingProblem (found);

    harmolux::test::PrivateXServer display (2600, 1500);
    ASSERT_TRUE (display.started());
    const harmolux::test::BusyLoops busy;

    // HARMOLUX_KILLED_TAKE_ONLY ("prores 2560x1440") repeats one of them by hand.
    const auto only = juce::SystemStats::getEnvironmentVariable ("HARMOLUX_KILLED_TAKE_ONLY", {});
    for (const char* size : { "1265x821", "2560x1440" })
    {
        for (const auto& kind : takeKinds)
        {
            const auto which = juce::String (kind.name) + " " + size;
            if (only.isNotEmpty() && only != which)
                continue;
            const auto folder = harmolux::test::testHome().getChildFile ("killed").getNonexistentSibling();
            folder.createDirectory();
            const auto marker = folder.getChildFile ("running.txt");

            int exitCode = 0;
            juce::String output;
            std::thread child ([&]
            {
                exitCode = harmolux::test::runTestInChild ("KilledTakeChild.RecordsUntilItsGroupIsKilledIsolated",
                                                           { { "HARMOLUX_KILLED_TAKE_MARKER", marker.getFullPathName() },
                                                             { "HARMOLUX_KILLED_TAKE_KIND", kind.name },
                                                             { "HARMOLUX_KILLED_TAKE_SIZE", size },
                                                             { "DISPLAY", display.display } },
                                                           3 * harmolux::test::hangGuardMs, &output);
            });
            const bool reported = harmolux::test::waitWithoutMessages ([&] { return marker.existsAsFile() && marker.getSize() > 0; });
            const auto lines = juce::StringArray::fromLines (marker.loadFileAsString());
            const int program = lines[0].getIntValue();
            if (reported && program > 0)
            {
                // Six seconds into the take the whole program dies at once: ffmpeg and its guard
                // get no time to write anything more.
                std::this_thread::sleep_for (std::chrono::seconds (6));
                ::kill (-program, SIGKILL);
            }
            child.join();
            ASSERT_TRUE (reported) << which << ": the child never started its take (exit code " << exitCode << ")\n" << output;
            EXPECT_EQ (exitCode, 128 + SIGKILL) << which;
            EXPECT_TRUE (harmolux::test::waitWithoutMessages ([&] { return harmolux::test::liveMembersOfGroup (program).empty(); }))
                << which;

            const auto kept = whatIsKept (juce::File (lines[1]));
            const auto log = juce::StringArray::fromLines (output.fromFirstOccurrenceOf ("Log started", false, false))
                                 .joinIntoString ("\n")
                                 .upToFirstOccurrenceOf ("Leaked objects", false, false);
            EXPECT_GE (kept.pictureEnd, 4.5) << which << ": " << kept.report << "\nthe program's log:\n" << log;
            EXPECT_GE (kept.soundEnd, 4.5) << which << ": " << kept.report;
            EXPECT_LE (kept.longestGap, 1.0) << which << ": " << kept.report;
            EXPECT_EQ (kept.decodeErrors, "") << which << ": the file does not decode to its end (" << kept.report << ")";
            RecordProperty (which.replace (" ", "_").toStdString(), juce::String (kept.pictureEnd, 2).toStdString());
            std::cout << which << ": " << kept.report << std::endl;
            folder.deleteRecursively();
        }
    }
}
