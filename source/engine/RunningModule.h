#pragma once

#include <juce_core/juce_core.h>

namespace harmolux
{
/** The file of the module this code runs in: the program file in the standalone program (and the
    test program), the plug-in's shared object inside the VST3 bundle. Empty when it cannot be
    told. */
juce::File runningModuleFile();
} // namespace harmolux
