// "Reveal log" goes through the desktop opener with the folder as one argument, never a shell.

#include "engine/Log.h"
#include "options/OptionsPanel.h"
#include "options/OptionsTestSupport.h"
#include "services/DesktopOpen.h"
#include "support/HangGuard.h"

namespace
{
/** A folder holding a stand-in xdg-open that writes each argument it gets on its own line. */
struct RecordingOpener
{
    RecordingOpener()
    {
        folder.createDirectory();
        auto script = folder.getChildFile ("xdg-open");
        // The arguments go to a temporary name and are then renamed, so the log never exists half
        // written. The explicit "\n" line ending matters because JUCE writes "\r\n" by default,
        // which would break the script's first line.
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + log.getFullPathName()
                                    + ".tmp\"\nmv \"" + log.getFullPathName() + ".tmp\" \"" + log.getFullPathName() + "\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);
    }
    // The log lies beside the folder, not in it, so it has to be deleted separately.
    ~RecordingOpener()
    {
        folder.deleteRecursively();
        log.deleteFile();
    }
    // The opener runs as a separate process, so this pumps messages until its log appears. If the
    // wait runs out, the list is empty and the caller's comparison fails.
    juce::StringArray arguments() const
    {
        harmolux::test::pumpUntil ([this] { return log.existsAsFile(); }, harmolux::test::hangGuardMs);
        juce::StringArray lines;
        log.readLines (lines);
        lines.removeEmptyStrings();
        return lines;
    }
    // Must be declared before log, whose name is built from it. createTempFile only picks a name;
    // the constructor creates the directory.
    juce::File folder = juce::File::createTempFile ("log-opener");
    juce::File log = folder.getSiblingFile (folder.getFileName() + "-args.txt");
};
} // namespace

TEST (RevealLog, TheButtonPassesTheLogsFolderAsTheOnlyArgument)
{
    initLoggingOnce();
    logMessage ("reveal log test");
    ASSERT_TRUE (logFile().existsAsFile());
    RecordingOpener opener;
    OptionsPanel panel;
    panel.openerSearchPath = opener.folder.getFullPathName();
    panel.revealLogButton.triggerClick();
    EXPECT_EQ (opener.arguments(), juce::StringArray (logFile().getParentDirectory().getFullPathName()));
}

TEST (RevealLog, AMissingLogInAFolderNamedLikeACommandShowsThatFolderAndRunsNothing)
{
    RecordingOpener opener;
    auto base = juce::File::createTempFile ("home");
    // If a shell ever expanded this name, it would create a file called x. The space also shows
    // splitting, as a divided argument would be logged on two lines.
    auto home = base.getChildFile ("$(touch x)");
    auto folder = home.getChildFile (".config").getChildFile ("Harmolux");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto missingLog = folder.getChildFile ("Harmolux.log");

    juce::String problem;
    ASSERT_TRUE (harmolux::revealFileOrFolder (missingLog, problem, opener.folder.getFullPathName())) << problem;
    EXPECT_EQ (opener.arguments(), juce::StringArray (folder.getFullPathName()));
    // Checked after arguments() has seen the opener's log, so the opener has already run by now.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("x").exists());
    EXPECT_FALSE (folder.getChildFile ("x").exists());
    EXPECT_FALSE (base.getChildFile ("x").exists());

    // An empty file has neither a path nor a folder to show, so the call must report failure.
    EXPECT_FALSE (harmolux::revealFileOrFolder (juce::File(), problem, opener.folder.getFullPathName()));
    EXPECT_FALSE (harmolux::revealFileOrFolder (base.getChildFile ("gone").getChildFile ("a.log"), problem,
                                                opener.folder.getFullPathName()))
        << "neither the file nor its folder exists";
    base.deleteRecursively();
}
