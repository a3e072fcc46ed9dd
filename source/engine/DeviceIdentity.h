#pragma once

#include <juce_core/juce_core.h>

namespace harmolux
{
/** This machine's identity text: /etc/machine-id when it holds one, otherwise the decimal 64-bit
    string hash of the host name. Computed once per process; safe from any thread. (JUCE's own
    device id starts child processes on Linux, which a plug-in module must not do.) */
juce::String machineIdentity();

/** The identity text from the given machine-id content and host name (the rule above), for
    machineIdentity and for tests. */
juce::String machineIdentityFrom (const juce::String& machineIdFileContent, const juce::String& hostName);

/** 64 lower-case hexadecimal characters: SHA-256 of machine identity + "|" + a fixed tag. The same
    on every call, in every run and in both deliverables. */
juce::String deviceHash();

/** The digest over the given identity text, for tests. */
juce::String deviceHashOf (const juce::String& identity);
} // namespace harmolux
