// Cameras on Linux: V4L2 through libv4l2, whose libv4lconvert turns whatever the camera sends
// into 24-bit BGR at the size asked for. Frames come through mmap streaming; a read waits in
// poll on the device and on an eventfd that interrupt() signals, so a stop never waits for a
// camera that has gone quiet.

#include "capture/CameraBackend.h"

#include <libv4l2.h>
#include <linux/videodev2.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{
// Repeats the request while a signal interrupts it, so a negative result is a real failure, with
// errno as the last attempt left it.
int v4lIoctl (int fd, unsigned long request, void* argument)
{
    int result;
    do
        result = v4l2_ioctl (fd, request, argument);
    while (result < 0 && errno == EINTR);
    return result;
}

// Follows links to the real node. A path that can't be resolved comes back unchanged, so the
// caller can still compare it as text.
juce::String canonicalV4lPath (const juce::String& path)
{
    char resolved[PATH_MAX];
    if (realpath (path.toRawUTF8(), resolved) == nullptr)
        return path;
    return juce::String::fromUTF8 (resolved);
}

/** The /dev/v4l/by-id link that leads to the node (stable across plugging order), else the node. */
juce::String stableV4lPath (const juce::String& node)
{
    const auto canonicalNode = canonicalV4lPath (node);
    const juce::File byId ("/dev/v4l/by-id");
    if (byId.isDirectory())
    {
        auto links = byId.findChildFiles (juce::File::findFiles, false);
        // Sorted, because several links may lead to one node: the first match is then the same one
        // on each call.
        links.sort();
        for (const auto& link : links)
            if (canonicalV4lPath (link.getFullPathName()) == canonicalNode)
                return link.getFullPathName();
    }
    return node;
}

// One opened camera; it owns both descriptors and the mapped buffers until its destructor. The
// order is applyMode, startStreaming, then read and releaseFrame in turn: a frame points into a
// driver buffer, so it must be released before the next read. interrupt only writes to the
// eventfd, so another thread can call it while read waits.
class V4l2CameraStream final : public CameraStream
{
public:
    V4l2CameraStream (int deviceFd, int wakeFd) : fd (deviceFd), wake (wakeFd) {}

    ~V4l2CameraStream() override
    {
        // The stream stops before the unmapping, as the driver may still be filling queued
        // buffers. After a startStreaming that failed halfway, streamOn is false but the buffers
        // mapped so far are still released here.
        if (streamOn)
        {
            int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            v4lIoctl (fd, VIDIOC_STREAMOFF, &type);
        }
        for (auto& b : buffers)
            if (b.start != MAP_FAILED && b.start != nullptr)
                v4l2_munmap (b.start, b.length);
        v4l2_close (fd);
        ::close (wake);
    }

    std::vector<CameraMode> listModes() override
    {
        std::vector<CameraMode> modes;
        // The driver ends the list by refusing an index; the bound of 64 ends it should that never
        // happen.
        for (juce::uint32 i = 0; i < 64; ++i)
        {
            v4l2_fmtdesc description {};
            description.index = i;
            description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (v4lIoctl (fd, VIDIOC_ENUM_FMT, &description) < 0)
                break;
            if ((description.flags & V4L2_FMT_FLAG_EMULATED) != 0)
                continue; // made by libv4lconvert, not offered by the camera
            addSizes (description.pixelformat, modes);
        }
        return modes;
    }

    // VIDIOC_S_FMT may adjust a request instead of failing it, so the verdict comes from what the
    // driver wrote back into f. Asked for 1280 x 720 and given 640 x 480, the mode is refused; any
    // format but BGR24 is unreadable. Only the width and height of the mode are used.
    ModeResult applyMode (const CameraMode& mode) override
    {
        v4l2_format f {};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        f.fmt.pix.width = (juce::uint32) mode.width;
        f.fmt.pix.height = (juce::uint32) mode.height;
        f.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
        f.fmt.pix.field = V4L2_FIELD_ANY;
        if (v4lIoctl (fd, VIDIOC_S_FMT, &f) < 0 || f.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24)
            return ModeResult::unreadable;
        if ((int) f.fmt.pix.width != mode.width || (int) f.fmt.pix.height != mode.height)
            return ModeResult::refused;
        return ModeResult::applied;
    }

    CameraFormat currentFormat() override
    {
        CameraFormat format;
        v4l2_format f {};
        f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (v4lIoctl (fd, VIDIOC_G_FMT, &f) < 0 || f.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24)
        {
            format.bytesPerPixel = 0; // not a format this capture reads
            return format;
        }
        format.width = (int) f.fmt.pix.width;
        format.height = (int) f.fmt.pix.height;
        format.bytesPerPixel = 3;
        // Rows may be padded, so the driver's stride counts. When it gives 0 the rows are taken as
        // packed: 1920 bytes for a width of 640.
        format.pitch = f.fmt.pix.bytesperline != 0 ? (int) f.fmt.pix.bytesperline : format.width * 3;
        return format;
    }

    bool startStreaming() override
    {
        v4l2_requestbuffers request {};
        // Four is only a request: the driver writes the number it grants back into count, and the
        // loop below goes by that.
        request.count = 4;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (v4lIoctl (fd, VIDIOC_REQBUFS, &request) < 0 || request.count == 0)
            return false;
        for (juce::uint32 i = 0; i < request.count; ++i)
        {
            v4l2_buffer b {};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if (v4lIoctl (fd, VIDIOC_QUERYBUF, &b) < 0)
                return false;
            Mapped m;
            m.length = b.length;
            m.start = v4l2_mmap (nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset);
            if (m.start == MAP_FAILED)
                return false;
            // Stored before it is queued, so the destructor unmaps it even if a later step fails.
            // Its place in the vector equals the driver's index, which read relies on.
            buffers.push_back (m);
            if (v4lIoctl (fd, VIDIOC_QBUF, &b) < 0)
                return false;
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (v4lIoctl (fd, VIDIOC_STREAMON, &type) < 0)
            return false;
        streamOn = true;
        return true;
    }

    // Gives a frame, a failure with its errno, or an untouched Read when there is nothing to take
    // and the caller may simply try again.
    Read read() override
    {
        Read result;
        pollfd waits[2] {};
        waits[0].fd = fd;
        waits[0].events = POLLIN;
        waits[1].fd = wake;
        waits[1].events = POLLIN;
        // A bounded wait, so a camera that says nothing still lets the loop look at its flag.
        const int ready = ::poll (waits, 2, 1000);
        if (ready < 0)
        {
            if (errno != EINTR)
            {
                result.kind = Read::Kind::failed;
                result.errorNumber = errno;
            }
            return result;
        }
        // The wake event is checked before the camera, so a stop wins even over a waiting frame.
        // Nothing here reads the eventfd back to zero, so once interrupted, later reads return at
        // once too.
        if (ready == 0 || (waits[1].revents & POLLIN) != 0)
            return result; // nothing yet, or interrupted
        // Error events also go on to VIDIOC_DQBUF, so that its errno can name the cause.
        if ((waits[0].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) == 0)
            return result;

        v4l2_buffer b {};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        if (v4lIoctl (fd, VIDIOC_DQBUF, &b) < 0)
        {
            // The device is open non-blocking, so EAGAIN means that no filled buffer was there
            // after all.
            if (errno != EAGAIN)
            {
                result.kind = Read::Kind::failed;
                result.errorNumber = errno;
            }
            return result;
        }
        // No mapping belongs to such an index, so the buffer goes straight back to the driver.
        if (b.index >= buffers.size())
        {
            v4lIoctl (fd, VIDIOC_QBUF, &b);
            return result;
        }
        // Kept whole because releaseFrame queues this same buffer again; until then the driver
        // leaves it alone and the data pointer stays good.
        held = b;
        holding = true;
        result.kind = Read::Kind::frame;
        result.data = static_cast<const juce::uint8*> (buffers[b.index].start);
        // A bytesused of 0 tells no size, so the whole mapped length is reported instead.
        result.bytes = b.bytesused != 0 ? b.bytesused : buffers[b.index].length;
        return result;
    }

    // Lets the driver fill the held buffer again; without a held frame it does nothing. Each frame
    // not released takes one buffer out of use: with 4 granted, four of them would leave the
    // driver nowhere to write.
    void releaseFrame() override
    {
        if (holding)
            v4lIoctl (fd, VIDIOC_QBUF, &held);
        holding = false;
    }

    void interrupt() override
    {
        const std::uint64_t one = 1;
        // The eventfd is non-blocking, so this doesn't wait. A write refused because the counter
        // is full loses nothing: the event is already pending.
        [[maybe_unused]] const auto written = ::write (wake, &one, sizeof (one));
    }

private:
    // Adds each discrete size, or two or three modes for a range. One from 160 x 120 to 1920 x
    // 1080 gives both ends and 1280 x 720; one that stops at 640 x 480 gives just its ends.
    void addSizes (juce::uint32 pixelFormat, std::vector<CameraMode>& modes)
    {
        bool any = false;
        for (juce::uint32 i = 0; i < 256; ++i)
        {
            v4l2_frmsizeenum size {};
            size.index = i;
            size.pixel_format = pixelFormat;
            if (v4lIoctl (fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0)
                break;
            any = true;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE)
            {
                modes.push_back ({ pixelFormat, (int) size.discrete.width, (int) size.discrete.height });
                continue;
            }
            // A range: its smallest and largest size, and 1280 x 720 when it lies inside.
            const auto& s = size.stepwise;
            modes.push_back ({ pixelFormat, (int) s.min_width, (int) s.min_height });
            if (s.min_width <= 1280 && s.max_width >= 1280 && s.min_height <= 720 && s.max_height >= 720)
                modes.push_back ({ pixelFormat, 1280, 720 });
            modes.push_back ({ pixelFormat, (int) s.max_width, (int) s.max_height });
            // A range is described whole by its first entry, so no further index is asked for.
            break;
        }
        if (! any)
            modes.push_back ({ pixelFormat, 0, 0 }); // no size: the choice skips it
    }

    struct Mapped
    {
        void* start = nullptr;
        size_t length = 0;
    };

    // Comes from v4l2_open and must be used through the v4l2_ calls, or the conversion to BGR is
    // bypassed.
    const int fd;
    const int wake;
    std::vector<Mapped> buffers;
    v4l2_buffer held {};
    // True from a frame returned by read until releaseFrame; held means something only in between.
    bool holding = false;
    bool streamOn = false;
};

class V4l2CameraBackend final : public CameraBackend
{
public:
    std::vector<CameraDevice> findCameras() override
    {
        std::vector<CameraDevice> found;
        auto nodes = juce::File ("/dev").findChildFiles (juce::File::findFiles, false, "video*");
        nodes.sort();
        for (const auto& node : nodes)
        {
            const auto path = node.getFullPathName();
            CameraDevice device;
            const int fd = ::open (path.toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
            {
                // A camera the user may not open is still listed, so opening it says why.
                if (errno == EACCES || errno == EPERM)
                {
                    device.symbolicLink = stableV4lPath (path);
                    // Listed without a name, since the node could not be asked for one.
                    found.push_back (device);
                }
                continue;
            }
            v4l2_capability caps {};
            int result;
            do
                result = ::ioctl (fd, VIDIOC_QUERYCAP, &caps);
            while (result < 0 && errno == EINTR);
            ::close (fd);
            if (result < 0)
                continue;
            // capabilities describes the whole physical device, device_caps this node alone. Going
            // by the first would also list a camera's metadata node as a camera.
            const auto capabilities = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps : caps.capabilities;
            if ((capabilities & V4L2_CAP_VIDEO_CAPTURE) == 0)
                continue; // metadata nodes, encoders and outputs
            // The length is bounded by the array, so a name that fills it without a closing zero
            // is not read past its end.
            device.name = juce::String::fromUTF8 (reinterpret_cast<const char*> (caps.card),
                                                  (int) strnlen (reinterpret_cast<const char*> (caps.card), sizeof (caps.card)))
                              .trim();
            device.symbolicLink = stableV4lPath (path);
            found.push_back (device);
        }
        return found;
    }

    // On success the stream takes over both descriptors and errorNumber is left alone; on failure
    // it holds the errno.
    std::shared_ptr<CameraStream> open (const CameraDevice& device, int& errorNumber) override
    {
        const int fd = v4l2_open (device.symbolicLink.toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
        {
            errorNumber = errno;
            return nullptr;
        }
        const int wake = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0)
        {
            // Saved before v4l2_close, which may change errno.
            errorNumber = errno;
            v4l2_close (fd);
            return nullptr;
        }
        return std::make_shared<V4l2CameraStream> (fd, wake);
    }
};
} // namespace

CameraBackend& platformCameraBackend()
{
    static V4l2CameraBackend backend;
    return backend;
}
