#pragma once

#include <atomic>
#include <cstdint>
#include <string>

/** The layout of one live output sender in POSIX shared memory, shared by the sender and the
    programs that read it: a 64-byte header, then height rows of stride bytes of BGRA pixels.

    The sequence is odd while a frame is being written and even when the frame is whole; a reader
    copies the pixels between two reads of the sequence and retries when the first was odd or the
    two differ. When the size changes the sender marks the old header's pixel format closed (0)
    and makes a fresh object under the same name, so a reader that sees "closed" opens the name
    again. */
namespace sharedframe
{
constexpr uint32_t magic = 0x4f4c5848; // "HXLO" in memory order
constexpr uint32_t version = 1;
constexpr uint32_t formatClosed = 0;
constexpr uint32_t formatBGRA8 = 1;

struct Header
{
    uint32_t magic;
    uint32_t version;
    uint32_t width;
    uint32_t height;
    uint32_t stride; // bytes per row
    std::atomic<uint32_t> pixelFormat;
    uint32_t premultiplied; // 1: premultiplied alpha, 0: straight alpha
    uint32_t reserved;
    std::atomic<uint64_t> sequence;
    uint8_t padding[24];
};

static_assert (sizeof (Header) == 64, "the header is 64 bytes, pixels follow");
static_assert (std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
               "the counters are shared between processes");

/** "/" + the sender name with every character outside A-Z, a-z, 0-9, '.', '_' and '-' made '_'. */
inline std::string objectName (const std::string& senderName)
{
    std::string name = "/";
    for (const char c : senderName)
    {
        if (((unsigned char) c & 0xc0) == 0x80)
            continue; // the rest of a multi-byte character, already replaced
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
                          || c == '_' || c == '-';
        name += kept ? c : '_';
    }
    return name;
}
} // namespace sharedframe
