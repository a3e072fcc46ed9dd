/*
 * Turns a chord reading, a quality code plus a set of intervals above the root, into text: suffix,
 * degree names, spelling choices and the full slash name. One template, writeSuffix, makes the
 * decisions and sends pieces to a sink, so the text and its measured length cannot drift apart. It
 * writes a prefix, then a core that uses up the tones it names, then what is left as additions and
 * alterations. User overrides are read in place through a pointer, so the map has to outlive the
 * call.
 */
#include "theory/ChordNames.h"

#include "theory/ChordIdentify.h"
#include "theory/NoteNames.h"

#include <cstring>
#include <string>

namespace
{
/** A piece of suffix text: a built-in literal, or a user override held by the caller's map.
    Suffixes are assembled from pieces so that scoring can measure them without allocating. */
struct Piece
{
    const char* literal = "";
    const juce::String* text = nullptr;

    bool equals (const char* s) const { return text != nullptr ? *text == s : std::strcmp (literal, s) == 0; }

    /** Sort key of an alteration: its first number, with 2/9 -> 9, 4/11 -> 11, 5 -> 5, else 13. */
    int orderKey() const
    {
        // Skips accidentals and letters up to the first digit, so "#11" gives 11 and "add13" gives
        // 13. Text without a digit sorts last.
        const char* p = text != nullptr ? text->toRawUTF8() : literal;
        while (*p != 0 && (*p < '0' || *p > '9'))
            ++p;
        if (*p == 0)
            return 13;

        // Only the first four digits are accumulated, which keeps a long number in an override
        // from overflowing value. Anything that long gets key 13 below.
        int value = 0, digits = 0;
        for (; *p >= '0' && *p <= '9'; ++p, ++digits)
            if (digits < 4)
                value = value * 10 + (*p - '0');
        if (digits >= 4)
            return 13;

        switch (value)
        {
            case 2: case 9:  return 9;
            case 4: case 11: return 11;
            case 5:          return 5;
            default:         return 13;
        }
    }
};

// For an override the piece points into the map, so it is valid only while that entry exists
// unchanged.
Piece overrideOr (const SpellingMap* overrides, int interval, const char* fallback)
{
    if (overrides != nullptr)
    {
        const auto it = overrides->find (interval);
        if (it != overrides->end())
            return { "", &it->second };
    }
    return { fallback, nullptr };
}

bool overrideIs (const SpellingMap* overrides, int interval, const char* text)
{
    if (overrides == nullptr)
        return false;
    const auto it = overrides->find (interval);
    return it != overrides->end() && it->second == text;
}

/** Collects the suffix as UTF-8. */
struct TextSink
{
    std::string text;
    void add (const char* s) { text += s; }
    void add (const Piece& p) { text += p.text != nullptr ? p.text->toRawUTF8() : p.literal; }
};

/** Counts the characters the suffix would have. */
struct LengthSink
{
    int length = 0;
    void add (const char* s) { length += (int) std::strlen (s); }
    void add (const Piece& p) { length += p.text != nullptr ? p.text->length() : (int) std::strlen (p.literal); }
};

// Selects how the core is written: majorSeventh and dominant can grow their 7 into 9, 11 or 13,
// while a triad has no seventh to extend and diminishedSeventh keeps a plain 7.
enum class Family
{
    triad,
    majorSeventh,
    dominant,
    diminishedSeventh
};

Family familyOf (int q)
{
    using Q = ChordQuality;
    switch (q)
    {
        case Q::maj7: case Q::minMaj7: case Q::maj7Sus4:                 return Family::majorSeventh;
        case Q::dom7: case Q::min7: case Q::halfDim7: case Q::dom7Sus4:  return Family::dominant;
        case Q::dim7:                                                    return Family::diminishedSeventh;
        default:                                                         return Family::triad;
    }
}

bool isMinorThirdQuality (int q)
{
    using Q = ChordQuality;
    return q == Q::min || q == Q::dim || q == Q::min7 || q == Q::minMaj7 || q == Q::dim7 || q == Q::halfDim7;
}

bool isSuspended (int q)
{
    using Q = ChordQuality;
    return q == Q::sus2 || q == Q::sus4 || q == Q::dom7Sus4 || q == Q::maj7Sus4;
}

/** A short list of pieces (at most six alterations or five additions occur). */
struct PieceList
{
    // add() does no bounds check, so a new kind of alteration or addition in writeSuffix has to
    // keep each list within these eight slots.
    Piece items[8];
    int size = 0;
    void add (const Piece& p) { items[size++] = p; }

    template <typename Sink>
    void writeJoined (Sink& out) const
    {
        for (int i = 0; i < size; ++i)
        {
            if (i > 0)
                out.add (",");
            out.add (items[i]);
        }
    }
};

template <typename Sink>
void writeSuffix (int q, IntervalSet s, SuffixForm form, const SpellingMap* overrides, Sink& out)
{
    using Q = ChordQuality;

    if (q < 0 || q >= Q::none)
    {
        out.add ("?");
        return;
    }

    // A fifth that the quality itself alters belongs to the prefix or core; the checks on 8 and 6
    // further down use this to avoid listing it again.
    const int altered = qualityAlteredFifth (q);
    const bool full = form == SuffixForm::full;
    const auto family = familyOf (q);

    const bool third = s.contains (3) || s.contains (4);
    // These three flags mean "still to be written". A tone that is part of the quality itself,
    // such as the 2 of sus2 or the 9 of dim7, starts out false, and the core clears each flag it
    // absorbs.
    bool ninth = s.contains (2) && q != Q::sus2;
    // Compares codes by their order, as does the "(omit 3)" test at the end, so renumbering
    // ChordQuality changes both results.
    bool eleventh = s.contains (5) && q <= Q::halfDim7;
    bool sixth = s.contains (9) && q != Q::dim7;

    // Choosing "2", "4" or "6" turns an extension into an added tone.
    if (overrideIs (overrides, 2, "2")) ninth = false;
    if (overrideIs (overrides, 5, "4")) eleventh = false;
    if (overrideIs (overrides, 9, "6")) sixth = false;

    if (full)
    {
        if (q == Q::min || q == Q::min7 || q == Q::minMaj7 || q == Q::halfDim7)
            out.add ("m");
        else if (q == Q::dim || q == Q::dim7)
            out.add ("dim");
        else if (q == Q::aug)
            out.add ("aug");
    }

    // Core; it uses up the tones it absorbs.
    if (family == Family::triad)
    {
        // These three cores leave sixth and ninth set, so a 9 over sus4 comes out later as
        // "sus4(add13)" instead of turning into a "6" chord.
        if (q == Q::power)
            out.add ("5");
        else if (q == Q::sus2)
            out.add ("sus2");
        else if (q == Q::sus4)
            out.add ("sus4");
        else if (sixth)
        {
            // A plain major triad with 2 and 9 becomes "6/9", with 9 alone "6". Clearing both
            // flags stops the ninth from appearing again as "(add9)".
            out.add (ninth ? "6/9" : "6");
            ninth = false;
            sixth = false;
        }
    }
    else if (family == Family::diminishedSeventh)
    {
        out.add ("7");
    }
    else
    {
        // The highest extension wins and implies those below it: with 10, 2, 5 and 9 present the
        // core is just "13".
        const char* extension = "7";
        if (sixth)
        {
            extension = "13";
            sixth = ninth = eleventh = false;
        }
        else if (ninth)
        {
            // An eleventh joins the extension only over a minor third and together with a ninth.
            // So min7 with 2 and 5 gives "m11", dom7 with the same tones gives "9(11)", and min7
            // with 5 alone gives "m7(11)".
            if (eleventh && isMinorThirdQuality (q))
            {
                extension = "11";
                eleventh = false;
            }
            else
            {
                extension = "9";
            }
            ninth = false;
        }

        if (family == Family::dominant)
        {
            out.add (extension);
        }
        else if (q == Q::minMaj7 && full)
        {
            // The parentheses separate the minor prefix from the major seventh, as in "m(maj9)".
            // The compact form has no prefix and takes the plain "maj9" branch.
            out.add ("(maj");
            out.add (extension);
            out.add (")");
        }
        else
        {
            out.add ("maj");
            out.add (extension);
        }

        if (q == Q::dom7Sus4 || q == Q::maj7Sus4)
            out.add ("sus4");
        // The flattened fifth is written straight after the extension, giving "m7b5", and honours
        // an override for interval 6. The compact form omits it.
        if (q == Q::halfDim7 && full)
            out.add (overrideOr (overrides, 6, "b5"));
    }

    PieceList alterations;
    if (s.contains (8) && altered != 8)
        alterations.add (overrideOr (overrides, 8, "#5"));
    if (s.contains (1))
        alterations.add (overrideOr (overrides, 1, "b9"));
    // With both thirds present the 4 is the chord's third and the 3 is read as a sharpened ninth,
    // so dom7 with 3 and 4 gives "7(#9)".
    if (s.contains (3) && s.contains (4))
        alterations.add (overrideOr (overrides, 3, "#9"));
    // Reached when the core could not absorb the eleventh; on a triad it goes into the "(add...)"
    // group instead.
    if (eleventh && family != Family::triad)
        alterations.add (overrideOr (overrides, 5, "11"));
    if (s.contains (6) && altered != 6)
        alterations.add (overrideOr (overrides, 6, "#11"));

    // "add" + override is the one composite piece; keep its text alive for the sink.
    juce::String addedThirteenth;
    // The sixth is still set here only for power, sus2 and sus4, because the other triads and the
    // seventh chords have already used it up.
    if (sixth)
    {
        const auto p = overrideOr (overrides, 9, "13");
        addedThirteenth = juce::String ("add") + (p.text != nullptr ? *p.text : juce::String (p.literal));
        alterations.add ({ "", &addedThirteenth });
    }

    // Stable insertion sort by order key.
    for (int i = 1; i < alterations.size; ++i)
    {
        // The default texts are added in ascending order already; sorting matters for overrides.
        // If 8 is respelled "b13" beside a "b9", the keys 13 and 9 swap and the result is
        // "(b9,b13)". The strict comparison keeps "b9" ahead of "#9", whose keys are equal.
        const auto item = alterations.items[i];
        const int key = item.orderKey();
        int j = i - 1;
        while (j >= 0 && alterations.items[j].orderKey() > key)
        {
            alterations.items[j + 1] = alterations.items[j];
            --j;
        }
        alterations.items[j + 1] = item;
    }

    PieceList additions;
    if (family == Family::triad)
    {
        if (ninth)
            additions.add (overrideOr (overrides, 2, "9"));
        if (eleventh)
            additions.add (overrideOr (overrides, 5, "11"));
    }
    // Brings back the tones whose flags were cleared at the top by a "2", "4" or "6" override.
    // They bypass the core, so dom7 with a 9 respelled "6" reads "7(add6)" and not "13".
    if (overrides != nullptr)
    {
        if (s.contains (2) && ! ninth && q != Q::sus2 && overrideIs (overrides, 2, "2"))
            additions.add ({ "2", nullptr });
        if (s.contains (5) && ! eleventh && ! isSuspended (q) && overrideIs (overrides, 5, "4"))
            additions.add ({ "4", nullptr });
        if (s.contains (9) && ! sixth && q != Q::dim7 && overrideIs (overrides, 9, "6"))
            additions.add ({ "6", nullptr });
    }

    if (additions.size > 0)
    {
        // Additions come before alterations, each in its own parentheses: a major triad with 2 and
        // 6 gives "(add9)(#11)".
        out.add ("(add");
        additions.writeJoined (out);
        out.add (")");
    }
    if (alterations.size > 0)
    {
        out.add ("(");
        alterations.writeJoined (out);
        out.add (")");
    }
    // dom7 is exempt, so a root, fifth and flat seventh read as dom7 stay a plain "7".
    if (q <= Q::halfDim7 && q != Q::dom7 && ! third)
        out.add ("(omit 3)");
}

juce::String text (const Piece& p)
{
    return p.text != nullptr ? *p.text : juce::String (p.literal);
}
} // namespace

//==============================================================================
juce::String chordSuffix (int quality, IntervalSet intervals, SuffixForm form, const SpellingMap* overrides)
{
    TextSink sink;
    writeSuffix (quality, intervals, form, overrides, sink);
    return juce::String::fromUTF8 (sink.text.c_str(), (int) sink.text.size());
}

int chordSuffixLength (int quality, IntervalSet intervals) noexcept
{
    // Runs the same walk as chordSuffix with its default arguments, so a change in writeSuffix
    // also shifts the scores built on this length.
    LengthSink sink;
    writeSuffix (quality, intervals, SuffixForm::full, nullptr, sink);
    return sink.length;
}

// Chooses between the simple and the compound name from the other tones present. The root, major
// third, perfect fifth and both sevenths have fixed names that overrides cannot change.
juce::String degreeName (int interval, int quality, IntervalSet s, const SpellingMap* overrides)
{
    const int i = pitchClassOf (interval);
    switch (i)
    {
        case 0:  return "1";
        case 1:  return text (overrideOr (overrides, 1, "b9"));
        // With a third or fourth present the 2 is an extension; without them it stands in for the
        // third and is called "2".
        case 2:  return text (overrideOr (overrides, 2, s.contains (3) || s.contains (4) || s.contains (5) ? "9" : "2"));
        case 3:  return text (overrideOr (overrides, 3, s.contains (4) ? "#9" : "b3"));
        case 4:  return "3";
        case 5:  return text (overrideOr (overrides, 5, s.contains (3) || s.contains (4) ? "11" : "4"));
        case 6:  return text (overrideOr (overrides, 6, qualityAlteredFifth (quality) == 6 ? "b5" : "#11"));
        case 7:  return "5";
        case 8:  return text (overrideOr (overrides, 8, "#5"));
        case 9:
            if (quality == ChordQuality::dim7)
                return text (overrideOr (overrides, 9, "bb7"));
            // A seventh in the chord makes this a thirteenth, otherwise it is a sixth.
            return text (overrideOr (overrides, 9, s.contains (10) || s.contains (11) ? "13" : "6"));
        case 10: return "b7";
        default: return "7";
    }
}

juce::StringArray degreeSpellingChoices (int interval, int quality)
{
    const int i = pitchClassOf (interval);
    juce::StringArray choices;
    switch (i)
    {
        case 1: choices = { "b9", "b2" }; break;
        case 2: choices = { "9", "2" }; break;
        case 3: choices = { "b3", "#9" }; break;
        case 5: choices = { "11", "4" }; break;
        case 6: choices = { "#11", "b5" }; break;
        case 8: choices = { "#5", "b13" }; break;
        case 9:
            if (quality == ChordQuality::dim7)
                choices = { "bb7", "13", "6" };
            else
                choices = { "13", "6" };
            break;
        default: return {};
    }

    // The text the chord would show by default comes first.
    const auto byDefault = degreeName (i, quality, qualityIntervalSet (quality));
    // The default is judged on the bare chord tones, not on the notes played. For interval 9 on a
    // 0 4 7 quality there is no seventh, so "6" moves ahead of "13".
    const int at = choices.indexOf (byDefault);
    if (at > 0)
        choices.move (at, 0);
    return choices;
}

juce::String composeChordName (int rootPitchClass, const juce::String& suffix, int bassPitchClass, int scheme,
                               int keyIndex)
{
    auto name = pitchClassNameInKey (rootPitchClass, scheme, keyIndex) + suffix;
    if (bassPitchClass >= 0 && bassPitchClass != rootPitchClass)
        name << "/" << (bassPitchClass > 11 ? juce::String ("?") : pitchClassNameInKey (bassPitchClass, scheme, keyIndex));
    return name;
}

juce::String chordDisplayName (const ChordResult& result, int scheme, int keyIndex)
{
    // The stored name already fits scheme 0 in C major, so only other settings rebuild it. bass is
    // a note number and is folded to a pitch class here, but a negative value must stay -1 to keep
    // meaning "no slash".
    if (result.hasChord() && (scheme != 0 || keyIndex != 0))
        return composeChordName (result.root, result.suffix, result.bass < 0 ? -1 : pitchClassOf (result.bass), scheme,
                                 keyIndex);
    return result.name;
}
