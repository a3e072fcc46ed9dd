#pragma once

#include <atomic>
#include <cstdint>

/** Lets the audio thread wake the message thread when the note state it publishes (notes, pedal,
    pitch bend, mod wheel) changes while the editor's frames rest. The audio thread only writes a
    counter into a non-blocking kernel object (an eventfd): nothing allocates, locks, or posts a
    message. The editor watches descriptor() among the message loop's descriptors, arms the wake
    when its frames come to rest and disarms it when they run: a block writes only while armed,
    and once per arming, so a playing block costs one relaxed load.

    generation() counts every change, armed or not: an editor that arms after its last look at
    the notes compares it with what that look saw, so a change in between is not lost. */
class NoteStateWake
{
public:
    NoteStateWake();
    ~NoteStateWake();
    NoteStateWake (const NoteStateWake&) = delete;
    NoteStateWake& operator= (const NoteStateWake&) = delete;

    /** Readable after a wake until take(); -1 when the kernel gave none (nothing can rest then). */
    int descriptor() const noexcept { return fd; }

    /** Message thread: the next change writes a wake. */
    void arm() noexcept { armed.store (true, std::memory_order_release); }
    /** Message thread: changes no longer write. */
    void disarm() noexcept { armed.store (false, std::memory_order_release); }
    bool isArmed() const noexcept { return armed.load (std::memory_order_acquire); }

    /** Audio thread, or a widget's own MIDI device thread: the state it publishes changed. Safe
        from several threads at once: one wake is written per arming. */
    void changed() noexcept;

    /** Message thread: empties the descriptor; true when a wake was waiting in it. */
    bool take() noexcept;

    uint32_t generation() const noexcept { return changes.load (std::memory_order_acquire); }

private:
    int fd = -1;
    std::atomic<bool> armed { false };
    std::atomic<uint32_t> changes { 0 };
};
