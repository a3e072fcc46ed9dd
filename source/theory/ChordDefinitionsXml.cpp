#include "theory/ChordDefinitionsXml.h"

#include <climits>

namespace
{
const char* const sectionTag = "ChordDefinitions";
const char* const defTag = "Def";

/** Decimal text to int; what does not parse reads as 0 and huge values are clamped. */
int parseInt (const juce::String& text)
{
    return (int) juce::jlimit ((juce::int64) INT_MIN, (juce::int64) INT_MAX, text.trim().getLargeIntValue());
}

juce::StringArray tokensOf (const juce::String& list)
{
    juce::StringArray tokens;
    tokens.addTokens (list, ",", "");
    tokens.trim();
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
        const int colon = token.indexOfChar (':');
        if (colon < 0)
            continue;
        // A later pair for the same interval replaces an earlier one.
        spelling[parseInt (token.substring (0, colon))] = token.substring (colon + 1).trim();
    }
    return spelling;
}

ChordDefinition readDef (const juce::XmlElement& e)
{
    ChordDefinition d;

    d.id = e.getStringAttribute ("id");
    if (d.id.isEmpty())
        d.id = newChordDefinitionId();

    d.mask = (std::uint16_t) juce::jlimit (0, 0xffff, e.hasAttribute ("mask") ? parseInt (e.getStringAttribute ("mask")) : 1);
    d.root = e.hasAttribute ("root") ? parseInt (e.getStringAttribute ("root")) : 0;
    d.quality = ChordQuality::fromKey (e.getStringAttribute ("quality", "maj"));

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

    d.normalise();
    return d;
}
} // namespace

std::vector<ChordDefinition> readChordDefinitions (const juce::XmlElement& section)
{
    std::vector<ChordDefinition> definitions;
    for (auto* e : section.getChildWithTagNameIterator (defTag))
    {
        auto d = readDef (*e);
        if (d.mask != 1)  // a single pitch class (or nothing) is not a chord shape
            definitions.push_back (std::move (d));
    }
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

bool readChordDefinitionsFrom (const juce::XmlElement& preferencesRoot, std::vector<ChordDefinition>& definitions)
{
    auto* section = preferencesRoot.getChildByName (sectionTag);
    if (section == nullptr)
        return false;
    definitions = readChordDefinitions (*section);
    return true;
}

void addChordDefinitionsTo (juce::XmlElement& preferencesRoot, const std::vector<ChordDefinition>& definitions)
{
    if (! definitions.empty())
        preferencesRoot.addChildElement (writeChordDefinitions (definitions).release());
}
