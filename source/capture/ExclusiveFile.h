#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Creates the first file of a run of candidate names that does not exist yet (the name for
    attempt 1, 2, ... up to maxAttempts), atomically and without following a link, so that
    nothing already there is ever written over. An empty file when every name is taken or the
    folder cannot be written. */
juce::File createExclusiveFile (int maxAttempts, const std::function<juce::File (int attempt)>& nameForAttempt);
