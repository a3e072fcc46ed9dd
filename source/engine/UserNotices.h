#pragma once

#include <juce_core/juce_core.h>

namespace harmolux
{
/** Sentences for the user from code that has no window of its own (the processor's readers at
    start-up). The editor takes them when it opens and shows each once as a toast. Message thread
    only. */
void postUserNotice (const juce::String& text);
juce::StringArray takeUserNotices();
} // namespace harmolux
