#include "support/LocalHttpServer.h"

namespace harmolux::test
{
LocalHttpServer::LocalHttpServer (Handler handlerToUse) : juce::Thread ("test http server"), handler (std::move (handlerToUse))
{
    listener.createListener (0, "127.0.0.1");
    startThread();
}

LocalHttpServer::~LocalHttpServer()
{
    signalThreadShouldExit();
    listener.close();
    stopThread (5000);
}

juce::StringArray LocalHttpServer::requests() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return received;
}

void LocalHttpServer::run()
{
    while (! threadShouldExit())
    {
        std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
        if (client == nullptr)
            return;
        serve (*client);
    }
}

void LocalHttpServer::serve (juce::StreamingSocket& client)
{
    juce::MemoryBlock data;
    int headerEnd = -1;
    int contentLength = 0;
    char buffer[4096];
    for (;;)
    {
        if (client.waitUntilReady (true, 2000) != 1)
            break;
        const int n = client.read (buffer, sizeof (buffer), false);
        if (n <= 0)
            break;
        data.append (buffer, (size_t) n);
        const auto text = data.toString();
        if (headerEnd < 0 && (headerEnd = text.indexOf ("\r\n\r\n")) >= 0)
            for (const auto& line : juce::StringArray::fromLines (text.substring (0, headerEnd)))
                if (line.startsWithIgnoreCase ("Content-Length:"))
                    contentLength = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
        if (headerEnd >= 0 && (int) data.getSize() >= headerEnd + 4 + contentLength)
            break;
    }
    const auto request = data.toString();
    {
        const std::lock_guard<std::mutex> guard (lock);
        received.add (request);
    }
    const auto path = request.upToFirstOccurrenceOf ("\r\n", false, false).fromFirstOccurrenceOf (" ", false, false)
                          .upToLastOccurrenceOf (" ", false, false);
    const auto reply = handler (path);
    const auto body = reply.body.toUTF8();
    const juce::String head = "HTTP/1.0 " + juce::String (reply.status) + " X\r\n"
                              // JUCE's curl layer drops the first header line, so lead with one that does not matter.
                              + "Server: harmolux-test\r\n" + reply.headers
                              + "Content-Length: " + juce::String ((int) strlen (body)) + "\r\nConnection: close\r\n\r\n";
    client.write (head.toRawUTF8(), (int) strlen (head.toRawUTF8()));
    client.write (body, (int) strlen (body));
    client.close();
}
} // namespace harmolux::test
