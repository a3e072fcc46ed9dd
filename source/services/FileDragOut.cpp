#include "services/FileDragOut.h"

namespace harmolux
{
juce::String fileUriForDrop (const juce::File& file)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    const auto path = file.getFullPathName();
    juce::String uri ("file://");
    uri.preallocateBytes ((size_t) path.getNumBytesAsUTF8() * 3 + 8);
    for (auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto byte = (unsigned char) *p;
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
                           || byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
        if (plain)
        {
            uri << (char) byte;
        }
        else
        {
            uri << '%' << hexDigits[byte >> 4] << hexDigits[byte & 15];
        }
    }
    return uri;
}

bool dragFilesOutOfProgram (const juce::StringArray& paths)
{
    if (paths.isEmpty())
        return false;
    // JUCE finds the window the same way: the component the pointer is dragging in.
    auto* source = juce::Desktop::getInstance().getDraggingMouseSource (0);
    auto* component = source != nullptr ? source->getComponentUnderMouse() : nullptr;
    auto* peer = component != nullptr ? component->getPeer() : nullptr;
    if (peer == nullptr)
        return false;
    offerOnlyCopyWhenDragging (peer->getNativeHandle());

    // Already URIs, so JUCE passes them on as they are instead of prefixing raw paths.
    juce::StringArray uris;
    for (const auto& path : paths)
        uris.add (fileUriForDrop (juce::File (path)));
    return juce::DragAndDropContainer::performExternalDragDropOfFiles (uris, false, component, nullptr);
}
} // namespace harmolux
