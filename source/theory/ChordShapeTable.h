#pragma once

// The process-wide table of the user's chord definitions that every reading is matched
// against. All plug-in instances of one process share it; the list published last is in force.
// Safe to call from any thread: the table is swapped whole under a lock, and readers work on a
// snapshot, so a lookup never sees a half-replaced list.

#include "theory/ChordDefinition.h"

#include <optional>
#include <vector>

/** Normalises every definition, makes the list the table (releasing the previous one) and
    increments chordDefinitionsGeneration(), even when the new list equals the old. */
void setChordDefinitions (std::vector<ChordDefinition> definitions);

/** Counts replacements of the table since start-up, so holders of derived data see changes. */
int chordDefinitionsGeneration() noexcept;

/** A copy of the whole table, in precedence order. */
std::vector<ChordDefinition> chordDefinitionsSnapshot();

/** The first active definition whose mask equals chordMask (notes); none for a mask of 0. */
std::optional<ChordDefinition> findChordDefinition (const std::vector<int>& notes);

/** Every definition, active or not, whose mask equals chordMask (notes), in table order. */
std::vector<ChordDefinition> definitionsForMask (const std::vector<int>& notes);

/** Replaces root, quality, bass, intervals, spelling, suffix and name of the reading with those
    of the first matching definition, transposed to the lowest played note; returns whether one
    matched (the reading is untouched otherwise). */
bool applyChordDefinition (ChordResult& reading, const std::vector<int>& notes);

/** The same replacement with a given definition (no table lookup). */
void applyChordDefinition (ChordResult& reading, const ChordDefinition& definition, const std::vector<int>& notes);
