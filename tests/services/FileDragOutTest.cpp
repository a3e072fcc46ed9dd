/*
 * Checks how files leave the program by drag and drop. The first tests compare the file URI made
 * for a drop with the expected escapes and decode it back to the path. The last test drags a clip
 * out of each of the two clip buttons with a simulated pointer into a separate X window, then
 * reads what that window recorded. Source and target are served from the same thread, so messages
 * have to be pumped and the target serviced in turn for the drag to advance.
 */
#include "editor/RecordControl.h"
#include "options/ClipDragButton.h"
#include "services/FileDragOut.h"
#include "support/HangGuard.h"
#include "support/TestSupport.h"
#include "support/XTestPointer.h"
#include "support/XdndDropTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

//==============================================================================
TEST (FileDropUri, EscapesEveryByteButPlainCharactersAndComesBackAsThePath)
{
    struct Case
    {
        const char* path;
        const char* uri;
    };
    // Letters, digits, slash, dot, dash, underscore and tilde stay as they are; all else becomes a
    // percent sign and two hex digits. A percent sign in the name is escaped too: "100%" turns
    // into "100%25".
    const Case cases[] = {
        { "/tmp/Harmolux Clip 2026-12-14 13-52-14.wav", "file:///tmp/Harmolux%20Clip%202026-12-14%2013-52-14.wav" },
        { "/tmp/Take #1 100%.wav", "file:///tmp/Take%20%231%20100%25.wav" },
        { "/tmp/a-b_c.~d/e.wav", "file:///tmp/a-b_c.~d/e.wav" },
        { "/tmp/x?y&z=1;(2)+'.wav", "file:///tmp/x%3Fy%26z%3D1%3B%282%29%2B%27.wav" },
        { "/tmp/line\nbreak.wav", "file:///tmp/line%0Abreak.wav" },
    };
    for (const auto& c : cases)
    {
        const auto uri = harmolux::fileUriForDrop (juce::File (c.path));
        EXPECT_EQ (uri, juce::String (c.uri)) << c.path;
        // Decoding turns a bare plus into a space, so the round trip also needs the plus to be
        // escaped as %2B.
        EXPECT_EQ (juce::URL::removeEscapeChars (uri.fromFirstOccurrenceOf ("file://", false, false)), juce::String (c.path));
    }
    // UTF-8 bytes one by one, upper-case hex.
    const auto accented = juce::File (juce::String (juce::CharPointer_UTF8 ("/tmp/Caf\xc3\xa9 \xe2\x99\xaf.wav")));
    EXPECT_EQ (harmolux::fileUriForDrop (accented), "file:///tmp/Caf%C3%A9%20%E2%99%AF.wav");
    EXPECT_EQ (juce::URL::removeEscapeChars (harmolux::fileUriForDrop (accented).substring (7)), accented.getFullPathName());
}

TEST (FileDropUri, NothingToDragStartsNoDrag)
{
    // An empty list and a null component are both refused with false, so callers may pass them.
    EXPECT_FALSE (harmolux::dragFilesOutOfProgram ({}));
    EXPECT_FALSE (harmolux::offerOnlyCopyWhenDragging (nullptr));
}

//==============================================================================
// A real drag through the X server, pressed and moved with XTest as a person would, from each of
// the program's clip buttons into a window of another program that takes drops as a desktop file
// manager does (it moves a file when the source offers a move).
namespace
{
// The buttons have different types, so each comes with a function that builds it as a plain
// Component around the clip.
struct DragOutButton
{
    const char* name;
    std::function<std::unique_ptr<juce::Component> (const juce::File&)> make;
};

std::unique_ptr<juce::Component> makeOptionsClipButton (const juce::File& clip)
{
    auto button = std::make_unique<ClipDragButton>();
    // The file list is asked for through this callback, and the lambda keeps its own copy of the
    // clip's path.
    button->getFiles = [clip] { return juce::Array<juce::File> { clip }; };
    return button;
}

std::unique_ptr<juce::Component> makeStatusBarGrabButton (const juce::File& clip)
{
    auto button = std::make_unique<GrabClipButton> ("Grab 15 s");
    button->getFiles = [clip] { return juce::Array<juce::File> { clip }; };
    return button;
}
} // namespace

TEST (FileDragOutOnScreen, ClipButtonsDropTheClipIntoAFileManagerAsACopy)
{
    // Checked before the pointer and the target are made, as both need an X display.
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    harmolux::test::XTestPointer pointer;
    harmolux::test::XdndDropTarget target (900, 140, 320, 220);
    ASSERT_TRUE (pointer.available());
    ASSERT_TRUE (target.available());

    // A folder and a name with every character a drop has to escape.
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("Harmolux drag #1 100%")
                      .getNonexistentSibling();
    // The sibling name was free, so the folder is new and deleting it at the end removes nothing
    // else.
    ASSERT_TRUE (folder.createDirectory());
    const auto clip = folder.getChildFile (juce::String (juce::CharPointer_UTF8 ("Harmolux Clip caf\xc3\xa9.wav")));
    ASSERT_TRUE (clip.replaceWithText ("RIFF"));

    const DragOutButton buttons[] = { { "options page clip button", makeOptionsClipButton },
                                      { "status bar grab button", makeStatusBarGrabButton } };
    int attempt = 0;
    for (const auto& b : buttons)
    {
        SCOPED_TRACE (b.name);
        harmolux::test::XdndDropTarget* t = &target;
        std::unique_ptr<harmolux::test::XdndDropTarget> fresh;
        if (attempt++ > 0) // a target of its own for each drag, as the messages add up
        {
            fresh = std::make_unique<harmolux::test::XdndDropTarget> (900, 140, 320, 220);
            t = fresh.get();
        }

        juce::Component window;
        auto button = b.make (clip);
        window.setBounds (120, 140, 360, 120);
        window.addAndMakeVisible (*button);
        button->setBounds (20, 30, 160, 44);
        window.addToDesktop (0);
        window.setVisible (true);
        window.toFront (false);
        // Gives the window time to appear, so the screen bounds read next are its real ones.
        harmolux::test::pumpMessages (200);

        const auto from = button->getScreenBounds().getCentre();
        // The middle of the target: 900 + 320 / 2 is 1060 and 140 + 220 / 2 is 250. The source
        // window ends at x = 480, so the two do not overlap.
        const juce::Point<int> to (1060, 250);
        pointer.moveTo (from.x, from.y);
        harmolux::test::pumpMessages (60);
        pointer.setButtonDown (true);
        harmolux::test::pumpMessages (60);
        const int steps = 24;
        // Moves in small steps, as one jump would not look like a drag. From a button centre at x
        // = 220 each step is 840 / 24 = 35 pixels, and multiplying before dividing makes the last
        // step land exactly on the target point.
        for (int i = 1; i <= steps; ++i)
        {
            pointer.moveTo (from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
            harmolux::test::pumpMessages (15);
            t->service();
        }
        // Resting over the target as a hand does, until it has answered a position.
        for (int i = 0; i < 40 && t->answeredActions.size() < 3; ++i)
        {
            // Shifts by one pixel back and forth, since a pointer that stays put causes no motion
            // events. It ends after three answered positions, or after 40 tries.
            pointer.moveTo (to.x + (i % 2), to.y);
            harmolux::test::pumpMessages (15);
            t->service();
        }
        pointer.setButtonDown (false);
        // The target is serviced inside the condition, because the drop can finish only if it
        // keeps answering while the source's messages are pumped.
        const bool finished = harmolux::test::pumpUntil ([t] { t->service(); return t->dropFinished; }, harmolux::test::hangGuardMs);
        harmolux::test::pumpMessages (100); // the source hears that the drop has finished
        t->service();
        window.removeFromDesktop();

        EXPECT_TRUE (finished) << "no drop";
        // Ends the test here if nothing arrived, because front() on an empty list is undefined.
        ASSERT_FALSE (t->messages.empty()) << "the drag never reached the target";
        EXPECT_EQ (t->messages.front(), "XdndEnter");
        EXPECT_TRUE (std::find (t->messages.begin(), t->messages.end(), "XdndDrop") != t->messages.end());
        // A leave message would mean that the source gave up over the target instead of dropping.
        EXPECT_TRUE (std::find (t->messages.begin(), t->messages.end(), "XdndLeave") == t->messages.end());
        for (const auto& action : t->answeredActions)
            EXPECT_EQ (action, "XdndActionCopy") << "the source offered more than a copy";
        // The whole list is compared, so exactly one URI was dropped, with nothing before or after
        // it.
        EXPECT_EQ (juce::String (juce::CharPointer_UTF8 (t->droppedUriList.c_str())), harmolux::fileUriForDrop (clip));
        EXPECT_EQ (juce::URL::removeEscapeChars (juce::String (juce::CharPointer_UTF8 (t->droppedUriList.c_str())).substring (7)),
                   clip.getFullPathName());
    }
    EXPECT_TRUE (clip.existsAsFile()) << "a copy leaves the clip where it is";
    folder.deleteRecursively();
}
