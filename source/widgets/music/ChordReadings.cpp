/*
 * Fills the popover's rows in two passes over the same notes: stored definitions first, then
 * computed readings. Every row goes into one list, and the second pass checks names against it, so
 * a name found by both passes keeps its definition row. Without a chord, or with fewer than two
 * notes, the result has no rows and both flags stay false.
 */
#include "widgets/music/ChordReadings.h"

#include "theory/ChordDefinition.h"
#include "theory/ChordIdentify.h"
#include "theory/ChordNames.h"
#include "theory/ChordShapeTable.h"
#include "widgets/music/MusicInk.h"

#include <algorithm>

ChordReadingList buildChordReadings (const ChordResult& chord, const std::vector<int>& notes,
                                     const juce::String& shownName, int scheme, int keyIndex)
{
    ChordReadingList list;
    if (! chord.hasChord() || notes.size() < 2)
        return list;

    // The return above guarantees a non-empty vector, which dereferencing the minimum needs. Input
    // order doesn't matter: 64, 60, 67 gives the pitch class of 60.
    const int lowest = pitchClassOf (*std::min_element (notes.begin(), notes.end()));
    const auto disabledColour = musicInk::textDisabledArgb();
    auto listed = [&list] (const juce::String& name)
    {
        return std::any_of (list.readings.begin(), list.readings.end(),
                            [&name] (const AlternatesPopover::Reading& r) { return r.name == name; });
    };

    for (const auto& definition : definitionsForMask (notes))
    {
        AlternatesPopover::Reading row;
        row.name = chordDefinitionName (definition, lowest, scheme, keyIndex);
        row.tag = definition.on ? "YOURS" : "OFF";
        row.tagColour = definition.on ? yoursTagColour : disabledColour;
        row.action = ChordLabelAction::save;
        // A switched-off definition is not marked current, even when its name equals the shown
        // one.
        row.current = definition.on && row.name == shownName;
        row.disabled = ! definition.on;
        row.definition = definition;
        list.readings.push_back (std::move (row));
    }

    const auto alternatives = chordAlternatives (notes);
    for (size_t i = 0; i < alternatives.size(); ++i)
    {
        const auto name = chordDisplayName (alternatives[i], scheme, keyIndex);
        if (listed (name))
            continue;
        AlternatesPopover::Reading row;
        row.name = name;
        // The tag follows the index in alternatives, not the row count: if entry 0 was skipped as
        // already listed, no row gets it.
        row.tag = i == 0 ? "DETECTED" : "";
        row.tagColour = disabledColour;
        row.definition = makeChordDefinition (alternatives[i], notes);
        row.action = i == 0 ? ChordLabelAction::disable : ChordLabelAction::save;
        row.current = name == shownName;
        list.readings.push_back (std::move (row));
    }

    list.hasDefinition = chordMask (notes) != 0 && findChordDefinition (notes).has_value();
    list.chordValid = true;
    return list;
}
