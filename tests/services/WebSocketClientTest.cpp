// The WebSocket client against local servers on 127.0.0.1, plain and TLS.

#include "services/WebSocketClient.h"
#include "services/WebSocketConnection.h"

#include "LocalWebSocketServer.h"
#include "support/HangGuard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using harmolux::test::LocalWebSocketServer;
using harmolux::test::pumpMessages;
using harmolux::test::pumpUntil;

/** How long a wait for the server may take before the test gives up on it: a guard against a
    hang, never a verdict (the waits end as soon as what they wait for happened). */
constexpr int patience = harmolux::test::hangGuardMs;

/** A client with counters on its three callbacks. */
struct WatchedSocket
{
    // The callbacks capture this, so the object must stay where it was built.
    explicit WatchedSocket (WebSocketClient::TestOptions options = {}) : client (std::move (options))
    {
        client.onOpen = [this] { ++opened; };
        client.onMessage = [this] (const juce::String& text) { messages.add (text); };
        client.onClose = [this] { ++closed; };
    }

    // Waits for either outcome, so a refused connection returns as soon as onClose comes and not
    // after the full patience. It demands exactly one open, so it suits only the first connection
    // of a socket; a reconnect has to be awaited by hand.
    bool openTo (const juce::String& url)
    {
        client.connect (url);
        return pumpUntil ([this] { return opened > 0 || closed > 0; }, patience) && opened == 1;
    }

    WebSocketClient client;
    int opened = 0, closed = 0;
    juce::StringArray messages;
};
} // namespace

TEST (WebSocketEndpoint, UrlsSplitIntoHostPortAndTarget)
{
    using harmolux::websocket::parseEndpoint;
    // The cases cover the default ports 443 and 80, a missing path that becomes "/", a fragment
    // and user name that are cut off, IPv6 brackets that are removed, and a scheme in any case. A
    // port over 65535 or not numeric, an empty host and a foreign scheme are refused.
    const struct
    {
        const char* url;
        bool valid, secure;
        const char* host;
        const char* port;
        const char* target;
    } cases[] = {
        { "wss://db.example.org/realtime/v1/websocket?apikey=k&vsn=1.0.0", true, true, "db.example.org", "443", "/realtime/v1/websocket?apikey=k&vsn=1.0.0" },
        { "WSS://Host:8443", true, true, "Host", "8443", "/" },
        { "WS://127.0.0.1:9000/a#frag", true, false, "127.0.0.1", "9000", "/a" },
        { "ws://localhost?x=1", true, false, "localhost", "80", "/?x=1" },
        { "ws://[::1]:81/p", true, false, "::1", "81", "/p" },
        { "ws://user@host/p", true, false, "host", "80", "/p" },
        { "ws:///nohost", false, false, "", "", "" },
        { "ws://", false, false, "", "", "" },
        { "ws://host:99999/", false, false, "", "", "" },
        { "ws://host:x/", false, false, "", "", "" },
        { "ftp://host/", false, false, "", "", "" },
        { "", false, false, "", "", "" },
    };
    for (const auto& c : cases)
    {
        const auto e = parseEndpoint (c.url);
        ASSERT_EQ (e.has_value(), c.valid) << c.url;
        // The assertion above has already matched the verdict, so no value here means an expected
        // refusal.
        if (! e)
            continue;
        EXPECT_EQ (e->secure, c.secure) << c.url;
        EXPECT_EQ (e->host, c.host) << c.url;
        EXPECT_EQ (e->port, c.port) << c.url;
        EXPECT_EQ (e->target, c.target) << c.url;
    }
}

TEST (WebSocketClient, AUrlWithoutAHostDoesNothing)
{
    WatchedSocket socket;
    socket.client.connect ("ws:///path");
    socket.client.send ("dropped");
    // An event that should not come cannot be waited for, so the messages are pumped for a fixed
    // time.
    pumpMessages (200);
    EXPECT_EQ (socket.opened + socket.closed, 0);
}

TEST (WebSocketClient, SendsBeforeOpenAndAfterCloseAreDroppedAndTenGoInOrder)
{
    // The server holds its answer, so "before open" is sent while the client waits for it, however
    // long a loaded machine keeps this thread from running.
    LocalWebSocketServer server (LocalWebSocketServer::Mode::heldAnswer);
    WatchedSocket socket;
    // openTo() would pump until the socket opened, but this test has to send before that.
    socket.client.connect (server.url ("127.0.0.1", "/realtime/v1/websocket?apikey=k&vsn=1.0.0"));
    // From here on the client has sent its request and cannot be open, because the server keeps
    // its answer back.
    ASSERT_TRUE (server.waitForUpgradeRequest (patience));
    socket.client.send ("before open");
    server.answerHeldUpgrade();
    // Pumps until the client's callback has been delivered on this thread.
    ASSERT_TRUE (pumpUntil ([&] { return socket.opened > 0 || socket.closed > 0; }, patience));
    ASSERT_EQ (socket.opened, 1);
    EXPECT_EQ (server.lastTarget(), "/realtime/v1/websocket?apikey=k&vsn=1.0.0");

    // Large frames so that later sends are queued while earlier ones are still being written.
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i)
    {
        // Each frame has its own digit and letter, "0aaa…" to "9jjj…", so a swapped, merged or cut
        // frame shows in the comparison.
        expected.push_back (std::to_string (i) + std::string (200000, (char) ('a' + i)));
        socket.client.send (juce::String (expected.back()));
    }
    ASSERT_TRUE (server.waitForReceived (10, patience));
    EXPECT_EQ (server.received(), expected);

    // The client's own close must end the connection without calling onClose, which the last check
    // confirms.
    socket.client.close();
    socket.client.send ("after close");
    ASSERT_TRUE (server.waitForDisconnect (patience));
    pumpMessages (200);
    // Still ten: neither "before open" nor "after close" reached the server.
    EXPECT_EQ (server.received().size(), 10u);
    EXPECT_EQ (socket.closed, 0);
}

TEST (WebSocketClient, CloseWithFramesInFlightDrainsThemAndCallsNothing)
{
    LocalWebSocketServer server;
    WatchedSocket socket;
    ASSERT_TRUE (socket.openTo (server.url()));
    std::vector<std::string> sent;
    for (int i = 0; i < 5; ++i)
    {
        sent.push_back (std::string (300000, (char) ('k' + i)));
        socket.client.send (juce::String (sent.back()));
    }
    // Called right after five sends of 300000 bytes each, with no wait for them to be written.
    socket.client.close();
    // The connection ends after the last byte sent before it, so once the server has seen the end
    // it has read everything: how long that took (1.5 MB through a Debug build on a busy machine)
    // decides nothing.
    ASSERT_TRUE (server.waitForDisconnect (patience));
    // Compares content and order, so a lost or shortened frame fails here.
    EXPECT_EQ (server.received(), sent);
    // Gives a wrongly queued onClose the chance to be delivered before the check.
    pumpMessages (300);
    EXPECT_EQ (socket.closed, 0);
}

TEST (WebSocketClient, FragmentsAreJoinedBinaryIgnoredAndUtf8Decoded)
{
    LocalWebSocketServer server;
    WatchedSocket socket;
    ASSERT_TRUE (socket.openTo (server.url()));
    // The two bytes of "é", C3 and A9, fall into different fragments, so the client can decode
    // only after joining them; decoding each part alone would see broken UTF-8.
    server.sendFragments ({ "{\"a\":", "\"caf\xC3", "\xA9\"}" }); // a character split across fragments
    // Sent between the two texts: if the client passed it on, "last" would not be the second
    // message.
    server.sendBinary ("\x01\x02 binary");
    server.sendText ("last");
    ASSERT_TRUE (pumpUntil ([&] { return socket.messages.size() >= 2; }, patience));
    // Two messages end the wait above, so a third would show only after some more pumping.
    pumpMessages (100);
    ASSERT_EQ (socket.messages.size(), 2);
    EXPECT_EQ (socket.messages[0], juce::String::fromUTF8 ("{\"a\":\"caf\xC3\xA9\"}"));
    EXPECT_EQ (socket.messages[1], "last");
    EXPECT_EQ (socket.closed, 0);
}

// Each case opens a fresh connection, breaks it in one way and then checks that onClose came once,
// that no message was delivered and that a later send went nowhere.
TEST (WebSocketClient, EveryFailureClosesExactlyOnce)
{
    // A server close; an oversized text; invalid UTF-8 in a text.
    const struct
    {
        const char* name;
        std::function<void (LocalWebSocketServer&)> provoke;
    } cases[] = {
        { "server close", [] (LocalWebSocketServer& s) { s.closeFromServer(); } },
        { "over 1 MiB", [] (LocalWebSocketServer& s) { s.sendText (std::string ((1 << 20) + 1, 'x')); } },
        { "invalid UTF-8", [] (LocalWebSocketServer& s) { s.sendText ("bad \xFF\xFE text"); } },
    };
    for (const auto& c : cases)
    {
        LocalWebSocketServer server;
        WatchedSocket socket;
        ASSERT_TRUE (socket.openTo (server.url())) << c.name;
        c.provoke (server);
        ASSERT_TRUE (pumpUntil ([&] { return socket.closed > 0; }, patience)) << c.name;
        socket.client.send ("after failure");
        // A second onClose for the same failure would arrive during this time.
        pumpMessages (300);
        EXPECT_EQ (socket.closed, 1) << c.name;
        EXPECT_TRUE (socket.messages.isEmpty()) << c.name;
        EXPECT_TRUE (server.received().empty()) << c.name;
    }

    // Exactly 1 MiB still arrives.
    LocalWebSocketServer server;
    WatchedSocket socket;
    ASSERT_TRUE (socket.openTo (server.url()));
    // The other side of the same limit: 1048576 bytes must be delivered whole and leave the
    // connection open.
    server.sendText (std::string (1 << 20, 'y'));
    ASSERT_TRUE (pumpUntil ([&] { return socket.messages.size() == 1; }, patience));
    EXPECT_EQ (socket.messages[0].length(), 1 << 20);
    EXPECT_EQ (socket.closed, 0);
}

TEST (WebSocketClient, RefusedOrSilentUpgradesAndDeadPortsCloseWithoutOpening)
{
    {
        // The server answers 200 where an upgrade needs 101, so the client must give up without
        // ever opening.
        LocalWebSocketServer server (LocalWebSocketServer::Mode::httpAnswer);
        WatchedSocket socket;
        EXPECT_FALSE (socket.openTo (server.url()));
        pumpMessages (200);
        EXPECT_EQ (socket.opened, 0);
        EXPECT_EQ (socket.closed, 1);
    }
    {
        LocalWebSocketServer server (LocalWebSocketServer::Mode::silent);
        WebSocketClient::TestOptions shortWait;
        // Shortened so that the test need not sit through the client's usual wait.
        shortWait.openTimeoutMs = 300;
        WatchedSocket socket (shortWait);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        EXPECT_FALSE (socket.openTo (server.url()));
        // Shows that the client waited for its timeout and did not fail early for another reason.
        // The bound is 250 and not 300 to leave room for timer inaccuracy.
        EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 250.0);
        pumpMessages (200);
        EXPECT_EQ (socket.closed, 1);
    }
    {
        int deadPort = 0;
        {
            // Taken from a server that is destroyed at the end of this block, so the port was free
            // a moment ago and nothing of this test listens on it any more.
            LocalWebSocketServer gone;
            deadPort = gone.port();
        }
        WatchedSocket socket;
        EXPECT_FALSE (socket.openTo ("ws://127.0.0.1:" + juce::String (deadPort) + "/"));
        EXPECT_EQ (socket.closed, 1);
    }
}

TEST (WebSocketClient, AReconnectIgnoresTheOldConnectionsLateEvents)
{
    LocalWebSocketServer first, second;
    WatchedSocket socket;
    // This first open counts, so the reconnect below shows as opened == 2.
    ASSERT_TRUE (socket.openTo (first.url()));
    first.sendText ("late");
    // Give the message time to reach the message queue without delivering it, then reconnect.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    // The old connection's text may be waiting in the queue at this moment; connecting anew must
    // make it void.
    socket.client.connect (second.url ("127.0.0.1", "/second").replace ("ws://", "WS://")); // any case
    // The old connection's end must be ignored as well: onClose now would look like a failure of
    // the new connection.
    first.closeFromServer();
    // Stops on a close too, so that a failed reconnect is reported without waiting out the
    // patience.
    ASSERT_TRUE (pumpUntil ([&] { return socket.opened == 2 || socket.closed > 0; }, patience));
    pumpMessages (300);
    EXPECT_EQ (socket.opened, 2);
    EXPECT_EQ (socket.closed, 0);
    EXPECT_TRUE (socket.messages.isEmpty());
    // Shows that sends go to the new connection; the last check confirms that the first server got
    // nothing.
    socket.client.send ("to second");
    ASSERT_TRUE (second.waitForReceived (1, patience));
    EXPECT_EQ (second.lastTarget(), "/second");
    EXPECT_TRUE (first.received().empty());
}

TEST (WebSocketClient, ADestroyedClientHearsNothingMore)
{
    LocalWebSocketServer server;
    // Lives outside the client's block, so a callback that came too late could still be counted.
    int calls = 0;
    {
        WebSocketClient client;
        client.onOpen = [&calls] { ++calls; };
        client.onClose = [&calls] { ++calls; };
        client.onMessage = [&calls] (const juce::String&) { ++calls; };
        client.connect (server.url());
        // The one call so far is onOpen.
        ASSERT_TRUE (pumpUntil ([&calls] { return calls > 0; }, patience));
        server.sendText ("late");
        // Sleeps without pumping, so the text can reach the message queue but not the callback
        // before the client is destroyed.
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }
    pumpMessages (300);
    // Only the onOpen from before; neither the queued text nor the destruction may add a call.
    EXPECT_EQ (calls, 1);
}

TEST (WebSocketClientTls, CertificateAndHostNameAreChecked)
{
    const auto& certs = harmolux::test::testCertificates();
    // Without a working openssl program there are no certificates, so the test is skipped and not
    // failed.
    if (certs.problem.isNotEmpty())
        GTEST_SKIP() << certs.problem;

    WebSocketClient::TestOptions trusting;
    // Makes the client accept the test authority that signed both server certificates.
    trusting.extraTrustedCertificatePem = certs.authorityPem;

    {
        LocalWebSocketServer server (LocalWebSocketServer::Mode::websocket, certs.localhost);
        WatchedSocket socket (trusting);
        // A successful open needs both the trusted authority and a certificate that names
        // "localhost".
        ASSERT_TRUE (socket.openTo (server.url ("localhost")));
        socket.client.send ("over tls");
        ASSERT_TRUE (server.waitForReceived (1, patience));
        server.sendText ("back");
        ASSERT_TRUE (pumpUntil ([&] { return socket.messages.size() == 1; }, patience));
        EXPECT_EQ (socket.messages[0], "back");
    }
    {
        // Also by address: the certificate names 127.0.0.1.
        LocalWebSocketServer server (LocalWebSocketServer::Mode::websocket, certs.localhost);
        WatchedSocket socket (trusting);
        EXPECT_TRUE (socket.openTo (server.url ("127.0.0.1")));
    }
    {
        // The test authority is not in the system's store.
        LocalWebSocketServer server (LocalWebSocketServer::Mode::websocket, certs.localhost);
        // Default options, so the same certificate that was accepted above must now be refused.
        WatchedSocket socket;
        EXPECT_FALSE (socket.openTo (server.url ("localhost")));
        EXPECT_EQ (socket.closed, 1);
        // The handshake failed, so nothing reached the server as a message.
        EXPECT_EQ (server.received().size(), 0u);
    }
    {
        // Trusted, but issued to another name.
        LocalWebSocketServer server (LocalWebSocketServer::Mode::websocket, certs.otherName);
        // Trusts the authority, which leaves the host name as the reason to refuse: the
        // certificate says wrong.example while the client asked for localhost.
        WatchedSocket socket (trusting);
        EXPECT_FALSE (socket.openTo (server.url ("localhost")));
        EXPECT_EQ (socket.closed, 1);
    }
}
