#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

/*  The keys of kept pictures, and of the inputs that decide whether something must repaint: the
    values that shape a picture, mixed into one 64-bit number a value at a time. */

/** The key of nothing yet, to mix values into (the 64-bit FNV offset basis). */
constexpr juce::uint64 emptyKey = 14695981039346656037ull;

/** FNV-1a style: (key ^ value) times the 64-bit FNV prime. */
constexpr juce::uint64 mixIntoKey (juce::uint64 key, juce::uint64 value) noexcept
{
    return (key ^ value) * 1099511628211ull;
}

/** A float by its bit pattern, to mix into a key: any change of the value changes the key. */
inline juce::uint64 floatKeyBits (float f) noexcept
{
    juce::uint32 bits = 0;
    std::memcpy (&bits, &f, sizeof bits);
    return bits;
}

/** Boost-style hash combining: seed ^ (value + golden ratio + (seed << 6) + (seed >> 2)). */
constexpr juce::uint64 hashCombine (juce::uint64 seed, juce::uint64 value) noexcept
{
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}
