#include "engine/SafeXml.h"

#include <cstring>

namespace harmolux
{
namespace
{
// The marker AudioProcessor::copyXmlToBinary writes in front of the text.
constexpr juce::uint32 processorXmlMagic = 0x21324356;
} // namespace

std::unique_ptr<juce::XmlElement> parseXmlDocument (const juce::String& text, juce::String& problem)
{
    if (text.trim().isEmpty())
    {
        problem = "the document is empty";
        return {};
    }
    if (text.containsIgnoreCase ("<!DOCTYPE"))
    {
        problem = "the document carries a DOCTYPE, which is not accepted";
        return {};
    }

    juce::XmlDocument document (text);
    auto element = document.getDocumentElement();
    if (element == nullptr)
    {
        problem = "not well-formed XML";
        if (document.getLastParseError().isNotEmpty())
            problem << " (" << document.getLastParseError() << ")";
    }
    return element;
}

std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file, juce::String& problem, juce::int64 maxBytes)
{
    if (! file.existsAsFile())
    {
        problem = "the file does not exist";
        return {};
    }
    if (file.getSize() > maxBytes)
    {
        problem = "the file is too large (" + juce::String (file.getSize()) + " bytes)";
        return {};
    }
    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        problem = "the file could not be opened (" + in.getStatus().getErrorMessage() + ")";
        return {};
    }
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes);
    const auto* chars = static_cast<const char*> (bytes.getData());
    if (! juce::CharPointer_UTF8::isValidString (chars, (int) bytes.getSize()))
    {
        problem = "the file is not UTF-8 text";
        return {};
    }
    return parseXmlDocument (juce::String::fromUTF8 (chars, (int) bytes.getSize()), problem);
}

std::unique_ptr<juce::XmlElement> xmlFromProcessorBinary (const void* data, int sizeInBytes, juce::String& problem)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != processorXmlMagic)
    {
        problem = "not a state block";
        return {};
    }
    const auto declaredLength = (juce::int64) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto length = (int) juce::jmin ((juce::int64) sizeInBytes - 8, declaredLength);
    if (length <= 0 || declaredLength > 0x7fffffff)
    {
        problem = "the state block is empty";
        return {};
    }
    const auto* text = static_cast<const char*> (data) + 8;
    // copyXmlToBinary counts the terminating zero in its length.
    const int textLength = (int) ::strnlen (text, (size_t) length);
    if (! juce::CharPointer_UTF8::isValidString (text, textLength))
    {
        problem = "the state block is not UTF-8 text";
        return {};
    }
    return parseXmlDocument (juce::String::fromUTF8 (text, textLength), problem);
}
} // namespace harmolux
