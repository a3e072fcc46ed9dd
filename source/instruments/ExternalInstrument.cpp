// The hosting side of ExternalInstrument: asynchronous creation, the loading marker, state,
// channel adaptation on the audio thread.

#include "instruments/ExternalInstrument.h"

#include "engine/AppPaths.h"
#include "engine/Log.h"

#include <exception>

namespace
{
juce::String readMarker (const juce::File& marker)
{
    return marker.existsAsFile() ? marker.loadFileAsString().trim() : juce::String();
}
} // namespace

ExternalInstrument::ExternalInstrument() = default;

ExternalInstrument::~ExternalInstrument()
{
    shutdown();
    masterReference.clear(); // pending completions now only delete their instance
}

void ExternalInstrument::shutdown()
{
    if (shutDown)
        return;
    shutDown = true;
    stopTimer();
    const bool wasScanning = scanning;
    scanContext.reset(); // cancels and joins the scan threads
    inProcessQueue.clear();
    scanning = false;
    if (wasScanning)
        saveListFile (false);
    unloadPlugin();
}

juce::File ExternalInstrument::loadingMarkerFile()
{
    return harmolux::appDataFolder().getChildFile ("loadingPlugin.txt");
}

//==============================================================================
bool ExternalInstrument::refusedByLoadingMarker (const juce::String& name)
{
    const auto marker = loadingMarkerFile();
    if (! marker.existsAsFile())
        return false;
    const auto named = readMarker (marker);
    const bool ours = named == markerOfPendingRequest;
    marker.deleteFile();
    markerOfPendingRequest.clear();
    if (named != name || ours)
        return false; // another plug-in's marker, or our own request still being created: no crash

    logMessage ("Skipping plugin that previously crashed during loading: " + name);
    if (onStatusMessage)
        onStatusMessage ("Plugin '" + name + "' previously crashed and was blocked. Select it again to retry.");
    return true;
}

bool ExternalInstrument::isScannedEntry (const juce::PluginDescription& wanted) const
{
    for (const auto& known : knownPlugins.getTypes())
        if (known.fileOrIdentifier == wanted.fileOrIdentifier && known.pluginFormatName == wanted.pluginFormatName
            && known.uniqueId == wanted.uniqueId && known.deprecatedUid == wanted.deprecatedUid)
            return true;
    return false;
}

void ExternalInstrument::loadPlugin (const juce::PluginDescription& description)
{
    unloadPlugin();
    if (refusedByLoadingMarker (description.name))
        return;
    createAsync (description, false, {});
}

void ExternalInstrument::restoreFromXml (const juce::XmlElement& element, double rate, int size)
{
    sampleRate = rate;
    blockSize = size;

    const auto* child = element.getFirstChildElement();
    juce::PluginDescription description;
    if (child == nullptr || ! description.loadFromXml (*child))
        return;

    // A saved document names a binary to load: only one the user's own scan found is loaded.
    if (! isScannedEntry (description))
    {
        logMessage ("Not restoring plugin '" + description.name + "' (" + description.fileOrIdentifier
                    + "): it is not in the scanned plugin list.");
        return;
    }

    if (refusedByLoadingMarker (description.name))
        return;

    juce::MemoryBlock state;
    const auto encoded = element.getStringAttribute ("pluginState");
    if (encoded.isNotEmpty() && ! state.fromBase64Encoding (encoded))
    {
        state.reset();
        logMessage ("The saved state of plugin '" + description.name + "' is not valid base 64; restoring it with its default state.");
    }

    unloadPlugin();
    createAsync (description, true, std::move (state));
}

void ExternalInstrument::createAsync (const juce::PluginDescription& description, bool restoring, juce::MemoryBlock state)
{
    const int requestGeneration = ++generation;
    const auto marker = loadingMarkerFile();
    marker.getParentDirectory().createDirectory();
    marker.replaceWithText (description.name, false, false, "\r\n");
    markerOfPendingRequest = description.name;

    juce::WeakReference<ExternalInstrument> self (this);
    const auto name = description.name;
    formatManager.createPluginInstanceAsync (description, sampleRate, blockSize,
        [self, requestGeneration, name, restoring, state] (std::unique_ptr<juce::AudioPluginInstance> created, const juce::String& error)
        {
            if (self == nullptr)
                return; // the instrument is gone: the new instance goes with this completion
            self->handleResult (std::move (created), error, requestGeneration, name, restoring, state);
        });
}

bool ExternalInstrument::configureAndPrepare (juce::AudioPluginInstance& created, const juce::MemoryBlock* state)
{
    try
    {
        if (state != nullptr && state->getSize() > 0)
            created.setStateInformation (state->getData(), (int) state->getSize());

        juce::AudioProcessor::BusesLayout stereoInOut;
        stereoInOut.inputBuses.add (juce::AudioChannelSet::stereo());
        stereoInOut.outputBuses.add (juce::AudioChannelSet::stereo());
        if (! created.setBusesLayout (stereoInOut))
        {
            juce::AudioProcessor::BusesLayout stereoOut;
            stereoOut.outputBuses.add (juce::AudioChannelSet::stereo());
            created.setBusesLayout (stereoOut);
        }
        pluginOutputChannels = created.getTotalNumOutputChannels();

        created.setRateAndBufferSizeDetails (sampleRate, blockSize);
        created.prepareToPlay (sampleRate, blockSize);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

void ExternalInstrument::handleResult (std::unique_ptr<juce::AudioPluginInstance> created, const juce::String& error,
                                       int requestGeneration, const juce::String& name, bool restoring,
                                       const juce::MemoryBlock& state)
{
    const auto marker = loadingMarkerFile();
    if (generation.load() != requestGeneration)
    {
        if (readMarker (marker) == name && marker.existsAsFile())
            marker.deleteFile();
        return; // a newer request or an unload came in between; `created` goes here
    }
    markerOfPendingRequest.clear(); // every path below removes the marker

    if (created == nullptr)
    {
        logMessage ((restoring ? "Failed to restore plugin: " : "Failed to load plugin: ") + error);
        marker.deleteFile();
        if (onStatusMessage)
            onStatusMessage (error);
        return;
    }

    if (! configureAndPrepare (*created, restoring ? &state : nullptr))
    {
        logMessage (restoring ? "Plugin threw during restore/prepare" : "Plugin threw an exception during prepareToPlay");
        marker.deleteFile();
        if (onStatusMessage)
            onStatusMessage (restoring ? "Plugin crashed during state restoration" : "Plugin crashed during preparation");
        return;
    }

    setInstance (std::move (created));
    marker.deleteFile();
    if (restoring)
        logMessage ("Restored plugin: " + pluginName() + " ("
                    + (state.getSize() > 0 ? juce::String ((juce::int64) state.getSize()) + " bytes of state" : juce::String ("NO saved state"))
                    + ", gen " + juce::String (requestGeneration) + ")");
    else
        logMessage ("Loaded plugin: " + pluginName());
    if (onPluginLoaded)
        onPluginLoaded();
}

void ExternalInstrument::setInstance (std::unique_ptr<juce::AudioPluginInstance> created)
{
    if (instance != nullptr && onCloseEditorWindow)
        onCloseEditorWindow();
    const double tail = created != nullptr ? tailOf (*created) : 0.0; // asked before the audio thread can reach it
    {
        const juce::ScopedLock sl (instanceLock);
        std::swap (instance, created);
        hostedBlockSize = blockSize; // every instance is prepared with it before it is hosted
        hostedTail = tail;
        hosting = instance != nullptr;
    }
    if (instance != nullptr)
        tailRefresh.startTimer (tailRefreshIntervalMs);
    else
        tailRefresh.stopTimer();
    if (created != nullptr)
        created->releaseResources();
}

void ExternalInstrument::hostInstance (std::unique_ptr<juce::AudioPluginInstance> created)
{
    unloadPlugin();
    if (created != nullptr && configureAndPrepare (*created, nullptr))
        setInstance (std::move (created));
}

void ExternalInstrument::unloadPlugin()
{
    if (onCloseEditorWindow)
        onCloseEditorWindow();
    ++generation;
    tailRefresh.stopTimer();
    std::unique_ptr<juce::AudioPluginInstance> old;
    {
        const juce::ScopedLock sl (instanceLock);
        std::swap (old, instance);
        pluginOutputChannels = 0;
        hostedTail = 0.0;
        hosting = false;
    }
    if (old != nullptr)
        old->releaseResources();
}

std::unique_ptr<juce::XmlElement> ExternalInstrument::createStateXml() const
{
    auto element = std::make_unique<juce::XmlElement> ("ExternalInstrument");
    if (instance == nullptr)
        return element;
    element->addChildElement (instance->getPluginDescription().createXml().release());
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    element->setAttribute ("pluginState", state.toBase64Encoding());
    return element;
}

//==============================================================================
void ExternalInstrument::prepare (double rate, int size)
{
    sampleRate = rate;
    blockSize = size;
    if (scratch.getNumChannels() != 8 || scratch.getNumSamples() != size)
        scratch.setSize (8, size);
    const juce::ScopedLock sl (instanceLock);
    hostedBlockSize = size;
    if (instance != nullptr)
    {
        instance->prepareToPlay (rate, size);
        hostedTail = tailOf (*instance); // a plug-in may size its tail by the rate
    }
}

void ExternalInstrument::release()
{
    const juce::ScopedLock sl (instanceLock);
    if (instance != nullptr)
        instance->releaseResources();
}

double ExternalInstrument::tailOf (juce::AudioPluginInstance& plugin)
{
    // An infinite tail (a plug-in that never falls silent by itself) is capped, not dropped.
    const double tail = plugin.getTailLengthSeconds();
    return std::isnan (tail) ? 0.0 : juce::jlimit (0.0, longestTailSeconds, tail);
}

void ExternalInstrument::refreshTail()
{
    // Without the instance lock: only this thread replaces or deletes the instance, and holding
    // the lock while the plug-in answers would make the audio thread skip a block.
    hostedTail = instance != nullptr ? tailOf (*instance) : 0.0;
}

bool ExternalInstrument::render (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedTryLock tryLock (instanceLock);
    if (! tryLock.isLocked())
    {
        // The block is silent, but its events wait for the next one: the note handover may have
        // sent a held note's note-off to this plug-in alone, which would then hold it for ever.
        pendingMidi.keepAtStart (midi); // played at sample 0 of the next rendered block
        return false;
    }
    if (instance == nullptr)
    {
        pendingMidi.clear(); // the plug-in that held their notes is gone with its voices
        return false;
    }

    const int n = buffer.getNumSamples();
    const int partFrames = hostedBlockSize > 0 ? hostedBlockSize : n;
    if (pendingMidi.isEmpty() && n <= partFrames)
    {
        renderPart (buffer, midi);
        return true;
    }

    // Kept events first, then the block in parts no longer than the plug-in was prepared for
    // (a plug-in may size its buffers by it), each part with its own events in their order.
    auto next = midi.cbegin();
    const auto end = midi.cend();
    for (int start = 0; start < n; start += partFrames)
    {
        const int length = juce::jmin (partFrames, n - start);
        const bool lastPart = start + length >= n;
        partMidi.clear();
        partMidi.keepAtStart (pendingMidi.events()); // all fit: the part buffer holds twice the kept one
        pendingMidi.clear();
        for (; next != end && (lastPart || (*next).samplePosition < start + length); ++next)
        {
            const auto event = *next;
            if (! partMidi.add (event.data, event.numBytes, juce::jlimit (0, length - 1, event.samplePosition - start)))
                pendingMidi.add (event.data, event.numBytes, 0); // the next part or block plays it
        }
        juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        renderPart (part, partMidi.events());
    }
    return true;
}

void ExternalInstrument::renderPart (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int c = pluginOutputChannels;
    const int outChannels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    if (c <= 0 || c == outChannels)
    {
        instance->processBlock (buffer, midi);
        return;
    }

    // Keeps the allocation made in prepare when it is large enough.
    scratch.setSize (c, n, false, false, true);
    scratch.clear();
    const int shared = juce::jmin (c, outChannels);
    for (int ch = 0; ch < shared; ++ch)
        scratch.copyFrom (ch, 0, buffer, ch, 0, n);
    instance->processBlock (scratch, midi);
    buffer.clear();
    for (int ch = 0; ch < shared; ++ch)
        buffer.copyFrom (ch, 0, scratch, ch, 0, n);
    if (c == 1 && outChannels >= 2 && n >= 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, n);
}

juce::String ExternalInstrument::pluginName() const
{
    const juce::ScopedLock sl (instanceLock);
    return instance != nullptr ? instance->getName() : juce::String();
}

bool ExternalInstrument::hasPlugin() const
{
    const juce::ScopedLock sl (instanceLock);
    return instance != nullptr;
}

juce::String ExternalInstrument::pluginFormatName() const
{
    const juce::ScopedLock sl (instanceLock);
    if (instance == nullptr)
        return {};
    juce::PluginDescription description;
    instance->fillInPluginDescription (description);
    return description.pluginFormatName;
}
