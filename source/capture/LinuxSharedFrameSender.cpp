#include "capture/SharedFrameSender.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

bool SharedFrameSender::open (const std::string& senderName, bool premultiplied, int width, int height,
                              int& errorNumber)
{
    close();
    object = sharedframe::objectName (senderName);
    premultipliedPixels = premultiplied;
    // Whatever holds our name now was left by an earlier run of ours that crashed (or is someone
    // else's): it is never reused, as its mode and owner can't be trusted.
    shm_unlink (object.c_str());
    return create (width, height, errorNumber);
}

bool SharedFrameSender::resize (int width, int height, int& errorNumber)
{
    release (true);
    return create (width, height, errorNumber);
}

bool SharedFrameSender::create (int width, int height, int& errorNumber)
{
    const int stride = width * 4;
    const size_t size = sizeof (sharedframe::Header) + (size_t) stride * (size_t) height;

    fd = shm_open (object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        errorNumber = errno;
        return false;
    }
    // The mode is 0600 whatever the umask, and the size is the whole frame.
    if (fchmod (fd, 0600) != 0 || ftruncate (fd, (off_t) size) != 0)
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
    header = new (mapping) sharedframe::Header {};
    header->magic = sharedframe::magic;
    header->version = sharedframe::version;
    header->width = (uint32_t) width;
    header->height = (uint32_t) height;
    header->stride = (uint32_t) stride;
    header->premultiplied = premultipliedPixels ? 1u : 0u;
    header->sequence.store (0, std::memory_order_relaxed);
    header->pixelFormat.store (sharedframe::formatBGRA8, std::memory_order_release);
    frameWidth = width;
    frameHeight = height;
    return true;
}

void SharedFrameSender::publish (const std::function<void (uint8_t* pixels, int stride)>& writePixels)
{
    if (header == nullptr)
        return;
    header->sequence.fetch_add (1, std::memory_order_acq_rel); // odd: being written
    std::atomic_thread_fence (std::memory_order_release);
    writePixels (static_cast<uint8_t*> (mapping) + sizeof (sharedframe::Header), (int) header->stride);
    header->sequence.fetch_add (1, std::memory_order_release); // even: whole
}

void SharedFrameSender::release (bool unlink)
{
    if (header != nullptr)
    {
        header->pixelFormat.store (sharedframe::formatClosed, std::memory_order_release);
        header->sequence.fetch_add (2, std::memory_order_release); // readers waiting for a frame look again
        header = nullptr;
    }
    if (mapping != nullptr)
        munmap (mapping, mappingSize);
    mapping = nullptr;
    mappingSize = 0;
    if (fd >= 0)
    {
        ::close (fd);
        fd = -1;
        if (unlink)
            shm_unlink (object.c_str());
    }
    frameWidth = frameHeight = 0;
}

void SharedFrameSender::close()
{
    release (true);
}
