/*
 * Checks the JSON parser and its number conversions on input at the edges: malformed text, odd
 * escapes, huge numbers and deep nesting. The parsing tests go through one helper, and compare
 * both the verdict and the value left in the output. The conversion test calls the two functions
 * directly with values of differing types.
 */
#include "services/SafeJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// The text goes in as pointer and length. The depth of 64 applies unless a test gives its own.
bool parsesJson (const std::string& text, juce::var& out, int depth = 64)
{
    return harmolux::parseJsonSafely (text.data(), text.size(), out, depth);
}
} // namespace

TEST (SafeJson, RefusesWhatJucesParserMishandles)
{
    // Each of these reads past the end, overflows or is simply not JSON.
    const char* refused[] = { "-", "[-", "{\"a\":-}", "[1,]", "{\"a\":1,}", "[1 2]", "\"abc", "[\"a\\", "[\"\\u12\"]",
                              "{\"\":1}", "{a:1}", "'x'", "[01]", "[1.]", "[.5]", "[1e]", "[1e+]", "tru", "nul",
                              "[\"tab\there\"]", "[\"nl\nhere\"]", "[1] x", "", " ", "[\"\\x\"]", "NaN", "[Infinity]",
                              "\xC0\xAF", "[\"\xED\xA0\x80\"]" };
    for (const char* text : refused)
    {
        juce::var v;
        EXPECT_FALSE (parsesJson (text, v)) << text;
        // A refusal must leave no half-built value behind.
        EXPECT_TRUE (v.isVoid()) << text;
    }
}

TEST (SafeJson, ReadsValuesWithJucesTypes)
{
    juce::var v;
    ASSERT_TRUE (parsesJson ("\xEF\xBB\xBF {\"i\": 7, \"big\": 123456789012, \"huge\": 123456789012345678901234,"
                             " \"d\": -2.5e3, \"s\": \"a\\u00e9\\ud83c\\udfb9\\a\", \"b\": true, \"n\": null, \"a\": [1, [2]],"
                             " \"i\": 8, \"lone\": \"\\ud800x\\u0000\"}",
                             v));
    ASSERT_TRUE (v.isObject());
    auto* object = v.getDynamicObject();
    // A repeated name overwrites in its place: "i" stays first.
    EXPECT_EQ (object->getProperties().getName (0).toString(), "i");
    // The integer type follows the size: 8 fits an int, 123456789012 exceeds 2147483647 and
    // becomes an int64, and the 24-digit number exceeds that too and becomes a double.
    EXPECT_TRUE (v["i"].isInt());
    EXPECT_EQ ((int) v["i"], 8);
    EXPECT_TRUE (v["big"].isInt64());
    EXPECT_EQ ((juce::int64) v["big"], 123456789012LL);
    EXPECT_TRUE (v["huge"].isDouble());
    EXPECT_DOUBLE_EQ ((double) v["d"], -2500.0);
    EXPECT_EQ (v["s"].toString(), juce::String::fromUTF8 ("a\xC3\xA9\xF0\x9F\x8E\xB9\a"));
    EXPECT_TRUE (v["b"].isBool());
    EXPECT_TRUE (v["n"].isVoid());
    EXPECT_EQ (v["a"].size(), 2);
    // A surrogate without its partner and an escaped null character each become U+FFFD, the bytes
    // EF BF BD.
    EXPECT_EQ (v["lone"].toString(), juce::String::fromUTF8 ("\xEF\xBF\xBDx\xEF\xBF\xBD"));
}

TEST (SafeJson, OutOfRangeNumbersBecomeInfinityOrZero)
{
    const struct
    {
        const char* text;
        double expected;
    } cases[] = { { "1e99999999999", std::numeric_limits<double>::infinity() },
                  { "-1e400", -std::numeric_limits<double>::infinity() },
                  { "1e-400", 0.0 },
                  { "0.000001e-999999", 0.0 },
                  { "123.5e2", 12350.0 } };
    for (const auto& c : cases)
    {
        juce::var v;
        ASSERT_TRUE (parsesJson (c.text, v)) << c.text;
        EXPECT_EQ ((double) v, c.expected) << c.text;
    }
}

TEST (SafeJson, NestingLimit)
{
    const auto nested = [] (int depth) { return std::string ((size_t) depth, '[') + std::string ((size_t) depth, ']'); };
    juce::var v;
    // Five nested arrays are allowed at a limit of 5; the sixth is refused.
    EXPECT_TRUE (parsesJson (nested (5), v, 5));
    EXPECT_FALSE (parsesJson (nested (6), v, 5));
    EXPECT_FALSE (parsesJson (nested (100000), v)); // no stack overflow
}

TEST (SafeJson, ConversionsHaveNoUndefinedCorners)
{
    using harmolux::jsonToDouble;
    using harmolux::jsonToInt;
    // Doubles beyond the int range stop at its ends, and so does the long digit string below.
    EXPECT_EQ (jsonToInt (1e300), std::numeric_limits<int>::max());
    EXPECT_EQ (jsonToInt (-1e300), std::numeric_limits<int>::min());
    EXPECT_EQ (jsonToInt (std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ (jsonToInt (juce::var ("99999999999999999999")), std::numeric_limits<int>::max());
    EXPECT_EQ (jsonToInt (juce::var ("-12abc")), -12);
    // An int64 is cut to its low 32 bits instead: 0x100000090 leaves 0x90.
    EXPECT_EQ (jsonToInt (juce::var ((juce::int64) 0x100000090LL)), 0x90);
    EXPECT_EQ (jsonToInt (juce::var (true)), 1);
    EXPECT_EQ (jsonToInt (juce::var (juce::Array<juce::var> { 1 })), 0);
    EXPECT_EQ (jsonToInt (juce::var (2.9)), 2);
    EXPECT_TRUE (std::isinf (jsonToDouble (juce::var ("1e9999999999"))));
    EXPECT_EQ (jsonToDouble (juce::var()), 0.0);
    EXPECT_EQ (jsonToDouble (juce::var ("2.5")), 2.5);
}
