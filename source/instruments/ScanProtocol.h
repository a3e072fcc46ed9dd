#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

/** The messages between the program and its scanner helper processes.
    Request: format name, a zero byte, the file or identifier, a zero byte, and optionally a
    32-bit little-endian time limit in milliseconds. Reply: the UTF-8 text of an XML document
    whose root holds one plug-in description element per type found in the file. */
namespace scanprotocol
{
/** The identifier on the helper's command line that marks it as our scanner worker. */
inline constexpr const char* workerId = "tonewellpluginscan";

juce::MemoryBlock makeRequest (const juce::String& formatName, const juce::String& fileOrIdentifier,
                               std::optional<int> timeLimitMs);

struct Request
{
    juce::String formatName, fileOrIdentifier;
    std::optional<int> timeLimitMs;
};
/** Reads a request block; nothing for a block without its two zero-terminated strings. */
std::optional<Request> parseRequest (const juce::MemoryBlock& block);

/** The reply text for what was found (an empty root element when nothing was). */
juce::String makeReply (const juce::OwnedArray<juce::PluginDescription>& found);

/** Parses a reply block with the project's safe reader: null when it is not a usable XML
    document (which counts as a reply without plug-ins). */
std::unique_ptr<juce::XmlElement> parseReply (const juce::MemoryBlock& block);

/** Every child of the reply that reads as a plug-in description. */
juce::Array<juce::PluginDescription> descriptionsIn (const juce::XmlElement* reply);
} // namespace scanprotocol
