#include "instruments/sfz/SfzText.h"
#include "instruments/sfz/SfzNumbers.h"

#include <algorithm>
#include <cmath>

namespace sfz
{
namespace
{
/** The longest text a single .sfz or included file may have; real instruments stay far below. */
constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;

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
    Parser (const juce::File& folder, ParsedText& parsed, juce::String& why) : rootFolder (folder), out (parsed), reason (why) {}

    juce::File rootFolder;
    ParsedText& out;
    juce::String& reason;
    juce::StringArray includeChain; // full paths of the files being read, outermost first
    std::vector<std::pair<juce::String, juce::String>> defines;

    Header current = Header::none;
    std::vector<Opcode> global, master, group, region, curve;
    juce::String regionFile;
    int regionLine = 0;

    void finishBlock()
    {
        if (current == Header::region)
        {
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

    juce::String applyDefines (juce::String line) const
    {
        if (! line.containsChar ('$'))
            return line;
        // Longer names first, so "$VEL10" is not read as "$VEL1" followed by "0".
        for (const auto& [name, value] : defines)
            line = line.replace (name, value);
        return line;
    }

    void addDefine (const juce::String& name, const juce::String& value)
    {
        for (auto& d : defines)
            if (d.first == name)
            {
                d.second = value;
                return;
            }
        defines.emplace_back (name, value);
        std::stable_sort (defines.begin(), defines.end(),
                          [] (const auto& a, const auto& b) { return a.first.length() > b.first.length(); });
    }

    bool readFile (const juce::File& file, const juce::String& displayName, const juce::String& whereFrom)
    {
        if (! file.existsAsFile())
        {
            reason = whereFrom + "the file " + displayName + " does not exist";
            return false;
        }
        if (file.getSize() > maxFileBytes)
        {
            reason = whereFrom + "the file " + displayName + " is too large to be an SFZ file";
            return false;
        }
        juce::FileInputStream stream (file);
        if (! stream.openedOk())
        {
            reason = whereFrom + "the file " + displayName + " cannot be read ("
                     + stream.getStatus().getErrorMessage() + ")";
            return false;
        }
        return readText (stream.readEntireStreamAsString(), file, displayName);
    }

    bool readText (const juce::String& text, const juce::File& file, const juce::String& displayName)
    {
        includeChain.add (file.getFullPathName());
        bool inBlockComment = false;
        const auto lines = juce::StringArray::fromLines (text);
        for (int i = 0; i < lines.size(); ++i)
        {
            const int lineNumber = i + 1;
            juce::String line = stripComments (lines[i], inBlockComment);
            line = line.trim();
            if (line.isEmpty())
                continue;

            if (line.startsWith ("#define"))
            {
                auto rest = line.substring (7).trim();
                const auto name = rest.upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("\t", false, false);
                const auto value = rest.substring (name.length()).trim();
                if (name.startsWithChar ('$') && name.length() > 1)
                    addDefine (name, value);
                continue;
            }

            line = applyDefines (line);

            if (line.startsWith ("#include"))
            {
                const auto target = line.substring (8).trim().unquoted().replaceCharacter ('\\', '/');
                const auto where = displayName + " line " + juce::String (lineNumber) + ": ";
                if (includeChain.size() >= maxIncludeDepth)
                {
                    reason = where + "#include \"" + target + "\" nests deeper than " + juce::String (maxIncludeDepth) + " files";
                    return false;
                }
                const auto included = rootFolder.getChildFile (target);
                if (includeChain.contains (included.getFullPathName()))
                {
                    reason = where + "#include \"" + target + "\" includes a file that is already being read (a cycle)";
                    return false;
                }
                if (! readFile (included, target, where + "#include: "))
                    return false;
                continue;
            }

            parseLine (line, displayName, lineNumber);
        }
        includeChain.remove (includeChain.size() - 1);
        return true;
    }

    static juce::String stripComments (const juce::String& line, bool& inBlockComment)
    {
        juce::String result;
        auto p = line.getCharPointer();
        while (! p.isEmpty())
        {
            if (inBlockComment)
            {
                if (*p == '*' && p[1] == '/')
                {
                    inBlockComment = false;
                    p += 2;
                    continue;
                }
                ++p;
                continue;
            }
            if (*p == '/' && p[1] == '/')
                break;
            if (*p == '/' && p[1] == '*')
            {
                inBlockComment = true;
                p += 2;
                continue;
            }
            result += juce::String::charToString (*p);
            ++p;
        }
        return result;
    }

    /** Splits a line into headers and opcodes. A value runs up to the next header or the next
        "name=" (so sample paths may hold spaces). */
    void parseLine (const juce::String& line, const juce::String& file, int lineNumber)
    {
        int pos = 0;
        const int length = line.length();
        while (pos < length)
        {
            while (pos < length && juce::CharacterFunctions::isWhitespace (line[pos]))
                ++pos;
            if (pos >= length)
                break;

            if (line[pos] == '<')
            {
                const int close = line.indexOfChar (pos, '>');
                if (close < 0)
                {
                    out.ignored.push_back ({ line.substring (pos), {}, file, lineNumber });
                    return;
                }
                startHeader (line.substring (pos + 1, close).trim().toLowerCase(), file, lineNumber);
                pos = close + 1;
                continue;
            }

            const int equals = line.indexOfChar (pos, '=');
            if (equals < 0)
            {
                out.ignored.push_back ({ line.substring (pos).trim(), {}, file, lineNumber });
                return;
            }
            const auto name = line.substring (pos, equals).trim();
            int valueEnd = findValueEnd (line, equals + 1);
            addOpcode ({ name, line.substring (equals + 1, valueEnd).trim(), file, lineNumber });
            pos = valueEnd;
        }
    }

    static int findValueEnd (const juce::String& line, int from)
    {
        const int length = line.length();
        for (int i = from; i < length; ++i)
        {
            if (line[i] == '<')
                return i;
            if (! juce::CharacterFunctions::isWhitespace (line[i]))
                continue;
            // Whitespace followed by a name and '=' starts the next opcode.
            int j = i;
            while (j < length && juce::CharacterFunctions::isWhitespace (line[j]))
                ++j;
            int k = j;
            while (k < length && (juce::CharacterFunctions::isLetterOrDigit (line[k]) || line[k] == '_' || line[k] == '$'))
                ++k;
            if (k > j && k < length && line[k] == '=')
                return i;
            if (j < length && line[j] == '<')
                return i;
        }
        return length;
    }
};
} // namespace

bool parseSfzText (const juce::String& text, const juce::File& folder, const juce::String& name, ParsedText& out,
                   juce::String& reason)
{
    Parser parser { folder, out, reason };
    if (! parser.readText (text, folder.getChildFile (name), name))
        return false;
    parser.finishBlock();
    return true;
}

bool parseSfzFile (const juce::File& file, ParsedText& out, juce::String& reason)
{
    Parser parser { file.getParentDirectory(), out, reason };
    if (! parser.readFile (file, file.getFileName(), {}))
        return false;
    parser.finishBlock();
    return true;
}
} // namespace sfz
