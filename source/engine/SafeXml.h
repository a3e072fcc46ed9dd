#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace harmolux
{
/** Parses a whole XML document from text. Documents carrying a DOCTYPE are refused: our files
    never contain one, and JUCE's parser would otherwise expand entities defined there (nested
    entity bombs) and read files that a SYSTEM identifier names. Returns null and a short reason
    when the text is not a usable document. */
std::unique_ptr<juce::XmlElement> parseXmlDocument (const juce::String& text, juce::String& problem);

/** Reads a file (at most maxBytes) and parses it as above. */
std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file, juce::String& problem,
                                                juce::int64 maxBytes = 64 * 1024 * 1024);

/** Unpacks XML from the block that AudioProcessor::copyXmlToBinary makes (magic number, length,
    UTF-8 text), with the same checks as parseXmlDocument, and also refuses text that is not
    valid UTF-8. Null for anything else. */
std::unique_ptr<juce::XmlElement> xmlFromProcessorBinary (const void* data, int sizeInBytes, juce::String& problem);
} // namespace harmolux
