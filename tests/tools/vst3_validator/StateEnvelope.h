#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace validator
{
/** JUCE's host keeps a VST3 plug-in's state in an envelope of its own (the component's and the
    controller's streams, base 64); a JUCE plug-in's component stream is its own state block
    followed by JUCE's private data. A check that damages or edits a state changes the plug-in's
    own block, so that the change reaches the plug-in's reader and not the host's. */
struct Envelope
{
    std::unique_ptr<juce::XmlElement> host;
    juce::MemoryBlock inner, trailer;

    bool read (const juce::MemoryBlock& hostState)
    {
        host = juce::AudioPluginInstance::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* component = host != nullptr ? host->getChildByName ("IComponent") : nullptr;
        if (component == nullptr)
            return false;
        juce::MemoryBlock stream;
        if (! stream.fromBase64Encoding (component->getAllSubText()) || stream.getSize() < 8)
            return false;
        const auto length = 8 + (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (stream.getData(), 4));
        if (length > stream.getSize())
            return false;
        inner.replaceAll (stream.getData(), length);
        trailer.replaceAll (juce::addBytesToPointer (stream.getData(), (int) length), stream.getSize() - length);
        return true;
    }

    juce::MemoryBlock wrap (const void* data, size_t size) const
    {
        juce::MemoryBlock stream (data, size);
        stream.append (trailer.getData(), trailer.getSize());
        juce::XmlElement copy (*host);
        if (auto* component = copy.getChildByName ("IComponent"))
        {
            component->deleteAllTextElements();
            component->addTextElement (stream.toBase64Encoding());
        }
        juce::MemoryBlock out;
        juce::AudioPluginInstance::copyXmlToBinary (copy, out);
        return out;
    }

    /** The plug-in's own state of a host-level state. */
    static juce::MemoryBlock innerOf (const juce::MemoryBlock& hostState)
    {
        Envelope e;
        return e.read (hostState) ? e.inner : juce::MemoryBlock();
    }
};
} // namespace validator
