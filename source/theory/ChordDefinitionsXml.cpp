/*
 * Converts chord labels to and from the preferences XML, with lists held as comma-separated
 * attribute text. Reading repairs instead of refusing: readDef parses each attribute, notes what
 * it has to change, and leaves the final folding and filtering to ChordDefinition::normalise().
 * The two functions that take the preferences root only find or attach the section, and the other
 * public pair does the conversion.
 */
#include "theory/ChordDefinitionsXml.h"

#include <climits>

namespace
{
const char* const sectionTag = "ChordDefinitions";
const char* const defTag = "Def";

/** Decimal text to int; what does not parse reads as 0 and huge values are clamped. */
int parseInt (const juce::String& text)
{
    // The text is parsed in 64 bits first, so "3000000000" becomes 2147483647 and does not wrap to
    // a negative number.
    return (int) juce::jlimit ((juce::int64) INT_MIN, (juce::int64) INT_MAX, text.trim().getLargeIntValue());
}

juce::StringArray tokensOf (const juce::String& list)
{
    juce::StringArray tokens;
    tokens.addTokens (list, ",", "");
    tokens.trim();
    // An empty token would parse as 0 and add a tone or note that is not in the text, so "4,,7"
    // yields only 4 and 7.
    tokens.removeEmptyStrings();
    return tokens;
}

juce::String joinInts (const std::vector<int>& values)
{
    juce::StringArray parts;
    for (auto v : values)
        parts.add (juce::String (v));
    return parts.joinIntoString (",");
}

juce::String writeSpelling (const SpellingMap& spelling)
{
    // Pairs look like "10:b7", in ascending interval order because the map is sorted by key.
    juce::StringArray pairs;
    for (const auto& [interval, text] : spelling)
        pairs.add (juce::String (interval) + ":" + text);
    return pairs.joinIntoString (",");
}

SpellingMap readSpelling (const juce::String& list)
{
    SpellingMap spelling;
    juce::StringArray tokens;
    tokens.addTokens (list, ",", "");
    for (const auto& token : tokens)
    {
        // Only the first colon separates, so a later one stays in the text. Tokens without a
        // colon, empty ones included, are skipped.
        const int colon = token.indexOfChar (':');
        if (colon < 0)
            continue;
        // A later pair for the same interval replaces an earlier one.
        spelling[parseInt (token.substring (0, colon))] = token.substring (colon + 1).trim();
    }
    return spelling;
}

ChordDefinition readDef (const juce::XmlElement& e, juce::StringArray& problems)
{
    ChordDefinition d;

    d.id = e.getStringAttribute ("id");
    // The id is settled first because the problem lines below name the definition by it.
    if (d.id.isEmpty())
        d.id = newChordDefinitionId();

    // A missing mask reads as 1, which readChordDefinitions then leaves out of its list.
    const int mask = e.hasAttribute ("mask") ? parseInt (e.getStringAttribute ("mask")) : 1;
    // Bits above the twelve pitch classes match no played chord and index past every table.
    if (mask < 0 || mask > 0xfff)
        problems.add ("chord definition " + d.id + ": mask " + juce::String (mask) + " cut to the twelve pitch classes");
    // The clamp comes before the cut: -1 becomes 0, where the bit mask alone would turn it into
    // all twelve pitch classes. A value of 4241 (0x1091) keeps 0x091.
    d.mask = (std::uint16_t) (juce::jlimit (0, 0xffff, mask) & 0xfff);
    d.root = e.hasAttribute ("root") ? parseInt (e.getStringAttribute ("root")) : 0;
    // Only the report is made here; normalise() does the folding, for example 12 to 0 and -1 to
    // 11.
    if (d.root < 0 || d.root > 11)
        problems.add ("chord definition " + d.id + ": root " + juce::String (d.root) + " folded into 0..11");
    const auto qualityKey = e.getStringAttribute ("quality", "maj");
    d.quality = ChordQuality::fromKey (qualityKey);
    // fromKey answers maj for a key it does not know, so turning the code back into a key is what
    // shows that the text was not recognised.
    if (ChordQuality::key (d.quality) != qualityKey)
        problems.add ("chord definition " + d.id + ": unknown quality '" + qualityKey + "' read as maj");

    // The set may stay without 0 for now, since normalise() adds it.
    d.intervals = {};
    for (const auto& token : tokensOf (e.getStringAttribute ("intervals")))
        d.intervals.add (parseInt (token));

    for (const auto& token : tokensOf (e.getStringAttribute ("voicing")))
        d.voicing.push_back (parseInt (token));

    d.spelling = readSpelling (e.getStringAttribute ("spelling"));
    d.slash = e.getBoolAttribute ("slash", true);
    d.session = e.getBoolAttribute ("session", false);

    // Labels saved for one session come back switched off.
    d.on = e.getBoolAttribute ("on", true) && ! d.session;

    // The size is taken before normalise() filters the map. Two keys that fold onto one interval,
    // such as 2 and 14, leave one entry, so the lost one counts as dropped too.
    const auto spellingsRead = d.spelling.size();
    d.normalise();
    if (d.spelling.size() != spellingsRead)
        problems.add ("chord definition " + d.id + ": " + juce::String ((int) (spellingsRead - d.spelling.size()))
                      + " spelling(s) that fit no tone dropped");
    return d;
}
} // namespace

std::vector<ChordDefinition> readChordDefinitions (const juce::XmlElement& section, juce::StringArray* problems)
{
    juce::StringArray found;
    std::vector<ChordDefinition> definitions;
    for (auto* e : section.getChildWithTagNameIterator (defTag))
    {
        // Repairs are collected even for a definition that the next test leaves out.
        auto d = readDef (*e, found);
        if (d.mask != 1)  // a single pitch class (or nothing) is not a chord shape
            definitions.push_back (std::move (d));
    }
    // The lines are appended, so what the caller's list already holds stays.
    if (problems != nullptr)
        problems->addArray (found);
    return definitions;
}

std::unique_ptr<juce::XmlElement> writeChordDefinitions (const std::vector<ChordDefinition>& definitions)
{
    auto section = std::make_unique<juce::XmlElement> (sectionTag);
    for (const auto& d : definitions)
    {
        auto* e = section->createNewChildElement (defTag);
        e->setAttribute ("id", d.id);
        e->setAttribute ("mask", (int) d.mask);
        e->setAttribute ("root", d.root);
        // A code outside the key table has an empty key; "maj" is written in its place, so the
        // attribute always holds a key the reader knows.
        const auto key = ChordQuality::key (d.quality);
        e->setAttribute ("quality", key.isEmpty() ? juce::String ("maj") : key);
        e->setAttribute ("intervals", d.intervals.toString (","));
        e->setAttribute ("voicing", joinInts (d.voicing));
        e->setAttribute ("spelling", writeSpelling (d.spelling));
        e->setAttribute ("slash", d.slash ? "1" : "0");
        e->setAttribute ("on", d.on ? "1" : "0");
        e->setAttribute ("session", d.session ? "1" : "0");
    }
    return section;
}

bool readChordDefinitionsFrom (const juce::XmlElement& preferencesRoot, std::vector<ChordDefinition>& definitions,
                               juce::StringArray* problems)
{
    auto* section = preferencesRoot.getChildByName (sectionTag);
    if (section == nullptr)
        return false;
    // An empty section therefore clears the list, while a missing one keeps it.
    definitions = readChordDefinitions (*section, problems);
    return true;
}

void addChordDefinitionsTo (juce::XmlElement& preferencesRoot, const std::vector<ChordDefinition>& definitions)
{
    // addChildElement takes ownership of the raw pointer, hence the release(). As an empty list
    // writes no section, readChordDefinitionsFrom later returns false for it and leaves its
    // caller's list as it was.
    if (! definitions.empty())
        preferencesRoot.addChildElement (writeChordDefinitions (definitions).release());
}
