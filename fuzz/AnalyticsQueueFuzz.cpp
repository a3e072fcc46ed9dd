// "analytics-queue.json" as the analytics client loads it at registration, then the text it
// would save: reading that again must give the same events.

#include "services/HarmoluxAnalytics.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto events = HarmoluxAnalytics::readQueueText (reinterpret_cast<const char*> (data), size);
    if (events.size() > (size_t) HarmoluxAnalytics::maxQueuedEvents)
        std::abort();
    const auto saved = HarmoluxAnalytics::joinEvents (events);
    const auto again = HarmoluxAnalytics::readQueueText (saved.toRawUTF8(), saved.getNumBytesAsUTF8());
    if (again.size() != events.size())
        std::abort();
    for (size_t i = 0; i < events.size(); ++i)
        if (again[i].uuid != events[i].uuid || again[i].json != events[i].json)
            std::abort();
    return 0;
}
