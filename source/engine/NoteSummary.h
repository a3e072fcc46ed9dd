#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** The note state that the audio callback writes at the end of every block and the editor reads
    every frame without locks. One writer (the audio thread); every field is an atomic of its natural
    width read and written relaxed, so a reader sees whole fields but no ordering between them. */
struct NoteSummary
{
    std::atomic<uint64_t> heldMask[2] {};     // notes 0..63, 64..127; key down
    std::atomic<uint64_t> soundingMask[2] {}; // key down, or released under the pedal
    std::atomic<bool> pedalDown { false };
    std::array<std::atomic<uint8_t>, 128> lastVelocity {};
    std::atomic<int32_t> pitchBend { 0 }; // -8192..8191
    std::atomic<int32_t> modWheel { 0 };  // 0..127
    std::atomic<uint32_t> blockCounter { 0 };
    /** The system's number of the thread that rendered the last block (ThreadIds), 0 before one:
        tells whether the driver thread of a device set aside has ended. */
    std::atomic<int> audioThreadId { 0 };
    /** juce::Time high-resolution ticks of the block in which the held or sounding notes last
        changed, or -1 before any change: what the window shows of a note was made then, however
        late the editor gets to draw it. */
    std::atomic<int64_t> notesChangedAt { -1 };

    static std::vector<int> notesInMask (uint64_t low, uint64_t high)
    {
        std::vector<int> notes;
        for (int n = 0; n < 128; ++n)
        {
            const auto word = n < 64 ? low : high;
            if ((word >> (n & 63)) & 1u)
                notes.push_back (n);
        }
        return notes;
    }

    std::vector<int> soundingNotes() const
    {
        const auto low = soundingMask[0].load (std::memory_order_relaxed);
        const auto high = soundingMask[1].load (std::memory_order_relaxed);
        return notesInMask (low, high);
    }

    std::vector<int> heldNotes() const
    {
        const auto low = heldMask[0].load (std::memory_order_relaxed);
        const auto high = heldMask[1].load (std::memory_order_relaxed);
        return notesInMask (low, high);
    }
};

/** A 128-bit note mask as two words, used by the audio callback's bookkeeping. */
struct NoteMask128
{
    uint64_t words[2] {};

    void set (int note, bool on)
    {
        if (note < 0 || note > 127)
            return;
        const auto bit = uint64_t { 1 } << (note & 63);
        if (on)
            words[note >> 6] |= bit;
        else
            words[note >> 6] &= ~bit;
    }

    bool test (int note) const { return note >= 0 && note < 128 && ((words[note >> 6] >> (note & 63)) & 1u) != 0; }
    int count() const { return __builtin_popcountll (words[0]) + __builtin_popcountll (words[1]); }
    bool any() const { return (words[0] | words[1]) != 0; }
    void clear() { words[0] = words[1] = 0; }
};
