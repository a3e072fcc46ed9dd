/*
 * Moves the editor's look, source and audio settings between plain records and the layout
 * document, and decides the size a layout opens at. Writing copies the records nearly as they are,
 * while reading caps, clamps or rejects values, because a document may have been edited by hand.
 * The external instrument's state travels as an XML element whose ownership passes along with it.
 * The size functions are pure calculations that touch neither the document nor the records.
 */
#include "canvas/LayoutEditorAttributes.h"

#include "canvas/LayoutFormat.h"
#include "instruments/LayoutPluginRestore.h"
#include "engine/SavedPaths.h"
#include "engine/SourceHub.h"
#include "look/ColourMaps.h"

#include <cmath>

namespace
{
/** A text attribute cut to a length that no real value reaches (a font name, an instrument id,
    an accent's text form): a huge value would otherwise be measured and parsed on every frame. */
juce::String readCappedText (const juce::XmlElement& e, const juce::String& name, const juce::String& fallback,
                             int maxLength)
{
    return e.getStringAttribute (name, fallback).substring (0, maxLength);
}

// A gain that is missing or not finite becomes the fallback first, then the result is limited to 0
// .. SourceHub::maxStoredGain.
float readGain (const juce::XmlElement& e, const juce::String& name, float fallback)
{
    return juce::jlimit (0.0f, (float) SourceHub::maxStoredGain, layout::readFloat (e, name, fallback));
}
} // namespace

void writeEditorLayoutAttributes (juce::XmlElement& root, const EditorLayoutAttributes& v)
{
    root.setAttribute ("themeMode", v.themeMode);
    layout::writeColour (root, "accentColour", v.accentColour);
    root.setAttribute ("accentPaint", v.accentPaint);
    layout::writeColour (root, "canvasBgColour", v.canvasBgColour);
    layout::writeBool (root, "canvasTransparent", v.canvasTransparent);
    root.setAttribute ("canvasBgImage", v.canvasBgImage);
    root.setAttribute ("canvasBgFit", v.canvasBgFit);
    layout::writeDouble (root, "canvasBgDim", v.canvasBgDim);
    root.setAttribute ("vizColorMap", v.vizColorMap);
    root.setAttribute ("noteFont", v.noteFont);
    root.setAttribute ("uiSize", v.uiSize);
    root.setAttribute ("canvasGutter", v.canvasGutter);
    // Mode 3 is not stored, since the reader clamps to 0 .. 2 and would turn it into 2. With
    // sourceMode 3 and savedSourceMode 1, the document gets 1.
    root.setAttribute ("sourceMode", v.sourceMode == 3 ? v.savedSourceMode : v.sourceMode);
    root.setAttribute ("pluginMode", v.pluginMode);
    root.setAttribute ("internalInstrument", v.internalInstrument);
    layout::writeDouble (root, "aspectRatio", v.aspectRatio);
}

void appendAudioLayoutElement (juce::XmlElement& root, const AudioLayoutAttributes& v,
                               std::unique_ptr<juce::XmlElement> externalInstrumentState)
{
    // The root owns the new element; the pointer is only borrowed to fill it in.
    auto* audio = root.createNewChildElement ("Audio");
    layout::writeBool (*audio, "appOn", v.appOn);
    layout::writeBool (*audio, "desktopOn", v.desktopOn);
    layout::writeBool (*audio, "inputOn", v.inputOn);
    layout::writeDouble (*audio, "appGain", v.appGain);
    layout::writeDouble (*audio, "desktopGain", v.desktopGain);
    layout::writeDouble (*audio, "inputGain", v.inputGain);
    audio->setAttribute ("appTracks", v.appTracks);
    audio->setAttribute ("desktopTracks", v.desktopTracks);
    audio->setAttribute ("inputTracks", v.inputTracks);
    layout::writeDouble (*audio, "synthVolume", v.synthVolume);
    layout::writeBool (*audio, "inputMono", v.inputMono);
    // release() hands the state to the `Audio` element, which deletes it from then on. A null
    // state simply adds no child.
    if (externalInstrumentState != nullptr)
        audio->addChildElement (externalInstrumentState.release());
}

void removeFileOnlyLayoutParts (juce::XmlElement& root)
{
    // Only children of `Audio` are deleted inside the loop, so the iterator over the `Audio`
    // elements themselves stays valid.
    for (auto* audio : root.getChildWithTagNameIterator ("Audio"))
        while (auto* state = audio->getChildByName ("ExternalInstrument"))
            audio->removeChildElement (state, true);
}

void readEditorLayoutAttributes (const juce::XmlElement& root, EditorLayoutAttributes& v, bool hasCanvas)
{
    v.themeMode = juce::jlimit (0, 1, layout::readInt (root, "themeMode", v.themeMode));
    v.accentColour = layout::readColour (root, "accentColour", v.accentColour);
    v.accentPaint = readCappedText (root, "accentPaint", v.accentPaint, maxPaintTextLength);
    v.canvasBgColour = layout::readColour (root, "canvasBgColour", v.canvasBgColour);
    v.canvasTransparent = layout::readBool (root, "canvasTransparent", v.canvasTransparent);
    // The preference's rule: empty, or an absolute path to a file that exists.
    if (root.hasAttribute ("canvasBgImage"))
    {
        // A path that is refused leaves the record's image as it was, while an absent attribute
        // never gets this far.
        juce::String image;
        if (harmolux::restorableExistingFile (readCappedText (root, "canvasBgImage", {}, maxPathLength), "canvasBgImage", image))
            v.canvasBgImage = image;
    }
    v.canvasBgFit = juce::jlimit (0, 3, layout::readInt (root, "canvasBgFit", v.canvasBgFit));
    v.canvasBgDim = juce::jlimit (0.0f, 0.8f, layout::readFloat (root, "canvasBgDim", v.canvasBgDim));
    // The lower limit is -1, not 0, because -1 means no colour map; the upper one follows the
    // number of maps in the program.
    v.vizColorMap = juce::jlimit (-1, numColourMaps - 1, layout::readInt (root, "vizColorMap", v.vizColorMap));
    v.noteFont = readCappedText (root, "noteFont", v.noteFont, maxFontNameLength);
    v.uiSize = juce::jlimit (0, 2, layout::readInt (root, "uiSize", v.uiSize));
    // The fallback is 0 rather than the current value, so a layout without the attribute resets
    // the gutter instead of inheriting the previous layout's.
    if (hasCanvas)
        v.canvasGutter = juce::jlimit (0, 24, layout::readInt (root, "canvasGutter", 0));
    v.sourceMode = juce::jlimit (0, 2, layout::readInt (root, "sourceMode", v.sourceMode));
    // After the clamp the mode cannot be 3, so it is also the right mode to remember for the
    // writer.
    v.savedSourceMode = v.sourceMode;
    v.pluginMode = juce::jlimit (0, 1, layout::readInt (root, "pluginMode", v.pluginMode));
    // An absent ratio reads as 0, which clampAspectRatio passes on as no lock; the previous
    // layout's lock is not kept.
    v.aspectRatio = clampAspectRatio (layout::readDouble (root, "aspectRatio", 0.0));
    v.internalInstrument = readCappedText (root, "internalInstrument", v.internalInstrument, maxFontNameLength);
}

bool readAudioLayoutElement (const juce::XmlElement& root, AudioLayoutAttributes& v,
                             std::unique_ptr<juce::XmlElement>& externalInstrumentState,
                             const juce::KnownPluginList* scannedPlugins)
{
    const auto* audio = root.getChildByName ("Audio");
    if (audio == nullptr)
        return false;

    // Once an `Audio` element exists, its missing attributes take fixed defaults, not the record's
    // values; synthVolume is the exception and keeps what the record holds.
    v.appGain = readGain (*audio, "appGain", 1.0f);
    v.desktopGain = readGain (*audio, "desktopGain", 1.0f);
    v.inputGain = readGain (*audio, "inputGain", 1.0f);
    v.synthVolume = juce::jlimit (0.0f, 1.0f, layout::readFloat (*audio, "synthVolume", v.synthVolume));
    // Keeps the low four bits, one per track: 18 becomes 2, and -1 becomes 15 (all four tracks).
    v.appTracks = layout::readInt (*audio, "appTracks", 1) & 0xF;
    v.desktopTracks = layout::readInt (*audio, "desktopTracks", 1) & 0xF;
    v.inputTracks = layout::readInt (*audio, "inputTracks", 1) & 0xF;
    v.inputMono = layout::readBool (*audio, "inputMono", true);
    v.appOn = layout::readBool (*audio, "appOn", true);
    v.desktopOn = layout::readBool (*audio, "desktopOn", false);
    v.inputOn = layout::readBool (*audio, "inputOn", false);

    // Copied because the document is const and pluginStateToRestore takes ownership of what it is
    // given. Without such a child the caller's pointer is left as it was, and the result is still
    // true.
    if (const auto* state = audio->getChildByName ("ExternalInstrument"))
        externalInstrumentState = pluginStateToRestore (std::make_unique<juce::XmlElement> (*state), scannedPlugins);
    return true;
}

double clampAspectRatio (double ratio)
{
    // Tested before the clamp, which would otherwise turn 0 or a negative ratio into 9:16 and so
    // create a lock. A ratio of 2.0 comes out as 16:9.
    if (! std::isfinite (ratio) || ratio <= 0.0)
        return 0.0;
    return juce::jlimit (minAspectRatio, maxAspectRatio, ratio);
}

float uiScaleForSize (int uiSize)
{
    // Steps outside the range act as the nearest one: 5 counts as 2 and gives 1.1.
    switch (juce::jlimit (0, 2, uiSize))
    {
        case 0:  return 0.9f;
        case 2:  return 1.1f;
        default: return 1.0f;
    }
}

LayoutSizeChoice resolveLayoutSize (int w, int h, double r, const LayoutSizeLimits& limits)
{
    LayoutSizeChoice choice { w, h, false, {} };
    // Only a positive size with at least one side at or below its minimum is reconsidered;
    // everything else is returned unchanged.
    if (! (w > 0 && h > 0 && (w <= limits.minWidth || h <= limits.minHeight)))
        return choice;

    int W = 0, H = 0;
    if (r > 0.0 && std::isfinite (r))
    {
        // With a lock the height leads: at 16:9, 740 high gives a width of 1316. At 9:16 the width
        // would be 416, below the minimum of 460, so the width is set to 460 and the height is
        // worked out from it as 818.
        H = juce::jlimit (limits.minHeight, limits.maxHeight, 740);
        W = juce::roundToInt (H * r);
        if (W < limits.minWidth)
        {
            W = limits.minWidth;
            H = juce::jlimit (limits.minHeight, limits.maxHeight, juce::roundToInt (limits.minWidth / r));
        }
        W = juce::jmin (W, limits.maxWidth);
    }
    else
    {
        // Without a lock only the side on the floor is replaced: 460 x 900 becomes 1100 x 900.
        W = juce::jlimit (limits.minWidth, limits.maxWidth, w <= limits.minWidth ? 1100 : w);
        H = juce::jlimit (limits.minHeight, limits.maxHeight, h <= limits.minHeight ? 740 : h);
    }

    // One side must grow by more than 8 pixels. A 460 x 818 layout locked at 9:16 works out to
    // itself and is left alone, so it is not lifted at every start. When one side qualifies both
    // are taken, and the other may shrink: 1900 x 300 at 16:9 becomes 1316 x 740.
    if (W > w + 8 || H > h + 8)
    {
        choice.logLine = "Layout resolution " + juce::String (w) + "x" + juce::String (h)
                       + " is on the minimum-size floor (ratio " + juce::String (r, 4)
                       + ") -- that is a clamp, not a saved choice. Opening at " + juce::String (W) + "x"
                       + juce::String (H) + " and rewriting the working layout.";
        choice.liftedOffFloor = true;
        choice.width = W;
        choice.height = H;
    }
    return choice;
}
