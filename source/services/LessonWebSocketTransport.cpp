/*
 * Forwards the lesson link's connect, send and close to one owned WebSocketClient and passes that
 * socket's events up through the base class callbacks.
 */
#include "services/LessonTransport.h"

#include "services/WebSocketClient.h"

namespace
{
class WebSocketLessonTransport final : public LessonTransport
{
public:
    WebSocketLessonTransport()
    {
        // The callback is looked up at each event, so it may be set after construction; calling an
        // empty std::function would throw.
        socket.onOpen = [this] { if (onOpen) onOpen(); };
        socket.onMessage = [this] (const juce::String& text) { if (onMessage) onMessage (text); };
        socket.onClose = [this] { if (onClose) onClose(); };
    }

    void connect (const juce::String& url) override { socket.connect (url); }
    void send (const juce::String& text) override { socket.send (text); }
    void close() override { socket.close(); }

private:
    WebSocketClient socket;
};
} // namespace

std::unique_ptr<LessonTransport> makeWebSocketLessonTransport()
{
    return std::make_unique<WebSocketLessonTransport>();
}
