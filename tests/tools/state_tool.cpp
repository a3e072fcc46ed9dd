// Test tool: reads or edits the processor state that JUCE's standalone shell keeps in its settings
// file (key "filterState": JUCE's base-64 of the binary-wrapped HarmoluxState XML). It uses JUCE's
// own properties-file and binary XML code, so it sees the file exactly as the shell does.
//   harmolux_state_tool dump SETTINGS
//   harmolux_state_tool get SETTINGS ATTRIBUTE
//   harmolux_state_tool set SETTINGS ATTRIBUTE VALUE

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
std::unique_ptr<juce::PropertiesFile> openSettings (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    return std::make_unique<juce::PropertiesFile> (file, options);
}

std::unique_ptr<juce::XmlElement> readState (juce::PropertiesFile& settings)
{
    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (settings.getValue ("filterState")) || block.getSize() == 0)
        return {};
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

int usage()
{
    std::cerr << "usage: harmolux_state_tool dump|get|set SETTINGS [ATTRIBUTE [VALUE]]\n";
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const juce::String command (argv[1]);
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    if (! file.existsAsFile())
    {
        std::cerr << "no settings file at " << file.getFullPathName() << "\n";
        return 1;
    }

    auto settings = openSettings (file);
    auto state = readState (*settings);
    if (state == nullptr || ! state->hasTagName ("HarmoluxState"))
    {
        std::cerr << "the settings file holds no HarmoluxState\n";
        return 1;
    }

    if (command == "dump")
    {
        std::cout << state->toString().toStdString();
        return 0;
    }
    if (command == "get" && argc == 4)
    {
        if (! state->hasAttribute (argv[3]))
            return 1;
        std::cout << state->getStringAttribute (argv[3]).toStdString() << "\n";
        return 0;
    }
    if (command == "set" && argc == 5)
    {
        state->setAttribute (juce::String (argv[3]), juce::String (argv[4]));
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*state, block);
        settings->setValue ("filterState", block.toBase64Encoding());
        return settings->save() ? 0 : 1;
    }
    return usage();
}
