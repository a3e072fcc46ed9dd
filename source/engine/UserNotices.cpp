/*
 * Queues notices in one process-wide list, where a text already waiting is not added again.
 */
#include "engine/UserNotices.h"

namespace harmolux
{
namespace
{
juce::StringArray& pending()
{
    static juce::StringArray notices;
    return notices;
}
} // namespace

void postUserNotice (const juce::String& text)
{
    pending().addIfNotAlreadyThere (text);
}

juce::StringArray takeUserNotices()
{
    juce::StringArray taken;
    // The swap empties the list, so a later call returns only newer notices.
    taken.swapWith (pending());
    return taken;
}
} // namespace harmolux
