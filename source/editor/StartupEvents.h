#pragma once

#include "engine/CrashHistory.h"

#include <juce_core/juce_core.h>

/*  The usage events of a start: "app_opened" (with the host's name in a plug-in) and one
    "crash_detected" per crash of the previous run. They go out once per process, however many
    editors open, from the first editor tick. */
namespace harmolux
{
/** True for the first call in the process, false for every later one. */
bool claimStartupEvents();

/** Makes the next claim a first one again (tests only). */
void resetStartupEventsClaim();

/** Sends the events through the analytics client: app_opened, with `host` when hostDescription
    is not empty, then one crash_detected per record. */
void sendStartupEventsNow (const juce::String& hostDescription, const juce::Array<CrashRecord>& crashes);
} // namespace harmolux
