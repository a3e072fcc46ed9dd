/*
 * Lays out, draws and hit-tests a list of chord readings with a two-button footer, or a short hint
 * with a link when there is no chord. hotSpotAt() and paint() each walk the same geometry from top
 * to bottom, so a change to one has to be made in the other. Mouse and digit keys both end in
 * activate(), which stores the choice and dismisses the enclosing call-out box. The destructor
 * then calls onDismiss and posts the stored choice to the message loop, so onAction runs when the
 * popover no longer exists.
 */
#include "widgets/music/AlternatesPopover.h"

#include "look/Fonts.h"
#include "widgets/music/MusicInk.h"

#include <algorithm>
#include <cmath>

namespace
{
// The popover's inner geometry for a W × H size, shared by painting and hit testing.
struct PopoverGeometry
{
    int innerWidth;   // iw
    int innerHeight;  // e
    int headerHeight; // hh

    PopoverGeometry (int w, int h)
        : innerWidth (std::max (w - 2, 0)),
          innerHeight (std::max (h - 2, 0)),
          headerHeight (std::min (innerHeight, 27))
    {
    }
};

constexpr int rowHeight = 30;
constexpr int footerHeight = 32;
constexpr int emptyStateLinkOffset = 42;
// Serves as a marker at the start of a label: paintFooterButton replaces it with the drawn icon.
constexpr juce::juce_wchar pencilSign = 0x270E;

// The accent with each colour channel moved towards white: c' = trunc(255 − (255 − c) × keep).
juce::Colour lightAccent (float keep)
{
    const auto a = musicInk::accent();
    auto lift = [keep] (juce::uint8 c) { return (juce::uint8) (int) (255.0f - (255.0f - (float) c) * keep); };
    return juce::Colour (lift (a.getRed()), lift (a.getGreen()), lift (a.getBlue()), a.getAlpha());
}

// A pencil pointing down-left, filling a square box.
juce::Path pencilIcon (juce::Rectangle<float> box)
{
    // All the points scale with the width alone, so the box must be square for the icon to fill
    // it.
    const float w = box.getWidth();
    juce::Path body;
    // The shaft from the upper right to near the lower left, then the tip.
    body.startNewSubPath (0.72f * w, 0.0f);
    body.lineTo (w, 0.28f * w);
    body.lineTo (0.30f * w, 0.98f * w);
    body.lineTo (0.02f * w, 0.70f * w);
    body.closeSubPath();
    body.startNewSubPath (0.0f, 0.78f * w);
    body.lineTo (0.22f * w, w);
    body.lineTo (0.0f, w);
    body.closeSubPath();
    body.applyTransform (juce::AffineTransform::translation (box.getX(), box.getY()));
    return body;
}

void fillRect (juce::Graphics& g, juce::Colour colour, int x, int y, int w, int h)
{
    // Callers pass what is left of the space, which can be zero or negative in a small popover;
    // such rectangles are skipped before the colour is set.
    if (w <= 0 || h <= 0)
        return;
    g.setColour (colour);
    g.fillRect (x, y, w, h);
}
} // namespace

// Called for each Reading that is built without a tag colour, so a row keeps the hint colour of
// that moment.
juce::uint32 AlternatesPopover::defaultTagColour()
{
    return musicInk::textHintArgb();
}

AlternatesPopover::AlternatesPopover (std::vector<Reading> rows, bool hasDefinitionIn, bool chordValidIn, int maxWidth)
    : readings (std::move (rows)), hasDefinition (hasDefinitionIn), chordValid (chordValidIn)
{
    // Needed for the digit keys to reach keyPressed.
    setWantsKeyboardFocus (true);
    // Measures the member, because rows has already been moved from.
    const auto size = preferredSize (readings, chordValid, maxWidth);
    setSize (size.x, size.y);
}

AlternatesPopover::~AlternatesPopover()
{
    // The order matters to the owner: it hears of the dismissal first, and of the choice in a
    // later message. Closing without a choice gives onDismiss alone.
    if (onDismiss)
        onDismiss();
    postPendingChoice();
}

int AlternatesPopover::nameColumnWidth (int width) noexcept
{
    const int iw = std::max (width - 2, 0);
    const int n = std::min (iw, 24);
    // Up to 24 pixels go to the row number and 88 to the tag side: a width of 210 leaves 208 - 24
    // - 88 = 96 for the name.
    return std::max (iw - n - 88, 0);
}

juce::Point<int> AlternatesPopover::preferredSize (const std::vector<Reading>& rows, bool withChord, int maxWidth)
{
    int width = 210;
    const auto tagFont = uiMonoFont (9.5f, 400);
    const auto nameFont = uiMonoFont (13.5f, 400);
    int widestName = 0;
    for (const auto& r : rows)
    {
        const int nameWidth = (int) std::ceil (nameFont.getStringWidthFloat (r.name));
        widestName = std::max (widestName, nameWidth);
        // Rounding up to whole pixels keeps a name from being cut for a fraction of one. The 52
        // covers the borders, the number column, the right margin and a gap between name and tag.
        width = std::max (width, (int) std::ceil (tagFont.getStringWidthFloat (r.tag)) + nameWidth + 52);
    }
    // The name column leaves room for the number and the tag, so tag + name + 52 can still cut
    // a long name short: grow by what the column lacks, as far as the canvas allows.
    const int lacking = widestName - nameColumnWidth (width);
    // With a name of 120 and a tag of 40 the width is first 212, whose name column holds 98. The
    // missing 22 make it 234, and the column then holds exactly 120. The outer maximum means that
    // a small maxWidth stops the growth but never shrinks the width below what was already found.
    if (lacking > 0)
        width = std::max (width, std::min (width + lacking, maxWidth));
    // The 60 is made up of 2 for the borders, 27 for the header and 31 for the footer.
    const int height = withChord ? rowHeight * (int) rows.size() + 60 : 102;
    return { width, height };
}

int AlternatesPopover::hotSpotAt (int width, int height, int rowCount, bool withChord, bool withDefinition, int x, int y)
{
    // The border columns at both sides belong to no hot spot.
    if (! (x > 0 && x < width - 1))
        return none;

    const PopoverGeometry geo (width, height);
    const int hh = geo.headerHeight;

    if (! withChord)
    {
        // The link starts one pixel past emptyStateLinkOffset below the header and runs to the
        // inner bottom edge: at the height of 102 it covers y 70 to 100. The maximum makes the
        // range empty, not reversed, when there is no room.
        const int linkEnd = hh + std::max (43, geo.innerHeight - hh + 1);
        return (y >= hh + 43 && y < linkEnd) ? definitionsLink : none;
    }

    // The rows share out what the header leaves, each taking 30 or the rest. In a popover 120 high
    // with two rows, row 0 covers y 28 to 57, row 1 covers 58 to 87 and the footer starts at 88. A
    // row that gets no height cannot be hit, and left never drops below zero.
    int left = geo.innerHeight - hh;
    int top = hh + 1;
    for (int i = 0; i < rowCount; ++i)
    {
        const int r = std::min (left, rowHeight);
        if (y >= top && y < top + r)
            return i;
        top += r;
        left -= r;
    }

    const int f = std::min (left, footerHeight);
    if (y >= top && y < top + f)
    {
        // The same split as the buttons in paint(): with an inner width of 208, x from 1 to 104 is
        // "add" and the rest is "edit".
        if (x < geo.innerWidth / 2 + 1)
            return addLabel;
        return withDefinition ? editLabel : none;
    }
    return none;
}

int AlternatesPopover::rowForCharacter (juce::juce_wchar character, int rowCount)
{
    // Only the digits pick rows; other characters (':' and letters lie above '9' in the code
    // table) must not reach rows past the ninth.
    if (character < '1' || character > '9')
        return -1;
    // '3' gives index 2, which counts only when there are at least three rows.
    const int index = (int) (character - '1');
    return index < rowCount ? index : -1;
}

void AlternatesPopover::activate (int code)
{
    // Stays -1 for the row already shown, so choosing that row closes the box and reports nothing.
    int action = -1;
    ChordDefinition definition;

    if (code >= 0 && code < (int) readings.size())
    {
        const auto& row = readings[(size_t) code];
        if (! row.current)
        {
            action = row.action;
            definition = row.definition;
        }
    }
    else if (code == addLabel)
        action = ChordLabelAction::create;
    else if (code == editLabel)
    {
        // Returns before the box is touched, so the popover stays open, as it does for a code that
        // matches no hot spot.
        if (! hasDefinition)
            return;
        action = ChordLabelAction::edit;
    }
    else if (code == definitionsLink)
        action = ChordLabelAction::openSettings;
    else
        return;

    auto* box = findParentComponentOfClass<juce::CallOutBox>();
    if (action >= 0)
    {
        // onAction is copied into the choice, because the popover's own member is gone by the time
        // the callback runs.
        pending = std::make_unique<PendingChoice> (PendingChoice { onAction, action, definition });
        if (box == nullptr)
            postPendingChoice(); // not in a box: nothing to wait for
    }

    // The box deletes this popover a little later; the destructor then posts the choice, so the
    // owner hears of it only once the popover has gone.
    if (box != nullptr)
        box->dismiss();
}

void AlternatesPopover::postPendingChoice()
{
    if (pending == nullptr)
        return;
    // Emptying pending before the post means a choice made outside a box is not sent again by the
    // destructor.
    auto choice = std::move (*pending);
    pending.reset();
    // Captures the choice by value and not this, as the message may be handled after the popover
    // is deleted.
    juce::MessageManager::callAsync ([choice]
                                     {
                                         if (choice.callback)
                                             choice.callback (choice.action, choice.definition);
                                     });
}

void AlternatesPopover::setHover (int code)
{
    // Mouse moves arrive far more often than the hot spot changes, so an unchanged one costs no
    // repaint.
    if (code == hoverIndex)
        return;
    hoverIndex = code;
    setMouseCursor (code != none ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void AlternatesPopover::mouseMove (const juce::MouseEvent& e)
{
    setHover (hotSpotAt (getWidth(), getHeight(), (int) readings.size(), chordValid, hasDefinition, e.x, e.y));
}

void AlternatesPopover::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex != none)
    {
        hoverIndex = none;
        repaint();
    }
}

void AlternatesPopover::mouseUp (const juce::MouseEvent& e)
{
    // Only the place of release counts: a press elsewhere that is dragged onto a row still picks
    // it.
    activate (hotSpotAt (getWidth(), getHeight(), (int) readings.size(), chordValid, hasDefinition, e.x, e.y));
}

bool AlternatesPopover::keyPressed (const juce::KeyPress& key)
{
    // The empty state has no rows to pick. Returning false lets the key travel on to other
    // components.
    if (! chordValid)
        return false;
    const int row = rowForCharacter (key.getTextCharacter(), (int) readings.size());
    if (row < 0)
        return false;
    // The key counts as used even when the row is the current one and nothing is reported.
    activate (row);
    return true;
}

void AlternatesPopover::paintFooterButton (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                                           bool enabled, bool hovered) const
{
    if (hovered && enabled)
        fillRect (g, musicInk::hoverFill(), area.getX(), area.getY(), area.getWidth(), area.getHeight());

    // The cast selects the overload that takes alpha as 0..255; 77 is about 30 % opacity.
    const auto colour = lightAccent (0.71428573f).withAlpha ((juce::uint8) (enabled ? 255 : 77));
    const auto font = uiMonoFont (10.0f, 400).withExtraKerningFactor (0.1f);
    juce::Rectangle<int> textArea (area.getX() + 11, area.getY(), std::max (area.getWidth() - 22, 0),
                                   std::max (area.getHeight(), 0));
    g.setColour (colour);
    g.setFont (font);

    // The embedded faces have no pencil sign (U+270E), so it is drawn as a small icon in the
    // space of one character.
    auto label = text;
    if (label.startsWithChar (pencilSign))
    {
        const float cell = font.getStringWidthFloat ("M");
        // Limited by the ascent as well, so that the icon does not stand taller than the text
        // beside it.
        const float size = std::min (cell, font.getAscent() * 0.95f);
        const auto box = juce::Rectangle<float> ((float) textArea.getX(), (float) textArea.getCentreY() - size * 0.5f,
                                                 size, size);
        g.fillPath (pencilIcon (box));
        label = label.substring (1);
        // Moves the rest of the label to where it would start after one character of this
        // fixed-width font.
        textArea.removeFromLeft ((int) std::ceil (cell));
    }
    g.drawText (label, textArea, juce::Justification::centredLeft, false);
}

void AlternatesPopover::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const PopoverGeometry geo (w, h);
    const int iw = geo.innerWidth;
    const int e = geo.innerHeight;
    const int hh = geo.headerHeight;
    const auto accentLight = lightAccent (0.71428573f);

    // Panel and outline.
    const juce::Rectangle<float> frame (0.5f, 0.5f, (float) std::max (w - 1, 0), (float) std::max (h - 1, 0));
    g.setColour (musicInk::panel());
    g.fillRoundedRectangle (frame, 3.0f);
    g.setColour (musicInk::accent().withAlpha ((juce::uint8) 0x73));
    g.drawRoundedRectangle (frame, 3.0f, 1.0f);

    // Header.
    g.setColour (accentLight);
    g.setFont (uiMonoFont (9.5f, 500).withExtraKerningFactor (0.14f));
    g.drawText (chordValid ? "ALTERNATE READINGS" : "NOTHING SOUNDING", juce::Rectangle<int> (12, 1, std::max (w - 24, 0), hh),
                juce::Justification::centredLeft, false);
    fillRect (g, musicInk::divider(), 1, hh + 1, iw, 1);

    if (! chordValid)
    {
        // At the height of 102 this is 42, which puts the link at y = 70 with a height of 31, the
        // area that hotSpotAt tests.
        const int m = std::min (e - hh, emptyStateLinkOffset);
        g.setColour (musicInk::textHint());
        g.setFont (uiFont (11.5f, 400));
        g.drawFittedText ("Play a chord to see alternate readings.",
                          juce::Rectangle<int> (12, hh + 7, std::max (w - 24, 0), std::max (m - 12, 0)),
                          juce::Justification::topLeft, 3, 1.0f);
        paintFooterButton (g, juce::String ("GO TO CHORD DEFINITIONS ") + juce::String::charToString (0x2192),
                           { 1, hh + 1 + m, iw, e - hh - m }, true, hoverIndex == definitionsLink);
        return;
    }

    // From here on the steps follow the row walk in hotSpotAt, with the same start, row height and
    // remainder.
    int left = e - hh;
    int y = hh + 1;
    const int n = std::min (iw, 24);
    const auto currentColour = lightAccent (0.7407407f);
    for (size_t i = 0; i < readings.size(); ++i)
    {
        const auto& row = readings[i];
        const int r = std::min (left, rowHeight);

        // The current row shows no hover, as picking it changes nothing.
        if (hoverIndex == (int) i && ! row.current)
            fillRect (g, musicInk::hoverFill(), 1, y, iw, r);
        if (row.current)
            fillRect (g, musicInk::accent(), 1, y, 2, r);

        g.setColour (musicInk::textDisabled());
        g.setFont (uiMonoFont (10.0f, 400));
        g.drawText (juce::String ((int) i + 1), juce::Rectangle<int> (1, y, n, r), juce::Justification::centred, false);

        auto nameColour = musicInk::textPrimary();
        // The current mark wins over the dimming when a row is both.
        if (row.current)
            nameColour = currentColour;
        else if (row.disabled)
            nameColour = nameColour.withAlpha ((juce::uint8) 0x8C);
        g.setColour (nameColour);
        g.setFont (uiMonoFont (13.5f, 400));
        // The last argument ends a name that is too long in an ellipsis instead of letting it run
        // under the tag.
        g.drawText (row.name, juce::Rectangle<int> (n + 1, y, nameColumnWidth (w), r),
                    juce::Justification::centredLeft, true);

        g.setColour (juce::Colour (row.tagColour));
        g.setFont (uiMonoFont (9.5f, 400).withExtraKerningFactor (0.1f));
        // Spans the whole row after the number and aligns right, so the tag ends 9 pixels before
        // the inner edge whatever its length.
        g.drawText (row.tag, juce::Rectangle<int> (n + 1, y, std::max (iw - n - 9, 0), r),
                    juce::Justification::centredRight, false);

        fillRect (g, musicInk::divider(), n + 1, y + r, iw - n, 1);

        y += r;
        left -= r;
    }

    const int f = std::min (left, footerHeight);
    fillRect (g, musicInk::divider(), 1, y, iw, 1);
    // Integer division gives the odd pixel to the right-hand button: 209 splits into 104 and 105.
    const int half = iw / 2;
    paintFooterButton (g, "+ ADD LABEL", { 1, y, half, f }, true, hoverIndex == addLabel);
    // Inset by 6 at the top and bottom; with a footer of 12 or less the height is not positive and
    // fillRect draws nothing.
    fillRect (g, musicInk::divider(), half + 1, y + 6, 1, f - 12);
    // Without a definition the label is dimmed, and hotSpotAt gives none there, so it shows no
    // hover either.
    paintFooterButton (g, juce::String::charToString (pencilSign) + " EDIT LABEL", { half + 1, y, iw - half, f }, hasDefinition,
                       hoverIndex == editLabel);
}
