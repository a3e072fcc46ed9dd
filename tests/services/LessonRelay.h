#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace harmolux::test
{
/** A stand-in for the backend's realtime endpoint on 127.0.0.1 (a free port), speaking the
    lesson channel protocol: it checks "apikey" and "vsn" on the upgrade, answers "phx_join" with
    a "phx_reply" carrying the join's ref, answers heartbeats, and forwards each "broadcast"
    unchanged to the other sockets joined to its topic. A test can make it delay or reorder
    deliveries, cut every socket, refuse or ignore joins, and send "phx_error" or "phx_close". */
class LessonRelay
{
public:
    explicit LessonRelay (std::string apiKey);
    ~LessonRelay();

    /** "http://127.0.0.1:port": what the lesson client takes as the backend address. */
    juce::String backendUrl() const;
    int port() const;

    enum class JoinAnswer { ok, refuse, never };
    void setJoinAnswer (JoinAnswer answer);
    /** Every forwarded broadcast waits this long before it is written. */
    void setDeliveryDelayMs (int ms);
    /** The next broadcast is held back and delivered right after the one that follows it. */
    void holdNextBroadcast();
    /** Closes every socket at the TCP level, as a network drop or a relay restart would. */
    void cutAll();
    /** Sends {"topic": its topic, "event": event, "payload": {}, "ref": null} to every joined socket. */
    void sendChannelEvent (const std::string& event);

    struct Message
    {
        int connection = 0;   // numbered from 1 in the order of connecting
        std::string text;
        double atMs = 0.0;    // counterMs when it was read, or written for deliveries
    };
    std::vector<Message> received() const;
    std::vector<Message> delivered() const;
    int connections() const;
    int refusedUpgrades() const;

    /** Waits until the predicate, called under the relay's lock, holds. */
    bool waitFor (const std::function<bool (const LessonRelay&)>& predicate, int timeoutMs) const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl;
};
} // namespace harmolux::test
