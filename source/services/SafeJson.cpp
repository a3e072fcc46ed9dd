/*
 * Turns JSON bytes into a juce::var and converts single vars to numbers. parseJsonSafely checks
 * size and UTF-8 first and then runs one StrictJsonReader over the bytes. The reader is recursive:
 * readValue picks a method by the next byte, and readObject and readArray call readValue again for
 * their contents. They share one read position, and the first false ends the whole parse. The
 * caller's result is filled only after the complete text has been accepted.
 */
#include "services/SafeJson.h"

#include "engine/SafeXml.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace harmolux
{
namespace
{
// Reads one text once, front to back. After a false the position stays where reading stopped, so
// the reader cannot be used again. Strings and numbers are copied out, so the result does not need
// the source bytes afterwards.
class StrictJsonReader
{
public:
    StrictJsonReader (const char* start, const char* end, int depthLimit)
        : p (start), stop (end), maxDepth (depthLimit) {}

    // Depth starts at 0 outside all brackets. Whatever is left after the value and its trailing
    // space makes the text invalid, which is also how "01" and "truex" are refused at the top
    // level.
    bool readDocument (juce::var& result)
    {
        skipSpace();
        if (! readValue (result, 0))
            return false;
        skipSpace();
        return p == stop;
    }

private:
    // The next unread byte. Each read checks it against stop first, because the text need not end
    // with a NUL.
    const char* p;
    const char* stop;
    int maxDepth;

    void skipSpace()
    {
        while (p < stop && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    // Compares byte by byte and does not look at what follows the word; the caller's next step
    // refuses a wrong continuation.
    bool literal (const char* word)
    {
        for (; *word != 0; ++word, ++p)
            if (p >= stop || *p != *word)
                return false;
        return true;
    }

    // Expects p on the first byte of the value, with space already skipped. The depth is tested
    // before a bracket is entered, so a limit of 64 admits 64 nested brackets and refuses the
    // 65th, which bounds the recursion.
    bool readValue (juce::var& out, int depth)
    {
        if (p >= stop)
            return false;
        switch (*p)
        {
            case '{': return depth < maxDepth && readObject (out, depth + 1);
            case '[': return depth < maxDepth && readArray (out, depth + 1);
            case '"':
            {
                juce::String s;
                if (! readString (s))
                    return false;
                out = s;
                return true;
            }
            case 't': if (! literal ("true")) return false; out = true; return true;
            case 'f': if (! literal ("false")) return false; out = false; return true;
            case 'n': if (! literal ("null")) return false; out = juce::var(); return true;
            default: return readNumber (out);
        }
    }

    bool readObject (juce::var& out, int depth)
    {
        ++p; // '{'
        auto* object = new juce::DynamicObject();
        // The var holds the reference-counted object from here on, so an early return cannot leak
        // it, and the raw pointer stays valid while members are added.
        out = juce::var (object);
        skipSpace();
        if (p < stop && *p == '}')
        {
            ++p;
            return true;
        }
        for (;;)
        {
            // Only a quote may start a member, so after a comma a closing brace is refused:
            // {"a":1,} is invalid.
            skipSpace();
            if (p >= stop || *p != '"')
                return false;
            juce::String name;
            if (! readString (name) || name.isEmpty())
                return false;
            skipSpace();
            if (p >= stop || *p != ':')
                return false;
            ++p;
            skipSpace();
            juce::var value;
            if (! readValue (value, depth))
                return false;
            object->setProperty (juce::Identifier (name), value);
            const auto next = afterItem ('}');
            if (next != ItemEnd::more)
                return next == ItemEnd::closed;
        }
    }

    bool readArray (juce::var& out, int depth)
    {
        ++p; // '['
        // Items gather in a local array and reach out only when the closing bracket is seen. After
        // a comma the loop demands another value, so [1,] fails in readValue.
        juce::Array<juce::var> items;
        skipSpace();
        if (p < stop && *p == ']')
        {
            ++p;
            out = items;
            return true;
        }
        for (;;)
        {
            skipSpace();
            juce::var value;
            if (! readValue (value, depth))
                return false;
            items.add (std::move (value));
            const auto next = afterItem (']');
            if (next == ItemEnd::closed)
                out = std::move (items);
            if (next != ItemEnd::more)
                return next == ItemEnd::closed;
        }
    }

    enum class ItemEnd { more, closed, broken };

    /** What follows an object member or array item: a comma (another comes), the closing
        bracket, or anything else (the text is broken). */
    ItemEnd afterItem (char closing)
    {
        skipSpace();
        if (p >= stop)
            return ItemEnd::broken;
        // Steps past the comma or bracket in the same move, so the caller goes on directly behind
        // it.
        if (*p == ',' || *p == closing)
            return *p++ == ',' ? ItemEnd::more : ItemEnd::closed;
        return ItemEnd::broken;
    }

    static int hexValue (char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Needs exactly four hex digits and shifts each in from the right: "20AC" gives 0x20AC. The
    // length test comes first, so the loop cannot run past stop.
    bool readHex4 (juce::uint32& value)
    {
        if (stop - p < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int digit = hexValue (*p++);
            if (digit < 0)
                return false;
            value = (value << 4) | (juce::uint32) digit;
        }
        return true;
    }

    // Writes one code point as one to four bytes, six payload bits in each continuation byte. For
    // example, 0x20AC becomes E2 82 AC. The caller has already replaced surrogates, which have no
    // valid UTF-8 form.
    static void appendUtf8 (std::string& s, juce::uint32 c)
    {
        if (c < 0x80)
            s += (char) c;
        else if (c < 0x800)
        {
            s += (char) (0xC0 | (c >> 6));
            s += (char) (0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            s += (char) (0xE0 | (c >> 12));
            s += (char) (0x80 | ((c >> 6) & 0x3F));
            s += (char) (0x80 | (c & 0x3F));
        }
        else
        {
            s += (char) (0xF0 | (c >> 18));
            s += (char) (0x80 | ((c >> 12) & 0x3F));
            s += (char) (0x80 | ((c >> 6) & 0x3F));
            s += (char) (0x80 | (c & 0x3F));
        }
    }

    // Collects raw bytes and converts them once at the end, so characters of several bytes pass
    // through unchanged. Expects p on the opening quote and leaves it behind the closing one.
    bool readString (juce::String& out)
    {
        ++p; // opening quote
        std::string bytes;
        for (;;)
        {
            if (p >= stop)
                return false;
            // Unsigned, because bytes of 0x80 and above could otherwise be negative and be taken
            // for control characters below.
            const auto c = (unsigned char) *p++;
            if (c == '"')
                break;
            if (c < 0x20)
                return false;
            if (c != '\\')
            {
                bytes += (char) c; // the whole text was checked as UTF-8 already
                continue;
            }
            if (p >= stop)
                return false;
            switch (*p++)
            {
                case '"': bytes += '"'; break;
                case '\\': bytes += '\\'; break;
                case '/': bytes += '/'; break;
                case 'b': bytes += '\b'; break;
                case 'f': bytes += '\f'; break;
                case 'n': bytes += '\n'; break;
                case 'r': bytes += '\r'; break;
                case 't': bytes += '\t'; break;
                case 'a': bytes += '\a'; break; // JUCE's writer emits it
                case 'u':
                {
                    juce::uint32 code = 0;
                    if (! readHex4 (code))
                        return false;
                    // A high surrogate needs a second escape of six bytes right behind it. D83D
                    // followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. If the
                    // second is no low surrogate, p goes back so that the main loop reads that
                    // escape on its own.
                    if (code >= 0xD800 && code <= 0xDBFF && stop - p >= 6 && p[0] == '\\' && p[1] == 'u')
                    {
                        const char* save = p;
                        p += 2;
                        juce::uint32 low = 0;
                        if (readHex4 (low) && low >= 0xDC00 && low <= 0xDFFF)
                            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        else
                            p = save;
                    }
                    // A lone surrogate or NUL cannot live in a juce::String: the replacement
                    // character stands in for it.
                    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF))
                        code = 0xFFFD;
                    appendUtf8 (bytes, code);
                    break;
                }
                default: return false;
            }
        }
        out = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
        return true;
    }

    static bool isDigit (char c) { return c >= '0' && c <= '9'; }

    // Walks the JSON number grammar first, then converts exactly the bytes from start to p. The
    // walk is stricter than the conversion and settles whether the value is an integer.
    bool readNumber (juce::var& out)
    {
        const char* start = p;
        if (p < stop && *p == '-')
            ++p;
        if (p >= stop || ! isDigit (*p))
            return false;
        const char* intStart = p;
        // A leading zero stands alone, so in "01" the 1 stays unread and the caller refuses it.
        if (*p == '0')
            ++p;
        else
            while (p < stop && isDigit (*p))
                ++p;
        const char* intEnd = p;
        bool integral = true;
        if (p < stop && *p == '.')
        {
            integral = false;
            ++p;
            if (p >= stop || ! isDigit (*p))
                return false;
            while (p < stop && isDigit (*p))
                ++p;
        }
        long long exponentGuess = 0;
        if (p < stop && (*p == 'e' || *p == 'E'))
        {
            integral = false;
            ++p;
            bool negativeExponent = false;
            if (p < stop && (*p == '+' || *p == '-'))
                negativeExponent = *p++ == '-';
            if (p >= stop || ! isDigit (*p))
                return false;
            while (p < stop && isDigit (*p))
            {
                // Stops growing once it reaches 100000, so a very long exponent cannot overflow;
                // the remaining digits are still consumed.
                if (exponentGuess < 100000)
                    exponentGuess = exponentGuess * 10 + (*p - '0');
                ++p;
            }
            if (negativeExponent)
                exponentGuess = -exponentGuess;
        }

        const bool negative = *start == '-';
        // Up to 18 digits cannot overflow a long long, so the sum below needs no check. Longer
        // integers go on to the double conversion.
        if (integral && intEnd - intStart <= 18)
        {
            long long value = 0;
            for (const char* d = intStart; d < intEnd; ++d)
                value = value * 10 + (*d - '0');
            if (negative)
                value = -value;
            // 2147483647 is stored as int and 2147483648 as int64.
            if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
                out = (int) value;
            else
                out = (juce::int64) value;
            return true;
        }

        double value = 0.0;
        // from_chars ignores the locale, so the decimal point is a dot everywhere, and it takes an
        // end pointer instead of needing a NUL. Out of range, it leaves value untouched and does
        // not tell which side was passed.
        const auto parsed = std::from_chars (start, p, value);
        if (parsed.ec == std::errc::result_out_of_range)
        {
            // Decide between overflow and underflow from the magnitude's decimal exponent.
            const char* firstNonZero = intStart;
            while (firstNonZero < p && (*firstNonZero == '0' || *firstNonZero == '.'))
                ++firstNonZero;
            // Counts the integer digits from the first non-zero one, or subtracts the distance
            // behind the integer part. 1e400 gives 400 + 1 = 401, an infinity; 0.001e-400 gives
            // -400 - 3 = -403, a zero.
            long long magnitude = exponentGuess;
            if (firstNonZero < intEnd)
                magnitude += intEnd - firstNonZero;
            else
                magnitude -= firstNonZero - intEnd;
            value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
            if (negative)
                value = -value;
        }
        else if (parsed.ec != std::errc() || parsed.ptr != p)
            return false;
        out = value;
        return true;
    }
};

// Reads leading space, one optional sign and digits, and ignores the rest: " -12abc" gives -12,
// and a text without digits gives 0.
int saturatingIntFromText (const juce::String& text)
{
    auto t = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;
    if (*t == '-' || *t == '+')
        negative = t.getAndAdvance() == '-';
    long long value = 0;
    while (*t >= '0' && *t <= '9')
    {
        // The cap lies far above the int range, so the final clamp still saturates, and ten times
        // the cap still fits a long long however many digits follow.
        value = std::min<long long> (value * 10 + (*t - '0'), 1LL << 40);
        ++t;
    }
    if (negative)
        value = -value;
    return (int) juce::jlimit<long long> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value);
}
} // namespace

bool parseJsonSafely (const char* utf8, size_t numBytes, juce::var& result, int maxDepth, size_t maxBytes)
{
    // Cleared before any check, so every failure leaves a void var and not the caller's old value.
    result = juce::var();
    if (utf8 == nullptr || numBytes > maxBytes)
        return false;
    if (numBytes >= 3 && (unsigned char) utf8[0] == 0xEF && (unsigned char) utf8[1] == 0xBB && (unsigned char) utf8[2] == 0xBF)
    {
        utf8 += 3;
        numBytes -= 3;
    }
    if (! isStrictUtf8 (utf8, numBytes))
        return false;
    // Parsed into a separate var, so a half-built tree from broken text is dropped here.
    juce::var parsed;
    StrictJsonReader reader (utf8, utf8 + numBytes, maxDepth);
    if (! reader.readDocument (parsed))
        return false;
    result = std::move (parsed);
    return true;
}

// The byte limit stays at its default here. The raw pointer is valid because text outlives the
// call.
bool parseJsonSafely (const juce::String& text, juce::var& result, int maxDepth)
{
    const char* bytes = text.toRawUTF8();
    return parseJsonSafely (bytes, std::strlen (bytes), result, maxDepth);
}

int jsonToInt (const juce::var& value)
{
    if (value.isInt())
        return (int) value;
    // 4294967297 gives 1: this case wraps, while doubles and texts saturate.
    if (value.isInt64())
        return (int) (juce::uint32) (juce::uint64) (juce::int64) value; // JUCE keeps the low 32 bits too
    if (value.isBool())
        return (bool) value ? 1 : 0;
    if (value.isDouble())
    {
        const double d = (double) value;
        // Must come before the clamp, since a NaN passes through it and converting one to int is
        // undefined.
        if (! std::isfinite (d))
            return 0;
        // Drops the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2.
        return (int) juce::jlimit<double> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), std::trunc (d));
    }
    if (value.isString())
        return saturatingIntFromText (value.toString());
    return 0;
}

double jsonToDouble (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return (double) value;
    if (value.isString())
        return readDoubleText (value.toString());
    return 0.0;
}
} // namespace harmolux
