/*
 * Turns pitch classes, spelled letters and English key names into text in one of three naming
 * schemes. The key-aware functions ask spellNote for a letter and accidental, and letterNoteName
 * maps that pair onto a sharp or flat table built on first use. Names already written in English
 * go through localizeNoteName, which swaps the leading note and keeps the rest. The naming
 * functions work from the scheme they are passed; the process-wide setting at the end is for
 * callers to read and pass in.
 */
#include "theory/NoteNames.h"

#include "theory/KeySpelling.h"

#include <atomic>

namespace
{
int clampScheme (int scheme) noexcept
{
    return scheme < 0 ? 0 : (scheme > 2 ? 2 : scheme);
}

// Accented names are stored as UTF-8 bytes, so they must be decoded explicitly; the plain char
// constructor of juce::String does not expect them.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

/** The six name tables (three schemes, sharps and flats), built once and shared read-only. */
struct NameTables
{
    juce::String sharp[3][12];
    juce::String flat[3][12];

    NameTables()
    {
        const char* const englishSharp[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        const char* const englishFlat[] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
        const char* const frenchSharp[] = { "Do",   "Do#", "R\xc3\xa9", "R\xc3\xa9#", "Mi", "Fa",
                                            "Fa#",  "Sol", "Sol#",      "La",         "La#", "Si" };
        // The literal is split before "b" because a hex escape takes in every hex digit that
        // follows, so \xa9b would be read as one escape.
        const char* const frenchFlat[] = { "Do",   "R\xc3\xa9" "b", "R\xc3\xa9", "Mib", "Mi", "Fa",
                                           "Solb", "Sol",           "Lab",       "La",  "Sib", "Si" };
        const char* const solfegeSharp[] = { "Do", "Do#", "Re", "Re#", "Mi", "Fa", "Fa#", "Sol", "Sol#", "La", "La#", "Ti" };
        const char* const solfegeFlat[] = { "Do", "Reb", "Re", "Mib", "Mi", "Fa", "Solb", "Sol", "Lab", "La", "Sib", "Ti" };

        for (int pc = 0; pc < 12; ++pc)
        {
            sharp[0][pc] = utf8 (englishSharp[pc]);
            flat[0][pc] = utf8 (englishFlat[pc]);
            sharp[1][pc] = utf8 (frenchSharp[pc]);
            flat[1][pc] = utf8 (frenchFlat[pc]);
            sharp[2][pc] = utf8 (solfegeSharp[pc]);
            flat[2][pc] = utf8 (solfegeFlat[pc]);
        }
    }
};

const NameTables& nameTables()
{
    static const NameTables tables;  // thread-safe one-time construction
    return tables;
}

// Semitones above C for letters C to B, so letter 3 (F) is 5.
const int naturalPitchClass[7] = { 0, 2, 4, 5, 7, 9, 11 };

std::atomic<int> processNamingScheme { 0 };
} // namespace

juce::String sharpNoteName (int pitchClass, int scheme)
{
    if (pitchClass < 0 || pitchClass > 11)
        return "?";
    return nameTables().sharp[clampScheme (scheme)][pitchClass];
}

juce::String flatNoteName (int pitchClass, int scheme)
{
    if (pitchClass < 0 || pitchClass > 11)
        return "?";
    return nameTables().flat[clampScheme (scheme)][pitchClass];
}

juce::String letterNoteName (int letter, int accidental, int scheme)
{
    if (letter < 0 || letter > 6 || accidental < -1 || accidental > 1)
        return "?";

    // Letter 1 (D, natural 2) with -1 reads flat entry 1, "Db". The letters handled apart would go
    // wrong this way: C would look up -1 and B 12, both giving "?", while E# would come out as
    // plain F.
    const int natural = naturalPitchClass[letter];
    if (accidental == 0)
        return flatNoteName (natural, scheme);

    // Cb, Fb, E# and B# have no entry of their own in the tables.
    if (accidental < 0)
        return (letter == 0 || letter == 3) ? flatNoteName (natural, scheme) + "b"
                                            : flatNoteName (natural - 1, scheme);
    return (letter == 2 || letter == 6) ? flatNoteName (natural, scheme) + "#"
                                        : sharpNoteName (natural + 1, scheme);
}

juce::String localizeNoteName (const juce::String& text, int scheme)
{
    if (scheme <= 0 || text.isEmpty())
        return text;

    int pc = 0;
    switch (text[0])
    {
        case 'A': pc = 9; break;
        case 'B': pc = 11; break;
        case 'C': pc = 0; break;
        case 'D': pc = 2; break;
        case 'E': pc = 4; break;
        case 'F': pc = 5; break;
        case 'G': pc = 7; break;
        default: return text;
    }

    // "F#m" in scheme 1 starts at 5, looks up 6 as "Fa#" and gets its "m" back from position 2.
    if (text[1] == '#')
        return sharpNoteName (pitchClassOf (pc + 1), scheme) + text.substring (2);
    if (text[1] == 'b')
        return flatNoteName (pitchClassOf (pc - 1), scheme) + text.substring (2);
    return flatNoteName (pc, scheme) + text.substring (1);
}

juce::String keyName (int keyIndex, int scheme)
{
    return localizeNoteName (keyAt (keyIndex).name, scheme);
}

juce::String keyDisplayName (int keyIndex, int scheme)
{
    const auto& key = keyAt (keyIndex);
    auto name = key.name;
    // Without this, "Am" would be shown as "Am minor".
    if (key.minor != 0 && name.endsWithChar ('m'))
        name = name.dropLastCharacters (1);
    return localizeNoteName (name, scheme) + (key.minor != 0 ? " minor" : " major");
}

juce::String noteNameInKey (int note, int octaveOffset, int scheme, int keyIndex)
{
    if (note < 0)
        return {};
    const auto spelled = spellNote (note, keyAt (keyIndex));
    // Subtracting 4 makes an offset of 4 neutral, and the 64-bit sum keeps an extreme offset from
    // overflowing.
    const auto octave = (juce::int64) spelled.octave + octaveOffset - 4;
    return letterNoteName (spelled.letter, spelled.accidental, scheme) + juce::String (octave);
}

juce::String pitchClassNameInKey (int pitchClass, int scheme, int keyIndex)
{
    if (pitchClass < 0 || pitchClass > 11)
        return "?";
    // 60 is a multiple of 12, so the pitch class is kept; the octave that comes back is not used.
    const auto spelled = spellNote (pitchClass + 60, keyAt (keyIndex));
    return letterNoteName (spelled.letter, spelled.accidental, scheme);
}

juce::String widestPitchClassName (int scheme, int keyIndex)
{
    juce::String widest;
    for (int pc = 0; pc < 12; ++pc)
    {
        auto name = pitchClassNameInKey (pc, scheme, keyIndex);
        if (name.length() >= widest.length())
            widest = name;
    }
    return widest;
}

int noteNamingScheme() noexcept
{
    // Relaxed order is enough because no other data is published through this number.
    return processNamingScheme.load (std::memory_order_relaxed);
}

void setNoteNamingScheme (int scheme) noexcept
{
    processNamingScheme.store (clampScheme (scheme), std::memory_order_relaxed);
}
