#include "engine/RunningModule.h"

#include <dlfcn.h>

namespace harmolux
{
namespace
{
void moduleAnchor() {}
} // namespace

juce::File runningModuleFile()
{
    // dladdr names the object that holds this function: the executable or the plug-in's .so.
    Dl_info info {};
    if (dladdr (reinterpret_cast<const void*> (&moduleAnchor), &info) == 0 || info.dli_fname == nullptr)
        return {};
    const auto path = juce::String::fromUTF8 (info.dli_fname);
    if (juce::File::isAbsolutePath (path))
        return juce::File (path);
    // The main program may be reported by the name it was started with.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}
} // namespace harmolux
