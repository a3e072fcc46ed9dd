#pragma once

#include "capture/SharedFrameLayout.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

/** One named live output sender: a POSIX shared-memory object (mode 0600, owned by this user)
    holding the frame header and the pixels. Message thread only. */
class SharedFrameSender
{
public:
    SharedFrameSender() = default;
    ~SharedFrameSender() { close(); }

    SharedFrameSender (const SharedFrameSender&) = delete;
    SharedFrameSender& operator= (const SharedFrameSender&) = delete;

    /** Makes an object of its own for this name and size: under the name when nobody holds it,
        else under the name followed by " 2", " 3", ... up to " 99", whichever is free first (a
        second program or plug-in instance publishing beside the first). Each is made exclusively,
        so nobody else's object is ever written or removed, a stale one left by a run that crashed
        included. False with the system's error number when none can be made; nothing is left
        behind then. */
    bool open (const std::string& senderName, bool premultiplied, int width, int height, int& errorNumber);

    /** Makes a fresh object of the new size, marking the old one closed so that readers open the
        name again. The name stays unless another sender took it in the meantime; then the next
        free number is taken as in open. */
    bool resize (int width, int height, int& errorNumber);

    /** Publishes one frame: the sequence turns odd, the writer fills the rows (the destination,
        its stride), then the sequence turns even. */
    void publish (const std::function<void (uint8_t* pixels, int stride)>& writePixels);

    /** Marks the object closed and removes it, when the name still holds this sender's object. */
    void close();

    bool isOpen() const { return header != nullptr; }
    int width() const { return frameWidth; }
    int height() const { return frameHeight; }
    bool isPremultiplied() const { return premultipliedPixels; }
    /** The name it publishes under: the one asked for, or that name with a number. */
    const std::string& name() const { return publishedName; }
    const std::string& objectName() const { return object; }

private:
    bool createUnderFreeName (int width, int height, int& errorNumber);
    bool create (int width, int height, int& errorNumber);
    bool nameHoldsOwnObject() const;
    void release();

    std::string askedName, publishedName, object;
    dev_t objectDevice = 0;
    ino_t objectInode = 0;
    bool premultipliedPixels = false;
    int fd = -1;
    void* mapping = nullptr;
    size_t mappingSize = 0;
    sharedframe::Header* header = nullptr;
    int frameWidth = 0, frameHeight = 0;
};
