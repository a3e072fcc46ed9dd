// The "ChordDefinitions" element of the preferences: read, written back and read again.

#include "FuzzSupport.h"

#include "engine/SafeXml.h"
#include "theory/ChordDefinitionsXml.h"

// The seed's definitions each set different fields, giving the fuzzer varied attributes to mutate.
// Mask bits are semitones: 0x91 has bits 0, 4 and 7 set, the same notes as its voicing.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::initialiseOnce();
    std::vector<ChordDefinition> definitions (3);
    definitions[0].mask = 0x91;
    definitions[0].voicing = { 0, 4, 7 };
    definitions[1].mask = 0x49;
    definitions[1].root = 3;
    definitions[1].session = true;
    definitions[2].mask = 0x895;
    definitions[2].on = false;
    juce::XmlElement root ("HarmoluxPrefs");
    addChordDefinitionsTo (root, definitions);
    fuzzing::writeSeed ("written.xml", root.toString());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::String problem;
    auto root = harmolux::parseXmlBytes (data, size, problem);
    if (root == nullptr)
        return 0;

    std::vector<ChordDefinition> definitions;
    // When the first reader returns false, the second one supplies the definitions from the same
    // root, so either form goes on to the rewrite.
    if (! readChordDefinitionsFrom (*root, definitions))
        definitions = readChordDefinitions (*root);

    juce::XmlElement written ("HarmoluxPrefs");
    addChordDefinitionsTo (written, definitions);
    std::vector<ChordDefinition> again;
    readChordDefinitionsFrom (written, again);
    // Only the count is compared: a definition lost or gained in writing and rereading traps,
    // which the fuzzer records as a crash. Changed field values pass.
    if (again.size() != definitions.size())
        __builtin_trap();
    return 0;
}
