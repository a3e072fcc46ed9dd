/*
 * One thread accepts connections and gives each its own worker, which reads a single request,
 * records it, chooses a reply and writes it. A mutex guards the recorded requests, the scripted
 * replies and the worker list. One condition variable wakes both the tests that wait for requests
 * and the workers that hold back a reply. Shutdown goes in a fixed order: raise the stop flag,
 * close the listening socket, join the accept thread, then join the workers, so that no worker can
 * be added while they are being joined.
 */
#include "support/LocalHttpServer.h"

#include "engine/CrashHandler.h"

#include <cerrno>
#include <chrono>

namespace harmolux::test
{
juce::String LocalHttpServer::Request::header (const juce::String& name) const
{
    for (const auto& key : headers.getAllKeys())
        if (key.equalsIgnoreCase (name))
            return headers[key];
    return {};
}

LocalHttpServer::LocalHttpServer()
{
    start();
}

// The path-only handler is wrapped into the full one, so that a worker has a single handler type
// to call.
LocalHttpServer::LocalHttpServer (Handler handlerToUse)
    : handler ([h = std::move (handlerToUse)] (const Request& request) { return h (request.path); })
{
    start();
}

LocalHttpServer::LocalHttpServer (RequestHandler handlerToUse) : handler (std::move (handlerToUse))
{
    start();
}

LocalHttpServer::~LocalHttpServer()
{
    {
        // The flag is atomic, yet it is set under the lock: otherwise a worker that has just
        // tested it and is about to sleep on its delay would miss the notification and sleep the
        // delay out.
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    changed.notify_all();
    listener.close();
    if (acceptThread.joinable())
        acceptThread.join();

    // The workers are moved out and joined without the lock, because each of them takes it to
    // record its request; joining while holding it would deadlock.
    std::vector<std::thread> finishing;
    {
        const std::lock_guard<std::mutex> guard (lock);
        finishing.swap (workers);
    }
    for (auto& worker : finishing)
        worker.join();
}

void LocalHttpServer::start()
{
    // Port 0 lets the system pick a free port. Binding happens before the thread starts, so port()
    // is usable as soon as the constructor returns.
    listener.createListener (0, "127.0.0.1");
    acceptThread = std::thread ([this] { acceptLoop(); });
}

void LocalHttpServer::pushReply (Reply reply)
{
    const std::lock_guard<std::mutex> guard (lock);
    queued.push_back (std::move (reply));
}

void LocalHttpServer::setDefaultReply (Reply reply)
{
    const std::lock_guard<std::mutex> guard (lock);
    defaultReply = std::move (reply);
}

std::vector<LocalHttpServer::Request> LocalHttpServer::recorded() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return received;
}

juce::StringArray LocalHttpServer::requests() const
{
    juce::StringArray raw;
    for (const auto& request : recorded())
        raw.add (request.raw);
    return raw;
}

int LocalHttpServer::requestCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) received.size();
}

bool LocalHttpServer::waitForRequests (int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard (lock);
    // The condition is tested before the first wait, so requests that came in earlier count too,
    // and a count of 0 returns true at once.
    return changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&] { return (int) received.size() >= count; });
}

void LocalHttpServer::acceptLoop()
{
    prepareThreadForCrashes();
    while (! stopping)
    {
        // Blocks until a client connects; closing the listener in the destructor is what ends this
        // wait with a null socket.
        std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
        if (client == nullptr)
            return;
        // Testing the flag and adding the worker happen under one lock, so a connection that
        // arrives during shutdown gets no worker.
        const std::lock_guard<std::mutex> guard (lock);
        if (stopping)
            return;
        auto* raw = client.release();
        workers.emplace_back ([this, raw] { serve (std::unique_ptr<juce::StreamingSocket> (raw)); });
    }
}

LocalHttpServer::Reply LocalHttpServer::replyFor (const Request& request)
{
    // The handler runs without the lock: it may call recorded() or pushReply(), but it may also
    // run on several workers at once and must guard its own state. With a handler set, the queue
    // and the default reply are not used.
    if (handler)
        return handler (request);
    const std::lock_guard<std::mutex> guard (lock);
    if (queued.empty())
        return defaultReply;
    auto reply = std::move (queued.front());
    queued.pop_front();
    return reply;
}

void LocalHttpServer::serve (std::unique_ptr<juce::StreamingSocket> client)
{
    prepareThreadForCrashes();
    juce::MemoryBlock data;
    int headerEnd = -1;
    int contentLength = 0;
    bool continueSent = false;
    char buffer[4096];
    Request request;
    for (;;)
    {
        // A request is complete when the header, the 4 bytes of the blank line and the announced
        // body are in. With headerEnd 60 and a Content-Length of 10, that is 74 bytes.
        if (headerEnd >= 0 && (int) data.getSize() >= headerEnd + 4 + contentLength)
            break;
        // Two seconds without data end the reading; whatever has arrived by then is still
        // recorded.
        if (stopping || client->waitUntilReady (true, 2000) != 1)
            break;
        const int n = client->read (buffer, sizeof (buffer), false);
        if (n <= 0)
            break;
        data.append (buffer, (size_t) n);
        if (headerEnd >= 0)
            continue;
        const auto text = data.toString();
        // Found as a character index and used as a byte offset from here on; the two agree as long
        // as the header is plain ASCII.
        headerEnd = text.indexOf ("\r\n\r\n");
        if (headerEnd < 0)
            continue;

        // CR and LF each count as a separator, so every line end leaves an empty string behind,
        // which is removed before the lines are indexed.
        auto lines = juce::StringArray::fromTokens (text.substring (0, headerEnd), "\r\n", {});
        lines.removeEmptyStrings();
        const auto requestLine = lines[0];
        request.method = requestLine.upToFirstOccurrenceOf (" ", false, false);
        // Cut between the first and the last space: "GET /a?b=1 HTTP/1.1" gives "/a?b=1".
        request.path = requestLine.fromFirstOccurrenceOf (" ", false, false).upToLastOccurrenceOf (" ", false, false);
        for (int i = 1; i < lines.size(); ++i)
        {
            const auto name = lines[i].upToFirstOccurrenceOf (":", false, false).trim();
            const auto value = lines[i].fromFirstOccurrenceOf (":", false, false).trim();
            request.headers.set (name, value);
        }
        // A missing header reads as 0 and a negative value is raised to 0, so the loop then ends
        // with the header.
        contentLength = juce::jmax (0, request.header ("Content-Length").getIntValue());
        // curl holds a larger body back until the server agrees to take it.
        if (! continueSent && request.header ("Expect").equalsIgnoreCase ("100-continue"))
        {
            const char* goOn = "HTTP/1.1 100 Continue\r\n\r\n";
            client->write (goOn, (int) strlen (goOn));
            continueSent = true;
        }
    }

    const auto all = data.toString();
    request.raw = all;
    // The body is cut from the raw bytes, since Content-Length counts bytes, and stays empty when
    // the end of the header never came.
    if (headerEnd >= 0)
        request.body = juce::String::fromUTF8 (static_cast<const char*> (data.getData()) + headerEnd + 4,
                                               juce::jmax (0, (int) data.getSize() - headerEnd - 4));
    {
        // Recorded before the reply is chosen and delayed, so waitForRequests() sees a request
        // whose answer is still held back.
        const std::lock_guard<std::mutex> guard (lock);
        received.push_back (request);
    }
    changed.notify_all();

    const auto reply = replyFor (request);
    if (reply.delayMs > 0)
    {
        std::unique_lock<std::mutex> guard (lock);
        // New requests notify the same variable; the condition sends the worker back to sleep
        // until its delay is over or the server stops.
        changed.wait_for (guard, std::chrono::milliseconds (reply.delayMs), [this] { return stopping.load(); });
    }
    if (reply.noAnswer || stopping)
    {
        client->close();
        return;
    }

    const juce::String body = reply.body;
    // The length must be in bytes: "é" is one character but two bytes in UTF-8.
    const auto bodyBytes = (int) body.getNumBytesAsUTF8();
    const juce::String head = "HTTP/1.1 " + juce::String (reply.status) + " X\r\n"
                              // JUCE's curl layer drops the first header line, so lead with one that does not matter.
                              + "Server: harmolux-test\r\n" + reply.headers
                              + "Content-Length: " + juce::String (bodyBytes) + "\r\nConnection: close\r\n\r\n";
    // The socket may be non-blocking after the reads above: a long reply goes out in parts.
    auto sendAll = [&client] (const char* bytes, int size)
    {
        for (int sent = 0; sent < size;)
        {
            const int n = client->write (bytes + sent, size - sent);
            // A full send buffer is waited on for up to 5 seconds and the rest is then sent from
            // where it stopped; another error or a time-out gives up on the reply.
            if (n > 0)
                sent += n;
            else if (! (errno == EAGAIN || errno == EWOULDBLOCK) || client->waitUntilReady (false, 5000) != 1)
                return;
        }
    };
    sendAll (head.toRawUTF8(), (int) head.getNumBytesAsUTF8());
    sendAll (body.toRawUTF8(), bodyBytes);
    client->close();
}
} // namespace harmolux::test
