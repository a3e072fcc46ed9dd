/*
 * Runs a small WebSocket server inside the test process, with one I/O thread doing the socket work
 * until the destructor takes over. The acceptor turns each connection into a session, which reads
 * the upgrade request, answers it as the mode says and then loops, adding incoming text to a
 * shared list. The test's calls post frames to the newest session's write queue, and read or wait
 * for the recorded state under one mutex and its condition variable. The last part makes the
 * certificates for the TLS tests by running the openssl program, once per process.
 */
#include "LocalWebSocketServer.h"

#include "LoopbackBeast.h"

#pragma GCC diagnostic ignored "-Wzero-as-null-pointer-constant"

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace harmolux::test
{
using namespace loopback;

namespace
{
namespace tssl = boost::asio::ssl;

// One queued write. A fragmented message is a run of fragment entries ended by one lastFragment;
// close carries no data.
struct OutgoingFrame
{
    enum Kind { text, binary, fragment, lastFragment, close } kind;
    std::string data;
};

// Hides the stream type, so that plain and TLS sessions can share one list and be driven alike.
class SessionBase
{
public:
    virtual ~SessionBase() = default;
    virtual void post (OutgoingFrame frame) = 0;
    virtual void stop() = 0;
    /** Closes the socket at once; only while no thread runs the server's io_context. */
    virtual void closeNow() = 0;
};
} // namespace

// Held by the server object, the pending accept and each session, so a handler that runs late
// still finds it alive.
struct LocalWebSocketServer::Impl : std::enable_shared_from_this<LocalWebSocketServer::Impl>
{
    // Set in the constructor before the I/O thread starts and only read afterwards, like tls, so
    // neither needs the lock.
    Mode mode = Mode::websocket;
    net::io_context io;
    tcp::acceptor acceptor { io };
    std::unique_ptr<tssl::context> tls;
    std::thread thread;

    // Guards the fields from messages to target, which the I/O thread writes and the test reads.
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<std::string> messages;
    // In the order of connecting, so back() is the newest. A session that has ended stays in the
    // list; the destructor empties it.
    std::vector<std::shared_ptr<SessionBase>> sessions;
    int connections = 0;
    // Reset by each accepted connection, so it speaks of the latest one alone.
    bool newestEnded = false;
    int upgradeRequests = 0;
    std::string target;
    // I/O thread only: the held answer's next step, and whether the test has let it go.
    std::function<void()> heldUpgrade;
    // Stays true once set, so connections that come later are upgraded at once.
    bool upgradeReleased = false;

    // Notifies after the lock is released, so that a woken waiter need not block on it again.
    void record (std::string message)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            messages.push_back (std::move (message));
        }
        changed.notify_all();
    }

    // Only the newest session's end counts: after a reconnect, the old connection's late end must
    // not satisfy waitForDisconnect(). A session may report twice, once from a failed read and
    // once from a failed write, which changes nothing.
    void ended (const SessionBase* session)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (! sessions.empty() && sessions.back().get() == session)
                newestEnded = true;
        }
        changed.notify_all();
    }

    // The predicate runs with the lock held, so it must read the fields directly: a public getter
    // such as received() would lock the same non-recursive mutex again.
    template <typename Predicate>
    bool waitFor (Predicate predicate, int timeoutMs) const
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&] { return predicate(); });
    }

    void accept();
};

namespace
{
// One connection: begin(), readRequest(), respond(), upgrade() and then read() over and over, with
// writes running beside the reads from their own queue. Each handler holds a shared_ptr to the
// session, which keeps it alive while an operation is pending.
template <typename WebSocket>
class Session : public SessionBase, public std::enable_shared_from_this<Session<WebSocket>>
{
public:
    Session (std::shared_ptr<LocalWebSocketServer::Impl> owner, std::unique_ptr<WebSocket> stream)
        : server (std::move (owner)), ws (std::move (stream))
    {
    }

    void begin (bool secure)
    {
        // Decided at compile time, because a plain tcp_stream has no async_handshake to call.
        if constexpr (std::is_same_v<typename WebSocket::next_layer_type, beast::ssl_stream<beast::tcp_stream>>)
        {
            if (secure)
            {
                ws->next_layer().async_handshake (tssl::stream_base::server, [self = this->shared_from_this()] (const beast::error_code& ec)
                {
                    if (ec)
                        return self->end();
                    self->readRequest();
                });
                return;
            }
        }
        readRequest();
    }

    void post (OutgoingFrame frame) override
    {
        // Moves the frame to the I/O thread, the only one that touches the queue, so callers on
        // other threads need no lock for it.
        net::post (server->io, [self = this->shared_from_this(), frame = std::move (frame)]() mutable
        {
            self->outgoing.push_back (std::move (frame));
            // A size of 1 means that no write was running, so one is started here. With 2 or more,
            // the handler of the running write goes on to this frame.
            if (self->accepted && self->outgoing.size() == 1)
                self->writeNext();
        });
    }

    void stop() override
    {
        net::post (server->io, [self = this->shared_from_this()]
        {
            beast::error_code ignored;
            beast::get_lowest_layer (*self->ws).socket().close (ignored);
        });
    }

    // The operations it cancels still have to run their handlers, which happens when the
    // destructor runs the io_context again.
    void closeNow() override
    {
        beast::error_code ignored;
        beast::get_lowest_layer (*ws).socket().close (ignored);
    }

private:
    std::shared_ptr<LocalWebSocketServer::Impl> server;
    std::unique_ptr<WebSocket> ws;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    // A member because async_write still reads it after respond() has returned.
    http::response<http::string_body> answer;
    // The front frame is the one being written and is removed only when its write has finished,
    // since the write refers to its data. Appending to a deque leaves that reference valid.
    std::deque<OutgoingFrame> outgoing;
    // Frames wait until the handshake's answer is written: the client may see the connection
    // open, and a test post a frame, before the accept's handler has run, and a write started
    // then would overlap the answer's (two writes at once on one stream).
    bool accepted = false;

    // Only reports the end to waiting tests; it does not close the socket.
    void end() { server->ended (this); }

    // Reads the upgrade as ordinary HTTP beneath the WebSocket layer, so that the target can be
    // noted and the mode can choose the answer. The request is counted before respond(), so
    // waitForUpgradeRequest() also works in the modes that do not answer.
    void readRequest()
    {
        http::async_read (ws->next_layer(), buffer, request, [self = this->shared_from_this()] (const beast::error_code& ec, std::size_t)
        {
            if (ec)
                return self->end();
            {
                const std::lock_guard<std::mutex> guard (self->server->lock);
                self->server->target = std::string (self->request.target());
                ++self->server->upgradeRequests;
            }
            self->server->changed.notify_all();
            self->respond();
        });
    }

    void respond()
    {
        // No operation is pending after this, so the server's session list alone keeps the socket
        // open. Nothing reads from it either, so the client's leaving goes unnoticed and
        // waitForDisconnect() does not report it.
        if (server->mode == LocalWebSocketServer::Mode::silent)
            return; // holds the connection without a word
        if (server->mode == LocalWebSocketServer::Mode::httpAnswer)
        {
            // 11 is Beast's way of writing HTTP/1.1.
            answer = http::response<http::string_body> (http::status::ok, 11);
            answer.set (http::field::content_type, "text/plain");
            answer.body() = "no websocket here";
            // Sets Content-Length from the body, so the client can tell where the answer ends.
            answer.prepare_payload();
            http::async_write (ws->next_layer(), answer, [self = this->shared_from_this()] (const beast::error_code&, std::size_t)
            {
                self->end();
            });
            return;
        }
        // Runs on the I/O thread, as does the step posted by answerHeldUpgrade(), so the two
        // cannot interleave: either the request is stored here and released later, or the release
        // came first and the upgrade goes ahead.
        if (server->mode == LocalWebSocketServer::Mode::heldAnswer && ! server->upgradeReleased)
        {
            server->heldUpgrade = [self = this->shared_from_this()] { self->upgrade(); };
            return;
        }
        upgrade();
    }

    void upgrade()
    {
        // Raises Beast's default limit of 16 MiB to 64 MiB. A larger message would fail the read
        // and end the session.
        ws->read_message_max (64 * 1024 * 1024);
        // Takes the request that was already read, so the handshake only has to write its answer.
        ws->async_accept (request, [self = this->shared_from_this()] (const beast::error_code& ec)
        {
            if (ec)
                return self->end();
            self->accepted = true;
            // Frames posted during the handshake were queued without starting a write, so the
            // first one must be started here.
            if (! self->outgoing.empty())
                self->writeNext();
            self->read();
        });
    }

    // Reads one whole message, then starts itself again. The client's close frame also arrives as
    // an error, so a clean close and a broken connection both lead to end().
    void read()
    {
        ws->async_read (buffer, [self = this->shared_from_this()] (const beast::error_code& ec, std::size_t)
        {
            if (ec)
                return self->end();
            // Binary messages are read and dropped, so they do not count in waitForReceived().
            if (self->ws->got_text())
                self->server->record (beast::buffers_to_string (self->buffer.data()));
            // async_read appends to the buffer: without this the next message would begin with a
            // copy of this one.
            self->buffer.consume (self->buffer.size());
            self->read();
        });
    }

    // Call it only with a frame in the queue and no write running. Each write's handler starts the
    // next, which keeps the frames in order.
    void writeNext()
    {
        auto& frame = outgoing.front();
        auto done = [self = this->shared_from_this()] (const beast::error_code& ec, std::size_t = 0)
        {
            // The failed frame stays at the front, so the queue never returns to a size of 1 and
            // post() starts no further write on the broken stream.
            if (ec)
                return self->end();
            self->outgoing.pop_front();
            if (! self->outgoing.empty())
                self->writeNext();
        };
        switch (frame.kind)
        {
            // The close takes its turn in the queue, so frames posted before it are written first.
            case OutgoingFrame::close:
                ws->async_close (websocket::close_code::normal, [done] (const beast::error_code& ec) { done (ec); });
                return;
            case OutgoingFrame::binary:
                // This setting stays on the stream from one message to the next, so each kind of
                // frame sets it anew.
                ws->binary (true);
                ws->async_write (net::buffer (frame.data), done);
                return;
            case OutgoingFrame::text:
                ws->text (true);
                ws->async_write (net::buffer (frame.data), done);
                return;
            case OutgoingFrame::fragment:
            case OutgoingFrame::lastFragment:
                ws->text (true);
                // The first argument is the FIN flag: while it is false, the client has to keep
                // collecting the message.
                ws->async_write_some (frame.kind == OutgoingFrame::lastFragment, net::buffer (frame.data), done);
                return;
        }
    }
};
} // namespace

// Takes one connection and then starts itself again. An error ends the loop, as when the
// destructor closes the acceptor.
void LocalWebSocketServer::Impl::accept()
{
    acceptor.async_accept ([self = shared_from_this()] (const beast::error_code& ec, tcp::socket socket)
    {
        if (ec)
            return;
        std::shared_ptr<SessionBase> session;
        if (self->tls != nullptr)
        {
            using Stream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
            auto s = std::make_shared<Session<Stream>> (self, std::make_unique<Stream> (beast::tcp_stream (std::move (socket)), *self->tls));
            // Only starts asynchronous work. Its handlers run on this same thread after the
            // present one returns, so the session is in the list before ended() can look for it.
            s->begin (true);
            session = s;
        }
        else
        {
            using Stream = websocket::stream<beast::tcp_stream>;
            auto s = std::make_shared<Session<Stream>> (self, std::make_unique<Stream> (beast::tcp_stream (std::move (socket))));
            s->begin (false);
            session = s;
        }
        {
            const std::lock_guard<std::mutex> guard (self->lock);
            self->sessions.push_back (session);
            // Counts TCP connections: waitForConnections() can hold before the TLS handshake or
            // the upgrade is done.
            ++self->connections;
            self->newestEnded = false;
        }
        self->changed.notify_all();
        self->accept();
    });
}

LocalWebSocketServer::LocalWebSocketServer (Mode mode, std::optional<TlsIdentity> identity) : impl (std::make_shared<Impl>())
{
    impl->mode = mode;
    if (identity)
    {
        impl->tls = std::make_unique<tssl::context> (tssl::context::tls_server);
        impl->tls->use_certificate_chain (net::buffer (identity->certificatePem));
        impl->tls->use_private_key (net::buffer (identity->privateKeyPem), tssl::context::pem);
    }
    listenOnLoopback (impl->acceptor);
    // Must come before the thread starts, because io.run() returns at once when there is no work.
    // The port is already listening when the constructor returns, so a client can connect
    // immediately.
    impl->accept();
    impl->thread = runOnItsOwnThread (impl->io);
}

LocalWebSocketServer::~LocalWebSocketServer()
{
    // Once the thread has been joined no handler can run, so this thread may touch the sessions
    // and their sockets directly.
    impl->io.stop();
    impl->thread.join();
    impl->heldUpgrade = nullptr; // it holds a session, which holds this server
    // Sessions and the io_context refer to each other through pending work: close every socket,
    // then let the pending steps finish with their errors, so that everything is freed.
    std::vector<std::shared_ptr<SessionBase>> sessions;
    {
        const std::lock_guard<std::mutex> guard (impl->lock);
        // The list owns the sessions and each session owns this Impl; emptying the list breaks
        // that cycle.
        sessions.swap (impl->sessions);
    }
    beast::error_code ignored;
    impl->acceptor.close (ignored);
    for (auto& s : sessions)
        s->closeNow();
    sessions.clear();
    // A stopped io_context runs nothing until it is restarted. The run then ends as soon as no
    // work is left, and after 200 ms at the latest.
    impl->io.restart();
    impl->io.run_for (std::chrono::milliseconds (200));
}

int LocalWebSocketServer::port() const
{
    // The acceptor was bound to port 0, so the port the system picked is read back from it.
    return impl->acceptor.local_endpoint().port();
}

juce::String LocalWebSocketServer::url (const juce::String& host, const juce::String& path) const
{
    return juce::String (impl->tls != nullptr ? "wss://" : "ws://") + host + ":" + juce::String (port()) + path;
}

// With no connection yet the text is dropped. Posting only queues the work, so the lock is not
// held during any socket write.
void LocalWebSocketServer::sendText (const std::string& text)
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    if (! impl->sessions.empty())
        impl->sessions.back()->post ({ OutgoingFrame::text, text });
}

// Three parts become fragment, fragment, lastFragment; a single part is a lastFragment by itself,
// and an empty list sends nothing. The lock is held over the whole loop, so all parts go to the
// same session with no other frame between them.
void LocalWebSocketServer::sendFragments (const std::vector<std::string>& parts)
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    if (impl->sessions.empty())
        return;
    for (size_t i = 0; i < parts.size(); ++i)
        impl->sessions.back()->post ({ i + 1 == parts.size() ? OutgoingFrame::lastFragment : OutgoingFrame::fragment, parts[i] });
}

void LocalWebSocketServer::sendBinary (const std::string& data)
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    if (! impl->sessions.empty())
        impl->sessions.back()->post ({ OutgoingFrame::binary, data });
}

void LocalWebSocketServer::closeFromServer()
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    if (! impl->sessions.empty())
        impl->sessions.back()->post ({ OutgoingFrame::close, {} });
}

// One list for all connections, in the order the messages were read; the caller gets a copy.
std::vector<std::string> LocalWebSocketServer::received() const
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    return impl->messages;
}

bool LocalWebSocketServer::waitForReceived (size_t count, int timeoutMs) const
{
    return impl->waitFor ([this, count] { return impl->messages.size() >= count; }, timeoutMs);
}

int LocalWebSocketServer::connectionCount() const
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    return impl->connections;
}

bool LocalWebSocketServer::waitForConnections (int count, int timeoutMs) const
{
    return impl->waitFor ([this, count] { return impl->connections >= count; }, timeoutMs);
}

bool LocalWebSocketServer::waitForDisconnect (int timeoutMs) const
{
    return impl->waitFor ([this] { return impl->newestEnded; }, timeoutMs);
}

bool LocalWebSocketServer::waitForUpgradeRequest (int timeoutMs) const
{
    return impl->waitFor ([this] { return impl->upgradeRequests > 0; }, timeoutMs);
}

void LocalWebSocketServer::answerHeldUpgrade()
{
    net::post (impl->io, [server = impl]
    {
        // Covers a release that comes before the request: respond() then finds the flag set and
        // upgrades without holding.
        server->upgradeReleased = true;
        // Emptied before the call, so a second release does nothing and the stored reference to
        // the session is gone.
        if (auto held = std::exchange (server->heldUpgrade, nullptr))
            held();
    });
}

std::string LocalWebSocketServer::lastTarget() const
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    return impl->target;
}

//==============================================================================
namespace
{
// Returns false with the reason in problem. Both output streams are captured, so openssl's own
// error text ends up in that reason.
bool runOpenSsl (const juce::File& folder, juce::StringArray args, juce::String& problem)
{
    args.insert (0, "openssl");
    juce::ignoreUnused (folder); // every path is absolute
    juce::ChildProcess child;
    const bool started = child.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    if (! started)
    {
        problem = "the openssl program could not be started";
        return false;
    }
    // Reads until the program's output ends, so that the exit code is asked for afterwards.
    const auto output = child.readAllProcessOutput();
    if (child.getExitCode() != 0)
    {
        // args[1] is the subcommand, such as "req", since "openssl" was inserted in front.
        problem = "openssl " + args[1] + " failed: " + output;
        return false;
    }
    return true;
}

juce::StringArray certificateArgs (std::initializer_list<juce::StringArray> parts)
{
    juce::StringArray all;
    for (const auto& p : parts)
        all.addArray (p);
    return all;
}

// On failure the PEM strings stay empty and problem says why, which lets a test skip itself.
TestCertificates makeTestCertificates()
{
    TestCertificates made;
    // This only picks an unused name, so the folder still has to be created.
    const auto folder = juce::File::createTempFile ("harmolux-certs");
    folder.createDirectory();
    const auto path = [&folder] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
    // Shared by all the requests: each makes a new P-256 key, and -nodes leaves it unencrypted, so
    // it loads without a passphrase.
    const juce::StringArray curve { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes" };

    auto ok = runOpenSsl (folder, certificateArgs ({ { "req", "-x509" }, curve,
                                                     { "-keyout", path ("ca.key"), "-out", path ("ca.pem"), "-days", "2", "-subj", "/CN=Harmolux Test CA" } }),
                          made.problem);
    // Makes a key with a signing request, then has the authority sign it; the second command is
    // skipped if the first fails. The alternative names go through an extension file that the
    // signing command reads.
    const auto leaf = [&] (const char* name, const char* commonName, const char* altNames)
    {
        const juce::String n (name);
        folder.getChildFile (n + ".ext").replaceWithText (juce::String ("subjectAltName=") + altNames + "\n");
        return runOpenSsl (folder, certificateArgs ({ { "req" }, curve,
                                                      { "-keyout", path ((n + ".key").toRawUTF8()), "-out", path ((n + ".csr").toRawUTF8()),
                                                        "-subj", juce::String ("/CN=") + commonName } }),
                           made.problem)
            && runOpenSsl (folder, { "x509", "-req", "-in", path ((n + ".csr").toRawUTF8()), "-CA", path ("ca.pem"), "-CAkey", path ("ca.key"),
                                     "-CAcreateserial", "-out", path ((n + ".pem").toRawUTF8()), "-days", "2", "-extfile", path ((n + ".ext").toRawUTF8()) },
                           made.problem);
    };
    // Stops at the first failure, so problem keeps that command's message. The first certificate
    // fits both the name and the address of the local server; the second is signed just as validly
    // but names another host.
    ok = ok && leaf ("localhost", "localhost", "DNS:localhost,IP:127.0.0.1") && leaf ("other", "wrong.example", "DNS:wrong.example");
    if (ok)
    {
        // The files must be read before the folder is deleted below.
        const auto read = [&folder] (const char* name) { return folder.getChildFile (name).loadFileAsString().toStdString(); };
        made.authorityPem = read ("ca.pem");
        made.localhost = { read ("localhost.pem"), read ("localhost.key") };
        made.otherName = { read ("other.pem"), read ("other.key") };
    }
    folder.deleteRecursively();
    return made;
}
} // namespace

// Made on the first call and kept until the program ends, so openssl runs for one test and the
// others share the result.
const TestCertificates& testCertificates()
{
    static const TestCertificates certificates = makeTestCertificates();
    return certificates;
}
} // namespace harmolux::test
