#pragma once

#include <juce_core/juce_core.h>

class AudioPluginAudioProcessor;

namespace harmolux
{
/** Sets every attribute of the processor state document, in the order they are written. */
void writeStateAttributes (const AudioPluginAudioProcessor& processor, juce::XmlElement& state);

/** The settings applied before the preferences file is read: the sound source and instrument,
    the appearance, and the six settings the preferences file also carries (which it then wins). */
void applyStateBeforePreferences (AudioPluginAudioProcessor& processor, const juce::XmlElement& state);

/** The settings applied after the preferences file: status bar, sources, recording, video, live
    output, metronome and player settings (the player's file is restored separately). */
void applyStateAfterPreferences (AudioPluginAudioProcessor& processor, const juce::XmlElement& state);
} // namespace harmolux
