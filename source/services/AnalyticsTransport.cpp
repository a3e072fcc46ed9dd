// The analytics service's settings and the batch request.

#include "services/HarmoluxAnalytics.h"

#include "engine/Log.h"
#include "services/ServiceAddress.h"

#include <cstdlib>
#include <mutex>

namespace HarmoluxAnalytics
{
namespace
{
// An unset variable and one that holds only blanks both come back as an empty string.
juce::String analyticsEnvironment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value).trim() : juce::String();
}

// Settings count only as a pair: if either value is missing or the address is refused, both fields
// stay empty. The log line names just the host, not the full address.
ServiceSettings makeAnalyticsSettings (const juce::String& serviceUrl, const juce::String& key)
{
    ServiceSettings settings;
    if (serviceUrl.isEmpty() || key.isEmpty())
        return settings;
    if (! harmolux::isPermittedServiceAddress (serviceUrl))
    {
        logMessage ("Analytics: the service address for " + harmolux::serviceHostForLog (serviceUrl)
                    + " is not https; usage reporting is off");
        return settings;
    }
    auto base = serviceUrl;
    // Trailing slashes are removed so that the joined path has exactly one before "batch".
    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);
    settings.batchUrl = base + "/batch/";
    settings.key = key;
    return settings;
}

// Guards the override pointer below, which tests may replace while another thread reads the
// settings.
std::mutex analyticsSettingsLock;
std::unique_ptr<ServiceSettings> analyticsSettingsOverride;

/** The origin (scheme, host and port) of an address, for comparing redirect targets. */
juce::String analyticsOrigin (const juce::URL& url)
{
    const auto scheme = url.getScheme().toLowerCase();
    int port = url.getPort();
    // A port of 0 means the address named none. Filling in the scheme's default makes an https
    // address with port 443 equal to one without a port.
    if (port == 0)
        port = scheme == "https" ? 443 : 80;
    return scheme + "://" + url.getDomain().toLowerCase() + ":" + juce::String (port);
}

juce::String analyticsHeaderValue (const juce::StringPairArray& headers, const juce::String& name)
{
    // HTTP header names ignore case, so the stored keys are compared one by one. Only the first
    // line of the value is used.
    for (const auto& k : headers.getAllKeys())
        if (k.equalsIgnoreCase (name))
            return headers[k].upToFirstOccurrenceOf ("\n", false, false).trim();
    return {};
}
} // namespace

// Returns a copy, so a caller keeps a consistent pair even if the override changes meanwhile. The
// environment is read at the first call that finds no override; later changes to it have no
// effect.
ServiceSettings serviceSettings()
{
    {
        const std::lock_guard<std::mutex> guard (analyticsSettingsLock);
        if (analyticsSettingsOverride != nullptr)
            return *analyticsSettingsOverride;
    }
    static const ServiceSettings settings = makeAnalyticsSettings (analyticsEnvironment ("HARMOLUX_ANALYTICS_URL"),
                                                                   analyticsEnvironment ("HARMOLUX_ANALYTICS_KEY"));
    return settings;
}

bool serviceConfigured()
{
    return serviceSettings().configured();
}

void setServiceSettingsForTests (const juce::String& serviceUrl, const juce::String& key)
{
    const std::lock_guard<std::mutex> guard (analyticsSettingsLock);
    // Two empty values remove the override and bring the environment's settings back. One empty
    // value instead installs an override that is not configured.
    if (serviceUrl.isEmpty() && key.isEmpty())
        analyticsSettingsOverride.reset();
    else
        analyticsSettingsOverride = std::make_unique<ServiceSettings> (makeAnalyticsSettings (serviceUrl, key));
}

// Blocks until the service answers or the connection fails. Returns the HTTP status, or 0 when
// nothing is configured or no answer arrived.
int postBatch (const juce::String& body)
{
    const auto settings = serviceSettings();
    if (! settings.configured())
        return 0;

    // Redirects are followed here, and only within the service's own origin: the body carries
    // the project key.
    juce::URL target (settings.batchUrl);
    for (int hop = 0; hop <= 5; ++hop)
    {
        int status = 0;
        juce::StringPairArray responseHeaders;
        auto stream = target.withPOSTData (body).createInputStream (
            juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                .withExtraHeaders ("Content-Type: application/json\r\nAccept: application/json")
                .withConnectionTimeoutMs (8000)
                .withNumRedirectsToFollow (0)
                .withHttpRequestCmd ("POST")
                .withStatusCode (&status)
                .withResponseHeaders (&responseHeaders));
        if (stream != nullptr)
            stream->readEntireStreamAsString(); // the answer's body is not used
        // Anything that is not a redirect ends the loop, including a status still at 0 because no
        // connection was made.
        if (status < 300 || status >= 400)
            return status;

        const auto location = analyticsHeaderValue (responseHeaders, "Location");
        // A Location that starts with a slash has no host, so the scheme, host and port of the
        // current target are put in front of it.
        const juce::URL next (location.startsWith ("/") ? target.getScheme() + "://" + target.getDomain()
                                                              + (target.getPort() != 0 ? ":" + juce::String (target.getPort()) : juce::String())
                                                              + location
                                                        : location);
        // At most five redirects are followed. When the next one is refused, its 3xx status is
        // returned, so the caller does not take it for a success.
        if (location.isEmpty() || hop == 5 || analyticsOrigin (next) != analyticsOrigin (target))
            return status;
        target = next;
    }
    return 0;
}
} // namespace HarmoluxAnalytics
