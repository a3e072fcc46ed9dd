/*
 * Builds a two-column grid of add buttons from a fixed catalogue and reports clicks through
 * callbacks. The constructor makes one tile per catalogue entry, in order, and resized later walks
 * the same catalogue to place the tiles and rebuild the heading rectangles that Content::paint
 * draws. A click travels from the tile to the content's onAdd, then to onAddWidget. The catalogue,
 * the tile list and the type id list must therefore keep the same order and length.
 */
#include "editor/WidgetPalette.h"

#include "look/Fonts.h"
#include "look/ThemePalette.h"

namespace
{
constexpr int titleHeight = 45, bottomMargin = 8, tileHeight = 46, tileGap = 7, headerHeight = 16;

// Divides each channel's distance to 255 by 1 + amount, so dark channels gain most and 255 stays
// put: with amount 0.1, 0 becomes 23. Alpha is kept.
juce::Colour brighter (juce::Colour c, float amount)
{
    auto channel = [amount] (juce::uint8 v) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - (float) v) / (1.0f + amount)); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}
} // namespace

WidgetPalette::Tile::Tile (const juce::String& caption) : juce::Button (caption)
{
    setButtonText (caption);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void WidgetPalette::Tile::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    auto base = juce::Colour (themePalette().surface);
    // Pressed is tested first because a pressed button is normally also hovered.
    if (down)
        base = brighter (base, 0.1f);
    else if (over)
        base = brighter (base, 0.05f);
    g.setColour (base);
    g.fillRoundedRectangle (bounds, 7.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (over ? 36 : 23)));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 7.0f, 1.0f);
    g.setColour (juce::Colour (0xFFC9C9D0));
    g.setFont (uiFont (11.5f, 500));
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1, 1.0f);
}

void WidgetPalette::Content::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (themePalette().accent));
    g.setFont (uiMonoFont (10.0f, 500).withExtraKerningFactor (0.14f));
    for (const auto& h : headers)
        g.drawText (h.text, h.area, juce::Justification::centredLeft, false);
}

WidgetPalette::WidgetPalette()
{
    // Each pair is caption, then type id. Tiles are made from this list only once, below, so
    // changing it afterwards would put resized out of step with the tiles.
    categories = {
        { "Notes & theory",
          { { "Keyboard", "keyboard" }, { "Piano Roll", "pianoRoll" }, { "Chord Name", "chordName" },
            { "Circle", "circleOfFifths" }, { "Now Playing", "notePills" }, { "Chromatic", "chromaticStrip" },
            { "Key Badge", "keyBadge" }, { "Staff", "musicStaff" }, { "Pad Grid", "padGrid" } } },
        { "Rhythm & timing", { { "Metronome", "metronome" }, { "Beat Bar", "beatBar" } } },
        { "Audio & metering",
          { { "Scope", "oscilloscope" }, { "Spectrum", "spectrum" }, { "Spectrogram", "spectrogram" },
            { "Waveform", "waveform" }, { "VU", "vuMeter" }, { "Loudness", "loudness" },
            { "Stereometer", "stereometer" }, { "Camera", "camera" } } },
    };

    content = std::make_unique<Content>();
    content->categories = &categories;
    // onAddWidget is looked up at click time, so it may be set or replaced after construction.
    content->onAdd = [this] (const juce::String& typeId)
    {
        if (onAddWidget)
            onAddWidget (typeId);
    };
    for (const auto& category : categories)
        for (const auto& [caption, typeId] : category.items)
        {
            auto tile = std::make_unique<Tile> (caption);
            auto* c = content.get();
            // The raw pointer stays valid because the content owns the tile that holds this
            // lambda.
            tile->onClick = [c, typeId = typeId]
            {
                if (c->onAdd)
                    c->onAdd (typeId);
            };
            c->addAndMakeVisible (*tile);
            c->tiles.push_back (std::move (tile));
            tileTypes.push_back (typeId);
        }

    // False leaves ownership with the unique_ptr; the viewport must not delete the content as
    // well.
    viewport.setViewedComponent (content.get(), false);
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setScrollBarThickness (8);
    addAndMakeVisible (viewport);
}

WidgetPalette::~WidgetPalette()
{
    // Detached first so that the viewport never refers to a deleted content.
    viewport.setViewedComponent (nullptr, false);
    content.reset();
}

int WidgetPalette::getPreferredHeight() const
{
    int h = 8;
    // Rows round up, so nine items take five rows: 5 * 53 + 26 = 291. The 26 is the heading's 16 +
    // 4 plus the 6 after each category in resized.
    for (const auto& c : categories)
        h += (((int) c.items.size() + 1) / 2) * (tileHeight + tileGap) + 26;
    // The 59 is the title's 45, the bottom margin's 8 and the 6 that ends the content. At this
    // height the list fits without scrolling: 8 + 291 + 79 + 238 + 59 = 675.
    return h + 59;
}

WidgetPalette::Tile* WidgetPalette::tileFor (const juce::String& typeId) const
{
    for (size_t i = 0; i < tileTypes.size(); ++i)
        if (tileTypes[i] == typeId)
            return content->tiles[i].get();
    return nullptr;
}

void WidgetPalette::resized()
{
    const int W = getWidth(), H = getHeight();
    closeArea = { W - 30, 12, 20, 20 };
    // The clamps here and below keep the viewport's height from going negative when the palette is
    // shorter than its title and margin.
    const int top = juce::jmin (H, titleHeight);
    const int remaining = H - top;
    const int viewH = juce::jmax (0, remaining - juce::jmin (remaining, bottomMargin));
    viewport.setBounds (2, top, juce::jmax (0, W - 4), viewH);

    const int V = viewport.getWidth();
    // Ten pixels leave room for the 8 pixel scroll bar. For a palette 300 wide, V is 296, CW 286,
    // IW 262 and TW 127.
    const int CW = juce::jmax (V - 10, 120);
    const int IW = CW - 24;
    const int TW = (IW - tileGap) / 2;

    content->headers.clear();
    int y = 8;
    size_t index = 0;
    for (const auto& category : categories)
    {
        content->headers.push_back ({ { 14, y, juce::jmax (0, IW - 2), headerHeight }, category.title });
        y += headerHeight + 4;
        const int count = (int) category.items.size();
        // The index runs on across categories while k restarts, so each category begins in the
        // left column. For k = 3 the tile lands in the right column, second row.
        for (int k = 0; k < count; ++k, ++index)
            content->tiles[index]->setBounds ((TW + tileGap) * (k % 2) + 12, y + (k / 2) * (tileHeight + tileGap), TW, tileHeight);
        y += ((count + 1) / 2) * (tileHeight + tileGap);
        y += 6;
    }
    content->setSize (CW, y + 6);
}

void WidgetPalette::paint (juce::Graphics& g)
{
    const auto& p = themePalette();
    const int W = getWidth(), H = getHeight();
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (p.panelBackground));
    g.fillRoundedRectangle (bounds, 11.0f);
    g.setColour (juce::Colour (p.panelBorder));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 11.0f, 1.0f);

    g.setColour (juce::Colour (p.text));
    g.setFont (uiFont (13.0f, 600));
    g.drawText ("Add widget", juce::Rectangle<int> (14, 0, W < 29 ? 0 : W - 28, juce::jlimit (0, 44, H)),
                juce::Justification::centredLeft, false);
    g.setColour (juce::Colour (p.textMuted));
    g.setFont (uiFont (13.0f, 400));
    g.drawText ("X", closeArea, juce::Justification::centred, false);
    if (W > 2)
    {
        g.setColour (juce::Colour (0x12FFFFFFu));
        // Fills the last pixel row of the title area; the viewport starts right below, at 45.
        g.fillRect (1, 44, W - 2, 1);
    }
}

void WidgetPalette::mouseUp (const juce::MouseEvent& e)
{
    // closeArea is empty until the first resized, so nothing matches before then.
    if (closeArea.contains (e.getPosition()) && onClose)
        onClose();
}
