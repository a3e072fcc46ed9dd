/*
 * Checks what other programs see on the X clipboard after files are copied, and which components
 * count as the kiosk one. Reading and writing go through xclip, a separate process, so the text
 * really travels through the X server. While xclipRead waits, the test thread is blocked, so an
 * offer made by this program has to be answered without that thread's message loop. The clipboard
 * is shared by the whole display, so tests that use it cannot run side by side on one display.
 */
#include "capture/Clipboard.h"
#include "capture/X11Clipboard.h"

#include "../support/ProcessGroup.h"
#include "../support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
/** What xclip reads from the CLIPBOARD for a target (the whole output, line breaks kept). */
juce::String xclipRead (const juce::String& target)
{
    juce::ChildProcess xclip;
    // The marker text matches no expected value, so a failed start shows up in the comparison
    // instead of passing for an empty clipboard.
    if (! xclip.start (juce::StringArray { "xclip", "-o", "-selection", "clipboard", "-t", target }))
        return "<xclip did not start>";
    // The output is read to its end before waiting for the exit; a child with more to write than
    // the pipe holds would otherwise never finish.
    const auto text = xclip.readAllProcessOutput();
    xclip.waitForProcessToFinish (5000);
    return text;
}

/** Puts a text on the CLIPBOARD through xclip, as another program would. */
void xclipWrite (const juce::String& text)
{
    // The text goes through a file because juce::ChildProcess offers no way to write to a child's
    // input.
    const auto file = harmolux::test::testHome().getChildFile ("clip.txt");
    file.replaceWithText (text);
    juce::ChildProcess xclip; // forks an owner into the background and returns
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller checks
    // the clipboard again itself.
    ASSERT_TRUE (xclip.start (juce::StringArray { "xclip", "-i", "-selection", "clipboard", file.getFullPathName() }));
    xclip.waitForProcessToFinish (5000);
    // xclip returns once it has forked the owner, whose claim on the clipboard may reach the
    // server only a moment later: on a busy machine a read straight after found no owner.
    ASSERT_TRUE (harmolux::test::waitWithoutMessages ([&] { return xclipRead ("UTF8_STRING") == text; }))
        << "the clipboard never held the text: " << xclipRead ("UTF8_STRING");
}

// Skipping in SetUp also skips the test body, so the tests may rely on a display, on xclip and on
// the folder being there.
class Clipboard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! harmolux::test::hasDisplay())
            GTEST_SKIP() << "no X display";
        if (! juce::File ("/usr/bin/xclip").existsAsFile())
            GTEST_SKIP() << "xclip is missing (scripts/setup.sh installs it)";
        // The space in the folder name means that every URI has to be escaped, even that of
        // plain.mid.
        folder = harmolux::test::testHome().getChildFile ("clipboard files");
        folder.createDirectory();
    }

    juce::File makeFile (const juce::String& name)
    {
        auto f = folder.getChildFile (name);
        f.replaceWithText ("x");
        return f;
    }

    juce::File folder;
};
} // namespace

TEST_F (Clipboard, ThreeFilesReadBackInEveryTarget)
{
    const auto a = makeFile ("Harmolux Recording 2025-03-05 14-03-07_T1.wav");
    // This name needs escaping in several ways: "%" becomes %25, the space %20, the two UTF-8
    // bytes of the accented letter %C3%A9, and "#" becomes %23.
    const auto b = makeFile (juce::String::fromUTF8 ("50% \xc3\xa9#.wav"));
    const auto c = makeFile ("plain.mid");
    const juce::StringArray paths { a.getFullPathName(), b.getFullPathName(), c.getFullPathName() };
    // Only spaces are escaped here, so the expected URIs hold as long as the path of the test home
    // has no other character that needs it.
    const auto base = "file://" + folder.getFullPathName().replace (" ", "%20");

    ASSERT_TRUE (copyFilesToClipboard (paths));

    const auto targets = juce::StringArray::fromLines (xclipRead ("TARGETS").trim());
    for (const auto* t : { "TARGETS", "text/uri-list", "x-special/gnome-copied-files", "UTF8_STRING" })
        EXPECT_TRUE (targets.contains (t)) << t;

    const juce::String uris[] = { base + "/Harmolux%20Recording%202025-03-05%2014-03-07_T1.wav",
                                  base + "/50%25%20%C3%A9%23.wav", base + "/plain.mid" };
    // The three formats differ in their line ends. The URI list closes every line with CR LF, the
    // last one included; the GNOME form starts with the word "copy" and has bare line feeds only
    // between entries; the plain text holds the unescaped paths.
    EXPECT_EQ (xclipRead ("text/uri-list"), uris[0] + "\r\n" + uris[1] + "\r\n" + uris[2] + "\r\n");
    EXPECT_EQ (xclipRead ("x-special/gnome-copied-files"), "copy\n" + uris[0] + "\n" + uris[1] + "\n" + uris[2]);
    EXPECT_EQ (xclipRead ("UTF8_STRING"), paths.joinIntoString ("\n"));
    withdrawX11ClipboardOffer();
}

TEST_F (Clipboard, NothingToCopyLeavesTheClipboardAsItWas)
{
    xclipWrite ("earlier text");
    ASSERT_EQ (xclipRead ("UTF8_STRING"), "earlier text");

    const auto gone = folder.getChildFile ("deleted.wav");
    // In turn: a folder, a file that does not exist, an empty path and an empty list. Each must be
    // refused before the clipboard is claimed, or the earlier text would be lost.
    const juce::StringArray refused[] = { { folder.getFullPathName() }, { gone.getFullPathName() }, { "" }, {} };
    for (const auto& paths : refused)
    {
        EXPECT_FALSE (copyFilesToClipboard (paths)) << paths.joinIntoString (",");
        EXPECT_EQ (xclipRead ("UTF8_STRING"), "earlier text");
    }

    // Missing entries among real files are skipped.
    const auto kept = makeFile ("kept.wav");
    ASSERT_TRUE (copyFilesToClipboard ({ gone.getFullPathName(), kept.getFullPathName(), folder.getFullPathName() }));
    EXPECT_EQ (xclipRead ("UTF8_STRING"), kept.getFullPathName());

    // Without a display there is no clipboard to take.
    const juce::String display = std::getenv ("DISPLAY");
    setenv ("DISPLAY", ":9999", 1);
    // EXPECT rather than ASSERT, so the line that restores DISPLAY runs even on failure; the xclip
    // started next inherits that variable.
    EXPECT_FALSE (copyFilesToClipboard ({ kept.getFullPathName() }));
    setenv ("DISPLAY", display.toRawUTF8(), 1);
    EXPECT_EQ (xclipRead ("UTF8_STRING"), kept.getFullPathName()) << "the earlier offer still stands";
    withdrawX11ClipboardOffer();
}

TEST (KioskComponent, OnlyTheDesktopsKioskComponentCounts)
{
    // The null and off-desktop checks need no display, so they run before the early return.
    juce::Component c, other;
    EXPECT_FALSE (isKioskComponent (nullptr));
    EXPECT_FALSE (isKioskComponent (&c));
    if (! harmolux::test::hasDisplay())
        return;
    c.setSize (200, 100);
    // JUCE wants a component to be on the desktop before it becomes the kiosk component.
    c.addToDesktop (0);
    c.setVisible (true);
    juce::Desktop::getInstance().setKioskModeComponent (&c, false);
    EXPECT_TRUE (isKioskComponent (&c));
    EXPECT_FALSE (isKioskComponent (&other));
    // Kiosk mode ends before the component leaves the desktop, so the Desktop keeps no pointer to
    // this local object.
    juce::Desktop::getInstance().setKioskModeComponent (nullptr);
    EXPECT_FALSE (isKioskComponent (&c));
    c.removeFromDesktop();
}
