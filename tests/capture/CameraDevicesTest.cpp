/*
 * Checks how raw camera entries become an ordered, labelled list, how error numbers become
 * sentences, and what a machine without cameras reports. The first two tests feed tables straight
 * to plain functions and need no backend. The last two go through the backend in use, which is
 * state shared by the whole program: one installs a fake that takes itself out again when
 * destroyed, the other sets none, so that the built-in one answers.
 */
#include "capture/CameraBackend.h"
#include "capture/CameraCapture.h"
#include "capture/CameraDevices.h"
#include "capture/FakeCameraBackend.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

namespace
{
// Fills CameraDevice by position with its first member empty, so changing the order of the members
// there changes what every table row below means.
CameraDevice rawCamera (const char* name, const char* link) { return { {}, name, link }; }

// Flattens a list to one string, so a single comparison covers labels, links, order and length,
// and a failure prints the whole list. An empty list gives an empty string.
juce::String describeCameraList (const std::vector<CameraDevice>& list)
{
    juce::StringArray parts;
    for (const auto& d : list)
        parts.add (d.label + "@" + d.symbolicLink);
    return parts.joinIntoString ("|");
}
} // namespace

TEST (CameraDevices, LabelsAndOrderFollowTheLinksWhateverTheEnumerationOrder)
{
    struct Case
    {
        const char* what;
        std::vector<CameraDevice> found;
        const char* expected;
    };
    // Numbers are given after sorting by link, not in the order found. In the row with three "N",
    // the links sort to /a, /b, /c, /d, so /a keeps the plain name, /c becomes "N (2)" and /d "N
    // (3)"; "Other" at /b has its own count and does not advance that of "N".
    const Case cases[] = {
        { "same name twice", { rawCamera ("Cam", "/dev/v4l/by-id/usb-b"), rawCamera ("Cam", "/dev/v4l/by-id/usb-a") },
          "Cam@/dev/v4l/by-id/usb-a|Cam (2)@/dev/v4l/by-id/usb-b" },
        { "no name", { rawCamera ("", "/dev/video2"), rawCamera ("", "/dev/video0") },
          "Camera@/dev/video0|Camera (2)@/dev/video2" },
        { "no link is left out", { rawCamera ("Lost", ""), rawCamera ("Desk", "/dev/video0") }, "Desk@/dev/video0" },
        { "links compare ignoring case", { rawCamera ("Cam", "/dev/v4l/by-id/B"), rawCamera ("Cam", "/dev/v4l/by-id/a") },
          "Cam@/dev/v4l/by-id/a|Cam (2)@/dev/v4l/by-id/B" },
        { "names are counted case-sensitively",
          { rawCamera ("cam", "/dev/video1"), rawCamera ("Cam", "/dev/video0"), rawCamera ("Cam", "/dev/video2") },
          "Cam@/dev/video0|cam@/dev/video1|Cam (2)@/dev/video2" },
        { "three of one name among others",
          { rawCamera ("N", "/c"), rawCamera ("Other", "/b"), rawCamera ("N", "/a"), rawCamera ("N", "/d") },
          "N@/a|Other@/b|N (2)@/c|N (3)@/d" },
        { "nothing", {}, "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (describeCameraList (orderCameraList (c.found)), juce::String (c.expected)) << c.what;

        // Every enumeration order gives the same list.
        auto shuffled = c.found;
        // next_permutation reaches every order only when it starts from the sorted one and uses
        // the same comparison as the sort. Four cameras then give 24 rounds, and an empty list
        // still gets one because the check comes after the body.
        std::sort (shuffled.begin(), shuffled.end(),
                   [] (const CameraDevice& a, const CameraDevice& b) { return a.symbolicLink < b.symbolicLink; });
        do
            EXPECT_EQ (describeCameraList (orderCameraList (shuffled)), juce::String (c.expected)) << c.what;
        while (std::next_permutation (shuffled.begin(), shuffled.end(), [] (const CameraDevice& a, const CameraDevice& b)
                                      { return a.symbolicLink < b.symbolicLink; }));
    }
}

TEST (CameraDevices, ErrorNumbersGiveTheirSentences)
{
    struct Case
    {
        int error;
        const char* open;
        const char* read;
    };
    // The hexadecimal part is the error number itself, in eight digits: EBUSY is 16 on Linux and
    // shows as 0x00000010. Opening and reading group the numbers differently. ENOENT shares the
    // sentence of ENODEV when opening, but while reading only ENODEV counts as a disconnection and
    // ENOENT keeps its number.
    const Case cases[] = {
        { EACCES, "Harmolux may not use the camera. Add your user to the video group, then log in again.",
          "The camera stopped delivering frames (0x0000000d)." },
        { EPERM, "Harmolux may not use the camera. Add your user to the video group, then log in again.",
          "The camera stopped delivering frames (0x00000001)." },
        { EBUSY, "The camera is in use by another app. Close it and try again.",
          "The camera stopped delivering frames (0x00000010)." },
        { ENODEV, "The camera is unavailable -- it may have been disconnected.", "The camera was disconnected." },
        { ENOENT, "The camera is unavailable -- it may have been disconnected.",
          "The camera stopped delivering frames (0x00000002)." },
        { EIO, "Could not open the camera (0x00000005).", "The camera stopped delivering frames (0x00000005)." },
        { ENOMEM, "Could not open the camera (0x0000000c).", "The camera stopped delivering frames (0x0000000c)." },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (cameraOpenErrorText (c.error), juce::String (c.open)) << c.error;
        EXPECT_EQ (cameraReadErrorText (c.error), juce::String (c.read)) << c.error;
    }
}

TEST (CameraDevices, TheNamesComeFromTheBackendInUse)
{
    harmolux::test::FakeCameraBackend fake;
    fake.install();
    // The unnamed camera has the lowest link, so it comes first as "Camera". Of the two desks,
    // /dev/video1 sorts before /dev/video4 and keeps the plain name, although it was found second.
    fake.setDevices ({ rawCamera ("Desk", "/dev/video4"), rawCamera ("Desk", "/dev/video1"), rawCamera ("", "/dev/video0") });
    EXPECT_EQ (listCameraNames().joinIntoString ("|"), "Camera|Desk|Desk (2)");
}

// The real V4L2 path on a machine without cameras: an empty list, and a capture that says so.
TEST (CameraDevices, TheRealBackendFindsNoCameraHereAndSaysSoWithinASecond)
{
    if (juce::File ("/dev").findChildFiles (juce::File::findFiles, false, "video*").size() > 0)
        GTEST_SKIP() << "this machine has video devices";
    // Null drops whatever backend was set before, so the result does not depend on which test ran
    // earlier.
    setCameraBackend (nullptr);
    EXPECT_TRUE (enumerateCameras().empty());
    EXPECT_EQ (listCameraNames().size(), 0);

    auto capture = CameraCapture::create();
    juce::StringArray errors;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // The error is collected through a callback, and the test pumps messages until it has arrived.
    capture->start (-1, [&errors] (const juce::String& text) { errors.add (text); });
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return ! errors.isEmpty(); }, 1000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0);
    EXPECT_EQ (errors[0], "No camera was found. If one is connected, check that your user may use it (the video group).");
    capture->stop();
    // A second report could still be on its way after stop, so messages are pumped a little longer
    // before the count is checked.
    harmolux::test::pumpMessages (50);
    EXPECT_EQ (errors.size(), 1) << "reported once";
}
