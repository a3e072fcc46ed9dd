#include "engine/ClipHistoryPreparation.h"

#include "engine/BackgroundJobs.h"

#include <juce_core/juce_core.h>

#include <new>

struct ClipHistoryPreparation::Slot
{
    juce::CriticalSection lock; // never held while storage is made or freed
    Shape shape;                // asked for last
    int generation = 0;         // of the request a job's storage must belong to
    bool done = false, failed = false, told = false;
    AudioRing::Storage storage;
};

namespace
{
AudioRing::Storage makeStorage (const ClipHistoryPreparation::Allocator& allocate, const ClipHistoryPreparation::Shape& shape)
{
    AudioRing::Storage storage;
    try
    {
        storage = allocate (shape.frames + shape.spare, shape.channels);
    }
    catch (const std::bad_alloc&)
    {
        storage = {}; // the old history stays; the owner tells the user
    }
    if (storage.data == nullptr)
        return {};
    storage.spare = shape.spare;
    return storage;
}
} // namespace

ClipHistoryPreparation::ClipHistoryPreparation() : slot (std::make_shared<Slot>()) {}

AudioRing::Storage ClipHistoryPreparation::makeNow (const Shape& shape) const
{
    return makeStorage (allocator, shape);
}

void ClipHistoryPreparation::cancel()
{
    AudioRing::Storage unwanted; // let go outside the lock
    {
        const juce::ScopedLock sl (slot->lock);
        if (slot->shape == Shape {})
            return;
        unwanted = std::move (slot->storage);
        slot->shape = {};
        ++slot->generation;
        slot->done = slot->failed = slot->told = false;
    }
}

ClipHistoryPreparation::Result ClipHistoryPreparation::take (const Shape& shape, Mode mode)
{
    Result result;
    AudioRing::Storage unwanted; // let go outside the lock
    bool start = false, makeHere = false;
    int generation = 0;
    {
        const juce::ScopedLock sl (slot->lock);
        const bool retryFailed = mode == Mode::retry && slot->done && slot->failed;
        if (slot->shape != shape || retryFailed)
        {
            unwanted = std::move (slot->storage);
            slot->shape = shape;
            generation = ++slot->generation; // a job for the last request drops what it makes
            slot->done = slot->failed = slot->told = false;
            start = mode != Mode::now;
            makeHere = mode == Mode::now;
        }
        else if (slot->done && slot->failed)
        {
            result.outcome = slot->told ? Outcome::refused : Outcome::failed;
            slot->told = true;
        }
        else if (slot->done)
        {
            result.outcome = Outcome::ready;
            result.storage = std::move (slot->storage);
            slot->shape = {}; // taken: the next request for it is a new one
        }
        else if (mode == Mode::now)
        {
            ++slot->generation; // the job's storage is not waited for; it is dropped when it comes
            makeHere = true;
        }
    }
    unwanted.data.reset();

    if (start)
    {
        harmolux::runBackgroundJob ([s = slot, allocate = allocator, shape, generation]
        {
            auto storage = makeStorage (allocate, shape);
            const bool failed = storage.data == nullptr;
            {
                const juce::ScopedLock sl (s->lock);
                if (s->generation != generation)
                    return; // asked for something else meanwhile; freed below, outside the lock
                std::swap (s->storage, storage);
                s->done = true;
                s->failed = failed;
            }
        });
        return result;
    }
    if (makeHere)
    {
        result.storage = makeNow (shape);
        if (result.storage.data != nullptr)
        {
            result.outcome = Outcome::ready;
            const juce::ScopedLock sl (slot->lock);
            slot->shape = {};
            return result;
        }
        // Remembered like a failure in the background, so that nothing tries again unasked.
        const juce::ScopedLock sl (slot->lock);
        slot->shape = shape;
        ++slot->generation;
        slot->done = slot->failed = slot->told = true;
        result.outcome = Outcome::failed;
    }
    return result;
}
