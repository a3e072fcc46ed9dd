#pragma once

// An X server of one test's own: Xvfb on a display number it picks itself. A test that reads what
// the screen shows runs its body in a child process on this display (runTestInChild with
// DISPLAY), where no other test process can put a window over its own.

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/types.h>

namespace harmolux::test
{
class PrivateXServer
{
public:
    /** Starts Xvfb with one screen of this size (24 bits), no TCP, and waits (up to 30 s) until
        it accepts connections. */
    explicit PrivateXServer (int screenWidth = 1280, int screenHeight = 1024);
    /** Stops the server. */
    ~PrivateXServer();

    PrivateXServer (const PrivateXServer&) = delete;
    PrivateXServer& operator= (const PrivateXServer&) = delete;

    static bool isInstalled();
    bool started() const { return display.isNotEmpty(); }

    /** The value for DISPLAY (":N"), empty when the server did not start. */
    juce::String display;

private:
    pid_t pid = -1;
};

/** Runs the tests that this filter names in a child process of this test program on an X server
    of its own, and fails the calling test unless the child passed them all without skipping any;
    the calling test is skipped without Xvfb. The child's tests call adoptParentHomeIfChild() and
    skip when it returns false, so that they run only there. */
void runInChildOnDisplayOfItsOwn (const juce::String& gtestFilter, int timeoutMs = 240000);

/** Gives the window of this component on the desktop the X server's input focus, asking again
    until the server has mapped it, so that the program is the one in front (JUCE closes call-outs
    and menus of a program that is not); false when that did not happen within the hang guard. */
bool holdInputFocus (juce::Component& onDesktop);
} // namespace harmolux::test
