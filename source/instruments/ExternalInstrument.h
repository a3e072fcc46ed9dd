#pragma once

#include "instruments/BoundedMidiBuffer.h"
#include "instruments/ScanThreads.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

/** Hosts one VST3 instrument plug-in as the processor's sound source, and owns the list of known
    plug-ins with the scan that fills it. Instances are created asynchronously and swapped in under
    the instance lock, which the audio thread only ever tries. A plug-in that crashed the program
    while it was being created is refused once (the loading marker). */
class ExternalInstrument : public juce::Timer
{
public:
    ExternalInstrument();
    ~ExternalInstrument() override;

    // Filled and cleared by the editor; each call site checks that the callback is set.
    std::function<void (int total, int done, const juce::String& inFlight)> onScanProgress;
    std::function<void()> onPluginListChanged;
    std::function<void()> onPluginLoaded;
    std::function<void (const juce::String& message)> onStatusMessage;
    std::function<void()> onCloseEditorWindow;

    //==============================================================================
    // The list and the scan (message thread).

    /** Installs the VST3 format and the out-of-process scanner and reads pluginList.xml. The
        helper program is HarmoluxPluginScanner in the folder of the module holding this code. */
    void setUpScanner();
    void setUpScanner (const juce::File& helperProgram);

    /** 1 thorough, anything else fast. Returns at once; does nothing while a scan runs. */
    void startScan (int mode);

    /** The instrument entries of the list, one per name (a VST3 entry wins a name). */
    juce::Array<juce::PluginDescription> instrumentPlugins() const;

    /** Writes pluginList.xml with harmoluxScanCompleted; false (logged, old file kept) when the
        write failed. */
    bool saveListFile (bool completed);

    void timerCallback() override;

    bool isScanning() const { return scanning; }
    bool isHelperPresent() const { return helperPresent; }
    bool isScanCompleted() const { return scanCompleted; }
    const juce::KnownPluginList& getKnownPlugins() const { return knownPlugins; }

    /** Shorter budgets for tests; a scan takes them when it starts. */
    void setScanBudgets (ScanBudgets budgets) { scanBudgets = budgets; }

    static juce::File pluginListFile();
    static juce::File deadMansPedalFile();
    static juce::File loadingMarkerFile();

    //==============================================================================
    // Hosting.

    void loadPlugin (const juce::PluginDescription& description);
    /** Recreates the plug-in saved by createStateXml, asynchronously; only a plug-in that matches
        an entry of the scanned list (file, identifier and format) is loaded. */
    void restoreFromXml (const juce::XmlElement& element, double sampleRate, int blockSize);
    void unloadPlugin();
    std::unique_ptr<juce::XmlElement> createStateXml() const;

    void prepare (double sampleRate, int blockSize);
    void release();

    /** Audio thread: renders the hosted plug-in into the block when the instance lock can be
        taken at once; false (the block stays as it is) when it is busy or nothing is hosted.
        The events of a block the lock was busy for reach the plug-in at the start of the next
        rendered block, before that block's own; a block longer than the plug-in was prepared
        for is rendered in parts of the prepared length, each with its own events. */
    bool render (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) { render (buffer, midi); }

    juce::String pluginName() const;
    bool hasPlugin() const;
    /** The hosted plug-in's tail in seconds as last read from it, 0 when none is hosted. Any
        thread, the audio thread included: it never calls the plug-in (VST3 leaves the tail query
        to the UI thread, and a plug-in may lock or allocate in it). The value is read when an
        instance is hosted, at prepare, and by refreshTail. */
    double tailSeconds() const { return hostedTail.load(); }
    /** Any thread: whether a plug-in is hosted. */
    bool isHosting() const { return hosting.load(); }
    /** The longest tail taken from a plug-in; an infinite one is read as this. */
    static constexpr double longestTailSeconds = 3600.0;
    /** Message thread: reads the hosted plug-in's tail again. A timer does it twice a second
        while a plug-in is hosted, with or without an editor, so a tail the plug-in changes
        later reaches the audio thread and the host. */
    void refreshTail();
    juce::String pluginFormatName() const;

    /** Message thread: the hosted instance (for its editor window), or null. */
    juce::AudioPluginInstance* hostedInstance() const { return instance.get(); }

    /** Configures, prepares and hosts an instance made elsewhere, as a completed load would
        (for tests of the audio side). */
    void hostInstance (std::unique_ptr<juce::AudioPluginInstance> created);

    /** Ends a running scan and removes the hosted plug-in; what destruction does first. The
        processor calls it inside its timed shutdown step. */
    void shutdown();

private:
    void collectScanWork (int mode, std::vector<ScanWorkItem>& work);
    void timerCallbackThreaded();
    void timerCallbackInProcess();
    void finishScanThreaded();

    bool refusedByLoadingMarker (const juce::String& name);
    void createAsync (const juce::PluginDescription& description, bool restoring, juce::MemoryBlock state);
    void handleResult (std::unique_ptr<juce::AudioPluginInstance> created, const juce::String& error, int requestGeneration,
                       const juce::String& name, bool restoring, const juce::MemoryBlock& state);
    bool configureAndPrepare (juce::AudioPluginInstance& created, const juce::MemoryBlock* state);
    void setInstance (std::unique_ptr<juce::AudioPluginInstance> created);
    bool isScannedEntry (const juce::PluginDescription& description) const;
    static double tailOf (juce::AudioPluginInstance& plugin);

    /** Separate from the scan's timer, which stops when a scan ends. */
    struct TailRefreshTimer : juce::Timer
    {
        explicit TailRefreshTimer (ExternalInstrument& owner) : instrument (owner) {}
        void timerCallback() override { instrument.refreshTail(); }
        ExternalInstrument& instrument;
    };
    static constexpr int tailRefreshIntervalMs = 500;
    /** Audio thread, lock held: one call of the plug-in's processBlock, adapting its channels. */
    void renderPart (juce::AudioBuffer<float>& part, juce::MidiBuffer& midi);

    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
public:
    juce::CriticalSection instanceLock;
private:
    std::unique_ptr<juce::AudioPluginInstance> instance;
    double sampleRate = 44100.0;
    int blockSize = 512;
    bool scanning = false;
    bool helperPresent = false;
    std::atomic<int> scanTotal { 0 };
    juce::File deadMansPedalPath, helperPath;
    double scanStart = 0.0, lastStillRunningLog = 0.0, lastListSave = 0.0;
    int cachedCount = 0, skippedCount = 0;
    std::unique_ptr<ScanContext> scanContext;
    std::vector<ScanWorkItem> inProcessQueue;
    int inProcessIndex = 0;
    std::atomic<int> generation { 0 };
    int pluginOutputChannels = 0;
    juce::AudioBuffer<float> scratch;
    int hostedBlockSize = 0; // what the hosted instance was prepared for (under the instance lock)
    std::atomic<double> hostedTail { 0.0 };
    std::atomic<bool> hosting { false };
    TailRefreshTimer tailRefresh { *this };
    /** Audio thread only: the events kept for the next rendered block, and one part's events
        (twice as large, so that the kept ones always fit in it). A lock busy for so long that
        the kept events fill their buffer loses what does not fit. */
    BoundedMidiBuffer pendingMidi { 16384 }, partMidi { 2 * 16384 };
    bool scanCompleted = false;
    ScanBudgets scanBudgets;
    bool shutDown = false;
    juce::String markerOfPendingRequest; // the name this instrument wrote into the marker, until its creation ends

    JUCE_DECLARE_WEAK_REFERENCEABLE (ExternalInstrument)
    JUCE_DECLARE_NON_COPYABLE (ExternalInstrument)
};
