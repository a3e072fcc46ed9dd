#pragma once

#include <functional>

/** The font engine reads every system font file the first time it is used at all, even when that
    first use only makes a typeface from memory. The program's own faces are embedded, so the
    scan is held back while they are made and runs when a font outside them is first looked up
    (a family the user picked, the list of installed families). Message thread only. */

/** Runs `createFaces` (which makes typefaces from memory). When `defer` is set and this is the
    font engine's first use, the system fonts are not read now but left for
    ensureSystemFontsScanned. */
void createWithoutSystemFontScan (const std::function<void()>& createFaces, bool defer);

/** Reads the system fonts if that was held back, once; every lookup of a font that is not
    embedded calls it first. Cached typefaces made before it are dropped, so none keeps a
    missing face. */
void ensureSystemFontsScanned();

/** Whether the system fonts are still to be read. */
bool systemFontScanPending();
