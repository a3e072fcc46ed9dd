/*
 * Puts frames into a named POSIX shared-memory object, a header followed by rows of four-byte
 * pixels, for other processes to read. Opening and resizing both go through createUnderFreeName,
 * which tries names until create gets an object of its own. publish then lets the caller write the
 * pixels straight into the mapping between two steps of the header's sequence counter, by which a
 * reader can recognise a half-written frame. release marks the object closed, unmaps it and
 * removes its name; the names are kept, so that resize can ask for the same one again.
 */
#include "capture/SharedFrameSender.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int highestNameNumber = 99;
}

bool SharedFrameSender::open (const std::string& senderName, bool premultiplied, int width, int height,
                              int& errorNumber)
{
    close();
    askedName = senderName;
    publishedName = senderName;
    premultipliedPixels = premultiplied;
    return createUnderFreeName (width, height, errorNumber);
}

bool SharedFrameSender::resize (int width, int height, int& errorNumber)
{
    release();
    return createUnderFreeName (width, height, errorNumber);
}

// Only EEXIST moves on to the next name; another error ends the search. Asked for "A" and now
// published as "A 2", it tries "A 2", "A", "A 3" and so on up to "A 99".
bool SharedFrameSender::createUnderFreeName (int width, int height, int& errorNumber)
{
    // The name kept so far first (readers look there), then the asked name, then its numbers.
    std::vector<std::string> candidates { publishedName };
    for (int n = 1; n <= highestNameNumber; ++n)
    {
        auto candidate = n == 1 ? askedName : askedName + " " + std::to_string (n);
        if (candidate != publishedName)
            candidates.push_back (std::move (candidate));
    }
    for (const auto& candidate : candidates)
    {
        publishedName = candidate;
        object = sharedframe::objectName (candidate);
        if (create (width, height, errorNumber))
            return true;
        if (errorNumber != EEXIST)
            break;
    }
    publishedName = askedName;
    object.clear();
    return false;
}

bool SharedFrameSender::create (int width, int height, int& errorNumber)
{
    // Rows have no padding: 1280 by 720 gives a stride of 5120 and 3686400 pixel bytes after the
    // header.
    const int stride = width * 4;
    const size_t size = sizeof (sharedframe::Header) + (size_t) stride * (size_t) height;

    fd = shm_open (object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        errorNumber = errno;
        return false;
    }
    // The mode is 0600 whatever the umask, and the size is the whole frame. The object's identity
    // tells at close whether the name still holds it.
    struct stat identity {};
    if (fchmod (fd, 0600) != 0 || ftruncate (fd, (off_t) size) != 0 || fstat (fd, &identity) != 0)
    {
        errorNumber = errno;
        ::close (fd);
        fd = -1;
        shm_unlink (object.c_str());
        return false;
    }
    mapping = mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED)
    {
        errorNumber = errno;
        mapping = nullptr;
        ::close (fd);
        fd = -1;
        shm_unlink (object.c_str());
        return false;
    }
    mappingSize = size;
    objectDevice = identity.st_dev;
    objectInode = identity.st_ino;
    header = new (mapping) sharedframe::Header {};
    header->magic = sharedframe::magic;
    header->version = sharedframe::version;
    header->width = (uint32_t) width;
    header->height = (uint32_t) height;
    header->stride = (uint32_t) stride;
    header->premultiplied = premultipliedPixels ? 1u : 0u;
    header->sequence.store (0, std::memory_order_relaxed);
    // Stored last with release order, so a reader that loads this format with acquire order also
    // sees the fields above.
    header->pixelFormat.store (sharedframe::formatBGRA8, std::memory_order_release);
    frameWidth = width;
    frameHeight = height;
    return true;
}

void SharedFrameSender::publish (const std::function<void (uint8_t* pixels, int stride)>& writePixels)
{
    if (header == nullptr)
        return;
    // The first frame takes the counter from 0 to 1 and then 2. The fence keeps the pixel writes
    // from becoming visible before the odd value.
    header->sequence.fetch_add (1, std::memory_order_acq_rel); // odd: being written
    std::atomic_thread_fence (std::memory_order_release);
    writePixels (static_cast<uint8_t*> (mapping) + sizeof (sharedframe::Header), (int) header->stride);
    header->sequence.fetch_add (1, std::memory_order_release); // even: whole
}

bool SharedFrameSender::nameHoldsOwnObject() const
{
    // While this sender keeps its descriptor open, no other object can have the same identity.
    const int current = shm_open (object.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (current < 0)
        return false;
    struct stat info {};
    const bool same = fstat (current, &info) == 0 && info.st_dev == objectDevice && info.st_ino == objectInode;
    ::close (current);
    return same;
}

void SharedFrameSender::release()
{
    if (header != nullptr)
    {
        header->pixelFormat.store (sharedframe::formatClosed, std::memory_order_release);
        // Adding 2 changes the value but keeps it even, as after a whole frame. This must happen
        // before munmap, while the header can still be written.
        header->sequence.fetch_add (2, std::memory_order_release); // readers waiting for a frame look again
        header = nullptr;
    }
    if (mapping != nullptr)
        munmap (mapping, mappingSize);
    mapping = nullptr;
    mappingSize = 0;
    if (fd >= 0)
    {
        // Someone may have removed ours and made another under the name: that one stays.
        if (nameHoldsOwnObject())
            shm_unlink (object.c_str());
        ::close (fd);
        fd = -1;
    }
    frameWidth = frameHeight = 0;
}

void SharedFrameSender::close()
{
    release();
}
