/*
 * Answers the plug-in list's request to examine one file by sending it to a helper process and
 * waiting for the reply; with no helper present, the format loads the file in this process. The
 * worker is created on the first request and reused until it fails or the scan ends. Returning
 * false makes the list blacklist the file, so true also covers finding nothing.
 */
#include "instruments/OutOfProcessScanner.h"

#include "instruments/ScanProtocol.h"

OutOfProcessScanner::OutOfProcessScanner (const juce::File& helperProgram)
    : helper (helperProgram), helperPresent (helperProgram != juce::File() && helperProgram.existsAsFile())
{
}

OutOfProcessScanner::~OutOfProcessScanner() = default;

bool OutOfProcessScanner::findPluginTypesFor (juce::AudioPluginFormat& format, juce::OwnedArray<juce::PluginDescription>& result,
                                              const juce::String& fileOrIdentifier)
{
    if (! helperPresent)
    {
        format.findAllTypesForFile (result, fileOrIdentifier);
        return true;
    }

    if (worker == nullptr)
        worker = std::make_unique<ScannerSuperprocess> (helper);

    if (! worker->send (scanprotocol::makeRequest (format.getName(), fileOrIdentifier, std::nullopt)))
    {
        worker.reset();
        return false;
    }

    for (;;)
    {
        // A cancelled scan returns true so that the file being examined is not blacklisted.
        if (shouldExit())
            return true;

        auto waited = worker->waitForReply();
        if (waited.code == 0)
            continue;

        for (const auto& description : scanprotocol::descriptionsIn (waited.reply.get()))
            result.add (new juce::PluginDescription (description));

        if (waited.code == 2)
        {
            worker.reset();
            return false;
        }
        return true;
    }
}

void OutOfProcessScanner::scanFinished()
{
    worker.reset();
}
