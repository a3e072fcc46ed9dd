// The WebSocket connection over Boost.Beast and Asio, with OpenSSL for "wss://". One I/O thread
// per connection runs every network step; the message thread only posts sends and the close.

#include "services/WebSocketConnection.h"

#include "engine/CrashHandler.h"

// Asio's post() has a default argument "= 0" for a pointer, which GCC reports at each call here.
#pragma GCC diagnostic ignored "-Wzero-as-null-pointer-constant"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

namespace harmolux::websocket
{
namespace
{
namespace beast = boost::beast;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace wsock = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

// Opening runs as a chain on the I/O thread: begin, resolve, connectTo, afterConnect, upgrade,
// opened; after that startRead and afterRead take turns. Each completion handler holds a shared
// pointer, so the object outlives the step it waits for. An error at any step ends in fail, which
// closes the socket and reports the end once, or not at all when close() was called first.
class BeastConnection final : public Connection
{
public:
    BeastConnection (const Endpoint& e, const WebSocketClient::TestOptions& o)
        : endpoint (e), options (o), resolver (io), openDeadline (io)
    {
    }

    void start() override
    {
        auto self = std::static_pointer_cast<BeastConnection> (shared_from_this());
        // Posted before the thread starts, since run() returns at once when it has no work.
        net::post (io, [self] { self->begin(); });
        // The thread keeps the connection alive while Asio may still call into it; the last one
        // to let go (this thread, the client or a posted event) frees it.
        std::thread ([self]() mutable
        {
            harmolux::prepareThreadForCrashes();
            self->io.run();
            self.reset();
        }).detach();
    }

    // True means the text was handed to the I/O thread, not that it went out; enqueue checks the
    // state again, since it can change in between.
    bool send (std::string text) override
    {
        if (! open.load() || closing.load() || failed.load())
            return false;
        // A weak reference: a handler left in a finished io_context must not keep it alive.
        std::weak_ptr<BeastConnection> weak = std::static_pointer_cast<BeastConnection> (shared_from_this());
        net::post (io, [weak, message = std::move (text)]() mutable
        {
            if (auto self = weak.lock())
                self->enqueue (std::move (message));
        });
        return true;
    }

    void close() override
    {
        // Set before posting, so steps already under way see it. When a write is in progress, its
        // handler empties the queue first and then shuts down.
        closing = true;
        std::weak_ptr<BeastConnection> weak = std::static_pointer_cast<BeastConnection> (shared_from_this());
        net::post (io, [weak]
        {
            if (auto self = weak.lock())
                if (! self->writing && self->sendQueue.empty())
                    self->shutdown();
        });
    }

private:
    using PlainStream = wsock::stream<beast::tcp_stream>;
    using TlsStream = wsock::stream<beast::ssl_stream<beast::tcp_stream>>;

    Endpoint endpoint;
    WebSocketClient::TestOptions options;
    // Declared before the resolver, timer and streams, which use it, so it is destroyed after
    // them.
    net::io_context io;
    tcp::resolver resolver;
    net::steady_timer openDeadline;
    std::unique_ptr<ssl::context> tls;
    std::unique_ptr<PlainStream> plain;
    std::unique_ptr<TlsStream> secure;
    beast::flat_buffer readBuffer;
    std::deque<std::string> sendQueue; // I/O thread only; the front one is being written
    bool writing = false;              // I/O thread only
    std::atomic<bool> open { false }, closing { false }, failed { false };

    std::shared_ptr<BeastConnection> self()
    {
        return std::static_pointer_cast<BeastConnection> (shared_from_this());
    }

    // The two streams are different types, so callers pass generic lambdas. begin must have made
    // one of them first, as a null pointer would be dereferenced otherwise.
    template <typename Function>
    void withStream (Function&& f)
    {
        if (secure != nullptr)
            f (*secure);
        else
            f (*plain);
    }

    bool hostIsAddress() const
    {
        boost::system::error_code ec;
        net::ip::make_address (endpoint.host, ec);
        return ! ec;
    }

    bool makeSecureStream()
    {
        tls = std::make_unique<ssl::context> (ssl::context::tls_client);
        auto* context = tls->native_handle();
        if (SSL_CTX_set_min_proto_version (context, TLS1_2_VERSION) != 1)
            return false;
        boost::system::error_code ec;
        tls->set_default_verify_paths (ec);
        if (options.extraTrustedCertificatePem.isNotEmpty())
        {
            const auto pem = options.extraTrustedCertificatePem.toStdString();
            tls->add_certificate_authority (net::buffer (pem), ec);
            if (ec)
                return false;
        }
        // Mode and minimum version are set before the stream is made, because its SSL object takes
        // them over from the context at creation.
        tls->set_verify_mode (ssl::verify_peer);

        secure = std::make_unique<TlsStream> (io, *tls);
        SSL* handle = secure->next_layer().native_handle();
        auto* param = SSL_get0_param (handle);
        // A wildcard must fill a whole label: "*" still matches, "f*" does not.
        X509_VERIFY_PARAM_set_hostflags (param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // SNI carries names, not addresses, so an address is only checked against the certificate.
        if (hostIsAddress())
            return X509_VERIFY_PARAM_set1_ip_asc (param, endpoint.host.c_str()) == 1;
        // SNI names the host; the peer's certificate must carry the same name.
        return SSL_set_tlsext_host_name (handle, endpoint.host.c_str()) == 1
            && X509_VERIFY_PARAM_set1_host (param, endpoint.host.c_str(), 0) == 1;
    }

    void begin()
    {
        if (closing.load())
            return;
        if (endpoint.secure)
        {
            if (! makeSecureStream())
                return fail();
        }
        else
        {
            plain = std::make_unique<PlainStream> (io);
        }
        // Set before the handshake, as the decorator changes the upgrade request. A message above
        // the limit ends the read with an error and so the connection; with auto-fragmenting off,
        // each message goes out as one frame.
        withStream ([this] (auto& s)
        {
            s.read_message_max (options.maxMessageBytes);
            s.auto_fragment (false);
            s.set_option (wsock::stream_base::decorator ([] (wsock::request_type& request)
            {
                request.set (beast::http::field::user_agent, "Harmolux");
            }));
        });

        // One deadline covers resolving, connecting, TLS and the upgrade together.
        openDeadline.expires_after (std::chrono::milliseconds (options.openTimeoutMs));
        openDeadline.async_wait ([s = self()] (const boost::system::error_code& ec)
        {
            // Cancelling the timer calls this with an error; the open check covers a timer that
            // had expired just before opened ran.
            if (! ec && ! s->open.load())
                s->fail();
        });

        resolver.async_resolve (endpoint.host, endpoint.port,
                                [s = self()] (const boost::system::error_code& ec, tcp::resolver::results_type results)
        {
            if (ec)
                return s->fail();
            s->connectTo (results);
        });
    }

    void connectTo (const tcp::resolver::results_type& results)
    {
        withStream ([this, &results] (auto& s)
        {
            // Tries the resolved addresses in turn until one accepts.
            beast::get_lowest_layer (s).async_connect (results,
                [c = self()] (const boost::system::error_code& ec, const tcp::endpoint&)
            {
                if (ec)
                    return c->fail();
                c->afterConnect();
            });
        });
    }

    void afterConnect()
    {
        if (secure == nullptr)
            return upgrade();
        secure->next_layer().async_handshake (ssl::stream_base::client, [c = self()] (const boost::system::error_code& ec)
        {
            if (ec)
                return c->fail();
            c->upgrade();
        });
    }

    void upgrade()
    {
        // An IPv6 host needs brackets, and a port is added when it is not the default: secure
        // "::1" with port 8443 gives "[::1]:8443", with port 443 just "[::1]".
        auto host = endpoint.host.find (':') != std::string::npos ? "[" + endpoint.host + "]" : endpoint.host;
        if (endpoint.port != (endpoint.secure ? "443" : "80"))
            host += ":" + endpoint.port;
        withStream ([this, &host] (auto& s)
        {
            s.async_handshake (host, endpoint.target, [c = self()] (const boost::system::error_code& ec)
            {
                if (ec)
                    return c->fail();
                c->opened();
            });
        });
    }

    void opened()
    {
        // No cleanup is needed here: fail has shut the socket already, or close() posts a handler
        // that will.
        if (failed.load() || closing.load())
            return;
        open = true;
        openDeadline.cancel();
        postOpened();
        startRead();
    }

    void startRead()
    {
        withStream ([this] (auto& s)
        {
            s.async_read (readBuffer, [c = self()] (const boost::system::error_code& ec, std::size_t)
            {
                if (ec)
                    return c->fail();
                c->afterRead();
            });
        });
    }

    void afterRead()
    {
        bool text = false;
        withStream ([&text] (auto& s) { text = s.got_text(); });
        if (text)
            postMessage (beast::buffers_to_string (readBuffer.data()));
        // Emptied before the next read, which would append to what is left.
        readBuffer.consume (readBuffer.size()); // binary messages are dropped
        startRead();
    }

    void enqueue (std::string message)
    {
        if (failed.load() || ! open.load())
            return;
        sendQueue.push_back (std::move (message));
        // Beast allows one write at a time, so a message that comes during a write waits for that
        // write's handler.
        if (! writing)
            startWrite();
    }

    void startWrite()
    {
        writing = true;
        withStream ([this] (auto& s)
        {
            s.text (true);
            // The buffer only points at the front string, so the string must stay in the queue
            // until the handler runs; push_back on a deque does not move it.
            s.async_write (net::buffer (sendQueue.front()), [c = self()] (const boost::system::error_code& ec, std::size_t)
            {
                c->writing = false;
                if (ec || c->failed.load())
                    return c->fail();
                c->sendQueue.pop_front();
                if (! c->sendQueue.empty())
                    c->startWrite();
                else if (c->closing.load())
                    c->shutdown();
            });
        });
    }

    /** Closes the socket; every pending step then ends with an error, and the I/O thread ends. */
    void shutdown()
    {
        // May run twice, for example when close() makes the pending read fail; the second run
        // finds everything cancelled and closed, and its socket errors are dropped. Cancelling the
        // timer and resolver lets run() finish without waiting for them.
        open = false;
        openDeadline.cancel();
        resolver.cancel();
        // There is no stream yet when close() arrives before begin has run.
        if (secure == nullptr && plain == nullptr)
            return;
        withStream ([] (auto& s)
        {
            auto& socket = beast::get_lowest_layer (s).socket();
            boost::system::error_code ignored;
            socket.shutdown (tcp::socket::shutdown_both, ignored);
            socket.close (ignored);
        });
    }

    void fail()
    {
        // Closing the socket makes other pending handlers fail as well; only the first call goes
        // on, so postClosed runs at most once.
        if (failed.exchange (true))
            return;
        shutdown(); // the frame being written keeps its buffer until its handler has run
        if (! closing.load())
            postClosed();
    }
};
} // namespace

std::shared_ptr<Connection> makeConnection (const Endpoint& endpoint, const WebSocketClient::TestOptions& options)
{
    // start, send and close use shared_from_this, which needs an object owned by a shared pointer.
    return std::make_shared<BeastConnection> (endpoint, options);
}
} // namespace harmolux::websocket
