#include "instruments/sfz/SfzText.h"

#include "engine/SafeXml.h"
#include "instruments/sfz/SfzDefines.h"
#include "instruments/sfz/SfzFileRead.h"
#include "instruments/sfz/SfzNumbers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

namespace sfz
{
namespace
{
/** The longest text a single .sfz or included file may have; real instruments stay far below. */
constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;
/** What the files of one load and the text their #define values add may come to together. Each
    file read also counts a little on its own, so a fan-out of tiny #include files ends too. */
constexpr juce::int64 maxTextBytes = 64 * 1024 * 1024;
constexpr juce::int64 bytesCountedPerFile = 1024;
/** The longest a line may grow when its #define values are put in. */
constexpr size_t maxExpandedLineBytes = 1024 * 1024;
/** The opcodes all regions may hold together, each region counting those it takes from the
    headers above it: a long <group> over many short <region> headers would otherwise make the
    parsed text grow with their product. Real instruments stay far below. */
constexpr size_t maxRegionOpcodes = 2000000;
/** Lines read, or bytes of text their #define values expand to, between two questions whether
    the load is abandoned (long lines make the bytes the bound). */
constexpr int linesPerStopCheck = 64;
constexpr size_t bytesPerStopCheck = 256 * 1024;

juce::String megabytes (juce::int64 bytes)
{
    return juce::String (bytes / (1024 * 1024)) + " MiB";
}

/** UTF-8 when the bytes are valid UTF-8 (a byte-order mark is skipped), else one character per
    byte (Latin-1, as older instruments were saved): either way text every string function can walk. */
juce::String sfzTextFromBytes (const char* data, size_t size)
{
    if (size >= 3 && std::memcmp (data, "\xEF\xBB\xBF", 3) == 0)
    {
        data += 3;
        size -= 3;
    }
    if (harmolux::isStrictUtf8 (data, size))
        return juce::String::fromUTF8 (data, (int) size);
    // Built as UTF-8 bytes first: each append to a juce::String looks for its end from the
    // start, which made a 16 MiB file take hours (a load no check could abandon, and the tail
    // read on the message thread froze the window).
    std::string utf8;
    utf8.reserve (size * 2);
    for (size_t i = 0; i < size; ++i)
    {
        const auto byte = (unsigned char) data[i];
        if (byte == 0)
            continue;
        if (byte < 0x80)
            utf8 += (char) byte;
        else
        {
            utf8 += (char) (0xC0 | (byte >> 6));
            utf8 += (char) (0x80 | (byte & 0x3F));
        }
    }
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

enum class Header
{
    none,
    control,
    global,
    master,
    group,
    region,
    curve,
    unknown
};

Header headerFor (const juce::String& name)
{
    if (name == "control") return Header::control;
    if (name == "global") return Header::global;
    if (name == "master") return Header::master;
    if (name == "group") return Header::group;
    if (name == "region") return Header::region;
    if (name == "curve") return Header::curve;
    return Header::unknown;
}

struct Parser
{
    Parser (const juce::File& folder, ParsedText& parsed, juce::String& why, const ShouldStop& shouldStop)
        : rootFolder (folder), out (parsed), reason (why), stop (shouldStop)
    {
    }

    juce::File rootFolder;
    ParsedText& out;
    juce::String& reason;
    const ShouldStop& stop;
    juce::StringArray includeChain; // full paths of the files being read, outermost first
    Defines defines;
    int64_t textBudget = maxTextBytes;

    Header current = Header::none;
    std::vector<Opcode> global, master, group, region, curve;
    juce::String regionFile;
    int regionLine = 0;
    size_t regionOpcodesLeft = maxRegionOpcodes;
    bool tooManyOpcodes = false; // the reason says where; the parse ends at the line

    void finishBlock()
    {
        if (tooManyOpcodes)
            return;
        if (current == Header::region)
        {
            const auto count = global.size() + master.size() + group.size() + region.size();
            if (count > regionOpcodesLeft)
            {
                tooManyOpcodes = true;
                reason = regionFile + " line " + juce::String (regionLine) + ": the regions hold more than "
                         + juce::String ((juce::int64) maxRegionOpcodes) + " opcodes (counting those each takes from the headers above it)";
                return;
            }
            regionOpcodesLeft -= count;
            RegionText r;
            r.file = regionFile;
            r.line = regionLine;
            r.opcodes.reserve (global.size() + master.size() + group.size() + region.size());
            for (auto* part : { &global, &master, &group, &region })
                r.opcodes.insert (r.opcodes.end(), part->begin(), part->end());
            out.regions.push_back (std::move (r));
            region.clear();
        }
        else if (current == Header::curve)
        {
            finishCurve();
        }
    }

    void finishCurve()
    {
        int index = -1;
        std::vector<float> points (128, -1.0f);
        for (const auto& op : curve)
        {
            if (op.name == "curve_index")
                index = juce::jlimit (0, 255, op.value.getIntValue());
            else if (op.name.startsWith ("v") && op.name.substring (1).containsOnly ("0123456789"))
            {
                const int at = op.name.substring (1).getIntValue();
                if (const auto v = parseNumber (op.value); v && at >= 0 && at < 128)
                    points[(size_t) at] = (float) juce::jlimit (-1.0e6, 1.0e6, *v);
            }
        }
        curve.clear();
        if (index < 0)
            return;
        // Points not given lie on the straight line between their neighbours.
        if (points[0] < 0.0f) points[0] = 0.0f;
        if (points[127] < 0.0f) points[127] = 1.0f;
        int last = 0;
        for (int i = 1; i < 128; ++i)
        {
            if (points[(size_t) i] < 0.0f)
                continue;
            for (int j = last + 1; j < i; ++j)
                points[(size_t) j] = points[(size_t) last]
                                     + (points[(size_t) i] - points[(size_t) last]) * (float) (j - last) / (float) (i - last);
            last = i;
        }
        out.curves[index] = std::move (points);
    }

    void startHeader (const juce::String& name, const juce::String& file, int line)
    {
        finishBlock();
        current = headerFor (name);
        switch (current)
        {
            case Header::global: global.clear(); master.clear(); group.clear(); break;
            case Header::master: master.clear(); group.clear(); break;
            case Header::group: group.clear(); break;
            case Header::region: region.clear(); regionFile = file; regionLine = line; break;
            case Header::curve: curve.clear(); break;
            case Header::none:
            case Header::control:
            case Header::unknown: break;
        }
        if (current == Header::unknown)
            out.ignored.push_back ({ "<" + name + ">", {}, file, line });
    }

    void addOpcode (Opcode op)
    {
        switch (current)
        {
            case Header::control:
                if (op.name == "default_path")
                    out.defaultPath = op.value.replaceCharacter ('\\', '/');
                else
                    out.control.push_back (std::move (op));
                break;
            case Header::global: global.push_back (std::move (op)); break;
            case Header::master: master.push_back (std::move (op)); break;
            case Header::group: group.push_back (std::move (op)); break;
            case Header::region: region.push_back (std::move (op)); break;
            case Header::curve: curve.push_back (std::move (op)); break;
            case Header::none:
            case Header::unknown: out.ignored.push_back (std::move (op)); break;
        }
    }

    bool readFile (const juce::File& file, const juce::String& displayName, const juce::String& whereFrom)
    {
        juce::MemoryBlock bytes;
        juce::String problem;
        if (const auto fault = readRegularFile (file, maxFileBytes, stop, bytes, problem); fault != harmolux::RegularFileFault::none)
        {
            reason = whereFrom + "the file " + displayName + " "
                     + (fault == harmolux::RegularFileFault::tooLarge ? "is too large to be an SFZ file (over " + megabytes (maxFileBytes) + ")" : problem);
            return false;
        }
        textBudget -= (juce::int64) bytes.getSize() + bytesCountedPerFile;
        if (textBudget < 0)
        {
            reason = whereFrom + "the files read and their #define values pass " + megabytes (maxTextBytes)
                     + " of text (too many or too large #include files)";
            return false;
        }
        return readText (sfzTextFromBytes (static_cast<const char*> (bytes.getData()), bytes.getSize()), file, displayName);
    }

    bool readText (const juce::String& text, const juce::File& file, const juce::String& displayName)
    {
        includeChain.add (file.getFullPathName());
        bool inBlockComment = false;
        const auto lines = juce::StringArray::fromLines (text);
        std::string expanded;
        int linesSinceCheck = linesPerStopCheck;
        size_t bytesSinceCheck = 0;
        for (int i = 0; i < lines.size(); ++i)
        {
            const int lineNumber = i + 1;
            const auto where = [&] { return displayName + " line " + juce::String (lineNumber) + ": "; };
            if (++linesSinceCheck > linesPerStopCheck || bytesSinceCheck >= bytesPerStopCheck)
            {
                linesSinceCheck = 1;
                bytesSinceCheck = 0;
                if (stop && stop())
                {
                    reason = where() + "the load was abandoned";
                    return false;
                }
            }
            bytesSinceCheck += (size_t) lines[i].getNumBytesAsUTF8();
            auto line = trimmed (stripComments (lines[i].toStdString(), inBlockComment));
            if (line.empty())
                continue;

            if (line.rfind ("#define", 0) == 0)
            {
                const auto rest = trimmed (line.substr (7));
                const auto name = rest.substr (0, rest.find_first_of (" \t"));
                if (! Defines::isValidName (name))
                    continue;
                if (! defines.set (name, trimmed (rest.substr (name.size()))))
                {
                    reason = where() + "more than " + juce::String ((int) Defines::maxNames) + " #define names";
                    return false;
                }
                continue;
            }

            switch (defines.expand (line, maxExpandedLineBytes, textBudget, expanded))
            {
                case Defines::Result::ok: bytesSinceCheck += expanded.size(); break;
                case Defines::Result::lineTooLong:
                    reason = where() + "the #define values make the line longer than " + megabytes ((juce::int64) maxExpandedLineBytes);
                    return false;
                case Defines::Result::overBudget:
                    reason = where() + "the files read and their #define values pass " + megabytes (maxTextBytes) + " of text";
                    return false;
            }
            if (expanded.rfind ("#include", 0) == 0)
            {
                const auto target = juce::String::fromUTF8 (expanded.data() + 8, (int) expanded.size() - 8).trim().unquoted().replaceCharacter ('\\', '/');
                if (includeChain.size() >= maxIncludeDepth)
                {
                    reason = where() + "#include \"" + target + "\" nests deeper than " + juce::String (maxIncludeDepth) + " files";
                    return false;
                }
                const auto included = rootFolder.getChildFile (target);
                if (includeChain.contains (included.getFullPathName()))
                {
                    reason = where() + "#include \"" + target + "\" includes a file that is already being read (a cycle)";
                    return false;
                }
                if (! readFile (included, target, where() + "#include: "))
                    return false;
                continue;
            }

            parseLine (expanded, displayName, lineNumber);
            if (tooManyOpcodes)
                return false;
        }
        includeChain.remove (includeChain.size() - 1);
        return true;
    }

    static std::string trimmed (const std::string& text)
    {
        const auto first = text.find_first_not_of (" \t\r\n");
        if (first == std::string::npos)
            return {};
        return text.substr (first, text.find_last_not_of (" \t\r\n") - first + 1);
    }

    /** Works on the bytes: '/' and '*' never occur inside a multi-byte UTF-8 sequence, and a byte
        walk cannot step past the end as a character walk over broken UTF-8 can. */
    static std::string stripComments (const std::string& line, bool& inBlockComment)
    {
        std::string result;
        result.reserve (line.size());
        const size_t size = line.size();
        for (size_t i = 0; i < size;)
        {
            const bool pairFollows = i + 1 < size;
            if (inBlockComment)
            {
                if (line[i] == '*' && pairFollows && line[i + 1] == '/')
                {
                    inBlockComment = false;
                    i += 2;
                }
                else
                    ++i;
                continue;
            }
            if (line[i] == '/' && pairFollows && line[i + 1] == '/')
                break;
            if (line[i] == '/' && pairFollows && line[i + 1] == '*')
            {
                inBlockComment = true;
                i += 2;
                continue;
            }
            result += line[i++];
        }
        return result;
    }
    /** Splits a line into headers and opcodes. A value runs up to the next header or the next
        "name=" (so sample paths may hold spaces). Works on the UTF-8 bytes, in time linear in
        the line's length: every character that separates is ASCII, and never part of a
        multi-byte character. */
    void parseLine (const std::string& line, const juce::String& file, int lineNumber)
    {
        auto text = [&line] (size_t from, size_t to)
        {
            return juce::String::fromUTF8 (line.data() + from, (int) (to - from)).trim();
        };
        size_t pos = 0;
        const size_t length = line.size();
        while (pos < length)
        {
            while (pos < length && isSpaceByte (line[pos]))
                ++pos;
            if (pos >= length)
                break;

            if (line[pos] == '<')
            {
                const auto close = line.find ('>', pos);
                if (close == std::string::npos)
                {
                    out.ignored.push_back ({ text (pos, length), {}, file, lineNumber });
                    return;
                }
                startHeader (text (pos + 1, close).toLowerCase(), file, lineNumber);
                pos = close + 1;
                continue;
            }

            const auto equals = line.find ('=', pos);
            if (equals == std::string::npos)
            {
                out.ignored.push_back ({ text (pos, length), {}, file, lineNumber });
                return;
            }
            const auto valueEnd = findValueEnd (line, equals + 1);
            addOpcode ({ text (pos, equals), text (equals + 1, valueEnd), file, lineNumber });
            pos = valueEnd;
        }
    }

    static bool isSpaceByte (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

    /** Letters (any non-ASCII character counts as one), digits, '_' and '$'. */
    static bool isNameByte (char c)
    {
        const auto u = (unsigned char) c;
        return u >= 0x80 || std::isalnum (u) != 0 || c == '_' || c == '$';
    }

    static size_t findValueEnd (const std::string& line, size_t from)
    {
        const size_t length = line.size();
        for (size_t i = from; i < length; ++i)
        {
            if (line[i] == '<')
                return i;
            if (! isSpaceByte (line[i]))
                continue;
            // Whitespace followed by a name and '=' starts the next opcode.
            size_t j = i;
            while (j < length && isSpaceByte (line[j]))
                ++j;
            size_t k = j;
            while (k < length && isNameByte (line[k]))
                ++k;
            if (k > j && k < length && line[k] == '=')
                return i;
            if (j < length && line[j] == '<')
                return i;
            // Nothing from i to k can start the next opcode either: go on after them.
            i = k > i ? k - 1 : i;
        }
        return length;
    }
};
} // namespace

bool parseSfzText (const juce::String& text, const juce::File& folder, const juce::String& name, ParsedText& out,
                   juce::String& reason, const ShouldStop& stop)
{
    // The string may hold bytes that are not UTF-8; read it as a file's bytes would be.
    const char* raw = text.toRawUTF8();
    Parser parser { folder, out, reason, stop };
    if (! parser.readText (sfzTextFromBytes (raw, std::strlen (raw)), folder.getChildFile (name), name))
        return false;
    parser.finishBlock();
    return ! parser.tooManyOpcodes;
}

bool parseSfzFile (const juce::File& file, ParsedText& out, juce::String& reason, const ShouldStop& stop)
{
    Parser parser { file.getParentDirectory(), out, reason, stop };
    if (! parser.readFile (file, file.getFileName(), {}))
        return false;
    parser.finishBlock();
    return ! parser.tooManyOpcodes;
}
} // namespace sfz
