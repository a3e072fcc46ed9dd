/*
 * Starts Xvfb, reads from a pipe which display it took, and keeps that as the value for DISPLAY;
 * the destructor terminates the server and collects it. One helper runs chosen tests in a child
 * process against such a server and judges them by exit code and output. The other works on the
 * current display and repeats its request for the input focus until it is granted.
 */
#include "support/PrivateXServer.h"

#include "support/HangGuard.h"
#include "support/SelfProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

extern char** environ;

namespace harmolux::test
{
namespace
{
constexpr const char* xvfbPath = "/usr/bin/Xvfb";
constexpr int displayNumberFd = 3;
} // namespace

PrivateXServer::PrivateXServer (int screenWidth, int screenHeight)
{
    // Xvfb writes the display number it took to this pipe once it accepts connections, so no
    // number is guessed (another server may take it first) and no connection is tried early.
    int fds[2];
    // Close-on-exec keeps our pipe ends out of the server; the copy made on displayNumberFd below
    // is the one it inherits. If the pipe fails, display stays empty and started() is false.
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init (&actions);
    ::posix_spawn_file_actions_adddup2 (&actions, fds[1], displayNumberFd);
    ::posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    const std::string fdText = std::to_string (displayNumberFd);
    // -terminate: the server also ends when its last client leaves, should this process die
    // before it could stop the server.
    const auto screen = std::to_string (screenWidth) + "x" + std::to_string (screenHeight) + "x24";
    const char* argv[] = { xvfbPath, "-displayfd", fdText.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                           "-terminate", nullptr };
    if (::posix_spawn (&pid, xvfbPath, &actions, nullptr, const_cast<char**> (argv), environ) != 0)
        pid = -1;
    ::posix_spawn_file_actions_destroy (&actions);
    ::close (fds[1]);

    std::string number;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    // Each poll lasts at most 100 ms, so the 30 second limit is checked again even when the server
    // stays silent.
    while (pid > 0 && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        pollfd ready { fds[0], POLLIN, 0 };
        if (::poll (&ready, 1, 100) <= 0)
            continue;
        char c = 0;
        // Our own write end is closed by now, so a server that exits makes this read return 0
        // instead of leaving it blocked.
        if (::read (fds[0], &c, 1) != 1)
            break; // the server ended without a display
        // Digits are gathered one at a time until the newline: '9', '9', newline gives ":99".
        // Without the newline the number may be incomplete, and display stays empty.
        if (c == '\n')
        {
            display = ":" + juce::String (number);
            break;
        }
        number += c;
    }
    ::close (fds[0]);
}

PrivateXServer::~PrivateXServer()
{
    if (pid <= 0)
        return;
    ::kill (pid, SIGTERM);
    // A signal can interrupt the wait, which is then repeated so that the server is gone when the
    // destructor returns.
    while (::waitpid (pid, nullptr, 0) < 0 && errno == EINTR)
    {
    }
}

bool PrivateXServer::isInstalled()
{
    return ::access (xvfbPath, X_OK) == 0;
}

void runInChildOnDisplayOfItsOwn (const juce::String& gtestFilter, int timeoutMs)
{
    // This macro and the ASSERT below return from this function only; the calling test goes on
    // with whatever follows the call.
    if (! PrivateXServer::isInstalled())
        GTEST_SKIP() << "needs Xvfb";
    const PrivateXServer server;
    ASSERT_TRUE (server.started());
    juce::String output;
    const int exitCode = runTestInChild (gtestFilter, { { "DISPLAY", server.display } }, timeoutMs, &output);
    EXPECT_EQ (exitCode, 0) << output;
    // Googletest also exits with 0 when tests were skipped, so the output has to be searched for
    // the skip mark.
    EXPECT_TRUE (output.contains ("[  PASSED  ]") && ! output.contains ("[  SKIPPED ]")) << output;
}

bool holdInputFocus (juce::Component& onDesktop)
{
    return pumpUntil ([&onDesktop]
    {
        auto* peer = onDesktop.getPeer();
        if (peer == nullptr)
            return false;
        // Asked only while the focus is missing, and again in each round, since one early request
        // may have no effect.
        if (! peer->isFocused())
            peer->grabFocus();
        return peer->isFocused() && juce::Process::isForegroundProcess();
    }, hangGuardMs);
}
} // namespace harmolux::test
