#pragma once

#include "instruments/sfz/SfzFileRead.h"

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

/** Reads the text of an SFZ file into regions with every opcode they inherit from the headers
    above them. Knows the text's structure only (headers, opcodes, #define, #include, comments);
    what an opcode means is SfzRegion's business. */
namespace sfz
{
struct Opcode
{
    juce::String name, value;
    juce::String file; // the file name it came from (an #include may differ from the .sfz)
    int line = 0;
};

/** One <region> with the <global>, <master> and <group> opcodes in force at it, in order of
    precedence (later entries override earlier ones). */
struct RegionText
{
    std::vector<Opcode> opcodes;
    juce::String file;
    int line = 0;
};

struct ParsedText
{
    std::vector<RegionText> regions;
    std::vector<Opcode> control;             // <control> opcodes other than default_path
    juce::String defaultPath;                // from <control>, with '/' separators
    std::map<int, std::vector<float>> curves; // <curve> curve_index -> 128 points (v000..v127)
    std::vector<Opcode> ignored;              // opcodes outside any header, or under unknown headers
};

/** The deepest chain of nested #include files that is followed. */
constexpr int maxIncludeDepth = 16;

/** Parses the file. On failure returns false with a reason naming the file and line (a missing,
    unreadable or irregular file such as a device or FIFO, a missing, too deeply nested or circular
    #include, #include files and #define values that add up to too much text, regions whose
    opcodes, with those they take from their headers, add up to too many, a load abandoned
    through `stop`). Included paths are relative to the folder of the root file, as SFZ players
    resolve them. Text that is not UTF-8 is read as Latin-1. */
bool parseSfzFile (const juce::File& file, ParsedText& out, juce::String& reason, const ShouldStop& stop = {});

/** The same for text that has no file of its own (tests); includes resolve against `folder`. */
bool parseSfzText (const juce::String& text, const juce::File& folder, const juce::String& name, ParsedText& out,
                   juce::String& reason, const ShouldStop& stop = {});
} // namespace sfz
