/*
 * Tries the candidate names in turn and lets the kernel check and create in one step, so two
 * programs can't claim the same name.
 */
#include "capture/ExclusiveFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

juce::File createExclusiveFile (int maxAttempts, const std::function<juce::File (int attempt)>& nameForAttempt)
{
    for (int attempt = 1; attempt <= maxAttempts; ++attempt)
    {
        const auto candidate = nameForAttempt (attempt);
        const int fd = open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            close (fd);
            return candidate;
        }
        // Only a taken name is worth another attempt; a missing folder would fail each time.
        if (errno != EEXIST)
            break;
    }
    return {};
}
