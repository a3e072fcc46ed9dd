// The analytics client's texts: event objects, the queue file and batch bodies.

#include "services/HarmoluxAnalytics.h"

#include "services/SafeJson.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace HarmoluxAnalytics
{
namespace
{
// The system's name is asked for once and kept, since it goes into each event and does not change
// during a run.
const juce::String& analyticsOsVersion()
{
    static const juce::String name = juce::SystemStats::getOperatingSystemName();
    return name;
}

} // namespace

// Gives local time with its UTC offset, or an empty string if the conversion fails.
juce::String formatTimestamp (juce::Time time)
{
    // One conversion to local time (JUCE's getters convert again for every field).
    const auto millis = time.toMilliseconds();
    auto seconds = (std::time_t) (millis / 1000);
    auto milliseconds = (int) (millis % 1000);
    // Division rounds towards zero, so times before 1970 leave a negative remainder. For -1500 ms
    // the parts are -1 s and -500 ms, which become -2 s and 500 ms.
    if (milliseconds < 0)
    {
        milliseconds += 1000;
        --seconds;
    }
    std::tm local {};
    if (localtime_r (&seconds, &local) == nullptr)
        return {};
    char text[48];
    const long offsetMinutes = local.tm_gmtoff / 60;
    int length = std::snprintf (text, sizeof (text), "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, milliseconds);
    // Written after the first part, at its length. The sign is chosen separately, because an
    // offset of -30 minutes has 0 hours and would lose it. An offset of -210 minutes gives
    // "-03:30".
    if (offsetMinutes == 0)
        std::snprintf (text + length, sizeof (text) - (size_t) length, "Z");
    else
        std::snprintf (text + length, sizeof (text) - (size_t) length, "%c%02ld:%02ld", offsetMinutes < 0 ? '-' : '+',
                       std::labs (offsetMinutes) / 60, std::labs (offsetMinutes) % 60);
    return juce::String (text);
}

// Adds to the caller's properties object in place, so the caller sees the added fields in it
// afterwards. A null object is replaced by a new one.
juce::String buildEventJson (const juce::String& eventName, juce::DynamicObject::Ptr properties,
                             const juce::String& uuid, const juce::String& timestamp)
{
    if (properties == nullptr)
        properties = new juce::DynamicObject();

    // The caller's properties come first; ours follow, a caller's value of the same name is
    // overwritten in its place (except a distinct id of the caller's own).
    if (! properties->hasProperty ("distinct_id"))
        properties->setProperty ("distinct_id", instance().distinctId);
    properties->setProperty ("environment", "production");
    properties->setProperty ("app_version", HARMOLUX_VERSION_STRING);
    properties->setProperty ("os", "linux");
    properties->setProperty ("os_version", analyticsOsVersion());
    properties->setProperty ("$lib", "harmolux-app");
    properties->setProperty ("$process_person_profile", true);
    // The wrapper is left out entirely when there is no current registration.
    if (const auto* registration = currentRegistration())
        properties->setProperty ("wrapper", registration->wrapper);

    auto* event = new juce::DynamicObject();
    // The var takes a counted reference at once and so owns the new object; the raw pointer is
    // valid only as long as this var lives.
    juce::var object (event);
    event->setProperty ("event", eventName);
    event->setProperty ("uuid", uuid);
    event->setProperty ("timestamp", timestamp);
    event->setProperty ("properties", juce::var (properties.get()));
    return juce::JSON::toString (object, true);
}

// The events are already JSON text and are joined without being parsed again. An empty list gives
// "[]".
juce::String joinEvents (const std::vector<QueuedEvent>& events)
{
    juce::MemoryOutputStream out;
    out << "[";
    for (size_t i = 0; i < events.size(); ++i)
    {
        if (i > 0)
            out << ",";
        out << events[i].json;
    }
    out << "]";
    return out.toUTF8();
}

juce::String buildBatchBody (const std::vector<QueuedEvent>& events)
{
    // The key passes through the JSON writer so that it is quoted and escaped; the events are
    // already JSON and go in as they are.
    return "{\"api_key\":" + juce::JSON::toString (serviceSettings().key) + ",\"batch\":" + joinEvents (events) + "}";
}

// Text that does not parse, or is not an array, gives an empty queue. Entries without a non-empty
// string uuid are skipped and do not count towards the limit.
std::vector<QueuedEvent> readQueueText (const char* data, size_t numBytes)
{
    std::vector<QueuedEvent> events;
    juce::var parsed;
    if (! harmolux::parseJsonSafely (data, numBytes, parsed))
        return events;
    const auto* items = parsed.getArray();
    if (items == nullptr)
        return events;
    // Only the newest maxQueuedEvents can survive the load, so older ones are not even copied.
    for (int i = items->size(); --i >= 0 && (int) events.size() < maxQueuedEvents;)
    {
        const auto& item = items->getReference (i);
        const auto& uuid = item["uuid"];
        if (! item.isObject() || ! uuid.isString() || uuid.toString().isEmpty())
            continue;
        events.push_back ({ uuid.toString(), juce::JSON::toString (item, true) });
    }
    // The loop collected the newest first. With a limit of 3 and entries 1 to 5 it takes 5, 4, 3,
    // and this restores the order 3, 4, 5.
    std::reverse (events.begin(), events.end());
    return events;
}
} // namespace HarmoluxAnalytics
