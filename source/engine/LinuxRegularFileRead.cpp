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

RegularFileFault readRegularFile (const juce::File& file, juce::int64 maxBytes, const std::function<bool()>& stop,
                                  juce::MemoryBlock& out, juce::String& problem)
{
    out.reset();
    const auto fail = [&problem] (RegularFileFault fault, const juce::String& reason)
    {
        problem = reason;
        return fault;
    };
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer that may never come.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return fail (RegularFileFault::missing, "does not exist");
        return fail (RegularFileFault::unreadable, "cannot be read: " + fileErrorText (error));
    }

    auto fault = RegularFileFault::none;
    struct stat info {};
    if (::fstat (fd, &info) != 0)
        fault = fail (RegularFileFault::unreadable, "cannot be read: " + fileErrorText (errno));
    else if (S_ISDIR (info.st_mode))
        fault = fail (RegularFileFault::folder, "is a folder");
    else if (! S_ISREG (info.st_mode))
        fault = fail (RegularFileFault::notRegular, "is not a regular file");
    else if ((juce::int64) info.st_size > maxBytes)
        fault = fail (RegularFileFault::tooLarge, "is too large");
    else
    {
        juce::MemoryOutputStream bytes (out, false);
        std::vector<char> chunk (readChunkBytes);
        for (;;)
        {
            if (stop && stop())
            {
                fault = fail (RegularFileFault::abandoned, "was abandoned");
                break;
            }
            const auto got = ::read (fd, chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
            {
                fault = fail (RegularFileFault::unreadable, "cannot be read: " + fileErrorText (errno));
                break;
            }
            if (got == 0)
                break;
            // The size may grow while it is read; the limit holds for what is read.
            if ((juce::int64) bytes.getDataSize() + (juce::int64) got > maxBytes)
            {
                fault = fail (RegularFileFault::tooLarge, "is too large");
                break;
            }
            bytes.write (chunk.data(), (size_t) got);
        }
        bytes.flush();
    }
    ::close (fd);
    if (fault != RegularFileFault::none)
        out.reset();
    return fault;
}
} // namespace harmolux
