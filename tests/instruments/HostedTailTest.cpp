// The hosted plug-in's tail. VST3 leaves the tail query to the UI thread (a plug-in may lock or
// allocate in it), so the thread that renders blocks never asks the plug-in; the tail it reports
// when it is hosted, at prepare and when it changes later reaches the processor's reported tail
// and how long the plug-in renders on after the player switches away from it.

#include "editor/InProcessTestPlugin.h"
#include "engine/ProcessorFixture.h"
#include "support/HangGuard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

namespace
{
/** A silent instrument whose tail the test sets; it counts the tail queries made on the thread
    that renders it and those made elsewhere. */
class TailReportingInstrument : public editortest::InProcessTestPlugin
{
public:
    std::atomic<double> tail { 0.0 };
    std::atomic<int> renderedBlocks { 0 };
    mutable std::atomic<int> askedWhileRendering { 0 }, askedElsewhere { 0 };

    using juce::AudioProcessor::processBlock; // the double-precision one stays as JUCE has it
    void processBlock (juce::AudioBuffer<float>& b, juce::MidiBuffer&) override
    {
        renderThread = std::this_thread::get_id();
        ++renderedBlocks;
        b.clear();
    }
    double getTailLengthSeconds() const override
    {
        ++(std::this_thread::get_id() == renderThread.load() ? askedWhileRendering : askedElsewhere);
        return tail;
    }

private:
    std::atomic<std::thread::id> renderThread {};
};

/** Runs the blocks on a thread of their own, as an audio device would, while this (the message)
    thread goes on handling its messages and timers. */
void renderOnAnAudioThread (const std::function<void()>& blocks)
{
    std::atomic<bool> done { false };
    std::thread audio ([&] {
        blocks();
        done = true;
    });
    EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return done.load(); }, harmolux::test::hangGuardMs));
    audio.join();
}
} // namespace

TEST (HostedTail, IsNeverAskedOnTheRenderingThreadAndEachChangeReachesTheReportedTailAndTheRing)
{
    using harmolux::test::ProcessorHarness;
    ProcessorHarness h (juce::AudioProcessor::wrapperType_VST3);
    auto& p = *h.processor;
    // Longer than every internal instrument's tail, so the reported tail is the plug-in's.
    auto owned = std::make_unique<TailReportingInstrument>();
    auto& plugin = *owned;
    plugin.tail = 12.0;
    p.externalInstrument.hostInstance (std::move (owned));
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 12.0) << "read when the plug-in was hosted";
    plugin.tail = 15.0;
    p.prepareToPlay (48000.0, 512);
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 15.0) << "read at prepare";

    p.soundSource = 1;
    renderOnAnAudioThread ([&] {
        h.run ({ ProcessorHarness::on (60) });
        for (int b = 0; b < 200; ++b)
            h.run();
    });
    // The plug-in's own tail grows (a longer release chosen in its editor, say).
    plugin.tail = 20.0;
    EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return p.getTailLengthSeconds() == 20.0; }, harmolux::test::hangGuardMs))
        << "reported " << p.getTailLengthSeconds();

    // Let go of the note and switch to the synthesiser: the plug-in renders on for its new tail.
    int renderedAfterSwitch = 0;
    renderOnAnAudioThread ([&] {
        h.run ({ ProcessorHarness::off (60) });
        p.soundSource = 0;
        const int before = plugin.renderedBlocks;
        for (int b = 0; b < (int) (30.0 * 48000.0 / 512); ++b)
            h.run();
        renderedAfterSwitch = plugin.renderedBlocks - before;
    });
    const int tailBlocks = (int) std::ceil (20.0 * 48000.0 / 512);
    EXPECT_GE (renderedAfterSwitch, tailBlocks);
    EXPECT_LE (renderedAfterSwitch, tailBlocks + 1);

    EXPECT_EQ (plugin.askedWhileRendering.load(), 0) << "the rendering thread asked the plug-in for its tail";
    EXPECT_GT (plugin.askedElsewhere.load(), 0);
    p.externalInstrument.unloadPlugin();
    EXPECT_LT (p.getTailLengthSeconds(), 12.0) << "an unloaded plug-in's tail is gone";
}

TEST (HostedTail, TheReportedTailHoldsTheHostedMinimumAndCapsAnInfiniteTail)
{
    // The processor renders a hosted plug-in for at least minimumHostedTailSeconds after it is
    // let go, so the tail it reports holds that too; a plug-in that never falls silent by itself
    // reports an infinite tail, which must not read as none.
    using harmolux::test::ProcessorHarness;
    ProcessorHarness h (juce::AudioProcessor::wrapperType_VST3);
    auto& p = *h.processor;
    p.setInternalInstrument ("synth");
    const struct
    {
        double pluginTail, reported;
    } cases[] = {
        { 0.0, AudioPluginAudioProcessor::minimumHostedTailSeconds },
        { 1.5, AudioPluginAudioProcessor::minimumHostedTailSeconds },
        { 7.0, 7.0 },
        { std::numeric_limits<double>::infinity(), ExternalInstrument::longestTailSeconds },
    };
    for (const auto& c : cases)
    {
        auto owned = std::make_unique<TailReportingInstrument>();
        owned->tail = c.pluginTail;
        p.externalInstrument.hostInstance (std::move (owned));
        EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), c.reported) << "a plug-in's tail of " << c.pluginTail << " s";
    }
    p.externalInstrument.unloadPlugin();
    EXPECT_LT (p.getTailLengthSeconds(), AudioPluginAudioProcessor::minimumHostedTailSeconds) << "no plug-in hosted";
}
