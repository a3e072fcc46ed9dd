/*
 * Draws lesson codes and sender ids from kernel randomness and reduces typed text or pasted links
 * to a plain code. Both share links and joining go through parseCode(), so they agree on what a
 * code is.
 */
#include "services/LessonClient.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace
{
/** Fills the buffer from the kernel's random source; codes and sender ids must not be guessable. */
void fillLessonRandomBytes (void* buffer, size_t size)
{
    auto* bytes = static_cast<uint8_t*> (buffer);
    size_t done = 0;
    while (done < size)
    {
        // May deliver fewer bytes than asked or be interrupted by a signal; the loop then asks for
        // the rest.
        const auto got = getrandom (bytes + done, size - done, 0);
        if (got > 0)
            done += (size_t) got;
        else if (got < 0 && errno != EINTR)
        {
            // Only kernels older than 3.17 lack getrandom; the file is the same source there.
            juce::FileInputStream urandom (juce::File ("/dev/urandom"));
            if (urandom.openedOk())
                urandom.read (bytes + done, (int) (size - done));
            return;
        }
    }
}

template <typename T>
T lessonRandomValue()
{
    T value {};
    fillLessonRandomBytes (&value, sizeof (value));
    return value;
}
} // namespace

juce::String LessonClient::parseCode (const juce::String& text)
{
    auto source = text;
    const int at = text.indexOfIgnoreCase ("code=");
    // For "page?code=ab-c123&x=1" this leaves "ab-c123", which becomes "ABC123" below.
    if (at >= 0)
        source = text.substring (at + 5).upToFirstOccurrenceOf ("&", false, false).upToFirstOccurrenceOf ("#", false, false);
    const auto kept = source.toUpperCase().retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    return kept.substring (0, 12);
}

juce::String LessonClient::makeCode()
{
    static constexpr const char* alphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
    juce::String result;
    for (int i = 0; i < 6; ++i)
    {
        // Scales 32 random bits to an index from 0 to 30, which needs the 64-bit product. The
        // value 2147483648 gives 15, the letter S. The alphabet omits the look-alikes I, L, O, 0
        // and 1.
        const auto index = (size_t) (((uint64_t) lessonRandomValue<uint32_t>() * 31u) >> 32);
        result += juce::String::charToString ((juce::juce_wchar) alphabet[index]);
    }
    return result;
}

juce::String LessonClient::makeSid()
{
    auto value = lessonRandomValue<uint64_t>();
    // The loop below writes no digit for zero and would return an empty id.
    if (value == 0)
        return "0";
    static constexpr const char* digits = "0123456789abcdef";
    char text[17] {};
    // Digits are filled in from the end, lowest first. 64 bits need at most 16 of them, so the
    // last char stays the terminator; 0x1af yields "1af".
    int position = 16;
    while (value != 0)
    {
        text[--position] = digits[value & 15u];
        value >>= 4;
    }
    return juce::String (text + position);
}

juce::String LessonClient::shareLink (const juce::String& text, const juce::String& pageUrl)
{
    const auto cleaned = parseCode (text);
    if (pageUrl.isEmpty())
        return cleaned;
    return pageUrl + "?code=" + cleaned;
}
