/*
 * Probes the disk for a fixed table of sampled instruments and lists the ones found, in table
 * order, behind a synthesiser entry that needs no file.
 */
#include "engine/InternalInstruments.h"

#include "engine/AppPaths.h"
#include "engine/RunningModule.h"

namespace
{
struct SampledRow
{
    // The processor matches the chosen id against this; a choice whose id is no longer listed
    // falls back to the synthesiser.
    const char* id;
    const char* name;
    const char* relativePath;
};

constexpr SampledRow sampledRows[] = {
    { "cp80", "CP80 El. Grand", "E-Pianos/CP80/CP80.sfz" },
    { "wurlitzer", "Wurlitzer EP200", "E-Pianos/Wurlitzer EP200/Wurlitzer EP200.sfz" },
    { "pianet", "Pianet T", "E-Pianos/Pianet T/Pianet T.sfz" },
};
} // namespace

juce::Array<juce::File> harmolux::instrumentFolders()
{
    juce::Array<juce::File> folders;
    const auto module = runningModuleFile();
    // With no module file known, only the application-data folder is searched.
    if (module != juce::File())
        folders.add (module.getParentDirectory().getChildFile ("Instruments"));
    folders.add (appDataFolder().getChildFile ("Instruments"));
    return folders;
}

std::vector<InstrumentEntry> listInternalInstruments (const juce::Array<juce::File>& folders)
{
    std::vector<InstrumentEntry> list;
    list.push_back ({ "synth", "Synth", {} });
    for (const auto& row : sampledRows)
        for (const auto& folder : folders)
        {
            const auto file = folder.getChildFile (row.relativePath);
            if (file.existsAsFile())
            {
                list.push_back ({ row.id, row.name, file });
                // Stops at the first hit, since a copy in both folders would otherwise list the
                // same id twice.
                break;
            }
        }
    return list;
}

std::vector<InstrumentEntry> listInternalInstruments()
{
    return listInternalInstruments (harmolux::instrumentFolders());
}
