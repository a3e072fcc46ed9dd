// A layout document (layout.xml, a preset) read by the standalone editor's own reader: the
// canvas's grid and widgets, then the editor's attributes and Audio element; then written back.

#include "FuzzSupport.h"

#include "canvas/LayoutFormat.h"
#include "canvas/WidgetCanvas.h"
#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"
#include "engine/SafeXml.h"

#include <BinaryData.h>

namespace
{
struct Rig
{
    // Order matters: the private HOME and JUCE have to be in place before the processor is built,
    // and the standalone wrapper type is set before either object is constructed.
    Rig()
    {
        fuzzing::initialiseOnce();
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        processor = std::make_unique<AudioPluginAudioProcessor>();
        editor = std::make_unique<AudioPluginAudioProcessorEditor> (*processor);
    }

    // Declared before the editor, which holds a reference to it, so destruction would take the
    // editor down first.
    std::unique_ptr<AudioPluginAudioProcessor> processor;
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor;
};

// Built on the first call and never deleted. All inputs share one editor, because making one per
// input would be far slower.
Rig& rig()
{
    static auto* instance = new Rig();
    return *instance;
}
} // namespace

// Creating the rig here keeps its cost out of the first input, and the written seed captures the
// canvas before any input has changed it.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    auto& r = rig();
    fuzzing::writeSeed ("written.xml", layout::layoutText (*r.editor->getCanvas()->writeLayout (true)));
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String name (BinaryData::originalFilenames[i]);
        // Of the embedded resources, only files whose original name ends this way become seeds;
        // the match is case-sensitive.
        if (! name.endsWith ("Layout.xml"))
            continue;
        int size = 0;
        if (const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size))
            fuzzing::writeSeed (name, juce::String::fromUTF8 (data, size));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::String problem;
    auto root = harmolux::parseXmlBytes (data, size, problem);
    if (root == nullptr)
        return 0;

    // The canvas keeps what earlier inputs left in it, so each layout is read over the previous
    // one and a failure may depend on the inputs before it.
    auto& canvas = *rig().editor->getCanvas();
    canvas.readLayout (*root, true);
    (void) layout::layoutText (*canvas.writeLayout (true));
    return 0;
}
