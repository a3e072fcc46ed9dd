// How long the processor keeps sounding after its last note-off: hosts that stop processing
// once the input goes quiet use it so that a release is not cut off.

#include "engine/PluginProcessor.h"

double AudioPluginAudioProcessor::getTailLengthSeconds() const
{
    // Whatever is chosen now, a note plays to its end on the instrument that started it (an
    // internal one, or the hosted plug-in), so the tail covers the longest of them; the
    // sampled instrument's counts from its load until the next load replaces its regions, also
    // after an unload while its notes still ring. Hosts read the tail seldom (some once), so it
    // never drops to what only the chosen source needs, and it covers every sampled instrument
    // there is to choose before it is chosen. Hosts call this on a thread of their choosing, so
    // the hosted plug-in's part is the value its instrument last read on the message thread,
    // never a call into the plug-in from here.
    // A hosted plug-in renders on for at least minimumHostedTailSeconds after it is let go,
    // whatever tail it reports (often 0). One-shot and release-triggered samples count with
    // their whole length (a slow pitch can make that very long), held to the longest a plug-in's
    // may be.
    const float choosable = choosableReleases.longest();
    const double reverb = sampledInstrument.reverbWet.load() > 0.0f ? (double) SampledInstrument::reverbTailSeconds : 0.0;
    const double choosableTail = choosable > 0.0f ? (double) choosable + reverb : 0.0;
    const double hosted = externalInstrument.isHosting() ? juce::jmax (externalInstrument.tailSeconds(), minimumHostedTailSeconds) : 0.0;
    return juce::jmin (ExternalInstrument::longestTailSeconds, juce::jmax (internalTailSeconds(), choosableTail, hosted));
}
