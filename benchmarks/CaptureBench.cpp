// Recording and live output costs.
// - TakePushBlock: the audio thread's part of a WAV take, four record tracks x 512 frames handed
//   to TakeRecorder::pushBlock while the writer thread drains to disk. Goal: at most 5 us.
// - LiveOutputFrame: one live output frame of a 1265 x 821 window with both senders (straight
//   and premultiplied), start to finish: the window drawn into an image, the crop, the
//   un-premultiply and both shared-memory copies. Needs a display.
// - LiveOutputFrameMessageThread: the message thread's part of that frame (the drawing and the
//   hand-over); the copies run on the output's worker thread meanwhile. Goal: at most 4 ms.

#include "capture/LiveFramePixels.h"
#include "capture/LiveOutput.h"
#include "capture/TakeRecorder.h"
#include "capture/X11Display.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <thread>

namespace
{
void BM_TakePushBlock (benchmark::State& state)
{
    AudioRing ring;
    TakeRecorder recorder (ring);
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("harmolux-bench-takes");
    folder.deleteRecursively();
    recorder.setFolder (folder);
    if (! recorder.start (48000.0, { 0, 1, 2, 3 }, 4))
    {
        state.SkipWithError ("the take did not start");
        return;
    }
    juce::AudioBuffer<float> block (8, 512);
    for (int ch = 0; ch < 8; ++ch)
        for (int i = 0; i < 512; ++i)
            block.setSample (ch, i, 0.25f * std::sin ((float) (i + ch) * 0.01f));

    int64_t pushed = 0;
    for (auto _ : state)
    {
        recorder.pushBlock (block.getArrayOfReadPointers(), 8, 512);
        if (++pushed % 64 == 0)
        {
            // A real callback comes every 10.7 ms: give the writer thread the time it would have.
            state.PauseTiming();
            std::this_thread::sleep_for (std::chrono::milliseconds (40));
            state.ResumeTiming();
        }
    }
    recorder.stop();
    state.counters["lostBlocks"] = recorder.lastTakeLostBlocks();
    folder.deleteRecursively();
}

/** Something like the canvas: a gradient backdrop with translucent shapes and text. */
struct BusyWindow : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xcc101828), 0, 0, juce::Colour (0x88203050), 0,
                                                 (float) getHeight(), false));
        g.fillAll();
        for (int i = 0; i < 24; ++i)
        {
            g.setColour (juce::Colour::fromHSV ((float) i / 24.0f, 0.7f, 0.9f, 0.6f));
            g.fillRoundedRectangle ((float) (40 + i * 48), 200.0f + 8.0f * (float) (i % 5), 40.0f, 300.0f, 6.0f);
        }
        g.setColour (juce::Colours::white);
        g.setFont (48.0f);
        g.drawText ("Cmaj7", getLocalBounds().removeFromTop (160), juce::Justification::centred);
    }
};

void BM_LiveOutputFrameCommon (benchmark::State& state, bool messageThreadOnly)
{
    if (! x11DisplayReachable())
    {
        state.SkipWithError ("needs a display (run under Xvfb)");
        return;
    }
    BusyWindow window;
    window.setOpaque (false);
    window.setSize (1265, 821);
    window.addToDesktop (0);
    window.setVisible (true);
    auto output = createLiveOutput();
    juce::String error;
    if (output == nullptr || ! output->start (window.getPeer(), 0, "Harmolux Bench", 2, error))
    {
        state.SkipWithError (("the live output did not start: " + error).toRawUTF8());
        return;
    }
    publishLiveOutputFrame (*output); // sizes the senders
    for (auto _ : state)
    {
        if (! messageThreadOnly)
        {
            publishLiveOutputFrame (*output);
            continue;
        }
        state.PauseTiming(); // a real frame comes 16.7 ms after the last: its copies are done
        waitForLiveOutputFrame (*output);
        state.ResumeTiming();
        beginLiveOutputFrame (*output);
    }
    waitForLiveOutputFrame (*output);
    output->stop();
    window.removeFromDesktop();
}

void BM_LiveOutputFrame (benchmark::State& state)
{
    BM_LiveOutputFrameCommon (state, false);
}

void BM_LiveOutputFrameMessageThread (benchmark::State& state)
{
    BM_LiveOutputFrameCommon (state, true);
}

/** The CPU part of a frame alone, without drawing the window: both senders' copies. */
void BM_LiveOutputPixels (benchmark::State& state)
{
    const int width = 1264, height = 820;
    std::vector<uint8_t> source ((size_t) width * height * 4), straight (source.size()), premultiplied (source.size());
    for (size_t i = 0; i < source.size(); i += 4)
    {
        const auto a = (uint8_t) (i / 4 % 256);
        source[i] = source[i + 1] = source[i + 2] = (uint8_t) (a / 2);
        source[i + 3] = a;
    }
    for (auto _ : state)
    {
        livepixels::copyRows (source.data(), width * 4, premultiplied.data(), width * 4, width, height);
        livepixels::copyRowsUnpremultiplied (source.data(), width * 4, straight.data(), width * 4, width, height);
        benchmark::DoNotOptimize (straight.data());
    }
}
} // namespace

BENCHMARK (BM_LiveOutputPixels)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TakePushBlock)->Unit (benchmark::kMicrosecond)->Iterations (20000); // the writer gets real time between bursts
BENCHMARK (BM_LiveOutputFrame)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LiveOutputFrameMessageThread)->Unit (benchmark::kMillisecond);
