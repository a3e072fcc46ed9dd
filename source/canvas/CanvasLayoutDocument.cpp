/*
 * Turns the canvas into an XML layout document and back, for files as well as undo steps.
 * writeLayout records the grid, the window size and each frame with its widget's settings, then
 * lets a callback add the editor's attributes. readLayout clears the canvas and rebuilds it in a
 * fixed order: grid, widgets, older glow values, frame positions, key, editor attributes, window
 * size. For undo, mergeLayouts first combines the old grid and widgets with the current editor
 * settings, and readLayout takes the result.
 */
#include "canvas/WidgetCanvas.h"

#include "canvas/LayoutEditorAttributes.h"
#include "canvas/LayoutFormat.h"
#include "canvas/MathHelpers.h"
#include "engine/Log.h"

namespace
{
bool isWidgetElement (const juce::XmlElement& e)
{
    return e.getTagName().equalsIgnoreCase ("Widget");
}

// Grid rectangles from a document are kept within a range no real layout leaves (the grid is
// at most 48 x 32 cells), so a damaged number cannot turn into absurd pixel sizes.
constexpr float maxGridExtent = 64.0f;

// Positions may go down to -64 and sizes down to 0, both up to 64: a stored width of 500 becomes
// 64, while a column of -3 stays.
float readGridValue (const juce::XmlElement& e, const char* name, float fallback, float lowest)
{
    return juce::jlimit (lowest, maxGridExtent, layout::readFloat (e, name, fallback));
}

struct LegacyGlowEntry
{
    VizWidget* widget = nullptr;
    bool on = false;
    float amount = 1.0f;
};

// Decides what to do with on/off glow values from layouts without glowMode. The first widget that
// supports glow is the reference; if another supporting one differs, as in on, on, off, each entry
// gets its own setting. If they agree, the value is only logged and no widget is changed, so the
// app setting can apply.
void migrateLegacyGlow (const std::vector<LegacyGlowEntry>& entries)
{
    const LegacyGlowEntry* reference = nullptr;
    for (const auto& entry : entries)
        if (entry.widget->supportsGlow())
        {
            reference = &entry;
            break;
        }

    bool mixed = false;
    // Starting behind the reference is enough, since the entries before it do not support glow.
    if (reference != nullptr)
        for (const auto* entry = reference + 1; entry != entries.data() + entries.size(); ++entry)
            if (entry->widget->supportsGlow()
                && (entry->on != reference->on || ! harmolux::approximatelyEqual (entry->amount, reference->amount)))
                mixed = true;

    const auto prefix = "Glow: layout has no glowMode; " + juce::String ((int) entries.size()) + " legacy value(s) ";
    if (mixed)
    {
        for (const auto& entry : entries)
            entry.widget->setGlow (entry.on ? 1 : 0, juce::jlimit (0.0f, 2.0f, entry.amount));
        logMessage (prefix + "MIXED -> kept as per-widget overrides");
    }
    else
    {
        const int v = reference == nullptr ? -1 : (reference->on ? 1 : 0);
        logMessage (prefix + "uniform (" + juce::String (v) + ") -> inherit the app setting");
    }
}
} // namespace

std::unique_ptr<juce::XmlElement> WidgetCanvas::writeLayout (bool forFile)
{
    auto root = std::make_unique<juce::XmlElement> ("HarmoluxLayout");
    root->setAttribute ("schemaVersion", 1);
    root->setAttribute ("cols", cols);
    root->setAttribute ("rows", rows);

    const auto* parent = getParentComponent();
    // Without a parent that has a size, the size last read from a document is written, so saving
    // at that moment does not lose it.
    if (parent != nullptr && parent->getWidth() > 0 && parent->getHeight() > 0)
    {
        root->setAttribute ("width", parent->getWidth());
        root->setAttribute ("height", parent->getHeight());
    }
    else if (documentWidth > 0 && documentHeight > 0)
    {
        root->setAttribute ("width", documentWidth);
        root->setAttribute ("height", documentHeight);
    }

    for (auto* frame : frames)
    {
        auto* e = root->createNewChildElement ("Widget");
        e->setAttribute ("type", frame->typeId);
        layout::writeDouble (*e, "gx", frame->gx);
        layout::writeDouble (*e, "gy", frame->gy);
        layout::writeDouble (*e, "gw", frame->gw);
        layout::writeDouble (*e, "gh", frame->gh);

        if (auto* w = frame->widget.get())
        {
            e->setAttribute ("font", w->fontName);
            e->setAttribute ("uid", w->uid);
            e->setAttribute ("glowMode", w->glowMode);
            layout::writeDouble (*e, "glowAmount", w->glowAmount);
            e->setAttribute ("noteNames", w->noteNames);
            e->setAttribute ("accentPaint", w->accentPaintText);
            e->setAttribute ("midiDeviceId", w->midiSourceId);
            e->setAttribute ("midiDeviceName", w->midiSourceName);
            w->saveSettings (*e);
        }
    }

    if (writeLayoutAttributes)
        writeLayoutAttributes (*root, forFile);
    return root;
}

void WidgetCanvas::readLayout (const juce::XmlElement& document, bool applySize)
{
    const juce::ScopedValueSetter<int> applying (documentDepth, documentDepth + 1);
    clearFrames();

    // A missing value keeps the present grid, and 100 columns become 48.
    cols = juce::jlimit (2, 48, layout::readInt (document, "cols", cols));
    rows = juce::jlimit (2, 32, layout::readInt (document, "rows", rows));

    std::vector<LegacyGlowEntry> legacyGlow;

    for (auto* e : document.getChildIterator())
    {
        if (! isWidgetElement (*e))
            continue;

        auto* widget = createFrame (e->getStringAttribute ("type"),
                                    readGridValue (*e, "gx", 0.0f, -maxGridExtent),
                                    readGridValue (*e, "gy", 0.0f, -maxGridExtent),
                                    readGridValue (*e, "gw", 2.0f, 0.0f),
                                    readGridValue (*e, "gh", 1.0f, 0.0f),
                                    e->getStringAttribute ("font").substring (0, maxFontNameLength));
        if (widget == nullptr)
            continue; // a type this program does not know

        const auto uid = e->getStringAttribute ("uid");
        if (uid.isNotEmpty())
            widget->uid = uid;

        // Runs before the shared attributes below, whose fallbacks are the widget's values at that
        // point: an absent attribute leaves what loadSettings set.
        widget->loadSettings (*e);

        const float amount = layout::readFloat (*e, "glowAmount", widget->glowAmount);
        // glowMode wins over the older glow attribute. Older values are only collected here,
        // because the choice between them needs all widgets.
        if (e->hasAttribute ("glowMode"))
            widget->setGlow (layout::readInt (*e, "glowMode", widget->glowMode), amount);
        else if (e->hasAttribute ("glow"))
            legacyGlow.push_back ({ widget, layout::readBool (*e, "glow", false), amount });

        widget->setNoteNames (juce::jlimit (-1, 2, layout::readInt (*e, "noteNames", widget->noteNames)));
        widget->setAccentPaint (e->getStringAttribute ("accentPaint", widget->accentPaintText));

        // The older attribute name is used only if the newer one is absent; an empty newer value
        // still counts as present and means no own source.
        const auto id = e->hasAttribute ("midiDeviceId") ? e->getStringAttribute ("midiDeviceId")
                                                         : e->getStringAttribute ("padDeviceId");
        const auto name = e->hasAttribute ("midiDeviceName") ? e->getStringAttribute ("midiDeviceName")
                                                             : e->getStringAttribute ("padDeviceName");
        widget->setMidiSource (id, name);
    }

    if (! legacyGlow.empty())
        migrateLegacyGlow (legacyGlow);

    layoutFrames();
    setGlobalKey (globalKey);

    if (readLayoutAttributes)
        readLayoutAttributes (document);

    // No screen is this large; the editor keeps the window inside its own screen's limits.
    const int w = juce::jmin (layout::readInt (document, "width", 0), maxStoredWindowSide);
    const int h = juce::jmin (layout::readInt (document, "height", 0), maxStoredWindowSide);
    if (w > 0 && h > 0)
    {
        documentWidth = w;
        documentHeight = h;
        // Undo and redo pass applySize as false, so the window keeps its size though the numbers
        // are remembered.
        if (applySize && onLayoutSize)
            onLayoutSize (w, h);
    }

    selectionChanged();
}

// Builds a new document from copies, leaving both inputs untouched. With 16 columns in the
// snapshot and 12 now, the result has 16, but width, height and the other root attributes stay
// current. Widgets come only from the snapshot, other child elements only from the current layout.
std::unique_ptr<juce::XmlElement> mergeLayouts (const juce::XmlElement& snapshot, const juce::XmlElement& current)
{
    auto result = std::make_unique<juce::XmlElement> (current.getTagName());
    for (int i = 0; i < current.getNumAttributes(); ++i)
        result->setAttribute (current.getAttributeName (i), current.getAttributeValue (i));

    for (const auto* name : { "cols", "rows" })
        if (snapshot.hasAttribute (name))
            result->setAttribute (name, snapshot.getStringAttribute (name));

    for (auto* child : snapshot.getChildIterator())
        if (isWidgetElement (*child))
            result->addChildElement (new juce::XmlElement (*child));

    for (auto* child : current.getChildIterator())
        if (! isWidgetElement (*child))
            result->addChildElement (new juce::XmlElement (*child));

    return result;
}
