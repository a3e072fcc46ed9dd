#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>

namespace harmolux::test
{
/** A tiny HTTP/1.0 server on 127.0.0.1 for tests: each request is recorded raw and answered by
    the handler (status line text, extra header lines, body). */
class LocalHttpServer : private juce::Thread
{
public:
    struct Reply
    {
        int status = 200;
        juce::String headers; // extra header lines, each ended by CR LF
        juce::String body;
    };
    using Handler = std::function<Reply (const juce::String& path)>;

    explicit LocalHttpServer (Handler handlerToUse);
    ~LocalHttpServer() override;

    int port() const { return listener.getBoundPort(); }
    juce::String origin() const { return "http://127.0.0.1:" + juce::String (port()); }

    /** Every request received so far (request line, headers and body), in order. */
    juce::StringArray requests() const;

private:
    void run() override;
    void serve (juce::StreamingSocket& client);

    Handler handler;
    juce::StreamingSocket listener;
    mutable std::mutex lock;
    juce::StringArray received;
};
} // namespace harmolux::test
