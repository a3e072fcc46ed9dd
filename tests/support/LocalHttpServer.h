#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace harmolux::test
{
/** A small scripted HTTP/1.1 server on 127.0.0.1 (a free port) for tests. Every request is
    recorded (method, path, headers, body and the raw text) and answered either by a handler or
    by a script: queued replies first, then the default reply. A reply can be held back for a
    while or dropped without an answer, to stand in for a slow or silent server. Each connection
    is served on its own thread, so a held-back reply does not block the next request; every
    connection is closed after its one answer. */
class LocalHttpServer
{
public:
    struct Request
    {
        juce::String method;
        juce::String path;                 // as sent, query included
        juce::StringPairArray headers;     // names as sent; look them up with header()
        juce::String body;
        juce::String raw;                  // request line, headers and body

        /** The value of the named header (any case), empty when it was not sent. */
        juce::String header (const juce::String& name) const;
    };

    struct Reply
    {
        int status = 200;
        juce::String headers;   // extra header lines, each ended by CR LF
        juce::String body;
        int delayMs = 0;        // waits this long before answering (cut short when the server stops)
        bool noAnswer = false;  // after the delay, closes the connection without a word
    };

    using Handler = std::function<Reply (const juce::String& path)>;
    using RequestHandler = std::function<Reply (const Request& request)>;

    /** Answers by script: see pushReply and setDefaultReply (a 200 with an empty body at first). */
    LocalHttpServer();
    explicit LocalHttpServer (Handler handlerToUse);
    explicit LocalHttpServer (RequestHandler handlerToUse);
    ~LocalHttpServer();

    LocalHttpServer (const LocalHttpServer&) = delete;
    LocalHttpServer& operator= (const LocalHttpServer&) = delete;

    int port() const { return listener.getBoundPort(); }
    juce::String origin() const { return "http://127.0.0.1:" + juce::String (port()); }

    /** The next request without a handler gets this reply (replies queue up in order). */
    void pushReply (Reply reply);
    /** What a scripted server answers once the queue is empty. */
    void setDefaultReply (Reply reply);

    /** Every request received so far, in the order they arrived. */
    std::vector<Request> recorded() const;
    /** The raw text of every request received so far, in order. */
    juce::StringArray requests() const;
    int requestCount() const;
    /** Waits until at least `count` requests have arrived; false on time-out. */
    bool waitForRequests (int count, int timeoutMs) const;

private:
    void start();
    void acceptLoop();
    void serve (std::unique_ptr<juce::StreamingSocket> client);
    Reply replyFor (const Request& request);

    RequestHandler handler;
    juce::StreamingSocket listener;
    std::atomic<bool> stopping { false };
    std::thread acceptThread;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<Request> received;
    std::deque<Reply> queued;
    Reply defaultReply;
    std::vector<std::thread> workers;
};
} // namespace harmolux::test
