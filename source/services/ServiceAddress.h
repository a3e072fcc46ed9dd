#pragma once

#include <juce_core/juce_core.h>

namespace harmolux
{
/** Whether an online service may be reached at this address: "https://" or "wss://" to any
    host, and plain "http://" or "ws://" only to 127.0.0.1 or localhost (local test servers), so a
    mistyped setting never sends a key in the clear. Schemes compare without regard to case. */
bool isPermittedServiceAddress (const juce::String& url);

/** The host of an address (no scheme, user, port, path or query): what a log line may name. */
juce::String serviceHostForLog (const juce::String& url);
} // namespace harmolux
