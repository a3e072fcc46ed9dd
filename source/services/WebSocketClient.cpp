/*
 * Turns a URL into an endpoint, gives the client one connection at a time and carries that
 * connection's events back to the client's callbacks. connect() drops the previous connection,
 * parses the URL, then creates, owns and starts the new one. Events travel as lambdas through the
 * message queue and look at the connection's owner only when they run, so close(), which clears
 * the owner, also silences events already queued.
 */
#include "services/WebSocketClient.h"

#include "engine/ModulePin.h"
#include "services/WebSocketConnection.h"

#include <juce_events/juce_events.h>

namespace harmolux::websocket
{
std::optional<Endpoint> parseEndpoint (const juce::String& url)
{
    Endpoint endpoint;
    juce::String rest;
    if (url.startsWithIgnoreCase ("wss://") || url.startsWithIgnoreCase ("https://"))
        endpoint.secure = true;
    else if (! url.startsWithIgnoreCase ("ws://") && ! url.startsWithIgnoreCase ("http://"))
        return std::nullopt;
    rest = url.fromFirstOccurrenceOf ("://", false, false);

    // The host part ends at the first of the three characters, so a query written straight after
    // the host does not become part of its name.
    const int authorityEnd = rest.indexOfAnyOf ("/?#");
    auto authority = authorityEnd >= 0 ? rest.substring (0, authorityEnd) : rest;
    auto target = authorityEnd >= 0 ? rest.substring (authorityEnd) : juce::String();
    target = target.upToFirstOccurrenceOf ("#", false, false);
    // An empty path becomes "/" and a bare "?a=1" becomes "/?a=1", since an HTTP request target
    // has to begin with a slash.
    if (! target.startsWithChar ('/'))
        target = "/" + target;
    authority = authority.fromLastOccurrenceOf ("@", false, false);

    juce::String host, port;
    // An IPv6 host has colons of its own, so the port is looked for only behind the closing
    // bracket.
    if (authority.startsWithChar ('['))
    {
        host = authority.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false);
        port = authority.fromFirstOccurrenceOf ("]", false, false).fromFirstOccurrenceOf (":", false, false);
    }
    else
    {
        host = authority.upToFirstOccurrenceOf (":", false, false);
        port = authority.fromFirstOccurrenceOf (":", false, false);
    }
    if (host.isEmpty())
        return std::nullopt;
    if (port.isEmpty())
        port = endpoint.secure ? "443" : "80";
    // At most five digits keeps the number at 99999 or less, so the conversion cannot overflow
    // before the range test.
    if (! port.containsOnly ("0123456789") || port.length() > 5 || port.getIntValue() < 1 || port.getIntValue() > 65535)
        return std::nullopt;

    endpoint.host = host.toStdString();
    endpoint.port = port.toStdString();
    endpoint.target = target.toStdString();
    return endpoint;
}

void Connection::postOpened()
{
    juce::MessageManager::callAsync ([self = shared_from_this()]
    {
        if (self->owner != nullptr && self->owner->onOpen)
            self->owner->onOpen();
    });
}

void Connection::postMessage (std::string utf8)
{
    juce::MessageManager::callAsync ([self = shared_from_this(), text = std::move (utf8)]
    {
        if (self->owner != nullptr && self->owner->onMessage)
            self->owner->onMessage (juce::String::fromUTF8 (text.data(), (int) text.size()));
    });
}

void Connection::postClosed()
{
    juce::MessageManager::callAsync ([self = shared_from_this()]
    {
        // closeReported is set before the callback runs, so a second closed event of the same
        // connection ends here.
        if (self->owner == nullptr || self->closeReported)
            return;
        self->closeReported = true;
        if (self->owner->onClose)
            self->owner->onClose();
    });
}
} // namespace harmolux::websocket

WebSocketClient::WebSocketClient() = default;

WebSocketClient::WebSocketClient (TestOptions testOptions) : options (std::move (testOptions)) {}

WebSocketClient::~WebSocketClient()
{
    close();
}

void WebSocketClient::connect (const juce::String& url)
{
    // This comes before parsing: a URL that is then refused still ends the previous connection.
    close();
    const auto endpoint = harmolux::websocket::parseEndpoint (url);
    if (! endpoint)
        return;
    // The I/O thread runs this module's code: a host must not unload it meanwhile.
    harmolux::pinModule();
    current = harmolux::websocket::makeConnection (*endpoint, options);
    current->owner = this;
    current->start();
}

void WebSocketClient::send (const juce::String& text)
{
    if (current != nullptr)
        current->send (text.toStdString());
}

void WebSocketClient::close()
{
    if (current == nullptr)
        return;
    // The owner goes first, so events still in the queue return without a callback. Their own
    // references keep the connection alive after the reset below.
    current->owner = nullptr;
    current->close();
    current.reset();
}
