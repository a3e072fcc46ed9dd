#pragma once

// The WebSocket client's connection, shared between the client (message thread) and the
// connection's own I/O thread. Each event posted to the message thread holds a strong reference,
// so the connection lives until its last event has run; the owner pointer, cleared by close(),
// keeps events of an old connection away from the client.

#include "services/WebSocketClient.h"

#include <memory>
#include <optional>
#include <string>

namespace harmolux::websocket
{
struct Endpoint
{
    bool secure = false;
    std::string host;
    std::string port;
    std::string target; // path and query, "/" when both are empty
};

/** Splits a ws/wss URL (schemes in any case; http/https are taken as their WebSocket forms).
    Nothing for a URL without a host or with a port that is not a number. */
std::optional<Endpoint> parseEndpoint (const juce::String& url);

class Connection : public std::enable_shared_from_this<Connection>
{
public:
    virtual ~Connection() = default;

    /** Starts the I/O thread; the outcome arrives as an open or closed event. */
    virtual void start() = 0;
    /** Queues one text frame when open and not closing; false when it was dropped. */
    virtual bool send (std::string text) = 0;
    /** Sends what is queued, then closes; posts nothing more. */
    virtual void close() = 0;

    // Message thread only.
    WebSocketClient* owner = nullptr;
    bool closeReported = false;

protected:
    // Any thread: post the event to the message thread.
    void postOpened();
    void postMessage (std::string utf8);
    void postClosed();
};

std::shared_ptr<Connection> makeConnection (const Endpoint& endpoint, const WebSocketClient::TestOptions& options);
} // namespace harmolux::websocket
