// Bounded whole-file reads on Linux: open without blocking, refuse what fstat says is not a
// regular file, then read in chunks up to the limit whatever the size said.

#include "engine/RegularFileRead.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace harmolux
{
namespace
{
constexpr size_t readChunkBytes = 256 * 1024;

juce::String fileErrorText (int error)
{
    return juce::String (std::strerror (error)) + " (0x" + juce::String::toHexString (error).paddedLeft ('0', 8) + ")";
}
} // namespace

bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool readRegularFile (const juce::File& file, juce::int64 maxBytes, const std::function<bool()>& stop,
                      juce::MemoryBlock& out, juce::String& problem)
{
    out.reset();
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer that may never come.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        const int error = errno;
        problem = error == ENOENT || error == ENOTDIR ? juce::String ("does not exist") : "cannot be read: " + fileErrorText (error);
        return false;
    }

    bool ok = false;
    struct stat info {};
    if (::fstat (fd, &info) != 0)
        problem = "cannot be read: " + fileErrorText (errno);
    else if (! S_ISREG (info.st_mode))
        problem = S_ISDIR (info.st_mode) ? "is a folder" : "is not a regular file";
    else if ((juce::int64) info.st_size > maxBytes)
        problem = "is too large";
    else
    {
        ok = true;
        juce::MemoryOutputStream bytes (out, false);
        std::vector<char> chunk (readChunkBytes);
        for (;;)
        {
            if (stop && stop())
            {
                problem = "was abandoned";
                ok = false;
                break;
            }
            const auto got = ::read (fd, chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
            {
                problem = "cannot be read: " + fileErrorText (errno);
                ok = false;
                break;
            }
            if (got == 0)
                break;
            // The size may grow while it is read; the limit holds for what is read.
            if ((juce::int64) bytes.getDataSize() + (juce::int64) got > maxBytes)
            {
                problem = "is too large";
                ok = false;
                break;
            }
            bytes.write (chunk.data(), (size_t) got);
        }
        bytes.flush();
    }
    ::close (fd);
    if (! ok)
        out.reset();
    return ok;
}
} // namespace harmolux
