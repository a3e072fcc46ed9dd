/*
 * Refuses XML that JUCE's parser should not be given and parses the rest. parseXmlFile and
 * xmlFromProcessorBinary reach parseCheckedUtf8 through parseXmlBytes, and parseXmlDocument calls
 * it directly, so the checks and their order stand in one place: size, emptiness, zero bytes,
 * UTF-8, structure, and the parser last. The structure check is one forward pass by a Scanner that
 * builds nothing. A refusal is a null element with the reason in problem; no state is shared
 * between calls.
 */
#include "engine/SafeXml.h"

#include "engine/RegularFileRead.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace harmolux
{
namespace
{
// The marker AudioProcessor::copyXmlToBinary writes in front of the text.
constexpr juce::uint32 processorXmlMagic = 0x21324356;

// Bytes from 0x80 up count as name characters, so a name in any script passes without being
// decoded. The parameter has to be unsigned, because std::isalnum is undefined for negative values
// other than EOF.
bool isNameChar (unsigned char c)
{
    return c >= 0x80 || std::isalnum (c) != 0 || c == '_' || c == '-' || c == '.' || c == ':';
}

bool isSpace (unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool startsWith (const char* p, const char* end, const char* token)
{
    const auto n = std::strlen (token);
    return (size_t) (end - p) >= n && std::memcmp (p, token, n) == 0;
}

// Needs p <= end, as startsWith does: a negative difference cast to size_t would become a huge
// length and read past the text. Callers step only over a token they have just matched.
const char* find (const char* p, const char* end, const char* token)
{
    const auto n = std::strlen (token);
    for (; (size_t) (end - p) >= n; ++p)
        if (std::memcmp (p, token, n) == 0)
            return p;
    return nullptr;
}

// The text need not be zero-terminated, so each read of *p follows a test against end. depth
// counts the elements open at p. An empty reason means go on; the first other one ends the run.
class Scanner
{
public:
    Scanner (const char* text, size_t size, int depthLimit) : p (text), end (text + size), maxDepth (depthLimit) {}

    juce::String run()
    {
        skipSpace();
        // The blank after the name matters: "<?xml-stylesheet" must not pass as the declaration,
        // and goes on to markup(), which refuses it.
        if (startsWith (p, end, "<?xml") && p + 5 < end && isSpace ((unsigned char) p[5]))
        {
            auto* close = find (p, end, "?>");
            if (close == nullptr)
                return "the XML declaration is not closed";
            p = close + 2;
        }

        bool sawRoot = false;
        while (p < end)
        {
            skipSpace();
            if (p >= end)
                break;
            if (*p != '<')
                return "text outside the root element";
            if (auto problem = markup(); problem.isNotEmpty())
                return problem;
            // markup() sets rootOpened when a tag starts at depth 0, so this holds once the root
            // is closed, by "</a>" or at once by "<a/>". In "<a/><b/>" the second turn finds
            // sawRoot set; a comment beside the root leaves rootOpened false and is not counted.
            if (depth == 0 && rootOpened)
            {
                if (sawRoot)
                    return "more than one root element";
                sawRoot = true;
                rootOpened = false;
            }
            if (depth > 0)
                if (auto problem = content(); problem.isNotEmpty())
                    return problem;
        }
        if (depth != 0)
            return "an element is not closed";
        if (! sawRoot)
            return "there is no root element";
        return {};
    }

private:
    const char* p;
    const char* end;
    int maxDepth;
    int depth = 0;
    bool rootOpened = false;

    void skipSpace()
    {
        while (p < end && isSpace ((unsigned char) *p))
            ++p;
    }

    // Text between tags: only character references need a look.
    juce::String content()
    {
        while (p < end && *p != '<')
        {
            if (*p == '&')
            {
                if (auto problem = reference(); problem.isNotEmpty())
                    return problem;
            }
            else
            {
                ++p;
            }
        }
        return {};
    }

    juce::String reference()
    {
        ++p; // '&'
        if (p < end && *p == '#')
        {
            ++p;
            const bool hex = p < end && (*p == 'x' || *p == 'X');
            if (hex)
                ++p;
            juce::int64 code = 0;
            int digits = 0;
            for (; p < end && *p != ';'; ++p)
            {
                const int value = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p)
                                      : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
                // Eight digits at most keep code far inside an int64, so the range test below sees
                // the true value. Leading zeros count too: "&#000000065;" has nine digits and is
                // refused.
                if (value < 0 || ++digits > 8)
                    return "a malformed character reference";
                code = code * (hex ? 16 : 10) + value;
            }
            if (p >= end || digits == 0)
                return "an unterminated character reference";
            ++p;
            // "&#x41;" gives 4 * 16 + 1 = 65 and passes; "&#x110000;" lies just above the last
            // code point and is refused.
            if (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return "a character reference to an invalid character";
            return {};
        }
        // Each name carries its ';', so "&amp" without one matches nothing. Case is ignored:
        // "&AMP;" passes.
        for (const char* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
            const auto n = std::strlen (name);
            if ((size_t) (end - p) >= n && juce::String (p, n).equalsIgnoreCase (name))
            {
                p += n;
                return {};
            }
        }
        return "an unknown entity reference";
    }

    // Takes one piece of markup from its '<' and leaves p behind it. Comments and CDATA also start
    // with "<!", so they have to be recognised before the test that refuses other declarations.
    juce::String markup()
    {
        if (startsWith (p, end, "<!--"))
        {
            // The search starts behind the opening, so the dashes of "<!-->" do not serve as its
            // end as well.
            auto* close = find (p + 4, end, "-->");
            if (close == nullptr)
                return "a comment is not closed";
            p = close + 3;
            return {};
        }
        if (startsWith (p, end, "<![CDATA["))
        {
            if (depth == 0)
                return "character data outside the root element";
            auto* close = find (p + 9, end, "]]>");
            if (close == nullptr)
                return "a CDATA section is not closed";
            p = close + 3;
            return {};
        }
        if (startsWith (p, end, "<!"))
            return "the document carries a DOCTYPE or another declaration, which is not accepted";
        if (startsWith (p, end, "<?"))
            return "the document carries a processing instruction, which is not accepted";
        if (startsWith (p, end, "</"))
        {
            p += 2;
            const auto* nameStart = p;
            while (p < end && isNameChar ((unsigned char) *p))
                ++p;
            if (p == nameStart)
                return "a closing tag has no name";
            skipSpace();
            if (p >= end || *p != '>')
                return "a closing tag is not closed";
            ++p;
            if (--depth < 0)
                return "a closing tag without an opening one";
            return {};
        }

        ++p; // '<'
        const auto* nameStart = p;
        while (p < end && isNameChar ((unsigned char) *p))
            ++p;
        if (p == nameStart)
            return "a tag has no name";
        if (depth == 0)
            rootOpened = true;

        for (;;)
        {
            const auto* before = p;
            skipSpace();
            if (p >= end)
                return "a tag is not closed";
            if (*p == '>')
            {
                ++p;
                // With a limit of 64, the 64th open element passes and the 65th is refused. A "/>"
                // tag leaves depth alone.
                if (++depth > maxDepth)
                    return "elements are nested more than " + juce::String (maxDepth) + " deep";
                return {};
            }
            if (*p == '/')
            {
                if (p + 1 >= end || p[1] != '>')
                    return "a tag is not closed";
                p += 2;
                return {};
            }
            // No blank was skipped since the name or the last value, as in a="1"b="2".
            if (p == before)
                return "attributes are not separated";
            const auto* attributeStart = p;
            while (p < end && isNameChar ((unsigned char) *p))
                ++p;
            if (p == attributeStart)
                return "an attribute has no name";
            skipSpace();
            if (p >= end || *p != '=')
                return "an attribute has no value";
            ++p;
            skipSpace();
            if (p >= end || (*p != '"' && *p != '\''))
                return "an attribute value is not quoted";
            const char quote = *p++;
            while (p < end && *p != quote)
            {
                if (*p == '<')
                    return "an attribute value holds '<'";
                if (*p == '&')
                {
                    if (auto problem = reference(); problem.isNotEmpty())
                        return problem;
                }
                else
                {
                    ++p;
                }
            }
            if (p >= end)
                return "an attribute value is not closed";
            ++p;
        }
    }
};

// chars need not be zero-terminated. On success problem ends up empty, as findUnsafeXml's result
// overwrites it, so callers may pass in a used string.
std::unique_ptr<juce::XmlElement> parseCheckedUtf8 (const char* chars, size_t size, juce::String& problem)
{
    if (size >= 3 && (unsigned char) chars[0] == 0xef && (unsigned char) chars[1] == 0xbb && (unsigned char) chars[2] == 0xbf)
    {
        chars += 3;
        size -= 3;
    }
    if ((juce::int64) size > XmlReadLimits::maxBytes)
    {
        problem = "the document is too large (" + juce::String ((juce::int64) size) + " bytes)";
        return {};
    }
    if (std::all_of (chars, chars + size, [] (char c) { return isSpace ((unsigned char) c); }))
    {
        problem = "the document is empty";
        return {};
    }
    // A juce::String ends at its first zero, so what follows one would be scanned here but lost to
    // the parser.
    if (std::memchr (chars, 0, size) != nullptr)
    {
        problem = "the document holds a zero byte";
        return {};
    }
    // Has to come before the scan, which takes bytes from 0x80 up as they are, and before
    // juce::String walks them.
    if (! isStrictUtf8 (chars, size))
    {
        problem = "the document is not UTF-8 text";
        return {};
    }
    problem = findUnsafeXml (chars, size);
    if (problem.isNotEmpty())
        return {};

    juce::XmlDocument document (juce::String::fromUTF8 (chars, (int) size));
    auto element = document.getDocumentElement();
    if (element == nullptr || document.getLastParseError().isNotEmpty())
    {
        problem = "not well-formed XML";
        if (document.getLastParseError().isNotEmpty())
            problem << " (" << document.getLastParseError() << ")";
        return {};
    }
    return element;
}
} // namespace

// Decodes each sequence in full, since overlong forms and surrogates show only in the decoded
// value. Empty input gives true.
bool isStrictUtf8 (const char* bytes, size_t numBytes)
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    const auto* end = p + numBytes;
    while (p < end)
    {
        const unsigned c = *p++;
        if (c < 0x80)
            continue;
        int extra = 0;
        juce::uint32 code = 0, lowest = 0;
        // The lead byte gives the number of bytes to follow, its own payload bits and the lowest
        // code that needs this length. E2 82 AC starts at 2, grows to 0x82 and then to 0x20AC,
        // which is above 0x800 and passes; C0 AF gives 0x2F, below 0x80, an overlong form.
        if ((c & 0xe0) == 0xc0) { extra = 1; code = c & 0x1f; lowest = 0x80; }
        else if ((c & 0xf0) == 0xe0) { extra = 2; code = c & 0x0f; lowest = 0x800; }
        else if ((c & 0xf8) == 0xf0) { extra = 3; code = c & 0x07; lowest = 0x10000; }
        else return false;
        if (end - p < extra)
            return false;
        for (int i = 0; i < extra; ++i)
        {
            const unsigned next = *p++;
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }
        if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
    }
    return true;
}

juce::String findUnsafeXml (const char* utf8, size_t numBytes, int maxDepth)
{
    if (utf8 == nullptr)
        return "there is no text";
    return Scanner (utf8, numBytes, maxDepth).run();
}

std::unique_ptr<juce::XmlElement> parseXmlDocument (const juce::String& text, juce::String& problem)
{
    const auto* utf8 = text.toRawUTF8();
    return parseCheckedUtf8 (utf8, std::strlen (utf8), problem);
}

std::unique_ptr<juce::XmlElement> parseXmlBytes (const void* data, size_t numBytes, juce::String& problem)
{
    if (data == nullptr || numBytes == 0)
    {
        problem = "the document is empty";
        return {};
    }
    return parseCheckedUtf8 (static_cast<const char*> (data), numBytes, problem);
}

// Two limits apply: maxBytes to the file as read, and XmlReadLimits::maxBytes to its text in
// parseCheckedUtf8, so a larger maxBytes does not let a larger document through.
std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file, juce::String& problem, juce::int64 maxBytes)
{
    // Only a regular file, read to at most the limit: a device or FIFO given as the path (whose
    // size says 0) would otherwise block the read or run it without end.
    juce::MemoryBlock bytes;
    juce::String why;
    if (const auto fault = readRegularFile (file, maxBytes, {}, bytes, why); fault != RegularFileFault::none)
    {
        problem = "the file " + (fault == RegularFileFault::tooLarge ? why + " (over " + juce::String (maxBytes) + " bytes)" : why);
        return {};
    }
    if (bytes.isEmpty())
    {
        problem = "the file is empty";
        return {};
    }
    return parseXmlBytes (bytes.getData(), bytes.getSize(), problem);
}

// Looks ahead for an exponent of more than five digits and leaves other text to getDoubleValue.
// The loops need no length test, as the string's terminating zero stops them.
double readDoubleText (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = p.getAndAdvance() == '-';
    bool nonZero = false;
    int mantissaDigits = 0;
    for (;; ++p)
    {
        const auto c = *p;
        if (c >= '0' && c <= '9')
        {
            nonZero = nonZero || c != '0';
            ++mantissaDigits;
        }
        else if (c != '.')
        {
            break;
        }
    }
    if (mantissaDigits > 0 && (*p == 'e' || *p == 'E'))
    {
        ++p;
        bool negativeExponent = false;
        if (*p == '-' || *p == '+')
            negativeExponent = p.getAndAdvance() == '-';
        // Leading zeros do not make an exponent large: "1e0000005" counts one digit and goes to
        // JUCE.
        while (*p == '0')
            ++p;
        int exponentDigits = 0;
        for (auto q = p; *q >= '0' && *q <= '9'; ++q)
            ++exponentDigits;
        // Up to five digits JUCE's reader copes with; more only ever means 0 or infinity.
        if (exponentDigits > 5)
        {
            // "1e9999999999" has ten exponent digits and gives infinity, "-1e-999999" gives -0.0,
            // and "0e999999" stays 0 because its mantissa is zero.
            if (! nonZero || negativeExponent)
                return negative ? -0.0 : 0.0;
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        }
    }
    return text.getDoubleValue();
}

// The block holds the magic number in bytes 0 to 3, the length in bytes 4 to 7, both
// little-endian, and the text from byte 8.
std::unique_ptr<juce::XmlElement> xmlFromProcessorBinary (const void* data, int sizeInBytes, juce::String& problem)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != processorXmlMagic)
    {
        problem = "not a state block";
        return {};
    }
    // Widened to 64 bits, so that a length above 0x7fffffff does not turn negative and can be
    // refused below.
    const auto declaredLength = (juce::int64) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    // The declared length cannot reach beyond the block: 100 bytes that declare 500 give min (92,
    // 500) = 92.
    const auto length = (int) juce::jmin ((juce::int64) sizeInBytes - 8, declaredLength);
    if (length <= 0 || declaredLength > 0x7fffffff)
    {
        problem = "the state block is empty";
        return {};
    }
    const auto* text = static_cast<const char*> (data) + 8;
    // copyXmlToBinary counts the terminating zero in its length.
    const int textLength = (int) ::strnlen (text, (size_t) length);
    return parseXmlBytes (text, (size_t) textLength, problem);
}
} // namespace harmolux
