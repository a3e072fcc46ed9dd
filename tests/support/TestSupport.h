#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace harmolux::test
{
/** Folder (created on demand) where tests write images and other artefacts for a person to look at. */
juce::File testOutputDir();

/** Writes an image as PNG into testOutputDir() and returns the file. */
juce::File savePng (const juce::Image& image, const juce::String& name);

/** True when two images have one size and every pixel matches. */
bool sameImage (const juce::Image& a, const juce::Image& b);

/** The largest difference of one channel (alpha, red, green or blue) between two images of one
    size over the area: 0 when they match there. */
int largestChannelDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area);

/** How many of the sampled pixels (every second one of every second row) differ from the colour
    at `backgroundAt`: a picture that drew nothing has none. */
int inkPixels (const juce::Image& image, juce::Point<int> backgroundAt);

/** Runs the message loop for the given time so that timers and async calls are delivered. */
void pumpMessages (int milliseconds);

/** Runs the message loop until the condition holds, checking it between short slices, or until
    the time is up; returns whether it holds. For waits on real timers: give a generous time, as
    the wait ends as soon as the condition holds, and a loaded machine may be slow. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds);

/** Waits without running the message loop until the condition holds, checking it every few
    milliseconds, or until the time is up; returns whether it holds. For what another thread or
    process makes true; give it the hang guard (the wait ends as soon as the condition holds). */
bool waitUntil (const std::function<bool()>& condition, int timeoutMilliseconds);

/** What a command line tool (ffmpeg, ffprobe) prints on its standard output, once it has ended
    (waited for within the hang guard); empty when it cannot be run. */
juce::String toolOutput (const juce::StringArray& command);

/** The temporary HOME this test process runs in. */
juce::File testHome();

/** True when an X display is reachable (GUI tests skip themselves otherwise). */
bool hasDisplay();

/** The plug-in bundle this build made ("Harmolux.vst3" under the build's artefacts), or a file
    that does not exist when the VST3 target has not been built. */
juce::File builtVst3Bundle();
} // namespace harmolux::test
