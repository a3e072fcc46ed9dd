// The attributes of the processor state document (root HarmoluxState): the value each one
// carries, its default when a document lacks it, and the range a read value is clamped into.

#include "engine/ProcessorStateAttributes.h"

#include "engine/Log.h"
#include "engine/PersistedValues.h"
#include "engine/PluginProcessor.h"
#include "engine/RecordingSettingLimits.h"
#include "engine/SavedPaths.h"

using namespace harmolux::persisted;

namespace harmolux
{
namespace
{
// Writer and reader index the hub through these same constants, so each saved gain and track mask
// returns to the slot it was taken from.
constexpr int appSlot = SourceHub::appSlot, desktopSlot = SourceHub::desktopSlot, inputSlot = SourceHub::inputSlot;

// The array position is part of the saved format: item 3 is stored as "statusBarItem3". Reordering
// the items would hand the values of existing documents to the wrong ones.
juce::String statusBarItemName (int index)
{
    return "statusBarItem" + juce::String (index);
}

/** Any stored bit depth other than these would make every take fail to open its files. */
int readBitDepth (const juce::XmlElement& state)
{
    // A document without a usable value gets 32, which passes the test below, so it logs nothing.
    // A stored 20 is logged and also becomes 32.
    const auto depth = readInt (state, "recBitDepth").value_or (32);
    if (depth == 16 || depth == 24 || depth == 32)
        return depth;
    logMessage ("State: recBitDepth " + juce::String (depth) + " is not 16, 24 or 32; using 32");
    return 32;
}

/** Sign, digits with at most one point, an optional exponent, blanks around: nothing else. */
bool isDecimalNumber (const juce::String& text)
{
    // The pointer walks zero-terminated text without a length check: the terminator is neither a
    // digit, a sign nor a point, so each step below stops at it.
    auto p = text.getCharPointer().findEndOfWhitespace();
    if (*p == '-' || *p == '+')
        ++p;
    // Digits on both sides of the point go into one count, so "5." and ".5" pass while "-", "."
    // and blank text fail.
    int digits = 0;
    while (*p >= '0' && *p <= '9')
        ++p, ++digits;
    if (*p == '.')
        for (++p; *p >= '0' && *p <= '9'; ++p)
            ++digits;
    if (digits == 0)
        return false;
    // An exponent mark must be followed by at least one digit: "1e-3" passes, "1e" and "1e+" do
    // not.
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '-' || *p == '+')
            ++p;
        if (! (*p >= '0' && *p <= '9'))
            return false;
        while (*p >= '0' && *p <= '9')
            ++p;
    }
    // Only blanks may remain. The second point of "1.2.3" or the unit in "0.5 dB" is still unread
    // here and makes the text fail.
    return p.findEndOfWhitespace().isEmpty();
}

/** 0 internal instrument, 1 hosted plug-in, 2 hardware MIDI out. Anything else would leave every
    instance built from a damaged project silent for good, so it reads as the default. */
int readSoundSource (const juce::XmlElement& state)
{
    // Read as text so that a missing attribute, which quietly gives 0, can be told apart from a
    // damaged one, which is logged with its content.
    const auto text = readText (state, "soundSource");
    if (! text)
        return 0;
    const auto trimmed = text->trim();
    // containsOnly also holds for an empty string, hence the separate test. Signs and points are
    // refused, so "-1" and "1.0" do not count as whole numbers, while " 2 " does once trimmed.
    const bool wholeNumber = trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789");
    // The -1 lies outside 0..2, so text that is no number and a number out of range, such as 7,
    // take the same path to the log line and the default.
    const auto source = wholeNumber ? parseIntSaturating (trimmed) : -1;
    if (source >= 0 && source <= 2)
        return source;
    // At most 40 characters are quoted, so a long damaged value cannot flood the log.
    logMessage ("State: soundSource '" + text->substring (0, 40) + "' names no instrument; using 0");
    return 0;
}

/** The synthesiser's volume, 0..1. Text that is not a number, a value that is not finite or a
    negative one is damage and gives the default (a clamp to 0 would silence the instrument);
    a value above 1 is the loudest setting. */
float readSynthVolume (const juce::XmlElement& state)
{
    // The log message below spells this number out as text, so the two have to change together.
    constexpr float fallback = 0.7f;
    const auto text = readText (state, "synthVolume");
    if (! text)
        return fallback;
    // The shape is checked before any conversion: "nan", "inf" or "0.5abc" never reaches readReal,
    // and the empty optional sends it to the fallback.
    const auto value = isDecimalNumber (*text) ? readReal (state, "synthVolume") : std::optional<double>();
    // Zero is a valid setting and stays zero, so a deliberately silent synthesiser is restored as
    // saved; "-0.2" gives 0.7 instead.
    if (! value || *value < 0.0)
    {
        logMessage ("State: synthVolume '" + text->substring (0, 40) + "' is not a volume; using 0.7");
        return fallback;
    }
    // The lower end was settled above, so only the upper one is limited here: 0.4 stays 0.4 and
    // 1.5 becomes 1.
    return (float) juce::jmin (1.0, *value);
}

// The setting keeps its present folder when the attribute is missing or restorableSaveFolder
// returns an empty path, so a project from another machine does not blank it.
void readSaveFolder (const juce::XmlElement& state, const char* name, AtomicString& setting)
{
    if (auto text = readText (state, name))
    {
        const auto folder = restorableSaveFolder (*text, name);
        if (folder.isNotEmpty())
            setting.set (folder);
    }
}
} // namespace

// Counterpart of the two apply functions below. The attribute names are separate literals on each
// side, so a renamed one must change in both, and documents saved earlier will then read as
// lacking it. Atomic values are loaded one by one, so the document is not a snapshot of a single
// instant.
void writeStateAttributes (const AudioPluginAudioProcessor& p, juce::XmlElement& state)
{
    // setStateInformation compares this number with its own stateSchemaVersion. Raising only this
    // one would make the program report its own documents as written by a newer one.
    writeInt (state, "schemaVersion", 1);
    writeInt (state, "soundSource", p.soundSource.load());
    writeReal (state, "synthVolume", p.synth.level);
    state.setAttribute ("internalInstrument", p.internalInstrument.get());
    state.setAttribute ("hardwareMidiOutId", p.hardwareMidiOutId.get());
    state.setAttribute ("hardwareMidiOutName", p.hardwareMidiOutName.get());
    writeInt (state, "themeMode", p.themeMode);
    writeColour (state, "accentColour", p.accentColour);
    state.setAttribute ("accentPaint", p.accentPaint);
    writeColour (state, "canvasBgColour", p.canvasBgColour);
    writeBool (state, "canvasTransparent", p.canvasTransparent);
    state.setAttribute ("canvasBgImage", p.canvasBgImage);
    writeInt (state, "canvasBgFit", p.canvasBgFit);
    writeReal (state, "canvasBgDim", p.canvasBgDim);
    state.setAttribute ("savedAccents", colourListText (p.savedAccents));
    writeBool (state, "glowEnabled", p.glowEnabled);
    writeReal (state, "glowAmount", p.glowAmount);
    state.setAttribute ("globalFont", p.globalFont);
    writeInt (state, "vizColorMap", p.vizColorMap);
    writeInt (state, "noteNames", p.noteNames);
    writeInt (state, "globalKeyIndex", p.globalKeyIndex.load());
    writeBool (state, "statusBarVisible", p.statusBarVisible);
    for (int i = 0; i < (int) p.statusBarItem.size(); ++i)
        writeBool (state, statusBarItemName (i), p.statusBarItem[(size_t) i]);
    writeBool (state, "sustainEnabled", p.sustainEnabled.load());
    writeInt (state, "analysisSource", p.analysisSource.load());
    writeBool (state, "passInputToOutput", p.passInputToOutput.load());
    writeReal (state, "srcAppGain", p.sourceHub.slots[appSlot].gain.load());
    writeReal (state, "srcDesktopGain", p.sourceHub.slots[desktopSlot].gain.load());
    writeReal (state, "srcInputGain", p.sourceHub.slots[inputSlot].gain.load());
    writeInt (state, "srcAppTracks", (int) p.sourceHub.slots[appSlot].trackMask.load());
    writeInt (state, "srcDesktopTracks", (int) p.sourceHub.slots[desktopSlot].trackMask.load());
    writeInt (state, "srcInputTracks", (int) p.sourceHub.slots[inputSlot].trackMask.load());
    state.setAttribute ("inputDevice", p.inputDevice.get());
    writeBool (state, "inputMono", p.inputMono);
    writeReal (state, "recClipSeconds", p.recClipSeconds);
    writeInt (state, "recBitDepth", p.recBitDepth);
    state.setAttribute ("recSaveDir", p.recSaveDir.get());
    writeInt (state, "videoRes", p.videoRes);
    writeInt (state, "videoFps", p.videoFps);
    writeInt (state, "videoFormat", p.videoFormat);
    writeInt (state, "videoMaxSizeMB", p.videoMaxSizeMB);
    writeInt (state, "videoTargetSeconds", p.videoTargetSeconds);
    writeBool (state, "videoAlpha", p.videoAlpha);
    writeInt (state, "videoAlphaCodec", p.videoAlphaCodec);
    state.setAttribute ("videoSaveDir", p.videoSaveDir.get());
    writeBool (state, "syphonEnabled", p.syphonEnabled);
    writeInt (state, "syphonAlphaMode", p.syphonAlphaMode);
    writeBool (state, "copyRecordingToClipboard", p.copyRecordingToClipboard);
    writeInt (state, "captureSyncMs", p.captureSyncMs.load());
    writeInt (state, "recordFormat", p.recordFormat);
    writeReal (state, "metroBpm", p.metronome.bpm.load());
    writeInt (state, "metroNum", p.metronome.numerator.load());
    writeInt (state, "metroDen", p.metronome.denominator.load());
    writeInt (state, "metroSubdiv", p.metronome.subdivision.load());
    writeReal (state, "metroVolume", p.metronome.volume.load());
    writeInt (state, "metroSound", p.metronome.sound.load());
    writeBool (state, "metroAccent", p.metronome.accent.load());
    writeBool (state, "metroAudible", p.metronome.audible.load());
    writeBool (state, "metroInCapture", p.metronome.inCapture.load());
    writeBool (state, "metroHostSync", p.metronome.hostSync.load());
    // Neither apply function reads this path back; restorePlayerFile does, after both have run,
    // because loading the file can fail and needs its own report.
    state.setAttribute ("playerFile", p.playerFile.get());
    writeReal (state, "playerTempoScale", p.midiFilePlayer.tempoScale.load());
    writeBool (state, "playerLoop", p.midiFilePlayer.loop.load());
    writeInt (state, "playerTrackMute", (int) p.midiFilePlayer.trackMuteMask.load()); // bit 31 reads back as written
    writeInt (state, "playerTrackSolo", (int) p.midiFilePlayer.trackSoloMask.load());
    writeBool (state, "playerMuteCh10", p.midiFilePlayer.muteChannel10.load());
    writeBool (state, "playerProgramChanges", p.midiFilePlayer.programChanges.load());
    writeBool (state, "playerSyncMetronomeTempo", p.playerSyncMetronomeTempo.load());
    writeBool (state, "playerSendToPluginOut", p.playerSendToPluginOut.load());
    writeBool (state, "playerInMidiTakes", p.playerInMidiTakes.load());
}

// Must run before loadPreferences: called later, it would overwrite what the preferences file
// supplied. Values set here that the file does not replace are in place when savePreferences runs.
// A read with value_or resets the setting when the attribute is missing; one inside an if leaves
// the current value alone.
void applyStateBeforePreferences (AudioPluginAudioProcessor& p, const juce::XmlElement& state)
{
    p.soundSource.exchange (readSoundSource (state));
    p.setSynthVolume (readSynthVolume (state));
    if (auto v = readText (state, "internalInstrument"))
        p.setInternalInstrument (*v);
    // A missing id or name becomes empty instead of being kept, so a device from the previous
    // state cannot linger beside half of a new one.
    p.hardwareMidiOutId.set (readText (state, "hardwareMidiOutId").value_or (juce::String()));
    p.hardwareMidiOutName.set (readText (state, "hardwareMidiOutName").value_or (juce::String()));
    p.themeMode = readInt (state, "themeMode", 0, 1).value_or (0);
    p.accentColour = readColour (state, "accentColour").value_or (0xFFFF5B5B);
    if (auto v = readText (state, "accentPaint"))
        p.accentPaint = *v;
    p.canvasBgColour = readColour (state, "canvasBgColour").value_or (0);
    if (auto v = readBool (state, "canvasTransparent"))
        p.canvasTransparent = *v;
    // The path goes into a local first and is copied only on success, so an image that cannot be
    // restored leaves the current background in place.
    if (auto v = readText (state, "canvasBgImage"))
    {
        juce::String image;
        if (restorableExistingFile (*v, "canvasBgImage", image))
            p.canvasBgImage = image;
    }
    if (auto v = readInt (state, "canvasBgFit", 0, 3))
        p.canvasBgFit = *v;
    if (auto v = readReal (state, "canvasBgDim", 0.0, 0.8))
        p.canvasBgDim = (float) *v;
    // Assigned even when the attribute is missing: the result of parsing an empty text then
    // replaces the current list, so accents of two projects are not mixed.
    p.savedAccents = parseColourList (readText (state, "savedAccents").value_or (juce::String()));
    if (auto v = readBool (state, "glowEnabled"))
        p.glowEnabled = *v;
    if (auto v = readReal (state, "glowAmount", 0.0, 2.0))
        p.glowAmount = (float) *v;
    if (auto v = readText (state, "globalFont"))
        p.globalFont = *v;
    if (auto v = readInt (state, "noteNames", 0, 2))
        p.noteNames = *v;
    if (auto v = readInt (state, "recordFormat", 0, 2))
        p.recordFormat = *v;
}

// Runs after loadPreferences and savePreferences, so what it sets has the last word over the
// loaded preferences and is not part of that save. Most settings here fall back to a fixed
// default, which keeps values of a previously loaded project from leaking into this one.
void applyStateAfterPreferences (AudioPluginAudioProcessor& p, const juce::XmlElement& state)
{
    p.vizColorMap = readInt (state, "vizColorMap").value_or (-1);
    p.globalKeyIndex = readInt (state, "globalKeyIndex").value_or (-1);
    p.statusBarVisible = readBool (state, "statusBarVisible").value_or (true);
    // Items the document does not name are shown, so a project saved when the array was shorter
    // displays the added ones.
    for (int i = 0; i < (int) p.statusBarItem.size(); ++i)
        p.statusBarItem[(size_t) i] = readBool (state, statusBarItemName (i)).value_or (true);
    p.sustainEnabled = readBool (state, "sustainEnabled").value_or (false);
    p.analysisSource = readInt (state, "analysisSource").value_or (0);
    p.passInputToOutput = readBool (state, "passInputToOutput").value_or (false);

    auto& slots = p.sourceHub.slots;
    // A missing gain reads as 1.0, which leaves the level unchanged. The upper bound is the hub's
    // own constant, so a change there reaches this reader too.
    slots[appSlot].gain = (float) readReal (state, "srcAppGain", 0.0, SourceHub::maxStoredGain).value_or (1.0);
    slots[desktopSlot].gain = (float) readReal (state, "srcDesktopGain", 0.0, SourceHub::maxStoredGain).value_or (1.0);
    slots[inputSlot].gain = (float) readReal (state, "srcInputGain", 0.0, SourceHub::maxStoredGain).value_or (1.0);
    // Only the four lowest bits are kept: a stored 19 (binary 10011) becomes 3, and -1 becomes 15.
    // A missing mask gives 1, the first track alone.
    slots[appSlot].trackMask = (uint32_t) (readInt (state, "srcAppTracks").value_or (1) & 0xF);
    slots[desktopSlot].trackMask = (uint32_t) (readInt (state, "srcDesktopTracks").value_or (1) & 0xF);
    slots[inputSlot].trackMask = (uint32_t) (readInt (state, "srcInputTracks").value_or (1) & 0xF);

    p.inputDevice.set (readText (state, "inputDevice").value_or (juce::String()));
    p.inputMono = readBool (state, "inputMono").value_or (true);
    // The tap holds its own copy of the flag. Setting only inputMono would leave the tap working
    // with the previous mode.
    p.inputTap.mono = p.inputMono;

    p.recClipSeconds = readReal (state, "recClipSeconds", 1.0, 300.0).value_or (15.0);
    p.recBitDepth = readBitDepth (state);
    readSaveFolder (state, "recSaveDir", p.recSaveDir);

    // The default passes through the same limit function as a stored value, so those functions
    // alone decide what is accepted, here and for the rate, format and capture offset.
    p.videoRes = recordinglimits::videoResolution (readInt (state, "videoRes").value_or (0));
    p.videoFps = recordinglimits::videoFps (readInt (state, "videoFps").value_or (60));
    p.videoFormat = recordinglimits::videoFormat (readInt (state, "videoFormat").value_or (0));
    // A negative size becomes 0, the same value a document without the attribute gets.
    p.videoMaxSizeMB = juce::jmax (0, readInt (state, "videoMaxSizeMB").value_or (0));
    // The duration is at least one second: a stored 0 becomes 1, while a missing value gives 60.
    p.videoTargetSeconds = juce::jmax (1, readInt (state, "videoTargetSeconds").value_or (60));
    p.videoAlpha = readBool (state, "videoAlpha").value_or (false);
    // Only a codec an alpha take can use (the list the encoder offers is not probed here).
    if (auto codec = readInt (state, "videoAlphaCodec"))
        p.videoAlphaCodec = recordinglimits::alphaCodec (*codec, {});
    readSaveFolder (state, "videoSaveDir", p.videoSaveDir);
    if (auto v = readBool (state, "syphonEnabled"))
        p.syphonEnabled = *v;
    p.syphonAlphaMode = readInt (state, "syphonAlphaMode", 0, 2).value_or (1);
    p.copyRecordingToClipboard = readBool (state, "copyRecordingToClipboard").value_or (true);
    p.captureSyncMs = recordinglimits::captureSyncMs (readInt (state, "captureSyncMs").value_or (0));

    auto& metronome = p.metronome;
    // A document without metronome settings yields 120 beats per minute in 4/4, one subdivision,
    // volume 0.7, audible and following the host, but left out of captures.
    metronome.bpm = readReal (state, "metroBpm", 20.0, 400.0).value_or (120.0);
    metronome.numerator = readInt (state, "metroNum", 1, 16).value_or (4);
    metronome.denominator = readInt (state, "metroDen", 1, 32).value_or (4);
    metronome.subdivision = readInt (state, "metroSubdiv", 1, 4).value_or (1);
    metronome.volume = (float) readReal (state, "metroVolume", 0.0, 1.0).value_or (0.7);
    metronome.sound = readInt (state, "metroSound", 0, 3).value_or (0);
    metronome.accent = readBool (state, "metroAccent").value_or (true);
    metronome.audible = readBool (state, "metroAudible").value_or (true);
    metronome.inCapture = readBool (state, "metroInCapture").value_or (false);
    metronome.hostSync = readBool (state, "metroHostSync").value_or (true);

    auto& player = p.midiFilePlayer;
    player.tempoScale = readReal (state, "playerTempoScale", 0.25, 2.0).value_or (1.0);
    player.loop = readBool (state, "playerLoop").value_or (false);
    // Bit 31 alone is stored as -2147483648; the cast back to unsigned gives 0x80000000 again. No
    // range is applied, since a lower bound of 0 would lose every mask with that bit set.
    player.trackMuteMask = (uint32_t) readInt (state, "playerTrackMute").value_or (0);
    player.trackSoloMask = (uint32_t) readInt (state, "playerTrackSolo").value_or (0);
    // Channel 10 is the percussion channel in General MIDI; it stays muted unless the document
    // says otherwise.
    player.muteChannel10 = readBool (state, "playerMuteCh10").value_or (true);
    player.programChanges = readBool (state, "playerProgramChanges").value_or (false);
    // Unlike the other player settings here, this one keeps its current value when the attribute
    // is missing, so whatever loadPreferences left in it survives.
    if (auto v = readBool (state, "playerSyncMetronomeTempo"))
        p.playerSyncMetronomeTempo = *v;
    p.playerSendToPluginOut = readBool (state, "playerSendToPluginOut").value_or (false);
    p.playerInMidiTakes = readBool (state, "playerInMidiTakes").value_or (false);
}
} // namespace harmolux
