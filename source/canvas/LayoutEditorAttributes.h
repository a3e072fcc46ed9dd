#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace juce
{
class KnownPluginList;
}

/*  The editor's part of the layout document: the look and source settings that travel with a
    layout, as records the editor fills from (and applies to) its processor and its own state.
    The canvas calls the editor's writer and reader through WidgetCanvas::writeLayoutAttributes
    and WidgetCanvas::readLayoutAttributes; these functions do the document side, the editor the
    rest (storing into the processor, re-applying the theme, refreshing controls). */

/** The sixteen root attributes, in the order they are written. */
struct EditorLayoutAttributes
{
    int themeMode = 0;                      // 0 dark, 1 light
    juce::uint32 accentColour = 0xFFFF5B5B;
    juce::String accentPaint;
    juce::uint32 canvasBgColour = 0;        // 0 = the theme's canvas colour
    bool canvasTransparent = false;
    juce::String canvasBgImage;
    int canvasBgFit = 0;                    // 0 fill, 1 fit, 2 stretch, 3 tile
    float canvasBgDim = 0.35f;              // 0 .. 0.8
    int vizColorMap = -1;                   // -1 none, else an index of colourMapNames()
    juce::String noteFont;
    int uiSize = 1;                         // 0 .. 2
    int canvasGutter = 0;
    int sourceMode = 0;                     // 0 MIDI, 1 audio, 2 plug-in, 3 MIDI file
    int savedSourceMode = 0;                // the last mode other than the MIDI file
    int pluginMode = 0;                     // 0 internal instrument, 1 external plug-in
    juce::String internalInstrument;
    double aspectRatio = 0.0;               // 0 = free
};

/** The `Audio` element of the standalone program, in attribute order. */
struct AudioLayoutAttributes
{
    bool appOn = true;
    bool desktopOn = false;
    bool inputOn = false;
    float appGain = 1.0f;
    float desktopGain = 1.0f;
    float inputGain = 1.0f;
    int appTracks = 1;                      // 4-bit record-track masks
    int desktopTracks = 1;
    int inputTracks = 1;
    float synthVolume = 1.0f;
    bool inputMono = true;
};

/** Sets the sixteen attributes on the root, after whatever the canvas wrote. While the source
    mode is the MIDI file (3) the mode chosen before it is written instead. */
void writeEditorLayoutAttributes (juce::XmlElement& root, const EditorLayoutAttributes& values);

/** Appends the `Audio` element (standalone only) with, for documents written to a file, the
    external instrument's state element as its last child. */
void appendAudioLayoutElement (juce::XmlElement& root, const AudioLayoutAttributes& values,
                               std::unique_ptr<juce::XmlElement> externalInstrumentState);

/** Takes out of a document written for a file what only the file carries (the external
    instrument's state in every `Audio` child), leaving the document as written for the undo
    history. */
void removeFileOnlyLayoutParts (juce::XmlElement& root);

/** Reads the root attributes into the record: an absent attribute keeps the record's value,
    except the gutter (0 when absent) and the aspect ratio (0 when absent). Every index is
    clamped to its range (theme mode, background fit, colour map, UI size, gutter, source and
    plug-in mode) and a number that is not finite is ignored, so a hand-edited document can
    hand the editor nothing out of range. Without a canvas the gutter is left alone. */
void readEditorLayoutAttributes (const juce::XmlElement& root, EditorLayoutAttributes& values, bool hasCanvas);

/** Reads the first `Audio` child into the record; false (record untouched) when there is none.
    A deep copy of its `ExternalInstrument` child is handed out only when it names no plug-in or
    one of the scanned plug-ins (see pluginStateToRestore); without a scanned list a plug-in is
    never handed out. */
bool readAudioLayoutElement (const juce::XmlElement& root, AudioLayoutAttributes& values,
                             std::unique_ptr<juce::XmlElement>& externalInstrumentState,
                             const juce::KnownPluginList* scannedPlugins = nullptr);

/** Lengths beyond which text attributes of a layout are cut as they are read. */
constexpr int maxFontNameLength = 256, maxPathLength = 4096, maxPaintTextLength = 4096;
/** The largest window side a layout may ask for. */
constexpr int maxStoredWindowSide = 16384;

/** The aspect locks the edit bar offers run from 9:16 to 16:9; a stored ratio is kept inside
    them, and one that is not finite or not above 0 means no lock. */
constexpr double minAspectRatio = 9.0 / 16.0, maxAspectRatio = 16.0 / 9.0;
double clampAspectRatio (double ratio);

/** The interface scale of a UI size step: 0.9, 1.0 or 1.1. */
float uiScaleForSize (int uiSize);

/** The editor's content-size limits. */
struct LayoutSizeLimits
{
    int minWidth = 460, minHeight = 300;
    int maxWidth = 1920, maxHeight = 1080;
};

/** The size a layout opens at. A stored size on the minimum-size floor was a clamp, not a
    choice: it is replaced by the usual opening size (1100 x 740, or 740 high at the locked
    aspect ratio) when that is noticeably larger, and the working layout is to be rewritten. */
struct LayoutSizeChoice
{
    int width = 0, height = 0;
    bool liftedOffFloor = false;
    juce::String logLine; // set when lifted
};

LayoutSizeChoice resolveLayoutSize (int width, int height, double aspectRatio, const LayoutSizeLimits& limits);
