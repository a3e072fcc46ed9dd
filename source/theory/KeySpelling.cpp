/*
 * Spells notes and names scale degrees relative to a key. The key table supplies tonic and
 * signature; spellNote turns the signature into one accidental per letter, looks for a letter that
 * gives the pitch, and falls back to fixed sharp or flat spellings for notes outside the key. The
 * numeral functions work from the tonic alone: they fold pitch and tonic into an interval of 0..11
 * semitones, which selects an accidental and a numeral or, in degreeLabel, a degree text whose
 * digits are rewritten.
 */
#include "theory/KeySpelling.h"

#include "theory/ChordNames.h"

namespace
{
const int naturalPitchClass[7] = { 0, 2, 4, 5, 7, 9, 11 };

// Letters (C=0 .. B=6) in the order a signature adds sharps (F C G D A E B) and flats (B E A D G C F).
const int sharpOrder[7] = { 3, 0, 4, 1, 5, 2, 6 };
const int flatOrder[7] = { 6, 2, 5, 1, 4, 0, 3 };

// Letter and accidental of each pitch class when spelled with sharps or with flats.
const int sharpLetter[12] = { 0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6 };
// Letter and accidental tables must agree entry by entry: the letter's natural pitch plus the
// accidental gives the index. Pitch class 10 is letter 5 (9) plus 1 with sharps, letter 6 (11)
// minus 1 with flats.
const int sharpAccidental[12] = { 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0 };
const int flatLetter[12] = { 0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6 };
const int flatAccidental[12] = { 0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1, 0 };

// Indexed by semitones above the tonic and read together with degreeRoman, so 3 gives bIII and 6
// gives #IV, not bV.
const char* const degreeAccidental[12] = { "", "b", "", "b", "", "", "#", "", "b", "", "b", "" };
const char* const degreeRoman[12] = { "I", "II", "II", "III", "III", "IV", "IV", "V", "VI", "VI", "VII", "VII" };

// The row order fixes the index of a key as tonic + 12 * minor, so F minor is row 17. A minor key
// carries the signature of the major key three semitones higher: Cm has the -3 of Eb.
std::vector<KeyInfo> buildKeyTable()
{
    const struct { const char* name; int tonic, minor, signature; } rows[numKeys] = {
        { "C", 0, 0, 0 },    { "Db", 1, 0, -5 },  { "D", 2, 0, 2 },    { "Eb", 3, 0, -3 },
        { "E", 4, 0, 4 },    { "F", 5, 0, -1 },   { "F#", 6, 0, 6 },   { "G", 7, 0, 1 },
        { "Ab", 8, 0, -4 },  { "A", 9, 0, 3 },    { "Bb", 10, 0, -2 }, { "B", 11, 0, 5 },
        { "Cm", 0, 1, -3 },  { "C#m", 1, 1, 4 },  { "Dm", 2, 1, -1 },  { "D#m", 3, 1, 6 },
        { "Em", 4, 1, 1 },   { "Fm", 5, 1, -4 },  { "F#m", 6, 1, 3 },  { "Gm", 7, 1, -2 },
        { "G#m", 8, 1, 5 },  { "Am", 9, 1, 0 },   { "Bbm", 10, 1, -5 }, { "Bm", 11, 1, 2 },
    };

    std::vector<KeyInfo> table;
    table.reserve (numKeys);
    for (const auto& row : rows)
        table.push_back ({ row.name, row.tonic, row.minor, row.signature });
    return table;
}

// Numbers without a numeral here, such as 8 or 10, give an empty string, on which degreeLabel
// keeps the digits.
juce::String romanForNumber (const juce::String& digits)
{
    switch (digits.getIntValue())
    {
        case 1:  return "I";
        case 2:  return "II";
        case 3:  return "III";
        case 4:  return "IV";
        case 5:  return "V";
        case 6:  return "VI";
        case 7:  return "VII";
        case 9:  return "IX";
        case 11: return "XI";
        case 13: return "XIII";
        default: return {};
    }
}
} // namespace

const std::vector<KeyInfo>& keyTable()
{
    static const std::vector<KeyInfo> table = buildKeyTable();  // thread-safe one-time construction
    return table;
}

const KeyInfo& keyAt (int index)
{
    // Out-of-range indices land on the ends, -1 on C and 99 on Bm, so the lookup stays inside the
    // table.
    const auto& table = keyTable();
    return table[(size_t) juce::jlimit (0, (int) table.size() - 1, index)];
}

SpelledNote spellNote (int note, const KeyInfo& key) noexcept
{
    int keyAccidental[7] = { 0, 0, 0, 0, 0, 0, 0 };
    const int signature = juce::jlimit (-7, 7, key.signature);
    // At most one of the two loops does anything, because the other has a bound of zero or less. A
    // signature of 2 raises F and C.
    for (int i = 0; i < signature; ++i)
        keyAccidental[sharpOrder[i]] = 1;
    for (int i = 0; i < -signature; ++i)
        keyAccidental[flatOrder[i]] = -1;

    const int pc = pitchClassOf (note);
    const int octaveIndex = floorDiv12 (note);

    SpelledNote spelled;
    spelled.octave = octaveIndex - 1;

    bool inKey = false;
    // With two sharps, note 61 matches letter 0 raised by 1 and becomes C#4.
    for (int letter = 0; letter < 7 && ! inKey; ++letter)
    {
        if (pitchClassOf (naturalPitchClass[letter] + keyAccidental[letter]) != pc)
            continue;
        inKey = true;
        spelled.letter = letter;
        spelled.accidental = keyAccidental[letter];
        // Cb belongs to the octave above its pitch, B# to the one below.
        if (letter == 0 && pc == 11)
            spelled.octave = octaveIndex;
        else if (letter == 6 && pc == 0)
            spelled.octave = octaveIndex - 2;
    }

    if (! inKey)
    {
        // The raised seventh of a minor key takes the sharp table even under a flat signature:
        // pitch class 1 in D minor is C#, not Db. Other foreign notes follow the signature, where
        // 0 counts as flat, so C major writes Db.
        const bool leadingTone = key.minor != 0 && pc == pitchClassOf (key.tonic - 1);
        const bool sharps = signature > 0 || leadingTone;
        spelled.letter = sharps ? sharpLetter[pc] : flatLetter[pc];
        spelled.accidental = sharps ? sharpAccidental[pc] : flatAccidental[pc];
    }

    // Here -2 is a marker, not a double flat. F natural in G major differs from the signature's
    // F#, so it gets 0, a natural to draw.
    spelled.shownAccidental = spelled.accidental == keyAccidental[spelled.letter] ? -2 : spelled.accidental;
    return spelled;
}

juce::String degreeNumeral (int pitchClass, int tonic)
{
    const int interval = pitchClassOf (pitchClassOf (pitchClass) - pitchClassOf (tonic));
    return juce::String (degreeAccidental[interval]) + degreeRoman[interval];
}

NumeralStyle qualityNumeralStyle (int quality)
{
    using Q = ChordQuality;
    NumeralStyle style;
    style.lowerCase = quality == Q::min || quality == Q::dim || quality == Q::min7 || quality == Q::minMaj7
                   || quality == Q::dim7 || quality == Q::halfDim7;
    if (quality == Q::aug)
        style.sign = "+";
    else if (quality == Q::dim || quality == Q::dim7)
        style.sign = juce::String (juce::CharPointer_UTF8 ("\xc2\xb0"));  // degree sign
    else if (quality == Q::halfDim7)
        style.sign = juce::String (juce::CharPointer_UTF8 ("\xc3\xb8"));  // o with stroke
    return style;
}

juce::String romanNumeralLabel (const ChordResult& r, int tonic)
{
    if (! r.hasChord())
        return {};

    const int t = pitchClassOf (tonic);
    const int interval = pitchClassOf (r.root - t);
    const auto style = qualityNumeralStyle (r.quality);

    juce::String numeral (degreeRoman[interval]);
    if (style.lowerCase)
        numeral = numeral.toLowerCase();

    auto label = juce::String (degreeAccidental[interval]) + numeral + style.sign
               + chordSuffix (r.quality, r.intervals, SuffixForm::compact, &r.spelling);

    // The bass is a MIDI note and the root a pitch class, so the bass is folded before the
    // comparison. The sign test comes first because -1 would fold to 11.
    if (r.bass >= 0 && pitchClassOf (r.bass) != r.root)
        label << "/" << degreeNumeral (pitchClassOf (r.bass), t);
    return label;
}

juce::String degreeLabel (int pitch, int tonic, int quality, IntervalSet intervals, int mode,
                          const SpellingMap* overrides)
{
    if (pitch < 0 || tonic < 0)
        return {};

    const auto token = degreeName (pitchClassOf (pitchClassOf (pitch) - pitchClassOf (tonic)), quality, intervals,
                                   overrides);
    if (mode == 1 || token.isEmpty())
        return token;

    const int firstDigit = token.indexOfAnyOf ("0123456789");
    if (firstDigit < 0)
        return token;

    // "b9" splits into "b" and "9" and becomes "bIX"; a text with anything but digits after the
    // first digit is returned unchanged.
    const auto number = token.substring (firstDigit);
    if (! number.containsOnly ("0123456789"))
        return token;

    const auto roman = romanForNumber (number);
    return roman.isEmpty() ? token : token.substring (0, firstDigit) + roman;
}
