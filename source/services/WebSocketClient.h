#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace harmolux::websocket
{
class Connection;
}

/** A text-only WebSocket client for the lesson link. Used on the message thread only; its three
    callbacks always run there. One connection at a time: connect closes the previous one without
    a callback from it. Text frames only, sent one at a time from a queue; received fragments are
    joined; binary messages are ignored. "wss://" uses TLS 1.2 or newer with SNI, the system's
    trusted certificates and a host-name check; "ws://" is plain.

    Opening (connect, TLS and upgrade) must finish within 10 s, and a received message may hold
    at most 1 MiB; past either, or on any failure or a close from the server, onClose runs once.
    No reconnecting or heartbeats of its own: the user does that. */
class WebSocketClient
{
public:
    /** Only tests change these: an extra trusted certificate (PEM) for their own TLS server, and
        shorter limits. Never filled from a setting. */
    struct TestOptions
    {
        juce::String extraTrustedCertificatePem;
        int openTimeoutMs = 10000;
        size_t maxMessageBytes = 1 << 20;
    };

    WebSocketClient();
    explicit WebSocketClient (TestOptions testOptions);
    ~WebSocketClient();

    std::function<void()> onOpen;
    std::function<void (const juce::String&)> onMessage;
    /** At most once per connection; never after close(). */
    std::function<void()> onClose;

    /** "ws://" or "wss://" (any case). A URL without a host does nothing: no callback follows. */
    void connect (const juce::String& url);
    /** Queued while the connection is open and not closing; dropped otherwise, without notice. */
    void send (const juce::String& text);
    /** Frames already queued are still sent, then the connection closes; no callback follows. */
    void close();

private:
    friend class harmolux::websocket::Connection;

    TestOptions options;
    std::shared_ptr<harmolux::websocket::Connection> current;

    JUCE_DECLARE_NON_COPYABLE (WebSocketClient)
};
