#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace harmolux::test
{
/** A WebSocket server on 127.0.0.1 (a free port) for the client's tests, over plain TCP or TLS
    with a given certificate. It records the text messages it receives, and the test makes it
    send text, fragments, binary data or a close frame to the newest connection. Instead of
    upgrading it can answer the upgrade with an ordinary HTTP response, say nothing at all, or
    hold its answer until the test lets it go. */
class LocalWebSocketServer
{
public:
    enum class Mode
    {
        websocket,
        httpAnswer, // "HTTP/1.1 200 OK" to the upgrade request
        silent,     // accepts the connection and never answers
        heldAnswer  // upgrades once answerHeldUpgrade() is called, not before
    };

    struct TlsIdentity
    {
        std::string certificatePem;
        std::string privateKeyPem;
    };

    explicit LocalWebSocketServer (Mode mode = Mode::websocket, std::optional<TlsIdentity> tls = std::nullopt);
    ~LocalWebSocketServer();

    int port() const;
    /** "ws://127.0.0.1:port/path" (or "wss://host:port/path" with TLS). */
    juce::String url (const juce::String& host = "127.0.0.1", const juce::String& path = "/socket?x=1") const;

    // To the newest connection, in the order asked.
    void sendText (const std::string& text);
    void sendFragments (const std::vector<std::string>& parts);
    void sendBinary (const std::string& data);
    void closeFromServer();

    std::vector<std::string> received() const;
    bool waitForReceived (size_t count, int timeoutMs) const;
    int connectionCount() const;
    bool waitForConnections (int count, int timeoutMs) const;
    /** True once the newest connection has ended (read error or close). */
    bool waitForDisconnect (int timeoutMs) const;
    /** True once an upgrade request has been read: the client is waiting for the answer. */
    bool waitForUpgradeRequest (int timeoutMs) const;
    /** In heldAnswer mode: accepts the upgrade that is held (or the next one to come). */
    void answerHeldUpgrade();
    /** The request target of the newest upgrade request. */
    std::string lastTarget() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl;
};

/** A test certificate authority and two server certificates signed by it (one for localhost and
    127.0.0.1, one for another name), made by the `openssl` program in a temporary folder. */
struct TestCertificates
{
    std::string authorityPem;
    LocalWebSocketServer::TlsIdentity localhost;
    LocalWebSocketServer::TlsIdentity otherName;
    juce::String problem; // why they could not be made, empty on success
};
const TestCertificates& testCertificates();
} // namespace harmolux::test
