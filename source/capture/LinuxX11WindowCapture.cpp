// Window pixels from the X server: one shared-memory image per buffer, or XGetImage copies.

#include "capture/X11WindowCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <array>
#include <cstring>
#include <vector>

namespace
{
// Valid indexes for grab() are 0 to 11. Each has its own memory, so filling one buffer leaves the
// pixels of the others alone.
constexpr int bufferCount = 12;

int trappedError = 0;

int recordError (Display*, XErrorEvent* event)
{
    trappedError = event->error_code;
    return 0;
}

/** Turns X errors of the calls in its scope (a window that went off screen gives BadMatch) into a
    flag instead of Xlib's default, which ends the program. Message thread only: the handler is
    process-wide. */
struct ScopedErrorTrap
{
    // The sync delivers errors of earlier requests to the previous handler, so they don't count as
    // failures of this scope.
    explicit ScopedErrorTrap (Display* d) : display (d)
    {
        XSync (display, False);
        trappedError = 0;
        previous = XSetErrorHandler (recordError);
    }
    // Errors still on their way must reach recordError before the previous handler is back.
    ~ScopedErrorTrap()
    {
        XSync (display, False);
        XSetErrorHandler (previous);
    }
    // Requests are sent without waiting for their outcome, so an error can arrive after the call
    // returned. The round trip brings it in before the flag is read.
    bool failed()
    {
        XSync (display, False);
        return trappedError != 0;
    }
    Display* display;
    XErrorHandler previous = nullptr;
};
} // namespace

// One open capture with its own connection. The area is fixed by open(), and images and copies are
// sized from it, so another size needs another open().
struct X11WindowCapture::Impl
{
    Display* display = nullptr;
    Window window = 0;
    int top = 0, width = 0, height = 0;
    bool shm = false;
    std::array<XImage*, bufferCount> images {};
    std::array<XShmSegmentInfo, bufferCount> segments {};
    std::array<std::vector<uint8_t>, bufferCount> copies;

    ~Impl()
    {
        for (int i = 0; i < bufferCount; ++i)
        {
            if (images[(size_t) i] == nullptr)
                continue;
            // The server detaches first, and the sync makes sure it has done so before this
            // process unmaps the memory. The connection closes last because these calls need it.
            XShmDetach (display, &segments[(size_t) i]);
            XSync (display, False);
            XDestroyImage (images[(size_t) i]);
            shmdt (segments[(size_t) i].shmaddr);
        }
        if (display != nullptr)
            XCloseDisplay (display);
    }

    // Makes the image on the first use of its index and keeps it until the capture closes. At 1280
    // x 720 with 32-bit pixels a row takes 5120 bytes and the segment 3,686,400. Null means that
    // no image was stored for the index.
    XImage* sharedImage (int index)
    {
        auto& image = images[(size_t) index];
        if (image != nullptr)
            return image;
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, window, &attributes);
        auto& segment = segments[(size_t) index];
        auto* made = XShmCreateImage (display, attributes.visual, (unsigned) attributes.depth, ZPixmap, nullptr, &segment,
                                      (unsigned) width, (unsigned) height);
        if (made == nullptr)
            return nullptr;
        segment.shmid = shmget (IPC_PRIVATE, (size_t) made->bytes_per_line * (size_t) height, IPC_CREAT | 0600);
        if (segment.shmid < 0)
        {
            XDestroyImage (made);
            return nullptr;
        }
        segment.shmaddr = made->data = static_cast<char*> (shmat (segment.shmid, nullptr, 0));
        segment.readOnly = False;
        // The segment has to be mapped here and attached by the server before it is marked for
        // removal below, as the sync ensures.
        const bool attached = segment.shmaddr != reinterpret_cast<char*> (-1) && XShmAttach (display, &segment);
        XSync (display, False);
        // Marked for removal at once: the segment goes away with the last detach, even after a crash.
        shmctl (segment.shmid, IPC_RMID, nullptr);
        if (! attached)
        {
            if (segment.shmaddr != reinterpret_cast<char*> (-1))
                shmdt (segment.shmaddr);
            // The pointer holds an unmapped address or shmat's -1 by now, so the image must not
            // keep it.
            made->data = nullptr;
            XDestroyImage (made);
            return nullptr;
        }
        return image = made;
    }
};

X11WindowCapture::X11WindowCapture() = default;
X11WindowCapture::~X11WindowCapture() = default;

bool X11WindowCapture::open (unsigned long window, int top, int width, int height)
{
    // The old capture closes even if the new one fails, which ends the life of all pointers grab()
    // gave out.
    impl.reset();
    if (window == 0 || width < 2 || height < 2)
        return false;
    auto i = std::make_unique<Impl>();
    i->display = XOpenDisplay (nullptr);
    if (i->display == nullptr)
        return false;
    i->window = (Window) window;
    i->top = top;
    i->width = width;
    i->height = height;

    // Declared after the Impl, so on an early return the trap goes first and still has an open
    // display to sync.
    ScopedErrorTrap trap (i->display);
    XWindowAttributes attributes {};
    // The area must lie inside a visible window: top 30 and height 720 need a window at least 750
    // high.
    if (XGetWindowAttributes (i->display, i->window, &attributes) == 0 || trap.failed() || attributes.map_state != IsViewable
        || attributes.width < width || attributes.height < top + height || (attributes.depth != 24 && attributes.depth != 32))
        return false;

    // Only 32-bit little-endian pixels arrive as the B, G, R, x bytes the encoder reads.
    auto* probe = XGetImage (i->display, i->window, 0, top, 2, 2, AllPlanes, ZPixmap);
    if (probe == nullptr || trap.failed())
    {
        if (probe != nullptr)
            XDestroyImage (probe);
        return false;
    }
    const bool usable = probe->bits_per_pixel == 32 && probe->byte_order == LSBFirst;
    XDestroyImage (probe);
    if (! usable)
        return false;

    // Making buffer 0 tests shared memory for real; if it fails, grab() falls back to XGetImage.
    i->shm = XShmQueryExtension (i->display) && i->sharedImage (0) != nullptr && ! trap.failed();
    impl = std::move (i);
    return true;
}

bool X11WindowCapture::usesSharedMemory() const
{
    return impl != nullptr && impl->shm;
}

// The returned pixels stay valid until the next grab of the same index or until the capture
// closes. Stride is in bytes and is set only on success.
uint8_t* X11WindowCapture::grab (int index, int& stride)
{
    if (impl == nullptr || index < 0 || index >= bufferCount)
        return nullptr;
    auto& i = *impl;
    ScopedErrorTrap trap (i.display);
    if (i.shm)
    {
        auto* image = i.sharedImage (index);
        if (image == nullptr || ! XShmGetImage (i.display, i.window, image, 0, i.top, AllPlanes) || trap.failed())
            return nullptr;
        stride = image->bytes_per_line;
        return reinterpret_cast<uint8_t*> (image->data);
    }

    auto* image = XGetImage (i.display, i.window, 0, i.top, (unsigned) i.width, (unsigned) i.height, AllPlanes, ZPixmap);
    if (image == nullptr || trap.failed())
    {
        if (image != nullptr)
            XDestroyImage (image);
        return nullptr;
    }
    auto& copy = i.copies[(size_t) index];
    const auto rowBytes = (size_t) i.width * 4;
    copy.resize (rowBytes * (size_t) i.height);
    // Rows are copied one by one because the server's rows may be padded, while the copy's are
    // packed.
    for (int y = 0; y < i.height; ++y)
        std::memcpy (copy.data() + (size_t) y * rowBytes, image->data + (ptrdiff_t) y * image->bytes_per_line, rowBytes);
    XDestroyImage (image);
    stride = (int) rowBytes;
    return copy.data();
}
