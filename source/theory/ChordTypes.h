#pragma once

// The value types every chord-theory function shares: pitch-class arithmetic, the interval set,
// the per-interval spelling overrides, the chord quality codes and the reading of a chord.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

/** Pitch class 0..11 (C = 0) of any integer note number, negative ones included. */
constexpr int pitchClassOf (int note) noexcept
{
    return ((note % 12) + 12) % 12;
}

/** Floor division by 12: the octave index of a note counted from MIDI 0, also below zero. */
constexpr int floorDiv12 (int note) noexcept
{
    return note >= 0 ? note / 12 : (note + 1) / 12 - 1;
}

//==============================================================================
/** An ordered set of distinct intervals 0..11 (semitones of chord tones above a root).

    Stored as a 12-bit mask, so it never allocates and membership is one bit test. Values handed
    to add() are folded into 0..11 first, which is the canonical form every user of a set wants
    (a definition read from a file is folded the same way when it is normalised). */
class IntervalSet
{
public:
    IntervalSet() noexcept = default;
    IntervalSet (std::initializer_list<int> intervals) noexcept
    {
        for (auto i : intervals)
            add (i);
    }

    static IntervalSet fromBits (std::uint16_t bits) noexcept
    {
        IntervalSet s;
        s.mask = (std::uint16_t) (bits & 0x0fffu);
        return s;
    }

    void add (int interval) noexcept { mask = (std::uint16_t) (mask | (1u << pitchClassOf (interval))); }
    void remove (int interval) noexcept { mask = (std::uint16_t) (mask & ~(1u << pitchClassOf (interval))); }

    /** False for values outside 0..11: they can never be members. */
    bool contains (int interval) const noexcept
    {
        return interval >= 0 && interval < 12 && ((mask >> interval) & 1u) != 0;
    }

    int size() const noexcept
    {
        int n = 0;
        for (auto m = mask; m != 0; m = (std::uint16_t) (m & (m - 1)))
            ++n;
        return n;
    }

    bool isEmpty() const noexcept { return mask == 0; }
    std::uint16_t bits() const noexcept { return mask; }

    /** True when every member is also a member of the other set. */
    bool isSubsetOf (IntervalSet other) const noexcept { return (mask & ~other.mask) == 0; }

    std::vector<int> toVector() const
    {
        std::vector<int> v;
        for (auto i : *this)
            v.push_back (i);
        return v;
    }

    /** Members in ascending order joined by the separator, e.g. "0,4,7". */
    juce::String toString (const juce::String& separator = ",") const
    {
        juce::StringArray parts;
        for (auto i : *this)
            parts.add (juce::String (i));
        return parts.joinIntoString (separator);
    }

    bool operator== (IntervalSet other) const noexcept { return mask == other.mask; }
    bool operator!= (IntervalSet other) const noexcept { return mask != other.mask; }

    /** Iterates the members in ascending order. */
    class Iterator
    {
    public:
        Iterator (std::uint16_t remainingBits) noexcept : remaining (remainingBits) {}
        int operator*() const noexcept
        {
            int i = 0;
            while (((remaining >> i) & 1u) == 0)
                ++i;
            return i;
        }
        Iterator& operator++() noexcept
        {
            remaining = (std::uint16_t) (remaining & (remaining - 1));
            return *this;
        }
        bool operator!= (const Iterator& other) const noexcept { return remaining != other.remaining; }

    private:
        std::uint16_t remaining;
    };

    Iterator begin() const noexcept { return Iterator (mask); }
    Iterator end() const noexcept { return Iterator (0); }

private:
    std::uint16_t mask = 0;
};

//==============================================================================
/** Per-interval degree texts chosen by the user ("b13" for 8, "2" for 2, ...). Keys are
    intervals; only a normalised definition guarantees they lie in 0..11. */
using SpellingMap = std::map<int, juce::String>;

//==============================================================================
/** Chord quality codes. 15 (none) means "no chord"; any code outside 0..15 is treated like it. */
struct ChordQuality
{
    enum Code : int
    {
        maj = 0,
        min = 1,
        dim = 2,
        aug = 3,
        dom7 = 4,
        maj7 = 5,
        min7 = 6,
        minMaj7 = 7,
        dim7 = 8,
        halfDim7 = 9,
        sus2 = 10,
        sus4 = 11,
        dom7Sus4 = 12,
        maj7Sus4 = 13,
        power = 14,
        none = 15
    };

    /** The text stored in the preferences ("maj" .. "power"); empty for codes without a key. */
    static juce::String key (int quality);

    /** The code of a stored key; unknown or empty texts give maj. */
    static int fromKey (const juce::String& key);
};

//==============================================================================
/** One reading of a set of played notes. */
struct ChordResult
{
    int root = -1;                   // pitch class of the root, -1 without a chord
    int quality = ChordQuality::none;
    int bass = -1;                   // MIDI note of the lowest played note (not a pitch class), -1 for none
    IntervalSet intervals;           // the reading's tones above the root
    juce::String name;               // English name spelled in C major, e.g. "Am/C"
    juce::String suffix;             // text between root and slash, e.g. "m7b5"
    SpellingMap spelling;            // per-interval overrides of a user definition

    /** Tests both conditions: a stray root with quality 15 (or an unknown code) is no chord either. */
    bool hasChord() const noexcept { return root >= 0 && quality >= 0 && quality < ChordQuality::none; }
};
