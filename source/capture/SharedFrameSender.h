#pragma once

#include "capture/SharedFrameLayout.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

/** One named live output sender: a POSIX shared-memory object (mode 0600, owned by this user)
    holding the frame header and the pixels. Message thread only. */
class SharedFrameSender
{
public:
    SharedFrameSender() = default;
    ~SharedFrameSender() { close(); }

    SharedFrameSender (const SharedFrameSender&) = delete;
    SharedFrameSender& operator= (const SharedFrameSender&) = delete;

    /** Makes the object for this name and size. A stale object of the name (left by a run that
        crashed) is removed first, and the new one is made exclusively, so nobody else's object is
        ever written. False with the system's error number when it can't be made; nothing is left
        behind then. */
    bool open (const std::string& senderName, bool premultiplied, int width, int height, int& errorNumber);

    /** Makes a fresh object of the new size under the same name, marking the old one closed so
        that readers open the name again. */
    bool resize (int width, int height, int& errorNumber);

    /** Publishes one frame: the sequence turns odd, the writer fills the rows (the destination,
        its stride), then the sequence turns even. */
    void publish (const std::function<void (uint8_t* pixels, int stride)>& writePixels);

    /** Marks the object closed and removes it. */
    void close();

    bool isOpen() const { return header != nullptr; }
    int width() const { return frameWidth; }
    int height() const { return frameHeight; }
    bool isPremultiplied() const { return premultipliedPixels; }
    const std::string& objectName() const { return object; }

private:
    bool create (int width, int height, int& errorNumber);
    void release (bool unlink);

    std::string object;
    bool premultipliedPixels = false;
    int fd = -1;
    void* mapping = nullptr;
    size_t mappingSize = 0;
    sharedframe::Header* header = nullptr;
    int frameWidth = 0, frameHeight = 0;
};
