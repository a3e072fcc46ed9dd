#pragma once

#include "instruments/ScannerSuperprocess.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** The known-plugin list's custom scanner: examines each file in the scanner helper process, or
    in this process when the helper program is missing. A crash of the helper makes the list
    blacklist that file. There is no time limit on this path. */
class OutOfProcessScanner : public juce::KnownPluginList::CustomScanner
{
public:
    explicit OutOfProcessScanner (const juce::File& helperProgram);
    ~OutOfProcessScanner() override;

    bool findPluginTypesFor (juce::AudioPluginFormat& format, juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;
    void scanFinished() override;

    bool isHelperPresent() const { return helperPresent; }

private:
    juce::File helper;
    bool helperPresent = false;
    std::unique_ptr<ScannerSuperprocess> worker;
};
