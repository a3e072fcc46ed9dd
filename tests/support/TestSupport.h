#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace harmolux::test
{
/** Folder (created on demand) where tests write images and other artefacts for a person to look at. */
juce::File testOutputDir();

/** Writes an image as PNG into testOutputDir() and returns the file. */
juce::File savePng (const juce::Image& image, const juce::String& name);

/** Runs the message loop for the given time so that timers and async calls are delivered. */
void pumpMessages (int milliseconds);

/** The temporary HOME this test process runs in. */
juce::File testHome();

/** True when an X display is reachable (GUI tests skip themselves otherwise). */
bool hasDisplay();
} // namespace harmolux::test
