// The audio thread in steady state: heap calls and pthread mutex locks per block, split into the
// host's side and the plug-in's (inside its process call), with no MIDI, with notes in every
// block and with the editor open. The plug-in side must not touch the heap at all; its locks are
// held to the allowance given on the command line.

#include "HeapCounter.h"
#include "ProcessHook.h"
#include "Validator.h"

#include <dlfcn.h>

#include <atomic>
#include <iostream>
#include <thread>

namespace validator
{
namespace
{
// Runs the plug-in through several load scenarios on a dedicated audio thread and judges what its
// process calls cost. For each scenario, measure() drives 600 blocks and brackets the later ones
// with heap::begin() and heap::end(), adding each result to a Totals that audioThreadChecks() then
// compares with the limits. The process hook must be installed before the first measurement, since
// it marks which calls are the plug-in's. All scenarios share one Rig, so each starts from the
// plug-in state the previous one left.
struct Totals
{
    heap::Split sum;
    int blocks = 0;

    static void add (heap::Counts& to, const heap::Counts& from)
    {
        to.allocations += from.allocations;
        to.frees += from.frees;
        to.locks += from.locks;
        to.contended += from.contended;
    }

    // Call once per counted block: the block count goes up here and is the divisor for the
    // averages.
    void add (const heap::Split& s)
    {
        add (sum.host, s.host);
        add (sum.plugin, s.plugin);
        ++blocks;
    }

    // The floor of 1 avoids dividing by zero when nothing was counted. Two decimals can hide a
    // rare event: 1 allocation over 300 blocks prints as 0.00, yet still fails the check, which
    // uses the raw totals.
    static juce::String perBlock (std::size_t total, int blocks) { return juce::String ((double) total / juce::jmax (1, blocks), 2); }

    juce::String describe() const
    {
        auto side = [this] (const heap::Counts& c)
        {
            return "malloc " + perBlock (c.allocations, blocks) + ", free " + perBlock (c.frees, blocks) + ", locks "
                 + perBlock (c.locks, blocks) + " (contended " + perBlock (c.contended, blocks) + ")";
        };
        return "per block over " + juce::String (blocks) + ": plug-in " + side (sum.plugin) + "; host " + side (sum.host);
    }
};

enum class Load
{
    noMidi,
    notesEveryBlock
};

/** Runs warm-up blocks, then counts the measured ones, on a thread of its own; the message
    thread keeps dispatching meanwhile (the editor, when open, paints and ticks). */
Totals measure (Rig& rig, Load load)
{
    Totals totals;
    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        juce::MidiBuffer& midi = rig.midi;
        juce::AudioBuffer<float>& buffer = rig.buffer;
        for (int b = 0; b < 600; ++b)
        {
            buffer.clear();
            midi.clear();
            if (load == Load::notesEveryBlock)
            {
                // Cycles through notes 48 to 71, so block 300 plays note 60. The note-off lands
                // mid-block, at sample 256 of 512, so no note is left held from one block to the
                // next.
                const int note = 48 + b % 24;
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
                midi.addEvent (juce::MidiMessage::noteOff (1, note, (juce::uint8) 0), rig.block / 2);
            }
            const bool counted = b >= 300; // the first half warms up: voices start, buffers grow once
            // Counting starts only after the buffers are cleared and the events added, so the
            // harness's own work stays out of the figures. The counters are thread-local, so
            // begin() and end() must both run on this thread.
            if (counted)
                heap::begin();
            rig.plugin->processBlock (buffer, midi);
            if (counted)
                totals.add (heap::end());
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
        done = true;
    });
    // Joining straight away would block the message thread, and the editor could not paint during
    // the measurement. The totals are read only after the join, when the audio thread no longer
    // writes them.
    while (! done.load())
        pumpMessages (10);
    audio.join();
    return totals;
}
} // namespace

void audioThreadChecks (Subject& subject, Report& report)
{
    const juce::String name = "audio thread heap and locks";
    if (! heap::isActive())
    {
        report.skip (name, "the sanitizer's allocator is in charge in this build");
        return;
    }

    Rig rig;
    juce::String error;
    if (! rig.open (subject, 48000.0, 512, error))
    {
        report.fail (name, error);
        return;
    }
    // Without the hook every call would be booked to the host, and the plug-in would pass with
    // zero counts.
    if (! hookPluginProcess (*rig.plugin))
    {
        report.fail (name, "cannot tell the plug-in's calls from the host's (process hook failed)");
        return;
    }

    const auto judge = [&] (const juce::String& scenario, const Totals& t, int lockAllowance)
    {
        const auto& p = t.sum.plugin;
        // The lock limit applies to the whole run, not to each block: an allowance of 2 over 300
        // blocks permits 600 locks, however they are spread. Contended locks are reported but not
        // judged.
        const bool ok = p.allocations == 0 && p.frees == 0 && p.locks <= (std::size_t) lockAllowance * (std::size_t) t.blocks;
        report.check (ok, name + ", " + scenario,
                      t.describe() + "; allowed plug-in locks per block " + juce::String (lockAllowance));
    };

    // Switched on before any measurement because it loads the unwinder, which must not happen
    // inside a counted block. Sites then accumulate over all the scenarios.
    if (subject.options.lockSites)
        heap::recordLockSites (true);
    judge ("no MIDI", measure (rig, Load::noMidi), subject.options.pluginLocksIdle);
    judge ("notes every block", measure (rig, Load::notesEveryBlock), subject.options.pluginLocksWithNotes);

    if (subject.options.withEditor && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
    {
        juce::DocumentWindow window ("Harmolux validator", juce::Colours::black, 0, true);
        std::unique_ptr<juce::AudioProcessorEditor> editor (rig.plugin->createEditorIfNeeded());
        if (editor != nullptr)
        {
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
            pumpMessages (200);
        }
        judge ("editor open, no MIDI", measure (rig, Load::noMidi), subject.options.pluginLocksIdle);
        judge ("editor open, notes every block", measure (rig, Load::notesEveryBlock), subject.options.pluginLocksWithNotes);
        window.setVisible (false);
        pumpMessages (100); // see ShownEditor::close
        // The window does not own the editor, so it lets go of it first; the editor is then
        // deleted here while the plug-in still exists.
        window.clearContentComponent();
        editor.reset();
    }
    rig.plugin->releaseResources();

    if (subject.options.lockSites)
    {
        heap::recordLockSites (false);
        for (int i = 0; i < heap::numLockSites(); ++i)
        {
            const auto& site = heap::lockSite (i);
            juce::String line = "lock site " + juce::String (i) + " (" + juce::String ((int) site.count) + "x):";
            for (int f = 0; f < site.depth; ++f)
            {
                Dl_info info {};
                // Prints each frame as an offset from its module's load address, which stays the
                // same between runs: a frame at base + 0x1234 gives +0x1234. Frames that dladdr
                // cannot place are left out of the line.
                if (dladdr (site.frames[f], &info) != 0 && info.dli_fname != nullptr)
                    line << " " << juce::File (info.dli_fname).getFileName() << "+0x"
                         << juce::String::toHexString ((juce::pointer_sized_int) ((char*) site.frames[f] - (char*) info.dli_fbase));
            }
            std::cout << line << std::endl;
        }
    }
}
} // namespace validator
