#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace harmolux
{
/** Limits every document read from disk or from a host is held to. */
struct XmlReadLimits
{
    static constexpr int maxDepth = 64;                              // our documents nest 4 deep
    static constexpr juce::int64 maxBytes = 16 * 1024 * 1024;
};

/** Checks the text before it reaches JUCE's parser, which expands DOCTYPE entities (entity
    bombs, SYSTEM files), recurses once per nested tag (a deep document overflows the stack), loops
    for ever on a processing instruction followed by text inside an element and reads past the
    end of an unterminated character reference. Accepted: an optional XML declaration, elements,
    attributes, text, comments, CDATA, the five named entities and numeric character references
    of valid code points. Returns an empty string when the text may be parsed, else the reason. */
juce::String findUnsafeXml (const char* utf8, size_t numBytes, int maxDepth = XmlReadLimits::maxDepth);

/** True when the bytes are well-formed UTF-8: no overlong forms, surrogates or code points above
    U+10FFFF, no stray continuation bytes. JUCE's own check lets overlong forms through, and its
    string functions then disagree about their length and read past the end. */
bool isStrictUtf8 (const char* bytes, size_t numBytes);

/** Parses a whole XML document from text after the checks above (a leading byte-order mark is
    skipped). Returns null and a short reason when the text is not a usable document. */
std::unique_ptr<juce::XmlElement> parseXmlDocument (const juce::String& text, juce::String& problem);

/** The same from raw bytes, which must be UTF-8 (a byte-order mark is accepted). */
std::unique_ptr<juce::XmlElement> parseXmlBytes (const void* data, size_t numBytes, juce::String& problem);

/** Reads a regular file of at most maxBytes (a device, FIFO or socket is refused unread) and
    parses it as above. */
std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file, juce::String& problem,
                                                juce::int64 maxBytes = XmlReadLimits::maxBytes);

/** The number at the start of the text as juce::String::getDoubleValue reads it, except that an
    exponent too long for JUCE's reader (which overflows an int on "1e9999999999") gives an
    infinity (or 0 for a negative exponent), which callers reject as not finite. */
double readDoubleText (const juce::String& text);

/** Unpacks XML from the block that AudioProcessor::copyXmlToBinary makes (magic number, length,
    UTF-8 text), with the same checks as parseXmlDocument, and also refuses text that is not
    valid UTF-8. Null for anything else. */
std::unique_ptr<juce::XmlElement> xmlFromProcessorBinary (const void* data, int sizeInBytes, juce::String& problem);
} // namespace harmolux
