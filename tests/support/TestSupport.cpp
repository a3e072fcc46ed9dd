/*
 * Helpers that tests share: they save and compare pictures, wait for conditions, run command line
 * tools and find folders. The waits come in two kinds: pumpMessages() and pumpUntil() run the
 * message loop on the calling thread, while waitUntil() only sleeps. Failures are reported through
 * plain return values such as false, an empty string or a file that may not exist.
 */
#include "support/TestSupport.h"

#include "support/HangGuard.h"

#include <cstdlib>

namespace harmolux::test
{
juce::File testOutputDir()
{
    juce::File dir (HARMOLUX_TEST_OUTPUT_DIR);
    dir.createDirectory();
    return dir;
}

juce::File savePng (const juce::Image& image, const juce::String& name)
{
    auto file = testOutputDir().getChildFile (name.endsWithIgnoreCase (".png") ? name : name + ".png");
    // FileOutputStream writes on at the end of an existing file, so an older picture has to go
    // first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (out.openedOk())
        png.writeImageToStream (image, out);
    return file;
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Takes the largest single channel, not a sum: red 200 against 190 and blue 50 against 53 give 10.
// The area is clipped to both images, and 0 comes back when nothing is left of it.
int largestChannelDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    area = area.getIntersection (a.getBounds()).getIntersection (b.getBounds());
    int largest = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            auto differ = [] (juce::uint8 u, juce::uint8 v) { return std::abs ((int) u - (int) v); };
            largest = juce::jmax (largest, juce::jmax (differ (p.getAlpha(), q.getAlpha()), differ (p.getRed(), q.getRed()),
                                                       differ (p.getGreen(), q.getGreen()), differ (p.getBlue(), q.getBlue())));
        }
    return largest;
}

// A 100 by 100 image gives 50 * 50 = 2500 samples. A line one pixel wide on an odd row or column
// is not counted.
int inkPixels (const juce::Image& image, juce::Point<int> backgroundAt)
{
    const auto background = image.getPixelAt (backgroundAt.x, backgroundAt.y);
    int ink = 0;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            ink += image.getPixelAt (x, y) != background ? 1 : 0;
    return ink;
}

void pumpMessages (int milliseconds)
{
    // At least one turn of the loop, so that a process which a loaded machine held back past the
    // whole time still delivers what was already posted.
    auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    while (juce::Time::getMillisecondCounterHiRes() < end);
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;
    while (! condition())
    {
        // The condition is asked once more at the deadline, as it may have come true since the
        // check above. It can therefore run many times and should have no side effects.
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return condition();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

juce::String toolOutput (const juce::StringArray& command)
{
    juce::ChildProcess p;
    if (! p.start (command, juce::ChildProcess::wantStdOut))
        return {};
    // Reading comes before waiting, because a tool that fills the pipe cannot end until someone
    // reads it.
    auto text = p.readAllProcessOutput();
    p.waitForProcessToFinish (hangGuardMs);
    return text;
}

// A condition that needs a message delivered on this thread cannot come true here; pumpUntil() is
// for those.
bool waitUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return condition();
        juce::Thread::sleep (2);
    }
    return true;
}

// Reads HOME at each call, so it follows the change made by adoptParentHomeIfChild().
juce::File testHome()
{
    const char* home = std::getenv ("HOME");
    return juce::File (juce::String (home != nullptr ? home : "/tmp"));
}

// Checks that the variable is set and not empty, without connecting.
bool hasDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}
juce::File builtVst3Bundle()
{
    const juce::File artefacts (HARMOLUX_BINARY_DIR "/Harmolux_artefacts");
    // The bundle is a folder, hence the search for directories, at any depth; the first match is
    // taken.
    for (const auto& entry : juce::RangedDirectoryIterator (artefacts, true, "Harmolux.vst3", juce::File::findDirectories))
        return entry.getFile();
    return {};
}
} // namespace harmolux::test
