/*
 * Counts paints per name and, when one is due, paints the widget twice into off-screen images that
 * are written out as PNG files. meterCompare reads the settings on first use and decides from the
 * count; render makes each picture and hands the encoded bytes to writeNewFile. Settings and
 * counts share one process-wide CompareState, which the test hook replaces as a whole.
 */
#include "widgets/audio/MeterCompare.h"

#include "look/ThemePalette.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

namespace
{
struct CompareState
{
    bool folderRead = false;
    juce::String folder;
    bool skipRead = false;
    // Set by the test hook: skipText is already filled in then, and the environment is not asked.
    bool skipGiven = false;
    juce::String skipText;
    int skip = 0;
    // True while a capture renders, so a paint that comes back into meterCompare cannot start
    // another.
    bool running = false;
    std::map<std::string, int> counts;
};

CompareState& state()
{
    static CompareState s;
    return s;
}

juce::String environmentValue (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

/** A whole decimal number with nothing else around it but blanks; 0 for anything else. */
int parseSkip (const juce::String& text)
{
    const auto t = text.trim();
    auto p = t.getCharPointer();
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    if (! p.isDigit())
        return 0;
    juce::int64 value = 0;
    // The cap sits inside the loop, so a long run of digits cannot overflow: the largest step,
    // 2^30 * 10 + 9, fits 64 bits and the result fits an int.
    for (; p.isDigit(); ++p)
        value = std::min<juce::int64> (value * 10 + (*p - '0'), 1 << 30);
    // "300" gives 300, but "300x" and "-5" give 0, which meterCompare takes as no captures.
    if (! p.isEmpty() || negative)
        return 0;
    return (int) value;
}

/** Writes the bytes to a new file at path. An existing regular file of that name is removed
    first; anything else there (a link, a folder, a device) is left alone and nothing is written.
    The folder must exist already. */
void writeNewFile (const juce::String& path, const juce::MemoryBlock& bytes)
{
    const auto utf8 = path.toRawUTF8();
    struct stat info {};
    // lstat looks at a link itself and not at its target, so a link fails the regular-file test
    // below.
    if (::lstat (utf8, &info) == 0)
    {
        if (! S_ISREG (info.st_mode))
            return;
        ::unlink (utf8);
    }

    // O_EXCL with O_NOFOLLOW: a link put there in the meantime is not followed.
    const int fd = ::open (utf8, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    auto* data = static_cast<const char*> (bytes.getData());
    size_t left = bytes.getSize();
    while (left > 0)
    {
        // A write may take fewer bytes than asked for; the loop goes on from the first byte not
        // yet taken.
        const auto n = ::write (fd, data, left);
        if (n <= 0)
            break;
        data += n;
        left -= (size_t) n;
    }
    ::close (fd);
}

void render (juce::Component& widget, const char* name, int n, bool cpu, bool& forceCpu,
             const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, widget.getWidth(), widget.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (themePalette().windowBackground));
        forceCpu = cpu;
        paint (g);
        // meterCompare refuses calls that arrive with forceCpu set, so false is the value it had
        // before.
        forceCpu = false;
    }

    juce::MemoryOutputStream png (16384);
    juce::PNGImageFormat format;
    if (! format.writeImageToStream (image, png))
        return;
    const auto path = state().folder + "/" + juce::String (name) + "_" + juce::String (n)
                      + (cpu ? "_cpu.png" : "_gpu.png");
    writeNewFile (path, png.getMemoryBlock());
}
} // namespace

bool meterCompare (juce::Component& widget, const char* name, bool& forceCpu,
                   const std::function<void (juce::Graphics&)>& paint)
{
    auto& s = state();
    if (! s.folderRead)
    {
        s.folderRead = true;
        s.folder = environmentValue ("HARMOLUX_METER_COMPARE");
    }
    if (s.folder.isEmpty() || forceCpu || widget.getWidth() <= 0 || widget.getHeight() <= 0)
        return false;

    if (! s.skipRead)
    {
        s.skipRead = true;
        if (! s.skipGiven)
        {
            const char* raw = std::getenv ("HARMOLUX_METER_COMPARE_SKIP");
            s.skipText = raw != nullptr ? juce::String::fromUTF8 (raw) : juce::String ("300");
        }
        s.skip = parseSkip (s.skipText);
    }

    const int count = ++s.counts[name];
    // With a skip of 300 the counts 300, 600 and 900 pass, while 1200 gives 4 and is refused. A
    // skip of 0 is turned away before the modulo would divide by it.
    if (s.skip <= 0 || count % s.skip != 0 || count / s.skip > 3 || s.running)
        return false;

    s.running = true;
    // Taken from the local count: a render that re-enters with forceCpu off raises the stored one,
    // and both files must carry the same number.
    const int n = count / s.skip;
    render (widget, name, n, true, forceCpu, paint);
    render (widget, name, n, false, forceCpu, paint);
    s.running = false;
    return true;
}

void meterCompareConfigureForTests (const juce::String& folder, const juce::String& skipText)
{
    auto& s = state();
    // skipRead is false again after this, so the next meterCompare parses the text given here.
    s = CompareState();
    s.folderRead = true;
    s.folder = folder;
    s.skipGiven = true;
    s.skipText = skipText.isEmpty() ? juce::String ("300") : skipText;
}

int meterCompareCount (const char* name)
{
    const auto& counts = state().counts;
    const auto it = counts.find (name);
    return it != counts.end() ? it->second : 0;
}
