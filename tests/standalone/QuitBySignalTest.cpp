// The built standalone program, run for real on an X server of the test's own: a choice made in
// its options window with real clicks, then a quit signal at once. The program must end as its
// window's close button ends it: exit status 0, soon, the quit's own steps in the log, and the
// choice and the window position in the settings file that the next start reads.

#include "standalone/ProgramWindows.h"

#include "editor/QuitSignals.h"
#include "engine/PluginProcessor.h"
#include "options/OptionsPanel.h"
#include "support/HangGuard.h"
#include "support/PrivateXServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using namespace harmolux::test;

constexpr int screenWidth = 1280, screenHeight = 1024;

juce::File builtStandaloneProgram()
{
    const juce::File artefacts (juce::String (HARMOLUX_BINARY_DIR) + "/Harmolux_artefacts");
    for (const auto& config : artefacts.findChildFiles (juce::File::findDirectories, false))
        if (auto program = config.getChildFile ("Standalone/Harmolux"); program.existsAsFile())
            return program;
    return {};
}

/** One run of the program in a HOME of its own on the given display. */
class ProgramRun
{
public:
    ProgramRun (const juce::File& program, const juce::File& homeFolder, const juce::String& display)
        : home (homeFolder)
    {
        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            const juce::String text (*entry);
            const auto name = text.upToFirstOccurrenceOf ("=", false, false);
            if (name != "HOME" && name != "DISPLAY" && ! name.startsWith ("XDG_CONFIG") && ! name.startsWith ("XDG_DATA"))
                variables.push_back (text.toStdString());
        }
        variables.push_back ("HOME=" + home.getFullPathName().toStdString());
        variables.push_back ("XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName().toStdString());
        variables.push_back ("XDG_DATA_HOME=" + home.getChildFile (".local/share").getFullPathName().toStdString());
        variables.push_back ("DISPLAY=" + display.toStdString());
        std::vector<char*> envp;
        for (auto& v : variables)
            envp.push_back (v.data());
        envp.push_back (nullptr);

        const auto path = program.getFullPathName().toStdString();
        const auto output = home.getChildFile ("output.txt").getFullPathName().toStdString();
        char* argv[] = { const_cast<char*> (path.c_str()), nullptr };
        // The program ends with this test process, also when a failing test takes it down (an
        // orphan would keep the private X server alive). Between fork and exec only calls that
        // are safe in a forked child of a threaded process: everything is prepared before.
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0)
        {
            const int fd = open (output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0)
            {
                dup2 (fd, STDOUT_FILENO);
                dup2 (fd, STDERR_FILENO);
            }
            prctl (PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() == parent)
                execve (path.c_str(), argv, envp.data());
            _exit (127);
        }
    }

    ~ProgramRun()
    {
        if (pid > 0 && ! ended)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
        }
    }

    /** Collects the program's end if it has come. */
    bool hasEnded()
    {
        if (! ended && pid > 0 && waitpid (pid, &status, WNOHANG) == pid)
            ended = true;
        return ended;
    }

    juce::String log() const { return home.getChildFile (".config/Harmolux/Harmolux.log").loadFileAsString(); }
    juce::File settingsFile() const { return home.getChildFile (".config/Harmolux.settings"); }
    juce::String output() const { return home.getChildFile ("output.txt").loadFileAsString(); }

    juce::File home;
    pid_t pid = -1;
    int status = 0;
    bool ended = false;
};

/** The mapped window of the program with this title, if there is one. */
std::optional<ProgramWindow> windowTitled (ProgramWindows& screen, int pid, const std::string& title)
{
    for (const auto& w : screen.of (pid))
        if (w.title == title)
            return w;
    return std::nullopt;
}

/** A point of a component of the options panel on the screen, for an options window at `window`:
    the panel is that window's whole content (without a window manager there is no frame), laid
    out the same way here at the same size. */
juce::Point<int> onScreen (const ProgramWindow& window, juce::Rectangle<int> inPanel)
{
    return { window.x + inPanel.getCentreX(), window.y + inPanel.getCentreY() };
}

/** Opens the options with the gear button, chooses "30 fps" on the Video page and closes them with
    "Done", all with real clicks, and waits until the options window is gone. */
void chooseThirtyFramesPerSecond (ProgramRun& run, ProgramWindows& screen)
{
    // The editor's size, from its window set-up (logged once it is done): the window around it
    // adds the title bar above and an equal border on each side.
    int editorWidth = 0, editorHeight = 0;
    ASSERT_TRUE (waitUntil ([&]
    {
        const auto line = run.log().fromLastOccurrenceOf ("Window configure:", false, false);
        const auto size = line.fromFirstOccurrenceOf (", editor ", false, false).upToFirstOccurrenceOf (",", false, false);
        editorWidth = size.upToFirstOccurrenceOf ("x", false, false).getIntValue();
        editorHeight = size.fromFirstOccurrenceOf ("x", false, false).getIntValue();
        // A window is mapped at a first size before it takes its own.
        const auto window = windowTitled (screen, run.pid, "Harmolux");
        return editorWidth > 0 && editorHeight > 0 && window && window->width > editorWidth && window->height > editorHeight;
    }, hangGuardMs)) << "no configured window; output:\n" << run.output();
    const auto main = *windowTitled (screen, run.pid, "Harmolux");
    const int border = (main.width - editorWidth) / 2;
    const int editorTop = main.y + main.height - border - editorHeight;
    // The gear button: 28 x 28, its right edge 12 px from the editor's, 9 px below its top.
    screen.clickAt (main.x + border + editorWidth - 26, editorTop + 23);
    std::optional<ProgramWindow> options;
    // The window shows at a first size in the screen's corner before it takes its own size,
    // centred on the screen.
    ASSERT_TRUE (waitUntil ([&]
    {
        options = windowTitled (screen, run.pid, "Options");
        return options && std::abs (2 * options->x + options->width - screenWidth) <= 1
               && std::abs (2 * options->y + options->height - screenHeight) <= 1;
    }, hangGuardMs)) << "the gear button opened no options window";

    OptionsPanel panel;
    panel.setSize (options->width, options->height);
    juce::Rectangle<int> videoEntry;
    for (const auto& item : panel.search())
        if (item.kind == 0 && item.pageId == 3)
            videoEntry = item.bounds;
    ASSERT_FALSE (videoEntry.isEmpty());
    panel.showPage (3);
    ASSERT_TRUE (panel.frameRateChoice.isVisible()) << "no video page here (ffmpeg missing?)";
    const auto frameRate = panel.getLocalArea (&panel.frameRateChoice, panel.frameRateChoice.getLocalBounds());
    const auto done = panel.doneButton.getBounds();

    // A JUCE program keeps its menus open only while it is the one in front.
    screen.focus (options->id);
    const auto video = onScreen (*options, videoEntry);
    screen.clickAt (video.x, video.y);
    const auto choice = onScreen (*options, frameRate);
    screen.clickAt (choice.x, choice.y);
    std::optional<ProgramWindow> menu;
    ASSERT_TRUE (waitUntil ([&] { return (menu = windowTitled (screen, run.pid, "menu")).has_value(); }, hangGuardMs))
        << "the frame rate's menu did not open";
    // Two items, "60 fps" over "30 fps": the lower one. A JUCE menu ignores a click that ends
    // within 250 ms of the menu's creation (as the end of the press that opened it); the menu was
    // made before it showed on the screen, so 300 ms after that the click counts. One click only:
    // a second one could land on the page under a menu that is just closing.
    juce::Thread::sleep (300);
    screen.clickAt (menu->centreX(), menu->y + menu->height * 3 / 4);
    ASSERT_TRUE (waitUntil ([&]
    {
        for (const auto& w : screen.of (run.pid))
            if (w.id == menu->id)
                return false;
        return true;
    }, hangGuardMs)) << "the menu stayed open";

    const auto doneAt = onScreen (*options, done);
    screen.clickAt (doneAt.x, doneAt.y);
    ASSERT_TRUE (waitUntil ([&] { return ! windowTitled (screen, run.pid, "Options").has_value(); }, hangGuardMs))
        << "Done did not close the options";
}

struct SavedSettings
{
    std::unique_ptr<juce::XmlElement> xml;
    juce::String value (const juce::String& name) const
    {
        if (xml != nullptr)
            for (auto* entry : xml->getChildWithTagNameIterator ("VALUE"))
                if (entry->getStringAttribute ("name") == name)
                    return entry->getStringAttribute ("val");
        return {};
    }
};

juce::String savedStateText (const SavedSettings& settings)
{
    juce::MemoryBlock block;
    block.fromBase64Encoding (settings.value ("filterState"));
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    return xml != nullptr ? xml->toString() : juce::String ("(none)");
}

/** The frame rate a processor has after reading the state the settings file keeps, as the next
    start's does; 0 when the file keeps no state. */
int frameRateAtTheNextStart (const SavedSettings& settings)
{
    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (settings.value ("filterState")) || block.getSize() == 0)
        return 0;
    AudioPluginAudioProcessor processor;
    processor.setStateInformation (block.getData(), (int) block.getSize());
    return processor.videoFps;
}

struct QuitCase
{
    const char* name;
    std::vector<int> signals; // sent one right after the other; none: the window is asked to close
};
} // namespace

TEST (StandaloneQuitBySignal, EndsAsTheCloseButtonDoesWithAChoiceMadeJustBeforeSaved)
{
    const auto program = builtStandaloneProgram();
    if (! program.existsAsFile() || ! PrivateXServer::isInstalled())
        GTEST_SKIP() << "needs the built standalone program and Xvfb";
    PrivateXServer server (screenWidth, screenHeight);
    ASSERT_TRUE (server.started());
    ProgramWindows screen (server.display.toStdString());
    ASSERT_TRUE (screen.available()) << "no XTest on the private display";

    const QuitCase cases[] = {
        { "SIGTERM", { SIGTERM } },
        { "SIGINT", { SIGINT } },
        { "SIGHUP", { SIGHUP } },
        { "SIGTERM then SIGINT at once", { SIGTERM, SIGINT } }, // the kernel may deliver either first
        { "the window manager's close", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::TemporaryFile folder ("quit-by-signal");
        const auto home = folder.getFile();
        ASSERT_TRUE (home.createDirectory());
        ProgramRun run (program, home, server.display);
        ASSERT_GT (run.pid, 0);

        chooseThirtyFramesPerSecond (run, screen);
        if (HasFatalFailure())
            return;
        const auto main = *windowTitled (screen, run.pid, "Harmolux");

        const auto sent = juce::Time::getMillisecondCounterHiRes();
        for (const int signalNumber : c.signals)
            kill (run.pid, signalNumber);
        if (c.signals.empty())
            screen.askToClose (main.id);
        ASSERT_TRUE (waitUntil ([&] { return run.hasEnded(); }, hangGuardMs)) << "still running after the signal";
        const double quitMs = juce::Time::getMillisecondCounterHiRes() - sent;

        EXPECT_TRUE (WIFEXITED (run.status) && WEXITSTATUS (run.status) == 0)
            << (WIFSIGNALED (run.status) ? "ended by signal " + std::to_string (WTERMSIG (run.status))
                                          : "exit status " + std::to_string (WEXITSTATUS (run.status)));
        EXPECT_LT (quitMs, 2000.0);
        std::cout << c.name << ": ended " << juce::String (quitMs, 0) << " ms after the signal\n";

        // The quit's steps in their order: the state is written before the editor lets go of the
        // devices, and the processor's teardown runs.
        const auto log = run.log();
        juce::StringArray steps { "shutdown: editor teardown begin", "shutdown: state saved", "shutdown: editor teardown done",
                                  "shutdown: processor teardown body done" };
        if (! c.signals.empty())
        {
            // The quit of the signal taken first writes the state before it closes the window.
            juce::String quitLine;
            for (const int signalNumber : c.signals)
                if (const auto line = juce::String ("shutdown: ") + QuitSignals::name (signalNumber)
                                      + " received; quitting as the window's close button does";
                    log.contains (line))
                    quitLine = line;
            EXPECT_TRUE (quitLine.isNotEmpty()) << "the log names no signal's quit";
            steps.insert (0, quitLine);
            steps.move (2, 1);
        }
        int at = 0;
        for (const auto& step : steps)
        {
            const int found = log.indexOf (at, step);
            EXPECT_GE (found, 0) << "no \"" << step << "\" after the steps before it in the log:\n"
                                 << log.fromLastOccurrenceOf ("Window configure", true, false);
            at = juce::jmax (at, found);
        }

        SavedSettings saved { juce::parseXML (run.settingsFile()) };
        EXPECT_EQ (frameRateAtTheNextStart (saved), 30) << "the saved state: " << savedStateText (saved);
        EXPECT_EQ (saved.value ("windowX"), juce::String (main.x));
        EXPECT_EQ (saved.value ("windowY"), juce::String (main.y));
    }
}
