#include "engine/DeviceIdentity.h"

#include <juce_cryptography/juce_cryptography.h>

#include <limits.h>
#include <unistd.h>

namespace harmolux
{
namespace
{
// Keeps the hash from being a plain digest of the identity. Must never change: the hash names
// this device across runs and across the program and the plug-in.
constexpr const char* deviceHashTag = "harmolux-device1x";
static_assert (sizeof ("harmolux-device1x") == 18, "the tag is 17 characters");

juce::String hostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname (name, sizeof (name) - 1) != 0)
        return {};
    return juce::String::fromUTF8 (name).substring (0, 127);
}
} // namespace

juce::String machineIdentityFrom (const juce::String& machineIdFileContent, const juce::String& host)
{
    const auto id = machineIdFileContent.trim();
    if (id.isNotEmpty())
        return id;
    return juce::String (host.hashCode64());
}

juce::String machineIdentity()
{
    static const juce::String identity = machineIdentityFrom (juce::File ("/etc/machine-id").loadFileAsString(), hostName());
    return identity;
}

juce::String deviceHashOf (const juce::String& identity)
{
    const auto text = identity + "|" + deviceHashTag;
    const auto utf8 = text.toUTF8();
    return juce::SHA256 (utf8.getAddress(), utf8.sizeInBytes() - 1).toHexString().toLowerCase();
}

juce::String deviceHash()
{
    return deviceHashOf (machineIdentity());
}
} // namespace harmolux
