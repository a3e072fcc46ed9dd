#include "instruments/sfz/SfzSampleCache.h"

#include <map>
#include <mutex>
#include <tuple>

namespace sfz
{
std::shared_ptr<const Sample> loadSharedSample (juce::AudioFormatManager& formats, const juce::File& file,
                                                juce::String& reason, const ShouldStop& stop)
{
    struct Key
    {
        juce::String path;
        int64_t size, modified;
        bool operator< (const Key& other) const
        {
            return std::tie (path, size, modified) < std::tie (other.path, other.size, other.modified);
        }
    };
    // Never destroyed: a load left to end on its own thread (one stalled in a read when its
    // instrument went) may still be here while the process exits and runs its static
    // destructors; it must not find the table freed under it.
    static auto& lock = *new std::mutex();
    static auto& decoded = *new std::map<Key, std::weak_ptr<const Sample>>();

    const Key key { file.getFullPathName(), file.getSize(), file.getLastModificationTime().toMilliseconds() };
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (auto found = decoded.find (key); found != decoded.end())
        {
            if (auto sample = found->second.lock())
                return sample;
            decoded.erase (found);
        }
    }
    // Decoded outside the lock: two loads of one file at once may both decode it, and the
    // second simply takes the place of the first in the table.
    auto sample = loadSample (formats, file, reason, stop);
    if (sample != nullptr)
    {
        const std::lock_guard<std::mutex> guard (lock);
        for (auto it = decoded.begin(); it != decoded.end();) // forget samples nobody holds any more
            it = it->second.expired() ? decoded.erase (it) : std::next (it);
        decoded[key] = sample;
    }
    return sample;
}
} // namespace sfz
