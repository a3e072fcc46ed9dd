#pragma once

#include "capture/TakeRecorder.h"
#include "capture/VideoRecorder.h"
#include "engine/AudioRing.h"
#include "engine/ChoosableReleases.h"
#include "engine/ClipHistoryPreparation.h"
#include "engine/DesktopAudioCapture.h"
#include "engine/InputMeterTap.h"
#include "engine/InternalInstruments.h"
#include "engine/NoteSummary.h"
#include "engine/NoteStateWake.h"
#include "engine/SavedPaths.h"
#include "engine/SourceHub.h"
#include "engine/StoppableJob.h"
#include "instruments/ExternalInstrument.h"
#include "instruments/NoteHandover.h"
#include "instruments/SampledInstrument.h"
#include "instruments/VorlaSynth.h"
#include "engine/SavedGradients.h"
#include "midi/HardwareMidiOut.h"
#include "midi/MetronomeEngine.h"
#include "midi/MidiFilePlayer.h"
#include "midi/MidiPerformanceRecorder.h"
#include "midi/PerformerTrack.h"
#include "midi/SilentMidiInputs.h"
#include "services/AutoUpdater.h"
#include "theory/ChordDefinition.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** A string that one thread can replace while another reads it (atomic exchange under a tiny lock;
    never touched by the audio thread). */
class AtomicString
{
public:
    AtomicString() = default;
    explicit AtomicString (juce::String initial) : value (std::move (initial)) {}
    juce::String get() const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return value;
    }
    juce::String exchange (juce::String newValue)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        std::swap (value, newValue);
        return newValue;
    }
    void set (juce::String newValue) { exchange (std::move (newValue)); }
    AtomicString& operator= (const juce::String& newValue)
    {
        set (newValue);
        return *this;
    }

private:
    mutable juce::SpinLock lock;
    juce::String value;
};

/** Keys played on the on-screen keyboard (message thread): the audio callback takes them from the
    keyboard state only when there are some, so a block without notes leaves its lock alone. */
struct OnScreenKeys : private juce::MidiKeyboardState::Listener
{
    explicit OnScreenKeys (juce::MidiKeyboardState& keyboard);
    ~OnScreenKeys() override;

    std::atomic<bool> pending { false };
    juce::MidiBuffer midi; // audio thread: this block's keys, sized once
    /** The channels (a bit per channel) on which each key is held on the on-screen or computer
        keyboard: set and cleared by their own presses, not by the notes the block brings in. A
        restart's panic strikes again only these; a note from the host or a MIDI port is its
        sender's to play again. */
    std::array<std::atomic<uint16_t>, 128> heldChannels {};

private:
    void handleNoteOn (juce::MidiKeyboardState*, int, int, float) override;
    void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override;

    juce::MidiKeyboardState& state;
};

/** The engine: receives MIDI and audio, sounds the chosen instrument, keeps the note summary the
    editor reads every frame and fills the rings that the analysers and recorders read. */
class AudioPluginAudioProcessor : public juce::AudioProcessor
{
public:
    AudioPluginAudioProcessor();
    ~AudioPluginAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "Harmolux"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    /** The longest release any instrument may still play, whatever source is chosen: the
        synthesiser's, the sampled instrument's (also after an unload, and of every sampled
        instrument there is to choose, with the reverb), and the hosted plug-in's. */
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    /** The one factory program's name (hosts list it in their program menus). */
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** Note numbers that sound (held or sustained) / whose key is down, ascending. */
    std::vector<int> getSoundingNotes() const { return noteSummary.soundingNotes(); }
    std::vector<int> getHeldNotes() const { return noteSummary.heldNotes(); }
    /** Velocity of the last note-on of that note; 100 for a note outside 0..127. */
    int getLastVelocity (int note) const;

    /** "Standalone" in the standalone program, else JUCE's name of the wrapper ("VST3"). */
    juce::String getFormatName() const;
    bool isStandalone() const { return wrapperType == wrapperType_Standalone; }

    /** Message thread: reads a MIDI file and swaps it into the player (the current song keeps
        playing when the file cannot be read; the reason is logged and handed back). */
    bool loadMidiFile (const juce::String& path, juce::String& error);
    /** Unloads the player's song, releasing whatever it held. */
    void clearMidiFile();
    /** Sets the player's speed to the metronome's tempo over the song's own, within 0.25..2. */
    void syncPlayerTempoToMetronome();

    /** Reads prefs.xml into the preference members (creating the file from the current members
        when there is none) / writes them all back, replacing the file only when the whole
        document was written. savePreferences returns false (and logs why, and hands the reason
        out when asked) when the old file had to stay. */
    void loadPreferences();
    bool savePreferences (juce::String* failureReason = nullptr);

    //==============================================================================
    // Preferences: MIDI input lists and per-widget-type defaults (kept in prefs.xml).

    /** Adds or removes the device in the silenced / switched-off list and saves the preferences;
        does nothing when both its name and identifier are empty. */
    void setMidiInputSilent (const juce::MidiDeviceInfo& device, bool silent);
    void setMidiInputDisabled (const juce::MidiDeviceInfo& device, bool disabled);
    bool isMidiInputSilent (const juce::String& identifier, const juce::String& name) const;
    bool isMidiInputDisabled (const juce::String& identifier, const juce::String& name) const;

    /** Removes every entry matching the device by identifier or by name (when given), then
        appends the device when add is true. */
    static void updateMidiDeviceList (juce::Array<juce::MidiDeviceInfo>& list, const juce::MidiDeviceInfo& device, bool add);
    /** Whether the list names the device; see midiDeviceListMatches for the rules. The devices
        available now are JUCE's current MIDI inputs. */
    static bool midiDeviceListContains (const juce::Array<juce::MidiDeviceInfo>& list, const juce::String& identifier,
                                        const juce::String& name);

    /** Stores a copy of the settings element, renamed to the type id, as that widget type's
        defaults (replacing earlier ones). The caller saves the preferences afterwards. Refuses
        (false, logged) a type id that names no widget type. */
    bool setWidgetDefaults (const juce::String& typeId, const juce::XmlElement& settings);
    /** The stored defaults of a widget type, or null: what the canvas applies to a new widget. */
    const juce::XmlElement* getWidgetDefaults (const juce::String& typeId) const;

    //==============================================================================
    // Internal instruments and the saved hosted plug-in (message thread).

    /** Chooses the internal instrument by id ("synth", "cp80", "wurlitzer", "pianet") and makes
        the sampled instrument follow it. */
    void setInternalInstrument (const juce::String& id);
    /** Loads the chosen sampled instrument, unless it is loaded or loading already; unloads it
        when the synthesiser is chosen or the instrument's files are missing. Any thread: off the
        message thread the work is posted there. */
    void applyInternalInstrument();
    /** Once prepared, hands pendingPluginState to the hosted instrument (only a plug-in from the
        scanned list is restored) and drops it: a saved plug-in is restored at most once. */
    void restoreExternalInstrument();

    float getSynthVolume() const { return synth.level.load(); }
    /** Limited to the volume control's range 0..1; a value that is not finite is ignored. */
    void setSynthVolume (float v)
    {
        if (std::isfinite (v))
            synth.level = juce::jlimit (0.0f, 1.0f, v);
    }

    //==============================================================================
    // Audio sources and record tracks (message thread unless said otherwise). The desktop audio
    // feeds source slot 1, the audio input (standalone only) slot 2.

    /** Stores the input device's name (empty: the system default) and reopens a running input. */
    void setInputDevice (const juce::String& name);
    /** Opens (on the input tap's own thread) or closes the audio input. A saved device that is absent falls back to the system
        default (the saved name is kept, the user is told); a failure raises notice 1 unless the
        input is the device the output plays through. */
    void setAudioInputEnabled (bool on);
    void setInputFallbackNotice (const juce::String& missingName, const juce::String& openedName);
    /** Message thread: how the input tap's open went (notices, the slot). */
    void inputTapOpened (const InputMeterTap::Opened& outcome);
    /** The input-fallback notice, once. */
    bool takeInputNotice (juce::String& text);
    /** Starts (standalone only) or stops the desktop audio capture. */
    void setDesktopCaptureEnabled (bool on);
    /** The first capture failure since the last take (1 audio input, 2 desktop audio), once. */
    bool takeCaptureFailureNotice (int& code);
    /** Any thread: posts the code unless one is pending already (the first failure wins). */
    void raiseCaptureFailureNotice (int code);
    /** Recomputes the record tracks from the slots' masks and sizes the record ring to match
        (once the clip history is kept); during a take the change waits for its end. */
    void updateRecordTracks();
    /** From now on the record ring keeps the last recClipSeconds of the record tracks, which a
        clip is cut from: allocated now when prepared (off the audio thread, swapped in while
        processing is suspended), else by the prepare step. Until then, and in an instance that
        never opens its editor, no memory is spent on it. Message thread. */
    void startClipHistory();
    bool isClipHistoryKept() const { return clipHistoryKept; }
    enum class ClipHistoryFit
    {
        inBackground, // the storage is made on a background thread and swapped in by a later call
        retry,        // the same, and a length there was no memory for is tried again
        now           // swapped in before returning (a grab)
    };
    /** Message thread, cheap when nothing changed: once kept, sizes the record ring for the
        clip length now set (another length, or a state that brought one), keeping the newest
        audio it held. The editor calls it every frame. When there is no memory for it, the
        history stays as it was and takeClipHistoryNotice tells why. */
    void fitClipHistory (ClipHistoryFit fit = ClipHistoryFit::inBackground);
    /** Why the clip history could not be made as long as the clip length asks, once. */
    bool takeClipHistoryNotice (juce::String& text);
    /** The frames of audio the clip history keeps for a clip at a rate for that many channels:
        the clip length's, at most maxClipHistorySamples over the channels (with the spare). */
    int clipHistoryFrames (double rate, int channels) const;
    /** Frames the clip history holds beyond the clip, which the audio thread writes into while
        a grab reads the clip. */
    static int clipHistorySpareFrames (double rate);
    static constexpr double clipHistorySpareSeconds = 0.5;
    ClipHistoryPreparation::Shape clipHistoryShape (double rate, int channels) const;
    /** New zeroed storage for the clip history at a rate for that many channels, made here;
        without data (and the user told) when there is no memory for it. */
    AudioRing::Storage makeClipHistory (double rate, int channels);
    /** Makes the clip history's storage off the message thread; tests give it a failing allocator. */
    ClipHistoryPreparation clipHistoryPreparation;
    /** 512 MB of samples: a clip of 60 s of four record tracks at up to 192 kHz, 300 s of one
        track at up to 192 kHz; a longer clip at a higher rate is cut to it and the grab says so. */
    static constexpr int64_t maxClipHistorySamples = int64_t { 1 } << 27;
    /** The record tracks (0..3) any slot is routed to, ascending. */
    juce::Array<int> getUsedRecordTracks() const;
    /** Routes a slot to record tracks; refused (false) while a WAV or video take runs. */
    bool setSourceRecordTracks (int slot, int mask);
    void applyPendingRecordTracks();
    /** Stops the WAV take, then applies a record-track change that waited for it. */
    void finishAudioTake();
    bool isAudioOrVideoTakeRunning() const;
    /** The device the standalone shell plays through (empty when none), named in the audio input's
        messages: the engine cannot reach the shell, so the editor fills this in and clears it. */
    std::function<juce::String()> outputDeviceName;

    //==============================================================================
    // Owned engine objects and note state, in construction order.
    AutoUpdater autoUpdater;
    juce::MidiKeyboardState keyboardState;
    OnScreenKeys onScreenKeys { keyboardState };
    NoteSummary noteSummary;
    /** Written by the block that changes what noteSummary shows, while the editor's frames rest. */
    NoteStateWake noteWake;
    VorlaSynth synth;
    ExternalInstrument externalInstrument;
    HardwareMidiOut hardwareMidiOut;
    SampledInstrument sampledInstrument;
    NoteHandover noteHandover; // which instrument each held note belongs to
    /** Audio thread: how much longer the hosted plug-in renders its tail once no longer chosen
        (the internal instruments render while their engines sound). */
    int64_t externalRingFrames = 0;
    /** A hosted plug-in that is no longer chosen renders at least this long after its last note,
        so that its release rings out even when it reports no tail (as many instruments do). */
    static constexpr double minimumHostedTailSeconds = 2.0;
    AnalysisTap analysisTap;
    SourceHub sourceHub;
    AudioRing recordRing;
    TakeRecorder takeRecorder { recordRing };
    MidiPerformanceRecorder performanceRecorder;
    MetronomeEngine metronome;
    /** The last stage of the output: the instrument's own limiter keeps it within full scale, and
        the click added after it must not take the sum above. */
    PeakLimiter outputLimiter;
    MidiFilePlayer midiFilePlayer;

    // Live output settings.
    bool syphonEnabled = false;
    int syphonAlphaMode = 1;

    std::atomic<uint32_t> noteOnCounter { 0 };
    std::atomic<int32_t> heldKeyCount { 0 };

    AtomicString hardwareMidiOutId, hardwareMidiOutName;

    // Appearance settings (persisted by the state document and the preferences file).
    int themeMode = 0;
    juce::uint32 accentColour = 0xFFFF5B5B;
    juce::String accentPaint;
    juce::uint32 canvasBgColour = 0;
    bool canvasTransparent = false;
    juce::String canvasBgImage;
    int canvasBgFit = 0;
    float canvasBgDim = 0.35f;
    juce::Array<juce::uint32> savedAccents;
    bool glowEnabled = true;
    float glowAmount = 1.0f;
    juce::String globalFont;
    int noteNames = 0;
    int vizColorMap = -1;

    //------------------------------------------------------------------------------
    // Preferences (prefs.xml, shared by every instance on this machine). The appearance settings
    // above that prefs.xml also carries are savedAccents, glowEnabled, glowAmount, globalFont and
    // noteNames; recordFormat, studentTrackAccent and hearLessonPartner are declared below.
    bool gpuEffects = true;
    bool particles = true;
    int particleStyle = 0;
    int frameRate = 0; // 0 follows the display, 1 a fixed 60 fps
    juce::String audioOutputDevicePin, audioOutputDeviceType;
    double audioOutputRate = 0.0;
    int audioOutputBuffer = 0;
    bool holdLastChord = false;
    bool holdLabelOnly = false;
    bool holdFadeHeld = false;
    bool keepBassNote = false;
    bool editSnap = true;
    int editGridPx = 24;
    AtomicString midiBrowsePath, imageBrowsePath;
    int lessonDelayMs = 0;
    /** Set by reading a prefs.xml without audioOutputDevicePin: the editor then pins the output
        device in use, clears the flag and saves. */
    bool adoptOutputPin = false;
    juce::Array<juce::MidiDeviceInfo> silentMidiInputs, disabledMidiInputs;
    std::unique_ptr<juce::XmlElement> widgetDefaultsXml;
    std::vector<ChordDefinition> chordDefinitions;
    std::vector<SavedGradient> userGradients;
    //------------------------------------------------------------------------------

    SilentMidiInputs silentInputs;

    std::atomic<bool> hearLessonPartner { false };
    juce::String studentTrackAccent { "ff3ddc8a" };

    bool statusBarVisible = true;
    std::array<bool, 7> statusBarItem { true, true, true, true, true, true, true };
    int recordFormat = 0;

    int64_t midiLogClock = 0;

    std::atomic<int> soundSource { 0 }; // 0 built-in or sampled, 1 hosted plug-in, 2 hardware MIDI out
    std::atomic<int> globalKeyIndex { 0 };
    std::atomic<bool> sustainEnabled { false };
    std::atomic<int> analysisSource { 0 };
    std::atomic<bool> passInputToOutput { false };

    // Work buffers of the audio callback, sized by prepareToPlay.
    juce::AudioBuffer<float> inputCopy, sourceMix, metronomeBuffer;
    juce::MidiBuffer playerMidi, savedHostMidi, silentMidi, instrumentMidi, sysExAside;
    /** Events the file player can add in one block at the worst: a release-except, a release-all,
        a chase, a retrigger (off and on) and the release at the song's end each touch every note
        of every channel with the controllers, and two ranges of song events (before and after a
        loop) add up to their emission limit each. */
    static constexpr int playerWorstEvents = 6 * (128 * 16 + 32) + 2 * MidiFilePlayer::maxEventsPerEmission;
    /** Bytes every MIDI buffer of the callback (and the host's) is sized for, at 9 bytes per
        event in a MidiBuffer: a panic's note-off on every channel of all 128 notes with its 32
        controller events, as much again for the incoming and keyboard events, and the player's
        worst block, which is merged into the same buffer. */
    static constexpr int midiReserveBytes = (2 * (128 * 16 + 32) + playerWorstEvents) * 9;

    PerformerTrack* partnerTrack = nullptr;
    std::array<bool, 128> partnerSent {}, partnerDeferredOff {};
    bool partnerActive = false;

    std::atomic<bool> playerInMidiTakes { false };
    std::atomic<bool> playerSendToPluginOut { false };
    std::atomic<bool> playerSyncMetronomeTempo { true };

    juce::AudioBuffer<float> recordTracks;
    std::array<int, 4> recordTrackIndex { 0, 1, 2, 3 };
    int usedRecordTrackCount = 1;
    std::atomic<int> captureSyncMs { 0 };

    juce::AudioBuffer<float> appSource;
    juce::AudioBuffer<float> captureDelay;
    int captureDelayWrite = 0;
    int captureDelayMask = 0;
    int captureDelayLast = -1;

    bool clipHistoryKept = false;
    AtomicString clipHistoryNotice; // set where an allocation failed, taken by the editor
    void tellClipHistoryFailed (const ClipHistoryPreparation::Shape& shape);
    /** Swaps new storage into the clip history with processing suspended, keeping the newest
        audio it holds when it is at the current rate (fresh channel c from the ring's channel
        sourceChannels[c], see AudioRing::swapKeepingNewest). whileSuspended runs after the
        swap, before the next block. Returns the old storage for the caller to free. */
    AudioRing::Storage swapClipHistory (AudioRing::Storage fresh, const std::vector<int>& sourceChannels,
                                        const std::function<void()>& whileSuspended);

    std::unique_ptr<DesktopAudioCapture> desktopCapture;
    std::atomic<bool> desktopCaptureOn { false };
    std::atomic<bool> inputNoticePending { false };
    AtomicString inputNotice;
    std::atomic<int> captureFailureNotice { 0 }; // 0 none, 1 audio input, 2 desktop audio
    bool recordTracksPending = false;
    int routedRecordTrackCount = 1; // tracks any slot is routed to (recordTrackIndex keeps one when none is)

    juce::MidiBuffer keyboardSustainMidi;

    InputMeterTap inputTap { sourceHub };
    AtomicString inputDevice;
    bool inputMono = false;

    AudioRing videoRing;
    std::atomic<bool> videoAudioActive { false };
    int videoFps = 60;
    int videoTargetSeconds = 60;
    // The first alpha codec (QuickTime Animation). A saved id is brought to a codec when the state
    // is read, so the default must already be one, or a state would not read back as it was saved.
    int videoAlphaCodec = 2;
    bool copyRecordingToClipboard = true;

    //------------------------------------------------------------------------------
    // Recording, video and player settings kept by the processor state document.
    int videoRes = 0;
    int videoFormat = 0;
    int videoMaxSizeMB = 0;
    bool videoAlpha = false;
    AtomicString videoSaveDir; // empty: the default video folder
    double recClipSeconds = 15.0;
    int recBitDepth = 32; // 16, 24 or 32
    AtomicString recSaveDir { harmolux::defaultRecordingsFolder().getFullPathName() };
    AtomicString playerFile; // the MIDI file of the player; empty when none
    //------------------------------------------------------------------------------
    std::shared_ptr<std::atomic<bool>> aliveToken = std::make_shared<std::atomic<bool>> (true);
    /** Filled by the editor while it exists: called when the processor is destroyed first. */
    std::function<void()> detachEditor;
    std::unique_ptr<VideoRecorder> videoRecorder;
    std::unique_ptr<LiveOutput> liveOutput;

    //------------------------------------------------------------------------------
    // Window video takes and the live output (VideoTakes.cpp). Message thread unless noted.
    /** Readies the first take ahead of its start (standalone only; once per processor): the
        services' preparation runs on a thread of the processor's, stopped and joined when the
        processor goes. The editor calls it when the video format is chosen, or saved. */
    void prepareVideoTakes();
    /** Has the buffer that the next take's first picture is drawn into made off the message thread,
        at the width x height physical pixels that take would copy (windowCaptureGeometry), so that
        the Record click does not fault its megabytes in; 0 x 0 lets it go. Cheap when the size is
        the one asked for last (the editor asks each frame while video is the record format). */
    void prepareVideoPicture (int width, int height);
    /** Starts a take of the window (standalone only); refusals reach the user as the notice. */
    bool startVideoTake (juce::ComponentPeer* peer, int cropTop);
    void stopVideoTake();
    bool startLiveOutput (juce::ComponentPeer* peer, int cropTop, juce::String& error);
    void stopLiveOutput();
    bool isLiveOutputRunning() const;
    void setLiveOutputCropTop (int cropTop);
    bool isLiveOutputAvailable() const;
    bool isAlphaVideoEnabled() const;
    int getEffectiveAlphaCodec() const;
    juce::File getVideoSaveDir() const;
    /** A new file in the video folder (created when missing); a taken name gets "_2", "_3", ... */
    juce::File makeVideoTakeFile() const;
    /** The video bit rate that keeps a take without alpha inside its size budget; 0 without one. */
    int videoBitRateForBudget() const;
    juce::String getLastVideoFile() const;
    /** What the recorder said about the last saved take beyond its file, once; empty when nothing. */
    juce::String takeVideoTakeNote();
    bool takeVideoNotice (juce::String& message);
    bool consumeSizeLimitStop();
    bool isAnyRecordingActive() const;
    int getRecordFormat() const;
    /** Any thread: logs the failure and leaves the message for the editor. */
    void postVideoNotice (const juce::String& message);
    /** prepareToPlay's part when the device restarted mid-take: the notice, then interruptVideoTake
        posted to the message thread. */
    void endVideoTakeForDeviceRestart();
    /** Stops the recorder and gives the video ring fresh storage. */
    void interruptVideoTake();
    /** Allocates the video ring for videoRingSeconds at the current rate and swaps it in while
        processing is suspended and no pull runs; the old storage is freed afterwards. */
    void giveVideoRingFreshStorage();
    /** Makes the video ring's storage for the current rate on a background thread, unless the
        ring or the prepared slot holds one: after a reopen at another rate, for the next take. */
    void prepareVideoRing();
    static constexpr double videoRingSeconds = 2.0;
    /** The take's audio pull, on the recorder's audio thread: interleaved frames from videoRing. */
    int pullVideoAudio (float* destination, int frames);
    /** The capture delay, in frames, by which the audio callback holds back the program's own
        sound while another source of the mixer is on (0 when none is). */
    int appSourceDelayFrames() const;

    VideoServices videoServices;
    /** The video ring's storage made by prepareVideoTakes off the message thread (faulting in its
        megabytes there would stall the window), taken by the first take at that rate. */
    struct PreparedVideoRing
    {
        juce::CriticalSection lock;
        double rate = 0.0;
        AudioRing::Storage storage;
    };
    std::shared_ptr<PreparedVideoRing> preparedVideoRing = std::make_shared<PreparedVideoRing>();
    /** The first picture's buffer made by prepareVideoPicture on a background thread, taken by the
        next take's start; the size is the one asked for, which a buffer made for another is not
        stored under. */
    struct PreparedVideoPicture
    {
        juce::CriticalSection lock;
        int width = 0, height = 0;
        juce::Image image;
    };
    std::shared_ptr<PreparedVideoPicture> preparedVideoPicture = std::make_shared<PreparedVideoPicture>();
    int videoPictureWidth = 0, videoPictureHeight = 0; // asked for last (message thread)
    harmolux::StoppableJob videoPreparation;
    std::atomic<int> videoTakeGeneration { 0 };
    std::atomic<int> videoTrackCount { 1 };
    std::atomic<bool> videoNoticePending { false };
    std::atomic<bool> videoStoppedAtSizeLimit { false };
    juce::CriticalSection videoStatusLock; // guards videoNotice, lastVideoFile and videoTakeNote
    juce::String videoNotice, lastVideoFile, videoTakeNote;
    juce::CriticalSection videoPullLock; // the pull against a swap of the ring's storage
    int64_t videoReadPosition = 0;
    std::vector<std::vector<float>> videoPullBuffers;

    AtomicString internalInstrument { "cp80" }; // the chosen internal instrument's id
    /** The longest release among the sampled instruments there are to choose, read in the
        background whenever the choice is applied. */
    ChoosableReleases choosableReleases;

    // Panic and sustain emulation.
    /** Any thread: the next block sends note-off for every held note on all channels, then
        sustain off and all-notes-off, and counts the released notes; the player lets go too. */
    void requestPanic()
    {
        panicKeepsKeyboardKeys = false;
        panicRequested = true;
        midiFilePlayer.releaseAllRequest = true;
    }
    std::atomic<bool> panicRequested { false };
    /** Set by a device (re)start: its panic strikes again the keys still held on the on-screen
        and computer keyboard, so a chord held through a device reopen keeps sounding. A panic
        asked for by the user (or after a sleep) clears it and releases everything. */
    std::atomic<bool> panicKeepsKeyboardKeys { false };
    std::atomic<uint32_t> panicReleasedCount { 0 };
    bool pedalDown = false;
    /** What publishNoteSummary last published, bend and wheel included: a change wakes the editor. */
    uint64_t publishedWords[4] {};
    bool publishedPedal = false;
    int32_t publishedBend = 0, publishedWheel = 0;
    std::array<bool, 128> keyDown {};
    uint16_t channelSustainBits = 0;
    NoteMask128 inputNoteMask;
    std::array<bool, 128> sustainNoteSent {}, sustained {};

    double currentSampleRate = 44100.0;
    int currentBlockSize = 512;
    std::atomic<bool> prepared { false };
    /** Set by prepare: the next offline block waits for a pending instrument load first. */
    bool offlineLoadWaitDue = false;
    /** How long that block waits at the most before the synthesiser stands in. */
    static constexpr int offlineLoadWaitMs = 10000;

    std::unique_ptr<juce::XmlElement> pendingPluginState;

private:
    static BusesProperties makeBusesProperties();

    // Stages of the audio callback.
    void copyInput (const juce::AudioBuffer<float>& buffer, int blockLength);
    /** Puts the panic ahead of the block's events; returns how many events it put there. */
    int runPanic (juce::MidiBuffer& midi);
    void takeOnScreenKeys (int blockLength);
    void requestPlayerReleaseExcept (const NoteMask128& keep);
    void setSysExAside (juce::MidiBuffer& midi);
    void logPerformance (const juce::MidiBuffer& midi, bool playerProduced, int blockLength, int leadingPanicEvents);
    /** The one pass over the block's notes; returns true when the incoming MIDI carries SysEx. */
    bool trackBlockEvents (const juce::MidiBuffer& incoming, bool playerProduced, bool playerMayRelease);
    void emulateSustainOnKeyboardState (int blockLength);
    void publishNoteSummary();
    juce::MidiBuffer* removeSilentEvents (juce::MidiBuffer& midi);
    juce::MidiBuffer* mixLessonPartner (juce::MidiBuffer& midi, juce::MidiBuffer* instrument);
    void renderInstrument (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& instrument, int blockLength);
    void renderInternalInstrument (juce::AudioBuffer<float>& buffer, int blockLength);
    /** Message thread: applyInternalInstrument's work. */
    void applyInternalInstrumentHere();
    /** A choice is posted to the message thread and has not run yet. */
    std::atomic<bool> instrumentChoicePosted { false };
    /** Set while a posted choice runs on the message thread, from before the posted flag is
        cleared until its load has started: an offline render waiting on the choice sees one
        of the two or the load. */
    std::atomic<bool> instrumentChoiceApplying { false };
    /** Lets a choice posted to the message thread run only while the processor lives: a host
        may delete it on another thread (JUCE's VST3 wrapper on Linux runs a message thread of its
        own). Declared after everything the choice touches, so it closes before they go. */
    struct PostedChoiceGate
    {
        struct State
        {
            std::mutex lock; // held while a posted choice runs
            bool open = true;
        };
        std::shared_ptr<State> state = std::make_shared<State>();
        ~PostedChoiceGate()
        {
            const std::lock_guard<std::mutex> hold (state->lock);
            state->open = false;
        }
    } postedChoiceGate;
    /** Whether an instrument renders this block: busy (chosen, engaged or sent events) or in
        the tail that follows. */
    static bool keepsRinging (bool busy, double tailFrames, int64_t& framesLeft, int blockLength);
    /** The longest release the synthesiser or the sampled instrument can still play. */
    double internalTailSeconds() const;
    void routeAudio (juce::AudioBuffer<float>& buffer, int blockLength);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPluginAudioProcessor)
};

/** A 4-bit record-track mask attribute: its decimal value AND 15, or 1 (track 1) when absent. */
int readTrackMaskAttribute (const juce::XmlElement& element, const juce::String& name);
