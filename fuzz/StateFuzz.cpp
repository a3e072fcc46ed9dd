// The processor state a host or the standalone shell hands back: the text is wrapped the way
// AudioProcessor::copyXmlToBinary wraps it, so the fuzzer works on the document itself.

#include "FuzzSupport.h"

#include "engine/PluginProcessor.h"

#include <vector>

namespace
{
AudioPluginAudioProcessor& processor()
{
    static auto* instance = []
    {
        fuzzing::initialiseOnce();
        // The plug-in wrapper reads the most: the hosted-instrument child as well.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        return new AudioPluginAudioProcessor();
    }();
    return *instance;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    juce::MemoryBlock block;
    processor().getStateInformation (block);
    if (block.getSize() > 8)
        fuzzing::writeSeed ("written.xml", juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                                                  (int) block.getSize() - 9));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 1024 * 1024)
        return 0;
    std::vector<std::uint8_t> block (8 + size + 1, 0);
    const juce::uint32 magic = 0x21324356, length = (juce::uint32) size + 1;
    std::memcpy (block.data(), &magic, 4);
    std::memcpy (block.data() + 4, &length, 4);
    if (size > 0)
        std::memcpy (block.data() + 8, data, size);

    auto& p = processor();
    p.setStateInformation (block.data(), (int) block.size());
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    return 0;
}
