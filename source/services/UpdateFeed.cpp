/*
 * Fetches an appcast feed and tells whether it lists a version newer than the running one.
 * checkUpdateFeed downloads the bytes under a time and size limit, readAppcast picks the highest
 * readable version, and compareVersionTexts orders that against the running version. The call
 * blocks until it has an answer. Each failure returns early with a text in problem and leaves the
 * outcome at its initial value.
 */
#include "services/UpdateFeed.h"

#include "engine/SafeXml.h"
#include "engine/WebRequestDeadline.h"

namespace harmolux
{
namespace
{
// Tries the short version first, as a child element and then as an enclosure attribute, before
// trying the other name in the same two places. Blank texts count as absent; an empty result means
// none was found.
juce::String feedItemVersion (const juce::XmlElement& item)
{
    for (const auto* name : { "sparkle:shortVersionString", "sparkle:version" })
    {
        if (const auto* element = item.getChildByName (name))
            if (const auto text = element->getAllSubText().trim(); text.isNotEmpty())
                return text;
        if (const auto* enclosure = item.getChildByName ("enclosure"))
            if (const auto text = enclosure->getStringAttribute (name).trim(); text.isNotEmpty())
                return text;
    }
    return {};
}
} // namespace

// "1.10" gives {1, 10}. One bad part refuses the whole text, so "1..2" and "1.2b" give nothing.
std::optional<std::vector<juce::int64>> parseVersionText (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;
    std::vector<juce::int64> parts;
    for (const auto& part : juce::StringArray::fromTokens (trimmed, ".", {}))
    {
        // 18 digits always fit a signed 64-bit number.
        if (part.isEmpty() || part.length() > 18 || ! part.containsOnly ("0123456789"))
            return std::nullopt;
        parts.push_back (part.getLargeIntValue());
    }
    return parts;
}

std::optional<int> compareVersionTexts (const juce::String& a, const juce::String& b)
{
    const auto left = parseVersionText (a);
    const auto right = parseVersionText (b);
    if (! left || ! right)
        return std::nullopt;
    // Missing parts count as 0, so "1.2" equals "1.2.0". Parts compare as numbers, which puts 1.10
    // above 1.9.
    const auto count = std::max (left->size(), right->size());
    for (size_t i = 0; i < count; ++i)
    {
        const auto x = i < left->size() ? (*left)[i] : 0;
        const auto y = i < right->size() ? (*right)[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

AppcastReading readAppcast (const void* data, size_t numBytes)
{
    AppcastReading reading;
    juce::String problem;
    const auto root = parseXmlBytes (data, numBytes, problem);
    if (root == nullptr)
    {
        reading.problem = "the feed is not a readable document (" + problem + ")";
        return reading;
    }
    // Accepts the channel as the root itself or as a direct child of it.
    const auto* channel = root->hasTagName ("channel") ? root.get() : root->getChildByName ("channel");
    int items = 0;
    if (channel != nullptr)
    {
        for (const auto* item : channel->getChildWithTagNameIterator ("item"))
        {
            // Counted before the version is checked, so an empty feed and one with only unreadable
            // versions get different problem texts.
            ++items;
            const auto version = feedItemVersion (*item);
            if (! parseVersionText (version))
                continue;
            // Feed order does not matter, and of equal versions the first stays.
            if (reading.newestVersion.isEmpty() || compareVersionTexts (version, reading.newestVersion).value_or (0) > 0)
                reading.newestVersion = version;
        }
    }
    if (items == 0)
        reading.problem = "the feed lists no versions";
    else if (reading.newestVersion.isEmpty())
        reading.problem = "the feed's versions are unreadable";
    reading.ok = reading.newestVersion.isNotEmpty();
    return reading;
}

UpdateCheckResult checkUpdateFeed (const juce::String& feedUrl, const juce::String& runningVersion, int timeoutMs)
{
    UpdateCheckResult result;
    juce::WebInputStream stream (juce::URL (feedUrl), false);
    stream.withConnectionTimeout (timeoutMs);
    const WebRequestDeadline deadline (stream, timeoutMs);
    const bool opened = stream.connect (nullptr) && ! stream.isError();
    // The status is asked only of an opened stream; 0 stands for none.
    const int status = opened ? stream.getStatusCode() : 0;
    if (! opened || deadline.expired())
    {
        result.problem = deadline.expired() ? "the update feed did not answer in time" : "the update feed could not be reached";
        return result;
    }
    if (status < 200 || status > 299)
    {
        result.problem = "the update feed answered HTTP " + juce::String (status);
        return result;
    }

    juce::MemoryBlock bytes;
    if (! readBodyUpTo (stream, maxAppcastBytes, bytes))
    {
        result.problem = "the update feed is larger than 1 MiB";
        return result;
    }
    // Asked again because the time may run out while the body is read, and a body cut short must
    // not be parsed as the feed.
    if (deadline.expired())
    {
        result.problem = "the update feed did not answer in time";
        return result;
    }

    const auto reading = readAppcast (bytes.getData(), bytes.getSize());
    if (! reading.ok)
    {
        result.problem = reading.problem;
        return result;
    }
    // readAppcast reports only versions that parse, so a missing order can only come from the
    // running version.
    const auto order = compareVersionTexts (reading.newestVersion, runningVersion);
    if (! order)
    {
        result.problem = "the running version is unreadable";
        return result;
    }
    result.newestVersion = reading.newestVersion;
    // An equal or older feed version counts as no update.
    result.outcome = *order > 0 ? UpdateCheckOutcome::updateFound : UpdateCheckOutcome::noUpdate;
    return result;
}
} // namespace harmolux
