#pragma once

#include <juce_core/juce_core.h>

namespace harmolux
{
/** The hosted backend's base address and anonymous key, read once from HARMOLUX_BACKEND_URL and
    HARMOLUX_BACKEND_KEY. Nothing is built in: with either one missing, backend requests are off. */
struct BackendSettings
{
    juce::String baseUrl;
    juce::String key;
    bool configured() const { return baseUrl.isNotEmpty() && key.isNotEmpty(); }
};
const BackendSettings& backendSettings();

/** base + "/rest/v1/rpc/" + procedure, with any trailing "/" of the base removed. */
juce::String backendRpcUrl (const juce::String& baseUrl, const juce::String& procedure);
/** The same with the configured base address; empty when none is configured. */
juce::String backendRpcUrl (const juce::String& procedure);

/** POSTs the JSON body to the URL with the key in the "apikey" and "Authorization" headers.
    Blocking: run it on the background pool. `connected` says whether a response arrived. Returns
    the parsed JSON reply of a 2xx response, and a void value otherwise (unreachable, any other
    status, a reply that is not JSON or longer than 1 MiB). The status goes to `httpStatus` when
    given (0 when no response arrived). Redirects are followed (at most 5) only within the same
    origin and never from https to http, so the key is never sent anywhere else; a redirect that
    is not followed counts as no response (`connected` false). An empty URL or key fails at once.
    The key never reaches the log or an error text. */
juce::var postBackendRpc (const juce::String& url, const juce::String& jsonBody, const juce::String& key,
                          bool& connected, int timeoutMs, int* httpStatus = nullptr);

/** Everything a backend call brought back: whether a response arrived, its final HTTP status (0
    when none arrived) and its body parsed as JSON whatever the status (void when it is not JSON),
    so a refusal's explanation can be read. */
struct BackendReply
{
    bool connected = false;
    int status = 0;
    juce::var json;
    bool succeeded() const { return status >= 200 && status <= 299; }
};
/** The same request as postBackendRpc, with the same redirect and key rules. */
BackendReply postBackendRpcForReply (const juce::String& url, const juce::String& jsonBody, const juce::String& key, int timeoutMs);

/** Whether a service address may carry a key: https to any host, or plain http to 127.0.0.1 (a
    server on this machine). Anything else would send the key in clear. */
bool serviceAddressAcceptable (const juce::String& url);
} // namespace harmolux
