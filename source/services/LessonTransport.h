#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** The lesson client's link to the realtime endpoint: one text connection at a time, callbacks on
    the message thread. The program uses the WebSocket client; tests put a recording fake here. */
class LessonTransport
{
public:
    virtual ~LessonTransport() = default;

    /** Closes any previous connection without a callback from it, then opens the new one. */
    virtual void connect (const juce::String& url) = 0;
    /** Dropped without notice unless the connection is open. */
    virtual void send (const juce::String& text) = 0;
    /** Frames already queued still go out; no callback follows. */
    virtual void close() = 0;

    std::function<void()> onOpen;
    std::function<void (const juce::String&)> onMessage;
    std::function<void()> onClose;
};

std::unique_ptr<LessonTransport> makeWebSocketLessonTransport();
