/*
 * Splits an address as text into a lower-case scheme and host. The permission check and the log
 * text share one host reading, and an address without a host is refused whatever its scheme.
 */
#include "services/ServiceAddress.h"

namespace harmolux
{
namespace
{
juce::String schemeOfAddress (const juce::String& url)
{
    return url.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
}

juce::String hostOfAddress (const juce::String& url)
{
    if (! url.contains ("://"))
        return {};
    auto rest = url.fromFirstOccurrenceOf ("://", false, false);
    // The authority ends at the first "/", "?" or "#".
    const int end = rest.indexOfAnyOf ("/?#");
    auto authority = end >= 0 ? rest.substring (0, end) : rest;
    // Drops user and password; without an "@" the authority stays whole.
    authority = authority.fromLastOccurrenceOf ("@", false, false);
    // An IPv6 host contains colons itself, so it ends at its bracket, which is kept, and not at
    // the port's colon.
    if (authority.startsWithChar ('['))
        return authority.upToFirstOccurrenceOf ("]", true, false).toLowerCase();
    return authority.upToFirstOccurrenceOf (":", false, false).toLowerCase();
}
} // namespace

bool isPermittedServiceAddress (const juce::String& url)
{
    const auto scheme = schemeOfAddress (url);
    const auto host = hostOfAddress (url);
    if (host.isEmpty())
        return false;
    if (scheme == "https" || scheme == "wss")
        return true;
    if (scheme == "http" || scheme == "ws")
        return host == "127.0.0.1" || host == "localhost";
    return false;
}

juce::String serviceHostForLog (const juce::String& url)
{
    const auto host = hostOfAddress (url);
    return host.isNotEmpty() ? host : juce::String ("(no host)");
}
} // namespace harmolux
