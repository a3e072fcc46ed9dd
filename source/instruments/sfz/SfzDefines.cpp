/*
 * Replaces $names in SFZ text by their values. set() stores each name character by character in a
 * trie; the node at its end holds an index shared by the lists of names, values, kept expansions
 * and active flags. expand() copies plain text up to each '$', asks the trie for the longest name
 * there and inserts its value, which is itself expanded by recursion on first use. Each set()
 * drops the kept expansions.
 */
#include "instruments/sfz/SfzDefines.h"

namespace sfz
{
namespace
{
bool isDefineNameChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
} // namespace

bool Defines::isValidName (const std::string& name)
{
    // The '$' is not counted in maxNameBytes, so the longest valid name has 65 bytes; "$" alone is
    // refused.
    if (name.size() < 2 || name.size() > maxNameBytes + 1 || name[0] != '$')
        return false;
    for (size_t i = 1; i < name.size(); ++i)
        if (! isDefineNameChar (name[i]))
            return false;
    return true;
}

bool Defines::set (const std::string& name, const std::string& value)
{
    // Any kept expansion may hold the old value.
    for (auto& e : expanded)
        e.reset();

    int node = 0;
    for (const char c : name)
    {
        const auto found = trie[(size_t) node].next.find (c);
        if (found != trie[(size_t) node].next.end())
        {
            node = found->second;
            continue;
        }
        // A missing node means the name is new. Testing here refuses it before a single node is
        // added, so a full table does not grow.
        if (names.size() >= maxNames)
            return false;
        trie.emplace_back();
        const int added = (int) trie.size() - 1;
        // The trie is indexed afresh because emplace_back may have moved the nodes, which would
        // break a reference taken earlier.
        trie[(size_t) node].next[c] = added;
        node = added;
    }
    auto& index = trie[(size_t) node].define;
    if (index >= 0)
    {
        values[(size_t) index] = value;
        return true;
    }
    // Needed a second time: a new name that begins a known one, such as "$a" after "$ab", finds
    // all its nodes present and never meets the test in the loop.
    if (names.size() >= maxNames)
        return false;
    index = (int) names.size();
    names.push_back (name);
    values.push_back (value);
    expanded.emplace_back();
    active.push_back (false);
    return true;
}

int Defines::longestNameAt (const std::string& text, size_t at, size_t& length) const
{
    // Remembers the last complete name passed, since the walk may go on towards a longer one and
    // fail. With "$a" and "$abc" defined, "$abd" gives "$a" with length 2.
    int best = -1;
    int node = 0;
    for (size_t i = at; i < text.size() && i - at <= maxNameBytes; ++i)
    {
        const auto& next = trie[(size_t) node].next;
        const auto found = next.find (text[i]);
        if (found == next.end())
            break;
        node = found->second;
        if (trie[(size_t) node].define >= 0)
        {
            best = trie[(size_t) node].define;
            length = i - at + 1;
        }
    }
    return best;
}

Defines::Result Defines::expand (const std::string& text, size_t maxBytes, int64_t& budget, std::string& out)
{
    out.clear();
    if (names.empty() || text.find ('$') == std::string::npos)
    {
        out = text;
        return Result::ok;
    }
    const auto result = expandInto (text, maxBytes, budget, out);
    if (result == Result::ok)
    {
        // Only growth is charged: 10 bytes that become 25 cost 15, and a text that gets shorter
        // gives the difference back.
        budget -= (int64_t) out.size() - (int64_t) text.size();
        if (budget < 0)
            return Result::overBudget;
    }
    return result;
}

Defines::Result Defines::expandInto (const std::string& text, size_t maxBytes, int64_t& budget, std::string& out)
{
    size_t at = 0;
    while (at < text.size())
    {
        const auto dollar = text.find ('$', at);
        const auto plainEnd = dollar == std::string::npos ? text.size() : dollar;
        if (out.size() + (plainEnd - at) > maxBytes)
            return Result::lineTooLong;
        out.append (text, at, plainEnd - at);
        at = plainEnd;
        if (at >= text.size())
            break;

        size_t length = 0;
        const int index = longestNameAt (text, at, length);
        // For an unknown name, or one being expanded further up, only the '$' is written here and
        // the rest follows as plain text. With "$a" defined as "x$a", the text "$a" becomes "x$a"
        // and the recursion ends.
        if (index < 0 || active[(size_t) index])
        {
            if (out.size() + 1 > maxBytes)
                return Result::lineTooLong;
            out += '$';
            ++at;
            continue;
        }

        auto& kept = expanded[(size_t) index];
        if (! kept.has_value())
        {
            std::string value;
            active[(size_t) index] = true;
            const auto result = expandInto (values[(size_t) index], maxBytes, budget, value);
            active[(size_t) index] = false;
            if (result != Result::ok)
                return result;
            // Charged in full once per kept value: if "$b" has ten bytes and "$a" is "$b$b$b",
            // they cost 10 and 30.
            budget -= (int64_t) value.size();
            if (budget < 0)
                return Result::overBudget;
            // Stored only after both checks have passed, so a failed expansion is never kept.
            kept = std::move (value);
        }
        if (out.size() + kept->size() > maxBytes)
            return Result::lineTooLong;
        out += *kept;
        at += length;
    }
    return Result::ok;
}
} // namespace sfz
