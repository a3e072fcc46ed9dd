#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One selectable internal instrument: the built-in synthesiser or a sampled one. */
struct InstrumentEntry
{
    juce::String id;
    juce::String name;
    juce::File path; // the instrument's .sfz file; empty for the built-in synthesiser
};

namespace harmolux
{
/** The folders searched for sampled instruments, in order: "Instruments" beside the running
    module's file, then "Instruments" in the application-data folder. */
juce::Array<juce::File> instrumentFolders();
} // namespace harmolux

/** The built-in synthesiser first, then each sampled instrument whose .sfz file exists in one of
    the instruments folders (the first folder that has it wins). Built anew on every call. */
std::vector<InstrumentEntry> listInternalInstruments();

/** The same over the given folders (tests pass their own). */
std::vector<InstrumentEntry> listInternalInstruments (const juce::Array<juce::File>& folders);
