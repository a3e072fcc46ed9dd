/*
 * Runs a small WebSocket server on the loopback interface that stands in for the realtime service
 * in tests. An accepted connection becomes a session: its upgrade request is checked, then its
 * messages are logged and answered, or forwarded to the other sessions joined to the same topic.
 * Network work runs on one io thread; calls from a test either change settings under the lock or
 * post work to that thread. Sessions stay listed until the relay is destroyed, so code that walks
 * the list has to look at their flags.
 */
#include "LessonRelay.h"

#include "LoopbackBeast.h"
#include "services/LessonClock.h"

#pragma GCC diagnostic ignored "-Wzero-as-null-pointer-constant"

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace harmolux::test
{
using namespace loopback;

namespace
{
// Declared ahead because Impl stores pointers to sessions, while the body of the session class
// needs the complete Impl.
class RelaySession;

// Returns the value of the first matching key as it stands, without undoing percent escapes. A
// target without a query, or without the key, gives an empty string.
juce::String relayQueryValue (const std::string& target, const juce::String& key)
{
    const auto query = juce::String (target).fromFirstOccurrenceOf ("?", false, false);
    for (const auto& part : juce::StringArray::fromTokens (query, "&", {}))
        if (part.upToFirstOccurrenceOf ("=", false, false) == key)
            return part.fromFirstOccurrenceOf ("=", false, false);
    return {};
}

std::string relayReply (const juce::String& topic, const juce::String& status, const juce::var& ref)
{
    // The raw pointer is owned by nobody until it is wrapped in a juce::var below; from then on
    // reference counting frees it.
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("status", status);
    payload->setProperty ("response", juce::var (new juce::DynamicObject()));
    auto* message = new juce::DynamicObject();
    message->setProperty ("topic", topic);
    message->setProperty ("event", "phx_reply");
    message->setProperty ("payload", juce::var (payload));
    // The ref is passed on as a var, so a client that sent a string gets a string back and a
    // number stays a number.
    message->setProperty ("ref", ref);
    return juce::JSON::toString (juce::var (message), true).toStdString();
}
} // namespace

struct LessonRelay::Impl : std::enable_shared_from_this<LessonRelay::Impl>
{
    // Set before the io thread starts and not changed afterwards, so sessions read it without the
    // lock.
    std::string key;
    net::io_context io;
    tcp::acceptor acceptor { io };
    std::thread thread;

    // Guards the logs, the session list, the counters and the settings below. It is mutable so
    // that the const getters can take it.
    mutable std::mutex lock;
    std::vector<Message> receivedMessages;
    std::vector<Message> deliveredMessages;
    // Sessions point back at Impl, so the two keep each other alive until the destructor of the
    // relay empties this list.
    std::vector<std::shared_ptr<RelaySession>> sessions;
    int connectionCount = 0;
    int refused = 0;
    JoinAnswer joinAnswer = JoinAnswer::ok;
    int delayMs = 0;
    // Set by a test and used up by the next broadcast that is forwarded.
    bool holdNext = false;
    std::optional<std::pair<std::shared_ptr<RelaySession>, std::string>> held; // io thread only

    void accept();
    void forward (RelaySession* from, const juce::String& topic, const std::string& text); // io thread
    void deliver (const std::shared_ptr<RelaySession>& to, const std::string& text);      // io thread
};

namespace
{
// One client connection. Each pending operation holds a shared pointer to the session, so it lives
// at least until its last handler has run.
class RelaySession : public std::enable_shared_from_this<RelaySession>
{
public:
    RelaySession (std::shared_ptr<LessonRelay::Impl> owner, tcp::socket socket, int number)
        : id (number), relay (std::move (owner)), ws (beast::tcp_stream (std::move (socket)))
    {
    }

    // Kept apart from the constructor because shared_from_this works only once a shared pointer
    // owns the session.
    void begin() { readRequest(); }

    /** Queues a text frame; io thread only. */
    void write (std::string text)
    {
        if (closed)
            return;
        outgoing.push_back (std::move (text));
        // A stream allows one write at a time. A length of one means nothing was in flight, so
        // writing starts here; a second text just waits, and the handler of the first one sends
        // it.
        if (outgoing.size() == 1)
            writeNext();
    }

    void cut()
    {
        // Set first so that nothing more is queued. The socket is closed without a WebSocket close
        // handshake, so the client sees a lost connection. Errors are ignored because the socket
        // may be closed already.
        closed = true;
        beast::error_code ignored;
        beast::get_lowest_layer (ws).socket().shutdown (tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer (ws).socket().close (ignored);
    }

    // The number under which this session's messages appear in both logs.
    const int id;
    juce::String topic;
    bool joined = false;
    // Set by cut() and by failed reads or writes; a closed session gets no more broadcasts.
    bool closed = false;

private:
    std::shared_ptr<LessonRelay::Impl> relay;
    websocket::stream<beast::tcp_stream> ws;
    // Shared by the upgrade request and the later frames, so bytes that arrive right behind the
    // request are not lost.
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    // A member and not a local, because it must outlive the asynchronous write that sends it.
    http::response<http::string_body> refusal;
    // The front text stays in place while it is being written. Appending to a deque leaves
    // references to its elements valid, so the write's buffer does not move.
    std::deque<std::string> outgoing;

    void readRequest()
    {
        // The request is read as plain HTTP first, so that its query can be checked before the
        // upgrade is accepted.
        http::async_read (ws.next_layer(), buffer, request, [self = shared_from_this()] (const beast::error_code& ec, std::size_t)
        {
            if (ec)
                return;
            self->checkAndAccept();
        });
    }

    void checkAndAccept()
    {
        const std::string target (request.target());
        if (relayQueryValue (target, "apikey") != juce::String (relay->key) || relayQueryValue (target, "vsn") != "1.0.0")
        {
            {
                const std::lock_guard<std::mutex> guard (relay->lock);
                ++relay->refused;
            }
            // 11 is Beast's notation for HTTP/1.1.
            refusal = http::response<http::string_body> (http::status::forbidden, 11);
            refusal.body() = "bad key or version";
            // Fills in the content length, so the client knows where the body ends.
            refusal.prepare_payload();
            // The connection is cut in the handler, after the answer has gone out; cutting it here
            // would lose the answer.
            http::async_write (ws.next_layer(), refusal, [self = shared_from_this()] (const beast::error_code&, std::size_t) { self->cut(); });
            return;
        }
        // The request is already parsed and has to be handed over, since it can't be read from the
        // socket again.
        ws.async_accept (request, [self = shared_from_this()] (const beast::error_code& ec)
        {
            if (! ec)
                self->read();
        });
    }

    void read()
    {
        ws.async_read (buffer, [self = shared_from_this()] (const beast::error_code& ec, std::size_t)
        {
            if (ec)
            {
                self->closed = true;
                return;
            }
            // The text is copied out before the buffer is emptied for the next frame.
            auto text = beast::buffers_to_string (self->buffer.data());
            self->buffer.consume (self->buffer.size());
            self->handle (text);
            // The next read starts after this message has been handled, so a client's messages are
            // processed in order.
            self->read();
        });
    }

    void handle (const std::string& text)
    {
        {
            const std::lock_guard<std::mutex> guard (relay->lock);
            // Logged before parsing, so unreadable messages and broadcasts sent before the join
            // show up as well.
            relay->receivedMessages.push_back ({ id, text, harmolux::counterMs() });
        }
        // Text that is not JSON gives an empty event name, matches no branch and goes unanswered.
        const auto message = juce::JSON::parse (juce::String::fromUTF8 (text.c_str()));
        const auto event = message["event"].toString();
        if (event == "phx_join")
        {
            topic = message["topic"].toString();
            LessonRelay::JoinAnswer answer;
            {
                const std::lock_guard<std::mutex> guard (relay->lock);
                answer = relay->joinAnswer;
            }
            // The client is left waiting: no reply goes out and the session does not become
            // joined.
            if (answer == LessonRelay::JoinAnswer::never)
                return;
            joined = answer == LessonRelay::JoinAnswer::ok;
            write (relayReply (topic, joined ? "ok" : "error", message["ref"]));
        }
        else if (event == "heartbeat")
        {
            // Heartbeats are answered whether or not the session has joined.
            write (relayReply ("phoenix", "ok", message["ref"]));
        }
        else if (event == "broadcast" && joined)
        {
            // The text is passed on exactly as received, under the topic of the join and not the
            // one named in the message.
            relay->forward (this, topic, text);
        }
    }

    void writeNext()
    {
        ws.text (true);
        // Needs a non-empty queue and no write in flight, since the buffer refers directly to the
        // front text. That text is removed in the handler, once the write is done.
        ws.async_write (net::buffer (outgoing.front()), [self = shared_from_this()] (const beast::error_code& ec, std::size_t)
        {
            if (ec)
            {
                self->closed = true;
                self->outgoing.clear();
                return;
            }
            self->outgoing.pop_front();
            if (! self->outgoing.empty())
                self->writeNext();
        });
    }
};
} // namespace

void LessonRelay::Impl::accept()
{
    acceptor.async_accept ([self = shared_from_this()] (const beast::error_code& ec, tcp::socket socket)
    {
        // Closing the acceptor ends up here, and not accepting again is what ends the loop.
        if (ec)
            return;
        std::shared_ptr<RelaySession> session;
        {
            const std::lock_guard<std::mutex> guard (self->lock);
            // Numbers start at 1 and are given before the key is checked, so refused connections
            // count too.
            session = std::make_shared<RelaySession> (self, std::move (socket), ++self->connectionCount);
            self->sessions.push_back (session);
        }
        session->begin();
        // One call accepts one connection, so the next has to be requested each time.
        self->accept();
    });
}

void LessonRelay::Impl::forward (RelaySession* from, const juce::String& topic, const std::string& text)
{
    std::vector<std::shared_ptr<RelaySession>> targets;
    bool holdThis = false;
    int delay = 0;
    {
        // Targets and settings are copied under the lock and used after it is released: deliver()
        // takes the same mutex, which can't be locked twice by one thread.
        const std::lock_guard<std::mutex> guard (lock);
        for (auto& s : sessions)
            if (s.get() != from && s->joined && ! s->closed && s->topic == topic)
                targets.push_back (s);
        holdThis = holdNext;
        holdNext = false;
        delay = delayMs;
    }
    auto previouslyHeld = std::move (held);
    // A moved-from optional still counts as filled, so it has to be emptied. The message held
    // earlier now belongs to this call, and the loop can hold a new one.
    held.reset();
    for (auto& to : targets)
    {
        if (holdThis)
        {
            held = std::make_pair (to, text);
            continue;
        }
        // Captures copies because it may run later from a timer. The new text goes first and the
        // held one after it: with A held and B sent next, the client gets B, then A.
        auto send = [self = shared_from_this(), to, text, previouslyHeld]
        {
            self->deliver (to, text);
            // The held text goes only to the session it was kept back from.
            if (previouslyHeld && previouslyHeld->first == to)
                self->deliver (to, previouslyHeld->second);
        };
        if (delay <= 0)
        {
            send();
            continue;
        }
        // The handler owns its timer. Without that, the timer would be destroyed at the end of
        // this pass, which cancels the wait.
        auto timer = std::make_shared<net::steady_timer> (io, std::chrono::milliseconds (delay));
        timer->async_wait ([timer, send] (const beast::error_code& ec) { if (! ec) send(); });
    }
}

void LessonRelay::Impl::deliver (const std::shared_ptr<RelaySession>& to, const std::string& text)
{
    // Checked again because the session may have closed during the delay.
    if (to->closed)
        return;
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Logged when the text is queued for the client, which is no proof that the client has
        // read it.
        deliveredMessages.push_back ({ to->id, text, harmolux::counterMs() });
    }
    to->write (text);
}

LessonRelay::LessonRelay (std::string apiKey) : impl (std::make_shared<Impl>())
{
    impl->key = std::move (apiKey);
    listenOnLoopback (impl->acceptor);
    // An accept is pending before the thread starts, so the io context has work from the
    // beginning.
    impl->accept();
    impl->thread = runOnItsOwnThread (impl->io);
}

LessonRelay::~LessonRelay()
{
    // Sockets are closed on the io thread, which is the one using them. A raw pointer is enough
    // here, because impl stays alive until that thread has been joined.
    net::post (impl->io, [i = impl.get()]
    {
        beast::error_code ignored;
        i->acceptor.close (ignored);
        const std::lock_guard<std::mutex> guard (i->lock);
        for (auto& s : i->sessions)
            s->cut();
    });
    // Gives the posted work time to run before the io context is stopped.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    impl->io.stop();
    impl->thread.join();
    std::vector<std::shared_ptr<RelaySession>> sessions;
    {
        const std::lock_guard<std::mutex> guard (impl->lock);
        // From here on no other thread runs handlers. The list is swapped out so that the sessions
        // are closed and released without the lock.
        sessions.swap (impl->sessions);
    }
    impl->held.reset();
    // Covers sessions the posted work did not reach; cutting one twice does no harm.
    for (auto& s : sessions)
        s->cut();
    sessions.clear();
    // A stopped io context runs nothing until it is restarted. The short run lets cancelled
    // handlers finish and give up the pointers they hold to sessions and Impl; it returns early
    // when no work is left.
    impl->io.restart();
    impl->io.run_for (std::chrono::milliseconds (200));
}

juce::String LessonRelay::backendUrl() const
{
    return "http://127.0.0.1:" + juce::String (port());
}

int LessonRelay::port() const
{
    return impl->acceptor.is_open() ? impl->acceptor.local_endpoint().port() : 0;
}

void LessonRelay::setJoinAnswer (JoinAnswer answer)
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    // Affects joins that arrive from now on; sessions that have joined stay joined.
    impl->joinAnswer = answer;
}

void LessonRelay::setDeliveryDelayMs (int ms)
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    // Read when a broadcast is forwarded, so broadcasts already waiting keep their delay. Replies
    // to joins and heartbeats are not delayed.
    impl->delayMs = ms;
}

void LessonRelay::holdNextBroadcast()
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    // A flag and not a count: two calls before a broadcast hold back one message.
    impl->holdNext = true;
}

void LessonRelay::cutAll()
{
    // Returns before the connections are cut; a test that needs the effect has to wait for it.
    net::post (impl->io, [i = impl]
    {
        std::vector<std::shared_ptr<RelaySession>> all;
        {
            const std::lock_guard<std::mutex> guard (i->lock);
            all = i->sessions;
        }
        for (auto& s : all)
            s->cut();
    });
}

void LessonRelay::sendChannelEvent (const std::string& event)
{
    net::post (impl->io, [i = impl, event]
    {
        std::vector<std::shared_ptr<RelaySession>> all;
        {
            const std::lock_guard<std::mutex> guard (i->lock);
            all = i->sessions;
        }
        for (auto& s : all)
        {
            // The event goes out under the topic the session joined, so sessions that have not
            // joined are passed over.
            if (! s->joined || s->closed)
                continue;
            auto* message = new juce::DynamicObject();
            message->setProperty ("topic", s->topic);
            message->setProperty ("event", juce::String (event));
            message->setProperty ("payload", juce::var (new juce::DynamicObject()));
            message->setProperty ("ref", juce::var());
            // Written directly and not through deliver(), so these events do not appear in
            // delivered().
            s->write (juce::JSON::toString (juce::var (message), true).toStdString());
        }
    });
}

std::vector<LessonRelay::Message> LessonRelay::received() const
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    // Returns a copy, so a test can go through it while the io thread adds more.
    return impl->receivedMessages;
}

std::vector<LessonRelay::Message> LessonRelay::delivered() const
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    return impl->deliveredMessages;
}

int LessonRelay::connections() const
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    return impl->connectionCount;
}

int LessonRelay::refusedUpgrades() const
{
    const std::lock_guard<std::mutex> guard (impl->lock);
    return impl->refused;
}

bool LessonRelay::waitFor (const std::function<bool (const LessonRelay&)>& predicate, int timeoutMs) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    // The predicate runs without the lock, so it can call the getters, which take it. It is tried
    // before the time is checked, so it runs at least once even with a timeout of zero.
    while (! predicate (*this))
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}
} // namespace harmolux::test
