// The canvas's side of the layout store: the working layout "layout.xml", presets and the
// built-in default layout.

#include "canvas/WidgetCanvas.h"

#include "canvas/LayoutEditorAttributes.h"
#include "canvas/LayoutFormat.h"
#include "canvas/LayoutStore.h"
#include "engine/Log.h"
#include "engine/SafeXml.h"
#include "engine/UnreadableDocuments.h"

namespace
{
// Returns null both for a path that is no regular file and for a document that will not parse.
// Only the second writes to `problem`, so a caller that finds the text still empty after a null
// knows parsing may never have been tried.
std::unique_ptr<juce::XmlElement> readDocument (const juce::File& file, juce::String* problem = nullptr)
{
    if (file == juce::File() || ! file.existsAsFile())
        return nullptr;
    juce::String reason;
    auto document = harmolux::parseXmlFile (file, reason);
    if (problem != nullptr)
        *problem = reason;
    return document;
}
} // namespace

// A false result means either that saving was held back or that the write failed. Only a failed
// write is reported to the user. A save that is held back leaves the undo text and the failure
// flag as they were.
bool WidgetCanvas::saveLayoutFile()
{
    // Half a document is not the user's layout; the reader's caller saves once it is whole.
    if (isApplyingDocument() || layoutFileKeptUnreadable)
        return false;

    // Every widget writes its settings once: the undo history's text is the file's document
    // without the parts only the file carries.
    juce::String reason;
    const auto document = writeLayout (true);
    const bool saved = writeLayoutStoreText (layoutFile(), layout::layoutText (*document), &reason);
    // Strips the document in place, so it must come after the file has been written: the file
    // needs those parts, the undo text must not have them. The undo text is updated even if the
    // write failed, because it follows the screen and not the disk.
    removeFileOnlyLayoutParts (*document);
    savedLayoutText = layout::layoutText (*document);

    // Speaks up only for the first failure in a row. A successful save resets the flag, so a later
    // failure is reported again.
    if (! saved && ! lastSaveFailed && onUserMessage)
        onUserMessage ("Your layout could not be saved (" + reason
                       + "). The changes stay on screen; check that the disk has free space and that the "
                         "Harmolux settings folder can be written.");
    lastSaveFailed = ! saved;
    return saved;
}

// Listeners are told whatever the save returned, since the layout on screen has changed either
// way.
void WidgetCanvas::saveAndAnnounceLayout()
{
    saveLayoutFile();
    if (onLayoutChanged)
        onLayoutChanged();
}

// Returns true only if the document was read and left at least one frame on the canvas. A missing
// file, an unreadable one and a layout without frames all give false.
bool WidgetCanvas::loadLayoutFile()
{
    const auto file = layoutFile();
    // Tests `exists()` rather than `existsAsFile()`, so that a folder at this path goes on to the
    // unreadable branch instead of passing for a first start without a layout.
    if (file == juce::File() || ! file.exists())
        return false;

    juce::String problem;
    auto document = readDocument (file, &problem);
    // Well-formed XML with another root is handled like a broken file, so it is moved aside rather
    // than applied.
    if (document != nullptr && ! document->hasTagName ("HarmoluxLayout"))
    {
        problem = "its root element is <" + document->getTagName() + ">, not <HarmoluxLayout>";
        document.reset();
    }
    if (document == nullptr)
    {
        if (problem.isEmpty())
            problem = "it is not a file";
        const auto movedTo = harmolux::moveUnreadableAside (file);
        // An empty `movedTo` means the file is still in its place. The flag then makes
        // `saveLayoutFile()` refuse, so the user's unreadable document is not overwritten by the
        // default layout.
        layoutFileKeptUnreadable = movedTo == juce::File();
        const auto message = harmolux::unreadableDocumentMessage (file, problem, movedTo, "the default layout is open instead");
        logMessage ("Layout: " + message);
        if (onUserMessage)
            onUserMessage (message);
        return false;
    }

    clearUndoHistory();
    readLayout (*document, true);
    // Taken from the canvas after reading, not from the file's text, so later comparisons start
    // from what the canvas itself writes.
    savedLayoutText = currentLayoutText();
    return ! frames.isEmpty();
}

// Every check that can fail comes before the first change, so a false result leaves the canvas,
// the selection and the undo history untouched.
bool WidgetCanvas::loadPreset (const juce::String& name, juce::String* failureReason)
{
    const auto file = presetFileFor (name);
    auto fail = [failureReason] (const juce::String& reason)
    {
        if (failureReason != nullptr)
            *failureReason = reason;
        return false;
    };
    if (file == juce::File() || ! file.existsAsFile())
        return fail ("its file is missing");
    juce::String problem;
    auto document = readDocument (file, &problem);
    if (document == nullptr)
        return fail ("its file could not be read: " + problem);

    // The selection points at frames that reading the preset replaces, so it is emptied first.
    if (! selection.isEmpty())
    {
        selection.clear();
        selectionChanged();
    }
    clearUndoHistory();
    readLayout (*document, true);
    // Makes the preset the working layout. The preset counts as loaded even if this save fails,
    // which `saveLayoutFile()` reports itself.
    saveLayoutFile();
    return true;
}

bool WidgetCanvas::savePreset (const juce::String& name, juce::String* failureReason)
{
    const auto file = presetFileFor (name);
    if (file == juce::File())
    {
        if (failureReason != nullptr)
            *failureReason = "the name has no letters or digits a file name can hold";
        return false;
    }
    return writeLayoutStoreText (file, layout::layoutText (*writeLayout (true)), failureReason);
}

// Builds the frames without saving them.
void WidgetCanvas::loadDefaultLayout()
{
    clearUndoHistory();
    clearFrames();

    struct Cell
    {
        const char* type;
        float gx, gy, gw, gh;
    };
    // Position and size in grid units. The cells span 12 columns and 8 rows: the keyboard, for
    // example, starts at row 6.5 and is 1.5 high, so it ends at row 8.
    static const Cell cells[] = { { "keyBadge", 0, 0, 2, 1 },       { "chordName", 3, 0, 6, 2 },
                                  { "circleOfFifths", 0, 2, 4, 4 }, { "chromaticStrip", 4, 3, 8, 1 },
                                  { "notePills", 4, 4, 8, 1 },      { "keyboard", 0, 6.5f, 12, 1.5f } };
    for (const auto& c : cells)
        createFrame (c.type, c.gx, c.gy, c.gw, c.gh, {});
    layoutFrames();
}

//==============================================================================
const juce::StringArray& presetLookAttributes()
{
    static const juce::StringArray names { "themeMode",     "accentColour", "accentPaint", "canvasBgColour",
                                           "canvasTransparent", "canvasBgImage", "canvasBgFit", "canvasBgDim",
                                           "noteFont",      "uiSize",       "canvasGutter", "vizColorMap" };
    return names;
}

// Starts from the canvas's own document and overwrites only the listed attributes that the preset
// has, so the widgets stay and an attribute the preset lacks keeps its present value.
void applyPresetLook (WidgetCanvas& canvas, const juce::String& name)
{
    if (name.isEmpty() || ! canvas.readLayoutAttributes)
        return;
    auto preset = readDocument (presetFileFor (name));
    if (preset == nullptr)
        return;

    auto document = canvas.writeLayout (false);
    for (const auto& attribute : presetLookAttributes())
        if (preset->hasAttribute (attribute))
            document->setAttribute (attribute, preset->getStringAttribute (attribute));
    // `getChildByName` finds the first match only, hence the loop. With no Audio element left, a
    // change of look hands no audio settings to the reader.
    while (auto* audio = document->getChildByName ("Audio"))
        document->removeChildElement (audio, true);
    canvas.readLayoutAttributes (*document);
}
