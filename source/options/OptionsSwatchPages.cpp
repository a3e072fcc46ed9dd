// What the Interface, Meter gradient and Text & notes pages paint into their tile and swatch
// rectangles, what a press on them does, their context menus and the "+" colour picker.

#include "options/OptionsPanel.h"

#include "look/ColourMaps.h"
#include "look/Fonts.h"
#include "options/OptionsInk.h"

namespace
{
// Heights are fractions of the picture height, one for each of the 12 bars in a meter tile. The
// paint loop runs to a literal 12, so the table and that loop have to change together.
const float swatchBarHeights[12] = { 0.34f, 0.58f, 0.46f, 0.82f, 0.66f, 0.94f, 0.72f, 0.5f, 0.88f, 0.62f, 0.4f, 0.76f };

// Both strings hold raw UTF-8 bytes, so they must go through juce::String::fromUTF8 before drawing
// or the accented letters come out wrong.
struct NamingTileText
{
    const char* sample;
    const char* caption;
};
// The order is the value itself: the tile index is stored in namingTile and handed to
// onNoteNamesChanged. The literal is split before "ais" because a hex escape takes in every hex
// digit after it, and the "a" would be read as part of the cedilla's byte.
const NamingTileText swatchNamingTiles[3] = { { "C  D  E", "English" },
                                              { "Do  R\xc3\xa9  Mi", "Solf\xc3\xa8ge fran\xc3\xa7" "ais" },
                                              { "Do  Re  Mi", "Solf\xc3\xa8ge English" } };

juce::Colour swatchUnselectedDot()
{
    return juce::Colour (themeMode() == 1 ? 0xFFE0E0E6u : 0xFF2E2E34u);
}

// Two 2 px strokes are laid outside the tile: the first covers 0.5 to 2.5 px beyond the edge, the
// second 2 to 4 px. The first separates the coloured ring from the tile, and the coloured one goes
// last so it wins the half pixel they share. Layout needs at least 4 px free around a tile for the
// ring to show whole.
void swatchSelectionRing (juce::Graphics& g, juce::Rectangle<int> r, float corner, juce::Colour ring)
{
    g.setColour (optionsInk::slot (16));
    g.drawRoundedRectangle (r.toFloat().expanded (1.5f), corner + 1.0f, 2.0f);
    g.setColour (ring);
    g.drawRoundedRectangle (r.toFloat().expanded (3.0f), corner + 2.0f, 2.0f);
}

void swatchTileFrame (juce::Graphics& g, juce::Rectangle<int> r)
{
    g.setColour (optionsInk::slot (23));
    g.fillRoundedRectangle (r.toFloat(), 8.0f);
    g.setColour (optionsInk::slot (14));
    g.drawRoundedRectangle (r.toFloat().reduced (0.5f), 8.0f, 1.0f);
}

// Leaves 9 px at each side, 10 px on top and 26 px below, which is the 24 px name band plus a 2 px
// gap. The clamps keep a tile smaller than the margins from giving a negative size; its picture is
// then empty.
juce::Rectangle<int> swatchPictureArea (juce::Rectangle<int> r)
{
    return { r.getX() + 9, r.getY() + 10, juce::jmax (0, r.getWidth() - 18), juce::jmax (0, r.getHeight() - 36) };
}

/** The bottom band of a meter or gradient tile: divider, dot and name. */
void swatchTileBand (juce::Graphics& g, juce::Rectangle<int> r, const juce::String& name, bool selected, juce::Colour dot,
                     bool withDot)
{
    // The band is 24 px tall, so the 6 px dot starting 15 px above the bottom edge sits on its
    // centre line, level with the vertically centred name.
    const int bandY = r.getBottom() - 24;
    g.setColour (optionsInk::slot (2));
    g.fillRect (r.getX() + 1, bandY, juce::jmax (0, r.getWidth() - 2), 1);
    if (withDot)
    {
        g.setColour (selected ? dot : swatchUnselectedDot());
        g.fillEllipse ((float) r.getX() + 9.0f, (float) r.getBottom() - 15.0f, 6.0f, 6.0f);
    }
    g.setColour (optionsInk::slot (selected ? 3 : 15));
    g.setFont (uiFont (12.0f, selected ? 500 : 400));
    g.drawText (name, r.getX() + 22, bandY, r.getWidth() - 31, 24, juce::Justification::centredLeft, true);
}

void swatchPlus (juce::Graphics& g, juce::Point<float> c, float size, float thickness, juce::Colour colour)
{
    g.setColour (colour);
    g.drawLine (c.x - size / 2.0f, c.y, c.x + size / 2.0f, c.y, thickness);
    g.drawLine (c.x, c.y - size / 2.0f, c.x, c.y + size / 2.0f, thickness);
}

// The ring takes the cell's own colour, so the same value serves as fill and selection mark.
void swatchColourCell (juce::Graphics& g, juce::Rectangle<int> r, juce::uint32 colour, bool selected)
{
    g.setColour (juce::Colour (colour));
    g.fillRoundedRectangle (r.toFloat(), 6.0f);
    // The test is for exact opaque white, which gets a faint outline so the cell keeps a visible
    // edge; a near-white such as 0xFFFEFEFE is drawn without one.
    if (colour == 0xFFFFFFFFu)
    {
        g.setColour (optionsInk::slot (10).withMultipliedAlpha (0.45f));
        g.drawRoundedRectangle (r.toFloat(), 6.0f, 1.0f);
    }
    if (selected)
        swatchSelectionRing (g, r, 6.0f, juce::Colour (colour));
}

// Compares by content, not by id or name, so two tiles with the same stops both count as selected,
// as happens right after a gradient is duplicated. Colours must be identical, while positions only
// need to be approximately equal. A plain, non-gradient accent matches nothing.
bool swatchStopsMatch (const AccentPaint& paint, const SavedGradient& gradient)
{
    if (! paint.isGradient() || paint.stops.size() != gradient.stops.size())
        return false;
    for (size_t i = 0; i < paint.stops.size(); ++i)
        if (paint.stops[i].colour != gradient.stops[i].colour
            || ! juce::approximatelyEqual (paint.stops[i].position, gradient.stops[i].position))
            return false;
    return true;
}

// Returns the index of the first rectangle holding the point, or -1. Rectangle and data lists
// share their indices, so callers use the result directly as an item index once they have checked
// it against the data size.
int swatchHit (const std::vector<juce::Rectangle<int>>& rects, juce::Point<int> p)
{
    for (size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains (p))
            return (int) i;
    return -1;
}

/** Watches the "+" picker's selector and reports once when it goes. */
class CustomPickerWatch final : public juce::ComponentListener
{
public:
    CustomPickerWatch (juce::Component& selector, std::function<void()> closed)
        : watched (&selector), onClosed (std::move (closed))
    {
        selector.addComponentListener (this);
    }
    ~CustomPickerWatch() override
    {
        if (watched != nullptr)
            watched->removeComponentListener (this);
    }
    void componentBeingDeleted (juce::Component& c) override
    {
        c.removeComponentListener (this);
        watched = nullptr;
        // The callback is moved into a local first, so it can't run a second time from here, and
        // nothing in this object is touched after it returns.
        if (auto closed = std::move (onClosed))
            closed();
    }

private:
    juce::Component::SafePointer<juce::Component> watched;
    std::function<void()> onClosed;
};
} // namespace

//==============================================================================
void OptionsPanel::paintSwatchPages (juce::Graphics& g)
{
    using optionsInk::slot;
    // Pages 7, 8 and 6 are the ones drawn here; for any other page nothing is painted. Each branch
    // walks rectangle lists that must already be laid out, and the press handler tests the same
    // lists.
    if (currentPage == 7)
    {
        for (size_t k = 0; k < meterTileRects.size(); ++k)
        {
            const auto r = meterTileRects[k];
            const auto pic = swatchPictureArea (r);
            const bool selected = (int) k == meterTile;
            swatchTileFrame (g, r);
            juce::Colour dot;
            juce::String name;
            // Tile 0 stands for no shared map and shows a diagonal line instead of bars. Every
            // later tile k shows colour map k - 1, the same shift that the press handler applies
            // when it reports the choice.
            if (k == 0)
            {
                g.setColour (slot (19).withMultipliedAlpha (0.6f));
                g.drawLine ((float) pic.getX() + 6.0f, (float) pic.getBottom() - 6.0f, (float) (r.getRight() - 15),
                            (float) r.getY() + 16.0f, 1.4f);
                name = "Per widget";
                dot = slot (10);
            }
            else
            {
                const int map = (int) k - 1;
                const float pitch = (float) pic.getWidth() / 12.0f;
                // A 120 px picture gives a pitch of 10 and bars 8.5 px wide. The lower limit keeps
                // bars visible in narrow tiles, where pitch - 1.5 would reach zero or less.
                const float barWidth = juce::jmax (pitch - 1.5f, 1.5f);
                for (int j = 0; j < 12; ++j)
                {
                    const float h = (float) pic.getHeight() * swatchBarHeights[j];
                    // Bars sample the map from 0.28 for j = 0 to 1.0 for j = 11, leaving out the
                    // lowest part of the map. The dot's 0.7552 is 0.28 + 0.66 * 0.72, a point
                    // about two thirds along the same range.
                    g.setColour (juce::Colour (colourMapColour (map, (float) j / 11.0f * 0.72f + 0.28f)));
                    g.fillRoundedRectangle ((float) pic.getX() + (float) j * pitch + 0.5f, (float) pic.getBottom() - h,
                                            barWidth, h, 1.5f);
                }
                name = colourMapNames()[map];
                dot = juce::Colour (colourMapColour (map, 0.7552f));
            }
            swatchTileBand (g, r, name, selected, dot, true);
            if (selected)
                swatchSelectionRing (g, r, 8.0f, dot);
        }
    }
    else if (currentPage == 8)
    {
        // The extra limit of 3 keeps i inside swatchNamingTiles even if more rectangles were laid
        // out.
        for (size_t i = 0; i < namingTileRects.size() && i < 3; ++i)
        {
            const auto r = namingTileRects[i];
            const bool selected = (int) i == namingTile;
            swatchTileFrame (g, r);
            // The sample row takes up to 20 px, the gap up to 4, and the caption whatever is left
            // inside the 10 px margins. A 60 px tile gives 20, 4 and 16; a 42 px tile gives 20, 2
            // and 0, so the caption is the first to lose its room.
            const int s = juce::jmin (r.getHeight() - 20, 20);
            const int gap = juce::jmin (r.getHeight() - 20 - s, 4);
            g.setColour (slot (3));
            g.setFont (uiMonoFont (15.0f, 500));
            g.drawText (juce::String::fromUTF8 (swatchNamingTiles[i].sample), r.getX() + 12, r.getY() + 10,
                        r.getWidth() - 24, s, juce::Justification::centredLeft, true);
            g.setColour (slot (selected ? 13 : 19));
            g.setFont (uiFont (11.5f, 400));
            g.drawText (juce::String::fromUTF8 (swatchNamingTiles[i].caption), r.getX() + 12, r.getY() + 10 + s + gap,
                        r.getWidth() - 24, r.getHeight() - 20 - s - gap, juce::Justification::topLeft, true);
            if (selected)
                swatchSelectionRing (g, r, 8.0f, slot (5));
        }
    }
    else if (currentPage == 6)
    {
        const auto& builtIns = builtInGradients();
        // Tiles run built-in gradients first, then saved ones, and any tile past both is the "New
        // gradient" tile. swatchPagePressed decodes an index in the same order, so the two must
        // stay in step.
        const size_t gradientCount = builtIns.size() + userGradients.size();
        for (size_t i = 0; i < gradientTileRects.size(); ++i)
        {
            const auto r = gradientTileRects[i];
            const auto pic = swatchPictureArea (r);
            swatchTileFrame (g, r);
            if (i < gradientCount)
            {
                const auto& gradient = i < builtIns.size() ? builtIns[i] : userGradients[i - builtIns.size()];
                AccentPaint paint;
                paint.stops = gradient.stops;
                // Dividing by width - 1 puts the last pixel column exactly at position 1.0: with
                // 100 columns, c = 99 gives 99 / 99. For widths of 1 or 2 the divisor is 1, which
                // avoids dividing by zero.
                const float d = pic.getWidth() - 1 >= 2 ? (float) (pic.getWidth() - 1) : 1.0f;
                for (int c = 0; c < pic.getWidth(); ++c)
                {
                    g.setColour (juce::Colour (paint.colourAt ((float) c / d)));
                    g.fillRect (pic.getX() + c, pic.getY(), 1, pic.getHeight());
                }
                const auto dot = juce::Colour (paint.dominantColour());
                const bool selected = swatchStopsMatch (accentPaint, gradient);
                swatchTileBand (g, r, gradient.name, selected, dot, true);
                if (selected)
                    swatchSelectionRing (g, r, 8.0f, dot);
            }
            else
            {
                swatchPlus (g, pic.toFloat().getCentre(), 14.0f, 1.6f, slot (15));
                g.setColour (slot (19));
                g.setFont (uiFont (12.0f, 400));
                g.drawText ("New gradient", r.getX() + 9, r.getBottom() - 24, pic.getWidth(), 24,
                            juce::Justification::centredLeft, true);
            }
        }
        // Each loop is bounded by both the rectangles and the colours, so a layout that is
        // momentarily out of step with its list can't index past either. Selection goes by colour
        // value, so a saved colour equal to a preset is ringed in both rows.
        for (size_t i = 0; i < accentSwatchRects.size() && i < accentPresets.size(); ++i)
            swatchColourCell (g, accentSwatchRects[i], accentPresets[i], accentPresets[i] == customColour);
        for (size_t i = 0; i < savedSwatchRects.size() && i < savedColours.size(); ++i)
            swatchColourCell (g, savedSwatchRects[i], savedColours[i], savedColours[i] == customColour);
        if (! plusSwatchRect.isEmpty())
        {
            juce::Path outline;
            outline.addRoundedRectangle (plusSwatchRect.toFloat(), 6.0f);
            juce::Path dashed;
            const float dashes[] = { 3.0f, 3.0f };
            // createDashedStroke yields the outline of the dashes as a shape, which is why the
            // result is filled and not stroked. The two lengths are 3 px on and 3 px off.
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
            g.setColour (slot (10).withMultipliedAlpha (0.6f));
            g.fillPath (dashed);
            swatchPlus (g, plusSwatchRect.toFloat().getCentre(), 10.0f, 1.4f, slot (15));
        }
        for (size_t k = 0; k < backdropSwatchRects.size() && k < backdropColours.size(); ++k)
        {
            const auto r = backdropSwatchRects[k];
            // An entry of 0 isn't drawn as a colour: the cell is filled with slot 0 and crossed by
            // a diagonal line further down. The press handler still reports the raw 0.
            const auto fill = backdropColours[k] == 0 ? slot (0) : juce::Colour (backdropColours[k]);
            g.setColour (fill);
            g.fillRoundedRectangle (r.toFloat(), 6.0f);
            g.setColour (slot (10).withAlpha ((juce::uint8) 115));
            g.drawRoundedRectangle (r.toFloat(), 6.0f, 1.0f);
            if ((int) k == backdropIndex)
                swatchSelectionRing (g, r, 6.0f, fill);
            if (backdropColours[k] == 0)
            {
                g.setColour (slot (10).withAlpha ((juce::uint8) 178));
                g.drawLine ((float) r.getX() + 5.0f, (float) r.getBottom() - 5.0f, (float) r.getRight() - 5.0f,
                            (float) r.getY() + 5.0f, 1.0f);
            }
        }
    }
}

//==============================================================================
bool OptionsPanel::swatchPagePressed (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const bool right = e.mods.isPopupMenu();
    if (currentPage == 7)
    {
        const int k = swatchHit (meterTileRects, p);
        if (k < 0)
            return false;
        // Must be worked out before meterTile is overwritten. The page is rebuilt only when the
        // choice crosses between tile 0 and a map: going from 0 to 3 rebuilds, going from 2 to 5
        // just repaints.
        const bool rebuild = (k == 0) != (meterTile == 0);
        meterTile = k;
        if (rebuild)
            refreshPage();
        repaint();
        // Listeners get the map index, so tile 0 arrives as -1.
        if (onMeterPaletteChanged)
            onMeterPaletteChanged (k - 1);
        return true;
    }
    if (currentPage == 8)
    {
        const int i = swatchHit (namingTileRects, p);
        if (i < 0)
            return false;
        namingTile = i;
        repaint();
        if (onNoteNamesChanged)
            onNoteNamesChanged (i);
        return true;
    }
    if (currentPage != 6)
        return false;

    const int builtInCount = (int) builtInGradients().size();
    if (const int i = swatchHit (gradientTileRects, p); i >= 0)
    {
        const int gradientCount = builtInCount + (int) userGradients.size();
        if (i >= gradientCount)
        {
            gradientEditor.open (std::nullopt);
            gradientEditorOpen = true;
            refreshPage();
        }
        else if (right)
        {
            // Only saved gradients have a menu. A right press on a built-in one is still consumed
            // and does not apply it.
            if (i >= builtInCount)
            {
                juce::PopupMenu menu;
                menu.addItem (1, "Edit");
                menu.addItem (2, "Duplicate");
                menu.addSeparator();
                menu.addItem (3, "Delete");
                // The menu answers later, when the panel may already be gone, so the callback
                // holds a SafePointer and a copied index instead of this.
                juce::Component::SafePointer<OptionsPanel> safe (this);
                const int savedIndex = i - builtInCount;
                menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                                    [safe, savedIndex] (int result)
                                    {
                                        if (safe != nullptr)
                                            safe->gradientMenuChosen (result, savedIndex);
                                    });
            }
        }
        else
        {
            applyGradient (i < builtInCount ? builtInGradients()[(size_t) i] : userGradients[(size_t) (i - builtInCount)]);
        }
        return true;
    }

    // Shared by presets and saved colours. The new value is stored before the callback runs, so a
    // listener that reads the panel back sees the colour it is being told about.
    auto picked = [this] (juce::uint32 colour)
    {
        customColour = colour;
        repaint();
        if (onAccentColourChanged)
            onAccentColourChanged (customColour);
    };
    if (const int i = swatchHit (accentSwatchRects, p); i >= 0 && i < (int) accentPresets.size())
    {
        picked (accentPresets[(size_t) i]);
        return true;
    }
    if (! plusSwatchRect.isEmpty() && plusSwatchRect.contains (p))
    {
        openCustomColourPicker();
        return true;
    }
    if (const int i = swatchHit (savedSwatchRects, p); i >= 0 && i < (int) savedColours.size())
    {
        if (right)
        {
            juce::PopupMenu menu;
            menu.addItem (1, "Remove from saved");
            juce::Component::SafePointer<OptionsPanel> safe (this);
            menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                                [safe, i] (int result)
                                {
                                    if (safe != nullptr)
                                        safe->savedColourMenuChosen (result, i);
                                });
        }
        else
        {
            picked (savedColours[(size_t) i]);
        }
        return true;
    }
    if (const int k = swatchHit (backdropSwatchRects, p); k >= 0 && k < (int) backdropColours.size())
    {
        backdropIndex = k;
        repaint();
        if (onBackdropColourChanged)
            onBackdropColourChanged (backdropColours[(size_t) k]);
        return true;
    }
    return false;
}

// The list may have changed while the menu was open, so the index is checked again here. Result 0
// means the menu was dismissed; 1, 2 and 3 are the item ids given in swatchPagePressed.
void OptionsPanel::gradientMenuChosen (int result, int savedIndex)
{
    if (result == 0 || savedIndex < 0 || savedIndex >= (int) userGradients.size())
        return;
    if (result == 1)
    {
        gradientEditor.open (userGradients[(size_t) savedIndex]);
        gradientEditorOpen = true;
    }
    else if (result == 2)
    {
        // A full copy is taken, not a reference, because push_back can move the vector's storage.
        // It gets a fresh id so the two entries stay distinct, and goes at the end so existing
        // indices keep their meaning.
        auto copy = userGradients[(size_t) savedIndex];
        copy.id = makeGradientId();
        copy.name << " copy";
        userGradients.push_back (copy);
        if (onSavedGradientsChanged)
            onSavedGradientsChanged (userGradients);
    }
    else if (result == 3)
    {
        // Only the saved list changes here; accentPaint is left alone even when it came from the
        // deleted gradient.
        userGradients.erase (userGradients.begin() + savedIndex);
        if (onSavedGradientsChanged)
            onSavedGradientsChanged (userGradients);
    }
    refreshPage();
}

void OptionsPanel::savedColourMenuChosen (int result, int savedIndex)
{
    if (result != 1 || savedIndex < 0 || savedIndex >= (int) savedColours.size())
        return;
    savedColours.erase (savedColours.begin() + savedIndex);
    if (onSavedColoursChanged)
        onSavedColoursChanged (savedColours);
    // The number of saved colours has changed, so the swatches need laying out again before the
    // repaint.
    resized();
    repaint();
}

//==============================================================================
void OptionsPanel::openCustomColourPicker()
{
    // Drops the watch on any earlier picker first. Its destructor detaches silently, so replacing
    // a picker doesn't trigger the closing step for the old one.
    customPickerWatch.reset();
    ColourCallout::Options options;
    options.selectorFlags = juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace;
    options.width = 280;
    options.height = 300;
    options.background = optionsInk::slot (21);
    options.labelText = optionsInk::slot (3);
    accentCallout.onColourChanged = [this] (juce::Colour colour) { customColourPicked (colour); };
    // plusSwatchRect is in content's coordinates, while the callout is anchored in screen
    // coordinates.
    const auto anchor = content.localAreaToGlobal (plusSwatchRect);
    accentCallout.openAt (anchor, juce::Colour (customColour), options);
    // The selector is fetched after openAt and may be null, in which case no watch is set and
    // closing adds nothing to the saved colours.
    if (auto* selector = accentCallout.getSelector())
        customPickerWatch = std::make_unique<CustomPickerWatch> (*selector, [this] { customColourPickerClosed(); });
}

// Runs for each change the picker reports, so the accent follows the drag live, but nothing is
// saved until the picker closes. Alpha is forced to 255 so that the value can equal an opaque
// preset or saved colour.
void OptionsPanel::customColourPicked (juce::Colour colour)
{
    customColour = colour.withAlpha ((juce::uint8) 255).getARGB();
    repaint();
    if (onAccentColourChanged)
        onAccentColourChanged (customColour);
}

// Saves whatever customColour holds at closing time, unless it is already a preset or a saved
// colour, so the list gains no duplicates.
void OptionsPanel::customColourPickerClosed()
{
    const bool known = std::find (accentPresets.begin(), accentPresets.end(), customColour) != accentPresets.end()
                       || std::find (savedColours.begin(), savedColours.end(), customColour) != savedColours.end();
    if (known)
        return;
    // Newest goes first, so trimming to 12 drops the oldest: with 12 already saved, the thirteenth
    // entry at the back is the one lost.
    savedColours.insert (savedColours.begin(), customColour);
    if (savedColours.size() > 12)
        savedColours.resize (12);
    if (onSavedColoursChanged)
        onSavedColoursChanged (savedColours);
    resized();
    repaint();
}
