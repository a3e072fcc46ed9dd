// The audio callback's order and its MIDI stages. Nothing here allocates in an ordinary block:
// every buffer was sized in prepareToPlay. Every note rule looks at the status nibble only, so it
// applies on all 16 channels, and note flags are kept per note number.

#include "engine/PluginProcessor.h"

#include "engine/CrashHandler.h"
#include "engine/ThreadIds.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace
{
/** One event read from its raw bytes, with the meaning juce::MidiMessage would give it
    (missing data bytes read as 0). Building a MidiMessage copies SysEx to the heap, so no pass
    here makes one. */
struct RawEvent
{
    enum class Kind : uint8_t
    {
        other,
        noteOn,  // 0x9n with velocity above 0
        noteOff, // 0x8n, or 0x9n with velocity 0
        controller,
        pitchWheel,
        systemExclusive
    };

    Kind kind = Kind::other;
    int channel = 0; // 1..16 for channel messages
    int data1 = 0, data2 = 0;

    explicit RawEvent (const juce::MidiMessageMetadata& event)
    {
        if (event.numBytes < 1 || event.data == nullptr)
            return;
        const int status = event.data[0];
        if (status == 0xf0)
        {
            kind = Kind::systemExclusive;
            return;
        }
        if (status < 0x80 || status >= 0xf0)
            return;
        channel = (status & 0x0f) + 1;
        data1 = event.numBytes > 1 ? event.data[1] : 0;
        data2 = event.numBytes > 2 ? event.data[2] : 0;
        switch (status & 0xf0)
        {
            case 0x90: kind = data2 != 0 ? Kind::noteOn : Kind::noteOff; break;
            case 0x80: kind = Kind::noteOff; break;
            case 0xb0: kind = Kind::controller; break;
            case 0xe0: kind = Kind::pitchWheel; break;
            default: break;
        }
    }

    bool isController (int number) const { return kind == Kind::controller && data1 == number; }
};

bool sameEvent (const juce::MidiMessageMetadata& a, const juce::MidiMessageMetadata& b)
{
    return a.samplePosition == b.samplePosition && a.numBytes == b.numBytes
        && std::memcmp (a.data, b.data, (size_t) a.numBytes) == 0;
}

const juce::MidiBuffer noMidi; // skips nothing in forEachExcept

/** Set while this thread is inside one of the callback's own calls into the keyboard state, whose
    listeners then hear the block's notes rather than keys played on screen. */
thread_local bool insideKeyboardCall = false;

struct ScopedKeyboardCall
{
    ScopedKeyboardCall() { insideKeyboardCall = true; }
    ~ScopedKeyboardCall() { insideKeyboardCall = false; }
};

/** Calls visit for every event of source except its first `leading` events and those that match,
    in order, the events of toSkip (same position, length and bytes). */
template <typename Visit>
void forEachExcept (const juce::MidiBuffer& source, const juce::MidiBuffer& toSkip, Visit&& visit, int leading = 0)
{
    auto skip = toSkip.cbegin();
    const auto skipEnd = toSkip.cend();
    for (const auto event : source)
    {
        if (leading > 0)
        {
            --leading;
            continue;
        }
        if (skip != skipEnd && sameEvent (event, *skip))
        {
            ++skip;
            continue;
        }
        visit (event);
    }
}

void copyExcept (const juce::MidiBuffer& source, const juce::MidiBuffer& toSkip, juce::MidiBuffer& destination)
{
    forEachExcept (source, toSkip, [&destination] (const juce::MidiMessageMetadata& event) {
        destination.addEvent (event.data, event.numBytes, event.samplePosition);
    });
}
} // namespace

void AudioPluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // The audio thread belongs to the host or to JUCE: it gets its crash signal stack here, on
    // its first block (one sigaltstack query on every later block, no allocation).
    harmolux::prepareThreadForCrashes();
    const int blockLength = buffer.getNumSamples();

    noteSummary.blockCounter.fetch_add (1, std::memory_order_relaxed);
    noteSummary.audioThreadId.store (ThreadIds::current(), std::memory_order_relaxed);

    copyInput (buffer, blockLength);

    // Room for the worst block this callback makes (see midiReserveBytes), the panic included;
    // the host keeps its buffer, so this allocates at most once.
    midi.ensureSize (midiReserveBytes);

    // The panic's own events lead the block; a take records only what was played.
    const int panicEvents = panicRequested.exchange (false) ? runPanic (midi) : 0;

    silentMidi.clear();
    silentInputs.drain (silentMidi, blockLength);
    if (! silentMidi.isEmpty())
        midi.addEvents (silentMidi, 0, blockLength, 0);

    // Decided once per block: the host's MIDI is saved here and put back at the end only if both
    // steps see the same setting, even when the option changes while the block runs.
    const bool restoreHostMidi = ! isStandalone() && ! playerSendToPluginOut.load();
    if (restoreHostMidi)
    {
        savedHostMidi.clear();
        savedHostMidi.addEvents (midi, 0, -1, 0);
    }

    playerMidi.clear();
    midiFilePlayer.renderNextBlock (playerMidi, silentMidi, blockLength);
    const bool playerProduced = ! playerMidi.isEmpty();

    takeOnScreenKeys (blockLength);

    // The one pass over everything that sounds, in the order the merged block will have it
    // (incoming, then the player's, then the on-screen keys' at each sample): the incoming
    // summary, velocities, the player's release request, the pedal and the controllers.
    const bool blockHasSysEx = trackBlockEvents (midi, playerProduced, ! playerProduced && ! midiFilePlayer.playing.load());

    // The keyboard state and the synthesiser build a juce::MidiMessage per event, which copies
    // SysEx to the heap; they never act on it, so it waits aside and rejoins the output.
    if (blockHasSysEx)
        setSysExAside (midi);

    if (playerProduced)
        midi.addEvents (playerMidi, 0, -1, 0);

    // The keyboard state follows the block's notes; a block with none leaves its lock alone.
    // Keys played since the step above are still injected here rather than lost.
    if (! midi.isEmpty())
    {
        const ScopedKeyboardCall call;
        keyboardState.processNextMidiBuffer (midi, 0, blockLength, true);
    }
    if (! onScreenKeys.midi.isEmpty())
        midi.addEvents (onScreenKeys.midi, 0, -1, 0);

    logPerformance (midi, playerProduced, blockLength, panicEvents);

    emulateSustainOnKeyboardState (blockLength);
    publishNoteSummary();

    juce::MidiBuffer* instrument = removeSilentEvents (midi);
    instrument = mixLessonPartner (midi, instrument);

    // The hardware port still receives SysEx, as it did when the block carried it.
    if (blockHasSysEx && soundSource.load() == 2)
        for (const auto event : sysExAside)
            hardwareMidiOut.queueMessage (event.data, event.numBytes);
    renderInstrument (buffer, *instrument, blockLength);
    routeAudio (buffer, blockLength);

    if (restoreHostMidi && playerProduced)
    {
        midi.clear();
        midi.addEvents (savedHostMidi, 0, -1, 0);
    }
    else if (blockHasSysEx)
    {
        midi.addEvents (sysExAside, 0, -1, 0);
    }
}

OnScreenKeys::OnScreenKeys (juce::MidiKeyboardState& keyboard) : state (keyboard)
{
    midi.ensureSize (32768);
    state.addListener (this);
}

OnScreenKeys::~OnScreenKeys()
{
    state.removeListener (this);
}

void OnScreenKeys::handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float)
{
    if (insideKeyboardCall)
        return;
    if (channel >= 1 && channel <= 16 && note >= 0 && note < 128)
        heldChannels[(size_t) note].fetch_or ((uint16_t) (1u << (channel - 1)));
    pending.store (true);
}

void OnScreenKeys::handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float)
{
    // A note-off in the block (a restart's panic among them) leaves the key's bit alone: the
    // panic strikes the key again, and the strike again needs it at the next restart.
    if (insideKeyboardCall)
        return;
    if (channel >= 1 && channel <= 16 && note >= 0 && note < 128)
        heldChannels[(size_t) note].fetch_and ((uint16_t) ~(1u << (channel - 1)));
    pending.store (true);
}

void AudioPluginAudioProcessor::takeOnScreenKeys (int blockLength)
{
    onScreenKeys.midi.clear();
    if (! onScreenKeys.pending.exchange (false))
        return;
    // Nothing is processed here, only the keys played since the last block are taken, placed
    // across the block as the keyboard state places them.
    const ScopedKeyboardCall call;
    keyboardState.processNextMidiBuffer (onScreenKeys.midi, 0, blockLength, true);
}

void AudioPluginAudioProcessor::setSysExAside (juce::MidiBuffer& midi)
{
    sysExAside.clear();
    instrumentMidi.clear();
    for (const auto event : midi)
        (RawEvent (event).kind == RawEvent::Kind::systemExclusive ? sysExAside : instrumentMidi)
            .addEvent (event.data, event.numBytes, event.samplePosition);
    midi.swapWith (instrumentMidi);
    instrumentMidi.clear();
}

void AudioPluginAudioProcessor::copyInput (const juce::AudioBuffer<float>& buffer, int blockLength)
{
    const int inputChannels = getTotalNumInputChannels();
    const int inputLength = juce::jmin (blockLength, inputCopy.getNumSamples());
    if (inputChannels <= 0 || inputLength <= 0)
        return;

    const int channels = juce::jmin (inputChannels, inputCopy.getNumChannels(), buffer.getNumChannels());
    for (int c = 0; c < channels; ++c)
    {
        if (buffer.hasBeenCleared())
        {
            if (! inputCopy.hasBeenCleared())
                juce::FloatVectorOperations::clear (inputCopy.getWritePointer (c), inputLength);
        }
        else
        {
            juce::FloatVectorOperations::copy (inputCopy.getWritePointer (c), buffer.getReadPointer (c), inputLength);
        }
    }
}

int AudioPluginAudioProcessor::runPanic (juce::MidiBuffer& midi)
{
    // The panic goes ahead of the block's own events: a note the host starts at sample 0 of the
    // first block after a restart must survive the all-notes-off. Built aside, then the two
    // buffers (both sized for the worst block) swap storage.
    auto& panic = instrumentMidi;
    panic.clear();
    uint32_t released = 0;
    for (int n = 0; n < 128; ++n)
    {
        if (! (keyDown[(size_t) n] || sustained[(size_t) n] || sustainNoteSent[(size_t) n]))
            continue;
        for (int ch = 1; ch <= 16; ++ch)
            panic.addEvent (juce::MidiMessage::noteOff (ch, n, (juce::uint8) 0), 0);
        ++released;
    }
    for (int ch = 1; ch <= 16; ++ch)
    {
        panic.addEvent (juce::MidiMessage::controllerEvent (ch, 64, 0), 0);
        panic.addEvent (juce::MidiMessage::controllerEvent (ch, 123, 0), 0);
    }
    // After a device restart the keys still held on the on-screen and computer keyboard sound
    // again at once: the keyboard state lets them go with the note-offs above and takes them back
    // with these note-ons, so the chord stays held in the program as it is under the fingers.
    // Only the keys held on those keyboards: a note the host or a MIDI port started is also in the
    // keyboard state, but its sender plays it again (or not) after the restart.
    if (panicKeepsKeyboardKeys.exchange (false))
    {
        for (int n = 0; n < 128; ++n)
            for (int ch = 1; ch <= 16; ++ch)
                if (((onScreenKeys.heldChannels[(size_t) n].load() >> (ch - 1)) & 1u) != 0 && keyboardState.isNoteOn (ch, n))
                    panic.addEvent (juce::MidiMessage::noteOn (ch, n, (juce::uint8) juce::jlimit (1, 127, getLastVelocity (n))), 0);
    }
    else
    {
        for (auto& channels : onScreenKeys.heldChannels)
            channels.store (0); // the panic lets go of them too
    }
    // Everything so far is the panic's, the strikes again included: a take leaves it all out and
    // so holds a key kept through a restart as the one note that was played, not as a second
    // note-on with no note-off before it.
    const int panicEvents = panic.getNumEvents();
    panic.addEvents (midi, 0, -1, 0);
    midi.swapWith (panic);
    panic.clear();

    pedalDown = false;
    keyDown.fill (false);
    sustainNoteSent.fill (false);
    sustained.fill (false);
    noteSummary.pitchBend.store (0, std::memory_order_relaxed);
    noteSummary.modWheel.store (0, std::memory_order_relaxed);
    panicReleasedCount.fetch_add (released);
    return panicEvents;
}

void AudioPluginAudioProcessor::requestPlayerReleaseExcept (const NoteMask128& keep)
{
    if (midiFilePlayer.heldCount.load() > 0 || midiFilePlayer.sustainMask.load() != 0)
    {
        midiFilePlayer.keepNotesLow = keep.words[0];
        midiFilePlayer.keepNotesHigh = keep.words[1];
        midiFilePlayer.keepSustainMask = channelSustainBits;
        midiFilePlayer.releaseExceptRequest = true;
    }
}

void AudioPluginAudioProcessor::logPerformance (const juce::MidiBuffer& midi, bool playerProduced, int blockLength,
                                                int leadingPanicEvents)
{
    if (! performanceRecorder.recording.load (std::memory_order_acquire))
        return;

    // The player's own events stay out of the take unless the option asks for them, and so does
    // the panic of a restart, which leads the block's events.
    const bool skipPlayer = playerProduced && ! playerInMidiTakes.load();
    forEachExcept (
        midi, skipPlayer ? playerMidi : noMidi,
        [this] (const juce::MidiMessageMetadata& event) {
            if (event.numBytes < 1 || event.numBytes > 3)
                return;
            performanceRecorder.pushEvent (midiLogClock + event.samplePosition, event.data, event.numBytes);
        },
        leadingPanicEvents);
    midiLogClock += blockLength;
}

bool AudioPluginAudioProcessor::trackBlockEvents (const juce::MidiBuffer& incoming, bool playerProduced,
                                                  bool playerMayRelease)
{
    const bool sustainOn = sustainEnabled.load();
    if (! sustainOn)
    {
        pedalDown = false;
        sustained.fill (false);
    }

    NoteMask128 struck; // note-ons of the block: with the held inputs, the notes the player keeps
    bool foundNoteOn = false, sysEx = false;

    const auto visit = [&] (const juce::MidiMessageMetadata& event, bool fromInput)
    {
        const RawEvent e (event);
        if (fromInput)
        {
            // What arrived on the inputs (host or devices, silent inputs, panic): the activity
            // light, the held input keys and the pedals the player keeps.
            switch (e.kind)
            {
                case RawEvent::Kind::noteOn:
                    noteOnCounter.fetch_add (1, std::memory_order_relaxed);
                    if (e.data1 < 128)
                        inputNoteMask.set (e.data1, true);
                    break;
                case RawEvent::Kind::noteOff:
                    if (event.numBytes >= 2 && e.data1 < 128)
                        inputNoteMask.set (e.data1, false);
                    break;
                case RawEvent::Kind::controller:
                    if (e.data1 == 64)
                    {
                        const auto bit = (uint16_t) (1u << (e.channel - 1));
                        if (e.data2 >= 64)
                            channelSustainBits |= bit;
                        else
                            channelSustainBits &= (uint16_t) ~bit;
                    }
                    break;
                case RawEvent::Kind::systemExclusive:
                    sysEx = true;
                    break;
                case RawEvent::Kind::pitchWheel:
                case RawEvent::Kind::other:
                    break;
            }
        }

        switch (e.kind)
        {
            case RawEvent::Kind::pitchWheel:
                noteSummary.pitchBend.store ((e.data1 | (e.data2 << 7)) - 8192, std::memory_order_relaxed);
                break;

            case RawEvent::Kind::controller:
                if (e.data1 == 1)
                {
                    noteSummary.modWheel.store (e.data2, std::memory_order_relaxed);
                }
                else if (e.data1 == 121)
                {
                    noteSummary.pitchBend.store (0, std::memory_order_relaxed);
                    noteSummary.modWheel.store (0, std::memory_order_relaxed);
                }
                else if (e.data1 == 64)
                {
                    pedalDown = e.data2 >= 64;
                    if (! pedalDown)
                        sustained.fill (false);
                }
                break;

            case RawEvent::Kind::noteOn:
                if (e.data1 < 128)
                {
                    const auto n = (size_t) e.data1;
                    noteSummary.lastVelocity[n].store ((uint8_t) e.data2, std::memory_order_relaxed);
                    struck.set (e.data1, true);
                    foundNoteOn = true;
                    keyDown[n] = true;
                    sustained[n] = false;
                }
                break;

            case RawEvent::Kind::noteOff:
                if (e.data1 < 128)
                {
                    const auto n = (size_t) e.data1;
                    keyDown[n] = false;
                    if (sustainOn && pedalDown)
                        sustained[n] = true;
                }
                break;

            case RawEvent::Kind::systemExclusive:
            case RawEvent::Kind::other:
                break;
        }
    };

    // Three sorted buffers walked as one: at each sample the incoming events come first, then the
    // player's, then the on-screen keys', which is where merging puts them.
    auto in = incoming.cbegin(), player = playerMidi.cbegin(), keys = onScreenKeys.midi.cbegin();
    const auto inEnd = incoming.cend(), keysEnd = onScreenKeys.midi.cend();
    const auto playerEnd = playerProduced ? playerMidi.cend() : player;
    while (in != inEnd || player != playerEnd || keys != keysEnd)
    {
        const int inAt = in != inEnd ? (*in).samplePosition : std::numeric_limits<int>::max();
        const int playerAt = player != playerEnd ? (*player).samplePosition : std::numeric_limits<int>::max();
        const int keysAt = keys != keysEnd ? (*keys).samplePosition : std::numeric_limits<int>::max();
        if (in != inEnd && inAt <= playerAt && inAt <= keysAt)
            visit (*in++, true);
        else if (player != playerEnd && playerAt <= keysAt)
            visit (*player++, false);
        else
            visit (*keys++, false);
    }

    heldKeyCount.store (inputNoteMask.count(), std::memory_order_relaxed);

    if (playerMayRelease && foundNoteOn)
    {
        NoteMask128 keep = inputNoteMask; // the held inputs and this block's notes stay
        keep.words[0] |= struck.words[0];
        keep.words[1] |= struck.words[1];
        requestPlayerReleaseExcept (keep);
    }
    return sysEx;
}

void AudioPluginAudioProcessor::emulateSustainOnKeyboardState (int blockLength)
{
    keyboardSustainMidi.clear();
    for (int n = 0; n < 128; ++n)
    {
        const auto i = (size_t) n;
        const bool shown = keyboardState.isNoteOnForChannels (0xffff, n);
        if (keyDown[i])
        {
            sustainNoteSent[i] = false;
        }
        else if (sustained[i])
        {
            if (! shown)
            {
                int velocity = noteSummary.lastVelocity[i].load (std::memory_order_relaxed);
                velocity = velocity == 0 ? 100 : juce::jmin (velocity, 127);
                keyboardSustainMidi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) velocity), 0);
                sustainNoteSent[i] = true;
            }
        }
        else if (shown && sustainNoteSent[i])
        {
            keyboardSustainMidi.addEvent (juce::MidiMessage::noteOff (1, n, (juce::uint8) 0), 0);
            sustainNoteSent[i] = false;
        }
    }
    if (! keyboardSustainMidi.isEmpty())
    {
        const ScopedKeyboardCall call;
        keyboardState.processNextMidiBuffer (keyboardSustainMidi, 0, blockLength, false);
    }
}

void AudioPluginAudioProcessor::publishNoteSummary()
{
    uint64_t sounding[2] {}, held[2] {};
    for (int n = 0; n < 128; ++n)
    {
        const auto bit = uint64_t { 1 } << (n & 63);
        if (keyDown[(size_t) n])
        {
            held[n >> 6] |= bit;
            sounding[n >> 6] |= bit;
        }
        if (sustained[(size_t) n])
            sounding[n >> 6] |= bit;
    }
    const uint64_t words[4] { sounding[0], sounding[1], held[0], held[1] };
    const bool notesChanged = ! std::equal (std::begin (words), std::end (words), std::begin (publishedWords));
    if (notesChanged)
        noteSummary.notesChangedAt.store (juce::Time::getHighResolutionTicks(), std::memory_order_relaxed);
    noteSummary.soundingMask[0].store (sounding[0], std::memory_order_relaxed);
    noteSummary.soundingMask[1].store (sounding[1], std::memory_order_relaxed);
    noteSummary.heldMask[0].store (held[0], std::memory_order_relaxed);
    noteSummary.heldMask[1].store (held[1], std::memory_order_relaxed);
    noteSummary.pedalDown.store (pedalDown, std::memory_order_relaxed);

    const auto bend = noteSummary.pitchBend.load (std::memory_order_relaxed);
    const auto wheel = noteSummary.modWheel.load (std::memory_order_relaxed);
    if (! notesChanged && pedalDown == publishedPedal && bend == publishedBend && wheel == publishedWheel)
        return;
    std::copy (std::begin (words), std::end (words), std::begin (publishedWords));
    publishedPedal = pedalDown;
    publishedBend = bend;
    publishedWheel = wheel;
    noteWake.changed();
}

juce::MidiBuffer* AudioPluginAudioProcessor::removeSilentEvents (juce::MidiBuffer& midi)
{
    if (silentMidi.isEmpty())
        return &midi;
    instrumentMidi.clear();
    copyExcept (midi, silentMidi, instrumentMidi);
    return &instrumentMidi;
}

juce::MidiBuffer* AudioPluginAudioProcessor::mixLessonPartner (juce::MidiBuffer& midi, juce::MidiBuffer* instrument)
{
    const bool hear = hearLessonPartner.load();
    if (! hear && ! partnerActive)
        return instrument;

    auto ensureCopy = [&] {
        if (instrument == &midi)
        {
            instrumentMidi.clear();
            instrumentMidi.addEvents (midi, 0, -1, 0);
            instrument = &instrumentMidi;
        }
    };

    const uint64_t heldLow = noteSummary.heldMask[0].load (std::memory_order_relaxed);
    const uint64_t heldHigh = noteSummary.heldMask[1].load (std::memory_order_relaxed);
    bool anyLeft = false;

    for (int n = 0; n < 128; ++n)
    {
        const auto i = (size_t) n;
        const int v = hear && partnerTrack != nullptr ? partnerTrack->velocity[i].load (std::memory_order_relaxed) : 0;
        const bool held = (((n < 64 ? heldLow : heldHigh) >> (n & 63)) & 1u) != 0;

        if ((v != 0) != partnerSent[i])
        {
            if (v != 0)
            {
                ensureCopy();
                instrument->addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) juce::jmin (v, 127)), 0);
                partnerDeferredOff[i] = false;
                partnerSent[i] = true;
            }
            else if (held)
            {
                partnerDeferredOff[i] = true; // the local player's note keeps sounding
                partnerSent[i] = false;
            }
            else
            {
                ensureCopy();
                instrument->addEvent (juce::MidiMessage::noteOff (1, n, (juce::uint8) 0), 0);
                partnerSent[i] = false;
            }
        }
        else if (partnerDeferredOff[i] && ! held)
        {
            ensureCopy();
            instrument->addEvent (juce::MidiMessage::noteOff (1, n, (juce::uint8) 0), 0);
            partnerDeferredOff[i] = false;
        }

        anyLeft |= v != 0 || partnerDeferredOff[i];
    }
    partnerActive = anyLeft;
    return instrument;
}
