// Blocks larger than the prepared size. VST3 forbids hosts to send them, and JUCE 7.0.5's VST3
// wrapper writes past its own buffers when one arrives, before the plug-in's code runs; so the
// blocks are sent from a child process, and the outcome is a warning at most.

#include "Validator.h"
#include "support/HangGuard.h"

namespace validator
{
int runOversizedBlocks (Subject& subject)
{
    Rig rig;
    juce::String error;
    if (! rig.open (subject, 48000.0, 256, error))
        return 2;
    Signal s;
    for (int b = 0; b < 50; ++b)
        s.add (rig.run (b % 2 == 0 ? 1024 : 4096,
                        { { 0, juce::MidiMessage::noteOn (1, 60 + b % 12, (juce::uint8) 100) },
                          { 100, juce::MidiMessage::noteOff (1, 60 + (b + 11) % 12, (juce::uint8) 0) } }));
    const float after = rig.playNote();
    rig.plugin->releaseResources();
    rig.plugin.reset();
    return s.finite && after > 0.01f ? 0 : 1;
}

void oversizedBlockCheck (Subject& subject, Report& report, const juce::String& selfPath)
{
    const juce::String name = "blocks larger than prepared (256 prepared; 1024 and 4096 sent)";
    juce::ChildProcess child;
    juce::StringArray args { selfPath, subject.options.bundle.getFullPathName(), "--oversized-blocks-child" };
    // Its output goes nowhere: reading it to the end would wait for ever on a child that hangs.
    if (! child.start (args, 0))
    {
        report.warn (name, "could not start the child process");
        return;
    }
    // The overruns can leave the child hung as well as crashed (seen once: its message thread
    // waiting on a lock nobody held).
    if (! child.waitForProcessToFinish (harmolux::test::hangGuardMs))
    {
        child.kill();
        report.warn (name, "the child hung and was ended after " + juce::String (harmolux::test::hangGuardMs / 1000)
                               + " s (VST3 forbids such blocks; JUCE 7.0.5's wrapper overruns its own buffers on them)");
        return;
    }
    const auto code = child.getExitCode();
    if (code == 0)
        report.pass (name, "survived, output finite, still plays");
    else
        report.warn (name, "the child ended with status " + juce::String ((int) code)
                               + " (VST3 forbids such blocks; JUCE 7.0.5's wrapper overruns its own buffers on them)");
}
} // namespace validator
