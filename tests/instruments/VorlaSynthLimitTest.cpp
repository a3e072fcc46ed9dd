// The built-in synthesiser's sum stays within full scale however many voices stack in phase,
// and sounds exactly as before while it stays within it.

#include "instruments/VorlaSynth.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int length = 9600; // 200 ms

juce::AudioBuffer<float> render (const std::vector<std::pair<int, int>>& notesAndChannels, int velocity)
{
    VorlaSynth synth;
    synth.setCurrentPlaybackSampleRate (rate);
    juce::MidiBuffer midi;
    for (const auto& [note, channel] : notesAndChannels)
        midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity), 0);
    juce::AudioBuffer<float> out (2, length);
    out.clear();
    synth.render (out, midi, 0, length);
    return out;
}
} // namespace

TEST (VorlaSynthLimit, SixteenInPhaseVoicesOfTheTopNoteStayWithinFullScale)
{
    std::vector<std::pair<int, int>> stack;
    for (int channel = 1; channel <= 16; ++channel)
        stack.push_back ({ 108, channel });
    const auto out = render (stack, 127);
    EXPECT_LE (out.getMagnitude (0, length), VorlaSynth::ceiling + 1.0e-6f);
    EXPECT_GT (out.getMagnitude (0, length), 0.9f) << "limited, not silenced";
    for (int i = 0; i < length; ++i)
        ASSERT_TRUE (std::isfinite (out.getSample (0, i)));
}

TEST (VorlaSynthLimit, OneToTwelveVoicesWithinFullScaleSoundAsTheirSum)
{
    // Each voice rendered alone and summed is what the voices sound like without any limit.
    const int chord[] = { 36, 43, 48, 52, 55, 60, 64, 67, 71, 74, 77, 81 };
    int compared = 0;
    for (int voices = 1; voices <= 12; ++voices)
    {
        juce::AudioBuffer<float> reference (2, length);
        reference.clear();
        std::vector<std::pair<int, int>> notes;
        for (int v = 0; v < voices; ++v)
        {
            notes.push_back ({ chord[v], 1 });
            const auto alone = render ({ { chord[v], 1 } }, 12);
            for (int ch = 0; ch < 2; ++ch)
                reference.addFrom (ch, 0, alone, ch, 0, length);
        }
        if (reference.getMagnitude (0, length) > VorlaSynth::ceiling)
            continue; // louder than full scale: the limit is meant to act
        ++compared;
        const auto together = render (notes, 12);
        for (int i = 0; i < length; ++i)
            ASSERT_NEAR (together.getSample (0, i), reference.getSample (0, i), 1.0e-5f) << voices << " voices, sample " << i;
    }
    EXPECT_GE (compared, 8) << "the chord must stay within full scale for most voice counts";
}
