// WAV takes and clips made through the processor follow its recording settings as they are when
// each begins: the folder, the bit depth (an unchecked one becomes 32) and the clip length.

#include "engine/ProcessorFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

TEST (ProcessorRecordingSettings, TakesAndClipsBeginWithTheProcessorsFolderDepthAndClipLength)
{
    harmolux::test::ProcessorHarness harness;
    auto& p = *harness.processor;
    const auto root = harmolux::test::testHome().getChildFile ("recording-settings").getNonexistentSibling();

    struct Case
    {
        int depth, bits;
        bool floating;
        double clip, clipKept;
    };
    const Case cases[] = { { 16, 16, false, 20.0, 20.0 }, { 24, 24, false, 0.5, 1.0 }, { 32, 32, true, 300.0, 300.0 },
                           { 8, 32, true, 1000.0, 300.0 } };
    std::vector<float> left (512, 0.25f), right (512, -0.25f);
    const float* channels[] = { left.data(), right.data() };
    for (const auto& c : cases)
    {
        const auto folder = root.getChildFile (juce::String (c.depth));
        p.recSaveDir.set (folder.getFullPathName());
        p.recBitDepth = c.depth;
        p.recClipSeconds = c.clip;
        ASSERT_TRUE (p.takeRecorder.start (48000.0, { 0 }, 1)) << c.depth;
        EXPECT_EQ (p.takeRecorder.getFolder(), folder);
        EXPECT_EQ (p.takeRecorder.getBitDepth(), c.bits) << c.depth;
        EXPECT_DOUBLE_EQ (p.takeRecorder.getClipLength(), c.clipKept) << c.depth;
        p.takeRecorder.pushBlock (channels, 2, 512);
        p.takeRecorder.stop();

        const auto files = p.takeRecorder.lastTakeFiles();
        ASSERT_EQ (files.size(), 1) << c.depth;
        EXPECT_EQ (files[0].getParentDirectory(), folder);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (files[0].createInputStream().release(), true));
        ASSERT_NE (reader, nullptr) << c.depth;
        EXPECT_EQ ((int) reader->bitsPerSample, c.bits) << c.depth;
        EXPECT_EQ (reader->usesFloatingPointData, c.floating) << c.depth;
        EXPECT_EQ (reader->lengthInSamples, 512) << c.depth;
    }

    // A clip takes the settings too; a cleared folder setting means the default recordings folder.
    p.recSaveDir.set ({});
    p.recClipSeconds = 42.0;
    p.takeRecorder.saveClip (p.recClipSeconds, { 0 }, 1);
    EXPECT_EQ (p.takeRecorder.getFolder(), recordingsFolder());
    EXPECT_DOUBLE_EQ (p.takeRecorder.getClipLength(), 42.0);
    root.deleteRecursively();
}
