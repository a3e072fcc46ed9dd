#pragma once

// Stand-ins for the desktop programs the options run (the file chooser and the opener), so a
// test can answer a chooser and see what was opened without a desktop.

#include <juce_core/juce_core.h>

namespace harmolux::test
{
/** A folder of stand-in programs put first on PATH while the object lives: zenity prints the
    file named by $HARMOLUX_TEST_CHOOSER_RESULT (or cancels when it is empty), xdg-open writes each
    of its arguments on a line of `log`. */
class DesktopStandIns
{
public:
    enum class OpenedLog
    {
        appendsEveryCall, ///< the log collects every call's arguments
        keepsLastCall     ///< the log holds only the last call's, and appears whole (written aside, then moved)
    };

    explicit DesktopStandIns (OpenedLog kind);
    ~DesktopStandIns();

    /** The next choosers answer with this file. */
    static void answerChooserWith (const juce::File& file);

    /** Waits (the opener runs as a process of its own, so messages are pumped meanwhile) until the
        log names the path on a line of its own. */
    bool opened (const juce::String& path, int timeoutMs = 3000) const;

    const juce::File folder = juce::File::createTempFile ("standins");
    const juce::File log = juce::File::createTempFile ("opened");

private:
    juce::String oldPath;

    JUCE_DECLARE_NON_COPYABLE (DesktopStandIns)
};
} // namespace harmolux::test
