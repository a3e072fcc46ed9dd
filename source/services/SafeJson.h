#pragma once

#include <juce_core/juce_core.h>

namespace harmolux
{
/** Limits for JSON read from disk or from the network. */
struct JsonReadLimits
{
    static constexpr int maxDepth = 64;
    static constexpr size_t maxBytes = 16 * 1024 * 1024;
};

/** Parses one JSON value (RFC 8259) from UTF-8 bytes into a juce::var: objects become
    DynamicObjects (members in document order, a repeated name overwrites in its place), arrays
    Array<var>, integers int or int64 when they fit and double otherwise, other numbers double
    (out of range: an infinity or 0, which readers reject or accept as they need). A leading
    byte-order mark is skipped, and the "\a" escape that JUCE's writer uses is read.

    JUCE's own parser is not used for outside input: it reads past the end of "-", overflows on
    long digit strings and recurses once per bracket. This one refuses, with false: text that is
    not strict UTF-8, nesting deeper than maxDepth, raw control characters in strings, empty
    member names, trailing text, and more than maxBytes. */
bool parseJsonSafely (const char* utf8, size_t numBytes, juce::var& result,
                      int maxDepth = JsonReadLimits::maxDepth, size_t maxBytes = JsonReadLimits::maxBytes);

bool parseJsonSafely (const juce::String& text, juce::var& result, int maxDepth = JsonReadLimits::maxDepth);

/** Conversions that read a var as JUCE's do (a number, bool or text), without JUCE's undefined
    behaviour on values out of range: finite doubles saturate to the int range, texts are read
    with saturation, anything else (void, arrays, objects, non-finite numbers) is 0. */
int jsonToInt (const juce::var& value);
/** The number, or the number at the start of a text (an over-long exponent reads as an infinity);
    0 for void, arrays and objects. May be non-finite: callers check. */
double jsonToDouble (const juce::var& value);
} // namespace harmolux
