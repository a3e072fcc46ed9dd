/*
 * Writes two small shell scripts into a temporary folder and puts that folder in front of PATH, so
 * programs looked up by name find them first. The test reaches the chooser script through an
 * environment variable, read at each run, and hears from the opener script through a log file that
 * is polled. Destruction restores PATH and deletes the files.
 */
#include "support/DesktopStandIns.h"

#include "support/TestSupport.h"

#include <cstdlib>

namespace harmolux::test
{
DesktopStandIns::DesktopStandIns (OpenedLog kind)
{
    folder.createDirectory();
    auto zenity = folder.getChildFile ("zenity");
    zenity.replaceWithText ("#!/bin/sh\nif [ -n \"$HARMOLUX_TEST_CHOOSER_RESULT\" ]; then printf '%s\\n' "
                            "\"$HARMOLUX_TEST_CHOOSER_RESULT\"; exit 0; fi\nexit 1\n",
                            false, false, "\n");
    zenity.setExecutePermission (true);

    const auto logPath = log.getFullPathName();
    const juce::String printArguments = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done";
    auto opener = folder.getChildFile ("xdg-open");
    // Moving a finished file over the log means a reader finds either the earlier call's arguments
    // or all of the new ones.
    opener.replaceWithText (kind == OpenedLog::appendsEveryCall
                                ? printArguments + " >> \"" + logPath + "\"\n"
                                : printArguments + " > \"" + logPath + ".tmp\"\nmv \"" + logPath + ".tmp\" \"" + logPath + "\"\n",
                            false, false, "\n");
    opener.setExecutePermission (true);

    oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
}

DesktopStandIns::~DesktopStandIns()
{
    setenv ("PATH", oldPath.toRawUTF8(), 1);
    unsetenv ("HARMOLUX_TEST_CHOOSER_RESULT");
    folder.deleteRecursively();
    log.deleteFile();
}

void DesktopStandIns::answerChooserWith (const juce::File& file)
{
    setenv ("HARMOLUX_TEST_CHOOSER_RESULT", file.getFullPathName().toRawUTF8(), 1);
}

bool DesktopStandIns::opened (const juce::String& path, int timeoutMs) const
{
    // Counts only the pumped time: the default 3000 ms gives 150 looks at the log, and a timeout
    // of 0 gives none.
    for (int waited = 0; waited < timeoutMs; waited += 20)
    {
        if (juce::StringArray::fromLines (log.loadFileAsString()).contains (path))
            return true;
        pumpMessages (20);
    }
    return false;
}
} // namespace harmolux::test
