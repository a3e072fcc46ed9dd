// Which internal instrument sounds (the built-in synthesiser or a sampled electric piano), the
// releases of those there are to choose (for the tail), and the hosted plug-in saved with a state
// or layout, brought back once the processor is prepared.

#include "instruments/LayoutPluginRestore.h"
#include "engine/InternalInstruments.h"
#include "engine/PluginProcessor.h"

void AudioPluginAudioProcessor::setInternalInstrument (const juce::String& id)
{
    internalInstrument.exchange (id);
    applyInternalInstrument();
}

namespace
{
std::vector<juce::File> sampledFilesOf (const std::vector<InstrumentEntry>& entries)
{
    std::vector<juce::File> files;
    for (const auto& entry : entries)
        if (entry.path != juce::File())
            files.push_back (entry.path);
    return files;
}
} // namespace

void AudioPluginAudioProcessor::applyInternalInstrument()
{
    // The choice lists the instrument folders, reads .sfz texts and keeps the sampled
    // instrument's bookkeeping: work for the message thread. A host may call its prepare or
    // state call on a thread of its own (JUCE's VST3 wrapper on Linux has a message thread of its
    // own; some hosts prepare on their audio thread for a rate change); there the choice is
    // posted to the message thread, and only the atomic id was touched here.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->isThisTheMessageThread())
    {
        applyInternalInstrumentHere();
        return;
    }
    // Except once: a host may read the tail right after its first prepare, and it must already
    // cover every instrument there is to choose, so the first choice reads their texts here,
    // within a load's read budget (ChoosableReleases is safe on any thread).
    if (! choosableReleases.wasAsked())
        choosableReleases.read (sampledFilesOf (listInternalInstruments()), sampledInstrument.tailReadBudgetMs.load());
    if (instrumentChoicePosted.exchange (true))
        return; // one posted choice applies whatever id is chosen by the time it runs
    juce::MessageManager::callAsync ([this, gate = postedChoiceGate.state]
    {
        const std::lock_guard<std::mutex> hold (gate->lock);
        if (! gate->open)
            return;
        instrumentChoiceApplying = true;
        instrumentChoicePosted = false;
        applyInternalInstrumentHere();
        instrumentChoiceApplying = false;
    });
}

void AudioPluginAudioProcessor::applyInternalInstrumentHere()
{
    const auto chosen = internalInstrument.get();
    const auto entries = listInternalInstruments();
    // Within a load's read budget, so that the first tail a host reads already covers them.
    choosableReleases.read (sampledFilesOf (entries), sampledInstrument.tailReadBudgetMs.load());
    for (const auto& entry : entries)
    {
        if (entry.id != chosen || entry.path == juce::File())
            continue;
        const bool busyWithIt = (sampledInstrument.isLoaded() || sampledInstrument.isLoading())
                                && sampledInstrument.getCurrentId() == entry.id;
        if (! busyWithIt)
            sampledInstrument.load (entry.id, entry.path);
        return;
    }
    // The synthesiser, an id not in the table, or files that are missing: the synthesiser plays,
    // and the choice stays so the instrument comes back once its files exist.
    sampledInstrument.unload();
}

void AudioPluginAudioProcessor::restoreExternalInstrument()
{
    if (! prepared.load() || pendingPluginState == nullptr)
        return;
    if (scannedPluginList (externalInstrument) == nullptr && pendingPluginState->getNumChildElements() > 0)
    {
        // Without a scan nothing can be checked or hosted. The saved plug-in stays waiting (and
        // in every save) instead of being dropped; the log says why it is not restored.
        pluginStateToRestore (std::make_unique<juce::XmlElement> (*pendingPluginState), nullptr, "state");
        return;
    }
    auto saved = std::move (pendingPluginState); // restored at most once, whatever happens next
    restoreScannedPlugin (externalInstrument, std::move (saved), currentSampleRate, currentBlockSize, "state");
}
