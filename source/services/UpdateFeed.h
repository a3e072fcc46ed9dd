#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/*  Reading the update feed (an appcast): which version is the newest, and whether it is newer
    than this build. Nothing here downloads or runs an update: the program only tells the user. */
namespace harmolux
{
/** A dotted version of whole numbers ("0.1.10"); nothing when a part is empty or not a number. */
std::optional<std::vector<juce::int64>> parseVersionText (const juce::String& text);

/** Part by part as numbers, missing parts counting 0: negative, zero or positive like a - b;
    nothing when either is unreadable. */
std::optional<int> compareVersionTexts (const juce::String& a, const juce::String& b);

/** What a feed said. `ok` is false for a feed that cannot be used (with a short reason). */
struct AppcastReading
{
    bool ok = false;
    juce::String newestVersion;
    juce::String problem;
};

/** The highest readable item version of an appcast ("sparkle:shortVersionString", else
    "sparkle:version", on the item's enclosure or as the item's own element). The text goes through
    the safe reader, so a DOCTYPE refuses the whole feed. No items, or none with a readable
    version, is a failure. */
AppcastReading readAppcast (const void* data, size_t numBytes);

enum class UpdateCheckOutcome
{
    updateFound,
    noUpdate,
    failed
};

struct UpdateCheckResult
{
    UpdateCheckOutcome outcome = UpdateCheckOutcome::failed;
    juce::String newestVersion;
    juce::String problem;
};

/** The largest feed that is read; a longer one fails. */
inline constexpr size_t maxAppcastBytes = 1024 * 1024;

/** Fetches the feed (blocking: run it on the background pool), reads it and compares the newest
    version with the running one. Any status but 2xx, a time-out or a feed over 1 MiB fails. */
UpdateCheckResult checkUpdateFeed (const juce::String& feedUrl, const juce::String& runningVersion, int timeoutMs);
} // namespace harmolux
