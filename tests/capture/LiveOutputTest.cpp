/*
 * Runs the live output against real windows and checks what arrives in shared memory, in the log
 * and in a separate reader program. The fixture makes an output for the test and stops it
 * afterwards; a test starts it on a LiveWindow's peer, under a name that carries the process id.
 * Frames are published from the message loop, so the tests wait with pumpUntil or readSender,
 * which keep that loop turning, and never with a plain sleep. KnownPicture supplies colours that
 * can be worked out by hand, and ReaderRun picks the values to compare out of the reader's text
 * output.
 */
#include "capture/LiveOutput.h"
#include "capture/SharedFrameLayout.h"

#include "../engine/LogCapture.h"
#include "../support/TestSupport.h"
#include "support/HangGuard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using harmolux::test::LogCapture;

namespace
{
/** A window with a known picture: an opaque blue band 40 logical pixels high across the top;
    below it the left half is red 0.5 at alpha 0.5 (premultiplied: red 0.25) and the right half is
    fully transparent. */
struct KnownPicture : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colours::blue);
        g.fillRect (0, 0, getWidth(), 40);
        g.setColour (juce::Colour::fromFloatRGBA (0.5f, 0.0f, 0.0f, 0.5f));
        g.fillRect (0, 40, getWidth() / 2, getHeight() - 40);
    }
};

struct LiveWindow
{
    LiveWindow (int width, int height)
    {
        // Must come before addToDesktop, which asks for a window with an alpha channel only when
        // the component is not opaque. Without alpha the half-transparent and empty parts of the
        // picture could not be told apart from solid ones.
        picture.setOpaque (false);
        picture.setSize (width, height);
        picture.addToDesktop (0);
        picture.setVisible (true);
    }
    // This destroys the peer, so a pointer from peer() must not be used after the window has gone.
    ~LiveWindow() { picture.removeFromDesktop(); }

    juce::ComponentPeer* peer() { return picture.getPeer(); }

    KnownPicture picture;
};

// What one run of the reader left behind: its exit code and its text, from which field() and
// pixel() look up single values.
struct ReaderRun
{
    // Stays -1 when the reader could not be started, so a check for 0 fails then too.
    int exitCode = -1;
    juce::String output;

    /** The value after a word of the header line ("width" -> "1000"). */
    juce::String field (const juce::String& name) const
    {
        juce::String header;
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.startsWith ("header "))
                header = line;
        // A value is the word that follows its name. An unknown name gives an empty string, which
        // matches none of the values the tests expect.
        auto tokens = juce::StringArray::fromTokens (header, " ", "");
        const int i = tokens.indexOf (name);
        return i >= 0 ? tokens[i + 1] : juce::String();
    }

    /** B, G, R, A of a pixel the reader was asked for. */
    juce::Array<int> pixel (int x, int y) const
    {
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.startsWith ("pixel " + juce::String (x) + " " + juce::String (y) + " "))
            {
                // Words 0 to 2 are "pixel", x and y, so the colour starts at word 3. The space
                // that ends the searched prefix keeps a request for y = 1 from matching a line for
                // y = 10.
                auto t = juce::StringArray::fromTokens (line, " ", "");
                return { t[3].getIntValue(), t[4].getIntValue(), t[5].getIntValue(), t[6].getIntValue() };
            }
        // Empty when the reader printed no such pixel; tests that index into the result check for
        // a size of 4 first.
        return {};
    }
};

/** Runs the reader on a sender while the message loop keeps publishing frames. */
ReaderRun readSender (const juce::String& sender, const juce::String& pngName, std::vector<juce::Point<int>> pixels = {})
{
    const auto png = harmolux::test::testOutputDir().getChildFile (pngName + ".png");
    // The reader gives up after 5 s, well within the 10 s of pumping below, so a missing sender
    // normally ends in the reader's own message and exit code.
    juce::StringArray args { HARMOLUX_BINARY_DIR "/tests/harmolux_shm_reader", sender, png.getFullPathName(), "--timeout", "5000" };
    for (auto p : pixels)
        args.addArray ({ "--pixel", juce::String (p.x), juce::String (p.y) });
    ReaderRun run;
    juce::ChildProcess child;
    if (! child.start (args))
        return run;
    // Reading the output blocks until the child ends. Doing that first would stall the message
    // loop, no frame would be published, and the reader would wait for one in vain. So the loop is
    // pumped until the child has finished, and only then are the text and the exit code collected.
    harmolux::test::pumpUntil ([&] { return ! child.isRunning(); }, 10000);
    run.output = child.readAllProcessOutput();
    run.exitCode = (int) child.getExitCode();
    return run;
}

/** A sender name of this test process's own: test programs running side by side (and the program
    itself) never meet in the machine's shared-memory names. */
const juce::String& liveSenderName()
{
    static const juce::String name = "Harmolux Live Test " + juce::String ((int) getpid());
    return name;
}

// The object name already starts with a slash, so it is appended to /dev/shm as it is. Linux shows
// shared-memory objects as files there, which lets the tests look at them with ordinary file
// calls.
juce::File shmFile (const juce::String& sender)
{
    return juce::File ("/dev/shm" + juce::String (sharedframe::objectName (sender.toStdString())));
}

// Permission bits only, without the file type. A file that can't be read gives 0, which never
// equals the expected 0600.
unsigned modeOf (const juce::File& f)
{
    struct stat info {};
    return stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (unsigned) (info.st_mode & 07777) : 0u;
}

class LiveOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping leaves SetUp at once, so output is still null when TearDown runs.
        if (! harmolux::test::hasDisplay())
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE (windowCaptureSupported());
        output = createLiveOutput();
        ASSERT_NE (output, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after a skip or a failed assertion, when there may be no output or
        // one that is still publishing.
        if (output != nullptr)
            output->stop();
        // The scale factor belongs to the whole process. It is reset here rather than in the test
        // that changes it, so that a failed assertion there can't pass a scale of 1.5 on to later
        // tests.
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    }

    std::unique_ptr<LiveOutput> output;
};
} // namespace

TEST_F (LiveOutputTest, SendersPerAlphaModeAreNamedAndPrivate)
{
    LogCapture log;
    LiveWindow window (300, 200);
    const auto straightName = liveSenderName(), premultipliedName = liveSenderName() + " Premultiplied";
    const auto quoted = [] (const juce::String& name) { return "\"" + name + "\""; };
    struct Case
    {
        int mode;
        bool straight, premultiplied;
        juce::String names;
    };
    // Mode 0 publishes straight alpha, 1 premultiplied and 2 both, with the straight name first in
    // the log text. The premultiplied sender adds " Premultiplied" to the given name.
    const Case cases[] = {
        { 0, true, false, quoted (straightName) },
        { 1, false, true, quoted (premultipliedName) },
        { 2, true, true, quoted (straightName) + " + " + quoted (premultipliedName) },
    };
    EXPECT_EQ (shmFile ("Harmolux").getFullPathName(), "/dev/shm/Harmolux");
    EXPECT_EQ (shmFile ("Harmolux Premultiplied").getFullPathName(), "/dev/shm/Harmolux_Premultiplied");
    // Slash, space and colon become underscores, while dot, dash and underscore stay. The last
    // character takes two bytes in UTF-8 but gives a single underscore.
    EXPECT_EQ (sharedframe::objectName ("a/b c:d.e-f_g\xc3\xa9"), "/a_b_c_d.e-f_g_");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        juce::String error;
        ASSERT_TRUE (output->start (window.peer(), 0, straightName, c.mode, error)) << error;
        EXPECT_TRUE (output->isRunning());
        EXPECT_TRUE (log.contains ("Live output: started, publishing as " + c.names + "."));
        EXPECT_EQ (shmFile (straightName).exists(), c.straight);
        EXPECT_EQ (shmFile (premultipliedName).exists(), c.premultiplied);
        for (const auto& name : { straightName, premultipliedName })
            if (shmFile (name).exists())
            {
                EXPECT_EQ (modeOf (shmFile (name)), 0600u) << name;
            }

        // The first frame comes some time after start(), and stop() returns true only if one went
        // out, so this wait has to come before the checks below.
        ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return output->hasPublished(); }, harmolux::test::hangGuardMs));
        EXPECT_TRUE (log.contains ("Live output: first frame published as " + c.names + " (300x200)."));
        EXPECT_TRUE (output->stop()) << "a frame was published";
        EXPECT_FALSE (output->isRunning());
        EXPECT_TRUE (log.contains ("Live output: stopped after "));
        EXPECT_FALSE (log.contains ("stopped after 0 frames"));
        EXPECT_FALSE (shmFile (straightName).exists()) << "stop removes the objects";
        EXPECT_FALSE (shmFile (premultipliedName).exists());
        // The log covers all three cases, so the count so far is taken here and compared after the
        // second stop, rather than expecting a fixed number.
        const int stops = log.count ("Live output: stopped after ");
        EXPECT_FALSE (output->stop()) << "once";
        EXPECT_EQ (log.count ("Live output: stopped after "), stops) << "an idle stop logs nothing";
    }
}

TEST_F (LiveOutputTest, PublishedSizeIsEvenAndTheCropFollowsTheScale)
{
    struct Case
    {
        int width, height;
        float scale;
        int crop;
        int expectedWidth, expectedHeight;
        bool topIsBlue; // the first published row still shows the band
    };
    // Sizes are in physical pixels and rounded down to even, so 1001 x 701 becomes 1000 x 700. In
    // the second case 300 logical rows at 1.5 are 450 physical ones, and taking off the 60 cropped
    // rows leaves 390.
    const Case cases[] = {
        { 1001, 701, 1.0f, 0, 1000, 700, true },
        { 400, 300, 1.5f, 40, 600, 390, false }, // 40 logical rows at 1.5 are 60 physical rows
        { 400, 300, 1.0f, 1000, 400, 2, false }, // a crop taller than the window leaves 2 rows
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + " @" + juce::String (c.scale));
        // Set before the window is made, so its peer starts out at this scale.
        juce::Desktop::getInstance().setGlobalScaleFactor (c.scale);
        LiveWindow window (c.width, c.height);
        juce::String error;
        ASSERT_TRUE (output->start (window.peer(), c.crop, liveSenderName(), 2, error)) << error;
        // Mode 2 runs both senders; the premultiplied one is read here, so the colours can be
        // compared with what the picture painted without any conversion. The size in the file name
        // keeps the saved pictures of the cases apart.
        const auto run = readSender (liveSenderName() + " Premultiplied", "live_premultiplied_" + juce::String (c.expectedWidth) + "x"
                                                                   + juce::String (c.expectedHeight),
                                     { { 10, 0 } });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run.field ("width"), juce::String (c.expectedWidth));
        EXPECT_EQ (run.field ("height"), juce::String (c.expectedHeight));
        // Rows are packed without padding: 1000 pixels take 4000 bytes.
        EXPECT_EQ (run.field ("stride"), juce::String (c.expectedWidth * 4));
        EXPECT_EQ (run.field ("format"), "1");
        EXPECT_EQ (run.field ("premultiplied"), "1");
        EXPECT_EQ (run.field ("mode"), "0600");
        EXPECT_EQ (run.field ("owner"), juce::String ((int) getuid()));
        EXPECT_EQ (run.field ("png"), "saved");
        // The reader's coordinates count from the first published row, after the crop. Column 10
        // lies in the left half, so below the blue band it shows half-transparent red with almost
        // no blue.
        const auto top = run.pixel (10, 0);
        ASSERT_EQ (top.size(), 4);
        if (c.topIsBlue)
            EXPECT_EQ (top, juce::Array<int> ({ 255, 0, 0, 255 }));
        else
            EXPECT_LT (top[0], 40) << "the band was cut off";
        output->stop();
    }
}

TEST_F (LiveOutputTest, TheStraightSenderUndoesThePremultiplication)
{
    LiveWindow window (400, 300);
    juce::String error;
    ASSERT_TRUE (output->start (window.peer(), 40, liveSenderName(), 2, error)) << error;
    // Row 100 of the published picture is row 140 of the window, far below the band. The halves
    // meet at column 200, so 50 and 350 are well away from the edge between them.
    const std::vector<juce::Point<int>> probes { { 50, 100 }, { 350, 100 } }; // red half, empty half
    // One running output feeds both senders, and the picture doesn't change, so two reads made one
    // after the other can be compared pixel by pixel.
    const auto straight = readSender (liveSenderName(), "live_straight", probes);
    const auto premultiplied = readSender (liveSenderName() + " Premultiplied", "live_premultiplied", probes);
    ASSERT_EQ (straight.exitCode, 0) << straight.output;
    ASSERT_EQ (premultiplied.exitCode, 0) << premultiplied.output;
    EXPECT_EQ (straight.field ("premultiplied"), "0");

    const auto red = straight.pixel (50, 100), redPremultiplied = premultiplied.pixel (50, 100);
    ASSERT_EQ (red.size(), 4);
    ASSERT_EQ (redPremultiplied.size(), 4);
    EXPECT_NEAR (redPremultiplied[3], 128, 1);
    EXPECT_NEAR (redPremultiplied[2], 64, 1) << "red 0.25 at alpha 0.5";
    // Wider than the tolerance above because dividing by an alpha of about one half doubles an
    // error: a premultiplied 65 instead of 64 becomes 129.5 instead of 127.5.
    EXPECT_NEAR (red[2], 128, 2) << "red 0.5 once straight";
    EXPECT_EQ (red[3], redPremultiplied[3]) << "alpha stays";
    EXPECT_EQ (red[0], 0);
    EXPECT_EQ (straight.pixel (350, 100), juce::Array<int> ({ 0, 0, 0, 0 })) << "alpha 0 is black";
}

TEST_F (LiveOutputTest, AResizeClosesTheOldObjectAndStopRemovesTheNew)
{
    LogCapture log;
    LiveWindow window (400, 300);
    juce::String error;
    ASSERT_TRUE (output->start (window.peer(), 0, liveSenderName(), 0, error)) << error;
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return output->hasPublished(); }, harmolux::test::hangGuardMs));

    // The object is opened before the resize, while its name still leads to the 400 x 300 one.
    const int fd = shm_open (sharedframe::objectName (liveSenderName().toStdString()).c_str(), O_RDONLY, 0);
    ASSERT_GE (fd, 0);
    // The mapping keeps the old object's memory alive after its name is removed and after the
    // descriptor is closed. That is how the closed mark can still be seen once the output has
    // moved on.
    auto* old = static_cast<const sharedframe::Header*> (mmap (nullptr, sizeof (sharedframe::Header), PROT_READ, MAP_SHARED, fd, 0));
    close (fd);
    ASSERT_NE ((void*) old, MAP_FAILED);
    EXPECT_EQ (old->width, 400u);
    EXPECT_EQ (old->pixelFormat.load(), sharedframe::formatBGRA8);

    window.picture.setSize (500, 260);
    // Waiting for the mark before starting the reader makes sure that it can't attach to the old
    // object and report a width of 400.
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return old->pixelFormat.load() == sharedframe::formatClosed; }, harmolux::test::hangGuardMs))
        << "the old header is marked closed";
    const auto run = readSender (liveSenderName(), "live_resized");
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.field ("width"), "500");
    EXPECT_EQ (run.field ("height"), "260");
    munmap ((void*) old, sizeof (sharedframe::Header));

    EXPECT_TRUE (output->stop());
    EXPECT_FALSE (shmFile (liveSenderName()).exists());
    // Takes the text after the last such message; getIntValue reads the digits at its start, which
    // are the frame count. More than 1 is expected, as frames of both sizes went out.
    const auto stopped = log.text().fromLastOccurrenceOf ("Live output: stopped after ", false, false);
    EXPECT_GT (stopped.getIntValue(), 1) << "the frame count is logged";
}

TEST_F (LiveOutputTest, ANameInUseGetsANumberThatIsLoggedAndPublishedUnder)
{
    // Another sender holds the name (a second program beside this one): its object stays, this
    // output publishes under the next number and says so; stopping removes only its own.
    LogCapture log;
    const auto name = liveSenderName();
    const auto other = createLiveOutput();
    ASSERT_NE (other, nullptr);
    // The two widths tell the outputs apart: 200 read under the numbered name can't have come from
    // the other window, which is 120 wide.
    LiveWindow otherWindow (120, 80), window (200, 100);
    juce::String error;
    ASSERT_TRUE (other->start (otherWindow.peer(), 0, name, 0, error)) << error;
    ASSERT_TRUE (output->start (window.peer(), 0, name, 0, error)) << error;
    EXPECT_TRUE (log.contains ("Live output: \"" + name + "\" is in use by another sender; publishing as \"" + name + " 2\" instead."));
    EXPECT_TRUE (log.contains ("Live output: started, publishing as \"" + name + " 2\"."));
    EXPECT_EQ (modeOf (shmFile (name + " 2")), 0600u);

    const auto run = readSender (name + " 2", "live_numbered_name");
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.field ("width"), "200") << "this output's frames go out under the number";
    EXPECT_TRUE (log.contains ("Live output: first frame published as \"" + name + " 2\" (200x100)."));

    // Stopped one at a time, so the checks in between show whose object disappears with which
    // output.
    output->stop();
    EXPECT_FALSE (shmFile (name + " 2").exists());
    EXPECT_TRUE (shmFile (name).exists()) << "the other sender's object stays";
    other->stop();
    EXPECT_FALSE (shmFile (name).exists());
}

TEST_F (LiveOutputTest, FailedStartsSayWhyAndLeaveNothing)
{
    LogCapture log;
    juce::String error;
    EXPECT_FALSE (output->start (nullptr, 0, liveSenderName(), 2, error));
    EXPECT_EQ (error, "No window to publish.");

    {
        // Rounded down to even, a window of 1 x 1 has no pixels left to publish.
        LiveWindow tiny (1, 1);
        EXPECT_FALSE (output->start (tiny.peer(), 0, liveSenderName(), 2, error));
        EXPECT_EQ (error, "The Harmolux window is too small to publish.");
        EXPECT_FALSE (output->isRunning());
    }

    // The straight name fits, the premultiplied one is too long for the system.
    LiveWindow window (200, 100);
    // Padded to 250 characters. " Premultiplied" adds 14 more, and 264 is over the system's limit
    // of 255, so the second sender fails after the first one has been made.
    const juce::String longName = liveSenderName() + juce::String::repeatedString ("L", 250 - liveSenderName().length());
    EXPECT_FALSE (output->start (window.peer(), 0, longName, 2, error));
    EXPECT_EQ (error, "Could not create the shared memory for live output (0x00000016)."); // EINVAL: the system takes no name that long
    EXPECT_FALSE (output->isRunning());
    EXPECT_FALSE (shmFile (longName).exists()) << "the sender made first is gone again";
    EXPECT_FALSE (log.contains ("Live output: started"));
    // A failed start leaves nothing to stop, so this returns false just as it does on an idle
    // output.
    EXPECT_FALSE (output->stop());
}
