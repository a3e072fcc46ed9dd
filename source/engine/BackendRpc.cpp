/*
 * Posts JSON to a web backend and hands back the parsed reply together with its connection state
 * and HTTP status. The address and key come from the environment and are kept for the life of the
 * process; the URL helpers build the procedure's address from them. postBackendRpcForReply does
 * the network work: it checks the address, follows redirects itself within one origin, limits time
 * and reply size, then parses the body. postBackendRpc wraps it for callers that need only the
 * value of a successful call.
 */
#include "engine/BackendRpc.h"

#include "engine/Log.h"
#include "engine/WebRequestDeadline.h"

#include <atomic>
#include <cstdlib>

namespace harmolux
{
namespace
{
// Hops count from 0 to this value inclusive, so one call can send up to six requests; a redirect
// answering the sixth ends it.
constexpr int maxRedirects = 5;
/** The backend answers with a number or a short object; a longer reply is a fault or an attack. */
constexpr size_t maxReplyBytes = 1024 * 1024;

juce::String environment (const char* name)
{
    // An unset variable and one holding only blanks both come back empty, which callers treat as
    // not configured.
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value).trim() : juce::String();
}

/** scheme://host:port, lower-case, with the default port spelled out, so two spellings of one
    origin compare equal. */
juce::String originOf (const juce::URL& url)
{
    const auto scheme = url.getScheme().toLowerCase();
    auto host = url.getDomain().toLowerCase();
    // JUCE gives port 0 for a URL that names none. An https address without a port therefore
    // compares equal to the same one with 443.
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
    // HTTP header names ignore letter case, so a plain lookup by name could miss "location". A
    // value of several lines gives its first; an absent header gives an empty string.
    for (const auto& k : headers.getAllKeys())
        if (k.equalsIgnoreCase (name))
            return headers[k].upToFirstOccurrenceOf ("\n", false, false).trim();
    return {};
}

/** Any JSON value, a bare number or boolean included (the backend answers a stored report with its
    number); void for text that is not JSON as a whole. */
juce::var parseBackendJson (const juce::String& body)
{
    const auto text = body.trim();
    if (text.startsWithChar ('{') || text.startsWithChar ('['))
    {
        // This overload of parse accepts only an object or array at the top, which is why bare
        // values take the other path below.
        juce::var parsed;
        return juce::JSON::parse (text, parsed).wasOk() ? parsed : juce::var();
    }
    // The length test keeps a lone quotation mark from counting as both ends of a string, and the
    // digit test rejects text such as "-" or "e".
    const bool scalar = text == "true" || text == "false"
                        || (text.length() >= 2 && text.startsWithChar ('"') && text.endsWithChar ('"'))
                        || (text.isNotEmpty() && text.containsOnly ("0123456789+-.eE") && text.containsAnyOf ("0123456789"));
    return scalar ? juce::JSON::fromString (text) : juce::var();
}

void logOnceMissingSettings()
{
    // The exchange sets the flag and returns its old value in one step, so of several threads
    // arriving together just one logs.
    static std::atomic<bool> logged { false };
    if (! logged.exchange (true))
        logMessage ("Backend: no address or key is configured (HARMOLUX_BACKEND_URL, HARMOLUX_BACKEND_KEY); "
                    "backend requests are off.");
}
} // namespace

const BackendSettings& backendSettings()
{
    // Initialised on the first call, thread-safely by the language rules; later changes to the
    // environment have no effect until a restart.
    static const BackendSettings settings { environment ("HARMOLUX_BACKEND_URL"), environment ("HARMOLUX_BACKEND_KEY") };
    return settings;
}

juce::String backendRpcUrl (const juce::String& baseUrl, const juce::String& procedure)
{
    auto base = baseUrl;
    // Trailing slashes go first, so a base with or without them gives the same path. The procedure
    // name is appended as it stands, without escaping.
    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);
    return base + "/rest/v1/rpc/" + procedure;
}

juce::String backendRpcUrl (const juce::String& procedure)
{
    const auto& settings = backendSettings();
    // The empty result passes through postBackendRpcForReply as missing settings, so no request is
    // made.
    if (settings.baseUrl.isEmpty())
        return {};
    return backendRpcUrl (settings.baseUrl, procedure);
}

bool serviceAddressAcceptable (const juce::String& url)
{
    const juce::URL parsed (url);
    const auto scheme = parsed.getScheme().toLowerCase();
    if (parsed.getDomain().isEmpty())
        return false;
    return scheme == "https" || (scheme == "http" && parsed.getDomain() == "127.0.0.1");
}

juce::var postBackendRpc (const juce::String& url, const juce::String& jsonBody, const juce::String& key,
                          bool& connected, int timeoutMs, int* httpStatus)
{
    const auto reply = postBackendRpcForReply (url, jsonBody, key, timeoutMs);
    connected = reply.connected;
    if (httpStatus != nullptr)
        *httpStatus = reply.status;
    // A void result with connected true means that the server answered but refused, or that its
    // body was too long or not valid JSON.
    return reply.connected && reply.succeeded() ? reply.json : juce::var();
}

BackendReply postBackendRpcForReply (const juce::String& url, const juce::String& jsonBody, const juce::String& key, int timeoutMs)
{
    BackendReply result;

    if (url.isEmpty() || key.isEmpty())
    {
        logOnceMissingSettings();
        return result;
    }
    if (! serviceAddressAcceptable (url))
    {
        logMessage ("Backend: " + loggable (juce::URL (url)) + " is neither https nor this machine; the key is not sent there.");
        return result;
    }

    // Header order matters to the backend's gateway; the last line has no line end.
    const juce::String headers = "apikey: " + key + "\r\n"
                                 + "Authorization: Bearer " + key + "\r\n"
                                 + "Content-Type: application/json\r\n"
                                 + "Accept: application/json";

    juce::URL target (url);
    for (int hop = 0; hop <= maxRedirects; ++hop)
    {
        // Redirects are followed here rather than by the HTTP layer, which would send the key on
        // to whatever address the reply names.
        juce::WebInputStream stream (target.withPOSTData (jsonBody), true);
        stream.withExtraHeaders (headers)
              .withConnectionTimeout (timeoutMs)
              .withNumRedirectsToFollow (0)
              .withCustomRequestCommand ("POST");
        // Made anew for each hop, so timeoutMs bounds one request and a chain of redirects may
        // take longer in total. Declared after the stream, it is destroyed before it.
        const WebRequestDeadline deadline (stream, timeoutMs);
        const bool opened = stream.connect (nullptr) && ! stream.isError();
        const int status = deadline.expired() ? 0 : stream.getStatusCode();
        const auto responseHeaders = stream.getResponseHeaders();
        // Tested before opened, so that a timeout is logged as one instead of returning silently
        // as a failed connection.
        if (deadline.expired())
        {
            logMessage ("Backend: " + loggable (target) + " did not answer within " + juce::String (timeoutMs) + " ms.");
            return result;
        }
        if (! opened && ! (status >= 300 && status < 400)) // some HTTP layers refuse to open a redirect reply
            return result;
        // Any HTTP answer counts as connected, a 404 or 500 included; succeeded() judges the
        // status separately.
        result.connected = true;
        result.status = status;

        if (status >= 300 && status < 400)
        {
            // A redirect that is not followed brings no answer from the backend: to the caller it
            // is a connection that failed, not a refusal by the server.
            result = {};
            const auto location = headerValue (responseHeaders, "Location");
            if (location.isEmpty())
            {
                logMessage ("Backend: " + loggable (target) + " answered " + juce::String (status) + " without a new address.");
                return result;
            }
            // A Location starting with a slash lacks scheme and host, so they are taken from the
            // current target. The port must come along: from port 8443, "/v2" without it would
            // compare as the default port and be refused as another origin.
            const juce::URL next (location.startsWith ("/") ? target.getScheme() + "://" + target.getDomain()
                                                                  + (target.getPort() != 0 ? ":" + juce::String (target.getPort()) : juce::String())
                                                                  + location
                                                            : location);
            // Leaving https also changes the origin, since originOf starts with the scheme; the
            // separate flag lets the log name the reason.
            const bool downgrade = target.getScheme().equalsIgnoreCase ("https") && ! next.getScheme().equalsIgnoreCase ("https");
            if (downgrade || originOf (next) != originOf (target))
            {
                logMessage ("Backend: not following the redirect from " + loggable (target) + " to " + loggable (next)
                            + (downgrade ? " (it leaves https)" : " (another origin)") + "; the request failed.");
                return result;
            }
            if (hop == maxRedirects)
            {
                logMessage ("Backend: more than " + juce::String (maxRedirects) + " redirects from " + loggable (juce::URL (url)) + "; the request failed.");
                return result;
            }
            // The next pass posts the same body and headers again whatever the redirect status, so
            // a 303 does not become a GET.
            target = next;
            continue;
        }

        juce::MemoryBlock body;
        const bool whole = ! opened || readBodyUpTo (stream, maxReplyBytes, body);
        // An incomplete body has two causes; with time left it is the size limit, otherwise the
        // deadline check below reports it. The size case keeps connected and status, while the
        // timeout resets the whole reply.
        if (! whole && ! deadline.expired())
        {
            logMessage ("Backend: " + loggable (target) + " sent a reply larger than 1 MiB; it was not read and the request failed.");
            result.json = juce::var();
            return result;
        }
        if (deadline.expired())
        {
            logMessage ("Backend: " + loggable (target) + " did not finish its answer within " + juce::String (timeoutMs) + " ms.");
            result = {};
            return result;
        }
        if (! result.succeeded())
            logMessage ("Backend: " + loggable (target) + " answered HTTP " + juce::String (status) + "; the request failed.");

        // Error replies are parsed too, so a caller of this function can read the server's error
        // object; postBackendRpc drops it.
        result.json = parseBackendJson (body.toString());
        return result;
    }
    return result;
}
} // namespace harmolux
