#include "engine/BackendRpc.h"

#include "engine/Log.h"

#include <atomic>
#include <cstdlib>

namespace harmolux
{
namespace
{
constexpr int maxRedirects = 5;

juce::String environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value).trim() : juce::String();
}

/** scheme://host:port, lower-case, with the default port spelled out, so two spellings of one
    origin compare equal. */
juce::String originOf (const juce::URL& url)
{
    const auto scheme = url.getScheme().toLowerCase();
    auto host = url.getDomain().toLowerCase();
    int port = url.getPort();
    if (port == 0)
        port = scheme == "https" ? 443 : 80;
    return scheme + "://" + host + ":" + juce::String (port);
}

/** The address without its query (a query could carry anything); safe to log. */
juce::String loggable (const juce::URL& url)
{
    return url.withParameters ({}).toString (false).upToFirstOccurrenceOf ("?", false, false);
}

juce::String headerValue (const juce::StringPairArray& headers, const juce::String& name)
{
    for (const auto& k : headers.getAllKeys())
        if (k.equalsIgnoreCase (name))
            return headers[k].upToFirstOccurrenceOf ("\n", false, false).trim();
    return {};
}

void logOnceMissingSettings()
{
    static std::atomic<bool> logged { false };
    if (! logged.exchange (true))
        logMessage ("Backend: no address or key is configured (HARMOLUX_BACKEND_URL, HARMOLUX_BACKEND_KEY); "
                    "backend requests are off.");
}
} // namespace

const BackendSettings& backendSettings()
{
    static const BackendSettings settings { environment ("HARMOLUX_BACKEND_URL"), environment ("HARMOLUX_BACKEND_KEY") };
    return settings;
}

juce::String backendRpcUrl (const juce::String& baseUrl, const juce::String& procedure)
{
    auto base = baseUrl;
    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);
    return base + "/rest/v1/rpc/" + procedure;
}

juce::String backendRpcUrl (const juce::String& procedure)
{
    const auto& settings = backendSettings();
    if (settings.baseUrl.isEmpty())
        return {};
    return backendRpcUrl (settings.baseUrl, procedure);
}

juce::var postBackendRpc (const juce::String& url, const juce::String& jsonBody, const juce::String& key,
                          bool& connected, int timeoutMs, int* httpStatus)
{
    connected = false;
    if (httpStatus != nullptr)
        *httpStatus = 0;

    if (url.isEmpty() || key.isEmpty())
    {
        logOnceMissingSettings();
        return {};
    }

    // Header order matters to the backend's gateway; the last line has no line end.
    const juce::String headers = "apikey: " + key + "\r\n"
                                 + "Authorization: Bearer " + key + "\r\n"
                                 + "Content-Type: application/json\r\n"
                                 + "Accept: application/json";

    juce::URL target (url);
    for (int hop = 0; hop <= maxRedirects; ++hop)
    {
        int status = 0;
        juce::StringPairArray responseHeaders;
        // Redirects are followed here rather than by the HTTP layer, which would send the key on
        // to whatever address the reply names.
        auto stream = target.withPOSTData (jsonBody)
                          .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                                                  .withExtraHeaders (headers)
                                                  .withConnectionTimeoutMs (timeoutMs)
                                                  .withNumRedirectsToFollow (0)
                                                  .withHttpRequestCmd ("POST")
                                                  .withStatusCode (&status)
                                                  .withResponseHeaders (&responseHeaders));
        if (stream == nullptr)
        {
            if (status >= 300 && status < 400)
                connected = true; // some HTTP layers refuse to open a redirect reply
            else
                return {};
        }
        connected = true;
        if (httpStatus != nullptr)
            *httpStatus = status;

        if (status >= 300 && status < 400)
        {
            const auto location = headerValue (responseHeaders, "Location");
            if (location.isEmpty())
            {
                logMessage ("Backend: " + loggable (target) + " answered " + juce::String (status) + " without a new address.");
                return {};
            }
            const juce::URL next (location.startsWith ("/") ? target.getScheme() + "://" + target.getDomain()
                                                                  + (target.getPort() != 0 ? ":" + juce::String (target.getPort()) : juce::String())
                                                                  + location
                                                            : location);
            const bool downgrade = target.getScheme().equalsIgnoreCase ("https") && ! next.getScheme().equalsIgnoreCase ("https");
            if (downgrade || originOf (next) != originOf (target))
            {
                logMessage ("Backend: not following the redirect from " + loggable (target) + " to " + loggable (next)
                            + (downgrade ? " (it leaves https)" : " (another origin)") + "; the request failed.");
                return {};
            }
            if (hop == maxRedirects)
            {
                logMessage ("Backend: more than " + juce::String (maxRedirects) + " redirects from " + loggable (juce::URL (url)) + "; the request failed.");
                return {};
            }
            target = next;
            continue;
        }

        const auto body = stream != nullptr ? stream->readEntireStreamAsString() : juce::String();
        if (status < 200 || status > 299)
        {
            logMessage ("Backend: " + loggable (target) + " answered HTTP " + juce::String (status) + "; the request failed.");
            return {};
        }

        juce::var reply;
        if (juce::JSON::parse (body, reply).failed())
            return {};
        return reply;
    }
    return {};
}
} // namespace harmolux
