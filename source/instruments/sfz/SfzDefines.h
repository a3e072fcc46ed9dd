#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sfz
{
/** The #define names of an SFZ file and their values, put into the lines that follow. At each '$'
    the longest defined name that starts there is replaced by its value, in which names are put in
    as well (a name inside its own value, directly or through others, stays as written). Each
    value is expanded once and kept, so values that hold several copies of the next cost their
    length, not the product of their copies. Every expansion counts against a byte budget shared
    with the rest of the load. */
class Defines
{
public:
    static constexpr size_t maxNames = 1024;
    static constexpr size_t maxNameBytes = 64;

    /** "$" followed by 1 to maxNameBytes letters, digits or '_'. */
    static bool isValidName (const std::string& name);

    /** Adds or replaces a name; false when the table already holds maxNames other names. */
    bool set (const std::string& name, const std::string& value);

    enum class Result
    {
        ok,
        lineTooLong,  // the result would pass `maxBytes`
        overBudget    // `budget` ran out
    };
    /** Writes the text with the values put in to `out`. `budget` shrinks by what expansion adds. */
    Result expand (const std::string& text, size_t maxBytes, int64_t& budget, std::string& out);

    bool empty() const { return names.empty(); }

private:
    struct Node
    {
        std::map<char, int> next;
        int define = -1;
    };

    Result expandInto (const std::string& text, size_t maxBytes, int64_t& budget, std::string& out);
    /** The longest name starting at text[at]: its index, or -1, and its length. */
    int longestNameAt (const std::string& text, size_t at, size_t& length) const;

    std::vector<Node> trie { Node {} };
    std::vector<std::string> names, values;
    std::vector<std::optional<std::string>> expanded;
    std::vector<bool> active;
};
} // namespace sfz
