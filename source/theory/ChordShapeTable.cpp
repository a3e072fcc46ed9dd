/*
 * Holds one process-wide list of chord definitions and lets a matching one replace the reading of
 * a set of notes. The list is immutable once published: a setter swaps in a whole new table, while
 * lookups go on with the one they hold. Matching compares the mask of the notes with each
 * definition's mask, and applyChordDefinition then fills a ChordResult from the match.
 */
#include "theory/ChordShapeTable.h"

#include "theory/ChordNames.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace
{
using Table = std::vector<ChordDefinition>;

/** The shared table. Lookups copy the pointer under the lock and search outside it, so a
    replacement on one thread never blocks on a long search on another. */
struct ShapeTable
{
    std::mutex lock;
    // Starts as an empty table rather than null, because lookups dereference the pointer without a
    // check.
    std::shared_ptr<const Table> table = std::make_shared<const Table>();
    std::atomic<int> generation { 0 };

    std::shared_ptr<const Table> current()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return table;
    }
};

ShapeTable& shapeTable()
{
    static ShapeTable instance;  // thread-safe one-time construction; lives until process exit
    return instance;
}
} // namespace

void setChordDefinitions (std::vector<ChordDefinition> definitions)
{
    // Has to happen before publishing, since the shared table is const and may be read by several
    // threads.
    for (auto& d : definitions)
        d.normalise();

    auto replacement = std::make_shared<const Table> (std::move (definitions));
    auto& shared = shapeTable();
    std::shared_ptr<const Table> previous;
    {
        const std::lock_guard<std::mutex> guard (shared.lock);
        previous = std::move (shared.table);
        shared.table = std::move (replacement);
        // Raised under the same lock as the swap, so whoever sees the new number and then takes a
        // snapshot gets this table or a later one.
        shared.generation.fetch_add (1);
    }
    // previous is released here, outside the lock.
}

int chordDefinitionsGeneration() noexcept
{
    return shapeTable().generation.load();
}

std::vector<ChordDefinition> chordDefinitionsSnapshot()
{
    return *shapeTable().current();
}

std::optional<ChordDefinition> findChordDefinition (const std::vector<int>& notes)
{
    const auto mask = chordMask (notes);
    if (mask == 0)
        return std::nullopt;

    const auto table = shapeTable().current();
    // The first enabled match wins, so list order is priority.
    for (const auto& d : *table)
        if (d.on && d.mask == mask)
            return d;
    return std::nullopt;
}

std::vector<ChordDefinition> definitionsForMask (const std::vector<int>& notes)
{
    std::vector<ChordDefinition> matches;
    const auto mask = chordMask (notes);
    if (mask == 0)
        return matches;

    const auto table = shapeTable().current();
    // Unlike findChordDefinition, this also returns definitions that are switched off.
    std::copy_if (table->begin(), table->end(), std::back_inserter (matches),
                  [mask] (const ChordDefinition& d) { return d.mask == mask; });
    return matches;
}

void applyChordDefinition (ChordResult& r, const ChordDefinition& d, const std::vector<int>& notes)
{
    const int lowest = notes.empty() ? 0 : *std::min_element (notes.begin(), notes.end());
    const int lowestClass = pitchClassOf (lowest);

    // A definition's root is relative to the lowest note: with lowest note 64 (class 4) and d.root
    // 8, the sum 12 folds to root 0.
    r.root = pitchClassOf (d.root + lowestClass);
    r.quality = d.quality;
    r.intervals = d.intervals;
    r.bass = d.slash && ! notes.empty() ? lowest : -1;
    r.spelling = d.spelling;
    r.suffix = chordSuffix (d.quality, d.intervals, SuffixForm::full, &d.spelling);
    r.name = composeChordName (r.root, r.suffix, d.slash ? lowestClass : -1, 0, 0);
}

bool applyChordDefinition (ChordResult& r, const std::vector<int>& notes)
{
    const auto match = findChordDefinition (notes);
    if (! match)
        return false;
    applyChordDefinition (r, *match, notes);
    return true;
}
