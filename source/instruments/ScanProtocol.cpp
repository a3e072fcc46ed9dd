/*
 * Packs scan requests and replies into the bytes that travel between the program and a scanner
 * helper, and unpacks them again. makeRequest and parseRequest are a pair and must agree on the
 * byte layout, as must makeReply and parseReply. descriptionsIn then turns a parsed reply into
 * plug-in descriptions for the scan thread. No state is kept between calls.
 */
#include "instruments/ScanProtocol.h"

#include "engine/SafeXml.h"

namespace scanprotocol
{
namespace
{
// 16 MiB, which also keeps the size within the range of int for the cast in parseReply.
constexpr size_t maxReplyBytes = 16 * 1024 * 1024;
}

juce::MemoryBlock makeRequest (const juce::String& formatName, const juce::String& fileOrIdentifier,
                               std::optional<int> timeLimitMs)
{
    juce::MemoryBlock block;
    const auto format = formatName.toUTF8();
    const auto file = fileOrIdentifier.toUTF8();
    const char zero = 0;
    block.append (format.getAddress(), std::strlen (format.getAddress()));
    block.append (&zero, 1);
    block.append (file.getAddress(), std::strlen (file.getAddress()));
    block.append (&zero, 1);
    if (timeLimitMs.has_value())
    {
        // Unsigned, so the shifts are well defined: 31500 ms is 0x7b0c and goes out as 0c 7b 00
        // 00.
        const auto limit = (juce::uint32) *timeLimitMs;
        const juce::uint8 bytes[4] = { (juce::uint8) (limit & 0xff), (juce::uint8) ((limit >> 8) & 0xff),
                                       (juce::uint8) ((limit >> 16) & 0xff), (juce::uint8) ((limit >> 24) & 0xff) };
        block.append (bytes, 4);
    }
    return block;
}

std::optional<Request> parseRequest (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const char*> (block.getData());
    const size_t size = block.getSize();
    const auto* firstEnd = static_cast<const char*> (std::memchr (data, 0, size));
    if (firstEnd == nullptr)
        return std::nullopt;
    // At most size, so the subtraction below cannot wrap. A first zero in the last byte leaves
    // nothing to search, and the request is refused.
    const size_t secondStart = (size_t) (firstEnd - data) + 1;
    const auto* secondEnd = static_cast<const char*> (std::memchr (data + secondStart, 0, size - secondStart));
    if (secondEnd == nullptr)
        return std::nullopt;

    Request request;
    request.formatName = juce::String::fromUTF8 (data, (int) (firstEnd - data));
    request.fileOrIdentifier = juce::String::fromUTF8 (data + secondStart, (int) (secondEnd - (data + secondStart)));
    const size_t rest = (size_t) (secondEnd - data) + 1;
    // One to three stray bytes leave the limit unset; bytes after the fourth are ignored.
    if (size - rest >= 4)
    {
        const auto* b = reinterpret_cast<const juce::uint8*> (data + rest);
        request.timeLimitMs = (int) ((juce::uint32) b[0] | ((juce::uint32) b[1] << 8) | ((juce::uint32) b[2] << 16) | ((juce::uint32) b[3] << 24));
    }
    return request;
}

juce::String makeReply (const juce::OwnedArray<juce::PluginDescription>& found)
{
    juce::XmlElement root ("PLUGINS");
    // The root takes ownership of each element, hence release().
    for (const auto* description : found)
        root.addChildElement (description->createXml().release());
    return root.toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
}

std::unique_ptr<juce::XmlElement> parseReply (const juce::MemoryBlock& block)
{
    if (block.getSize() > maxReplyBytes)
        return nullptr;
    juce::String problem;
    return harmolux::parseXmlDocument (juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize()), problem);
}

juce::Array<juce::PluginDescription> descriptionsIn (const juce::XmlElement* reply)
{
    juce::Array<juce::PluginDescription> result;
    // An unusable reply gives an empty list, so the scan thread treats the file as examined, not
    // as failed.
    if (reply == nullptr)
        return result;
    for (const auto* child : reply->getChildIterator())
    {
        juce::PluginDescription description;
        if (description.loadFromXml (*child))
            result.add (description);
    }
    return result;
}
} // namespace scanprotocol
