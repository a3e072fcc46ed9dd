/*
 * Lays out and draws a play button, a time readout and a loop toggle for the MIDI file player, and
 * turns clicks into player changes. metrics() derives the sizes from the height, resized() turns
 * them into three rectangles, and paint() and mouseUp() both work from those rectangles, so an
 * empty one is neither drawn nor clickable. Live bars register themselves in a static list that
 * pollAll() walks. poll() compares the player with the last polled values and repaints only on a
 * difference.
 */
#include "editor/TransportBar.h"

#include "look/BarInk.h"
#include "look/Fonts.h"
#include "look/TextMetrics.h"
#include "midi/MidiFilePlayer.h"

#include <cmath>

namespace
{
// Rounds up, so a box of this whole-pixel width is not narrower than its text.
int ceilWidth (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (glyphRunWidth (font, text));
}

const juce::String loopLabel = juce::String (juce::CharPointer_UTF8 ("\xe2\x86\xba LOOP"));

// Live bars, for the editor's tick to poll; message thread only.
juce::Array<TransportBar*>& liveTransportBars()
{
    static juce::Array<TransportBar*> bars;
    return bars;
}
} // namespace

TransportBar::TransportBar (MidiFilePlayer& playerToUse)
    : player (playerToUse)
{
    liveTransportBars().add (this);
    // shownPosition starts empty and positionText() gives at least "0:00", so this call counts as
    // one polled repaint.
    poll(); // start from the player's state, so the first tick finds nothing new
}

TransportBar::~TransportBar()
{
    liveTransportBars().removeFirstMatchingValue (this);
}

void TransportBar::setFontHeight (float height)
{
    if (height == fontHeight)
        return;
    fontHeight = height;
    resized();
}

// All sizes follow from the height unless setFontHeight() gave a font. For h = 28 the pad is 3,
// the gap 4, inner 22, the button 22, and the font 22 * 0.46 = 10.12, raised to its floor of 11.
TransportBar::Metrics TransportBar::metrics (int h) const
{
    Metrics m;
    m.pad = juce::jlimit (2, 10, juce::roundToInt (h * 0.12));
    m.gap = juce::jlimit (4, 12, juce::roundToInt (h * 0.16));
    const int inner = juce::jmax (8, h - 2 * m.pad);
    m.fontHeight = fontHeight > 0.0f ? fontHeight : juce::jlimit (11.0f, 22.0f, (float) inner * 0.46f);
    m.loopPad = juce::jlimit (5, 14, juce::roundToInt (m.fontHeight * 0.6f));
    m.buttonSize = juce::jlimit (22, 40, inner);
    m.timeWidth = ceilWidth (uiMonoFont (m.fontHeight, 600), "88:88 / 88:88") + 10;
    // The drawn label also has an arrow and a space that are not measured here; the padding and
    // the extra 14 pixels are their room.
    m.loopWidth = ceilWidth (uiFont (m.fontHeight * 0.85f, 500), "LOOP") + 2 * m.loopPad + 14;
    return m;
}

// The narrowest width at which resized() still shows the loop button: it leaves exactly gap +
// loopWidth + timeWidth after the play button and first gap. One pixel less drops the loop.
int TransportBar::getPreferredWidth (int height) const
{
    const auto m = metrics (height);
    return m.loopWidth + 2 * m.gap + 2 * m.pad + m.timeWidth + m.buttonSize;
}

juce::String TransportBar::formatTime (double seconds)
{
    if (! std::isfinite (seconds) || seconds < 0.0)
        seconds = 0.0;
    // The cap keeps the cast within 64-bit range. Minutes are not split into hours: 125.9 gives
    // "2:05" and 3725 gives "62:05".
    const auto whole = (juce::int64) std::floor (juce::jmin (seconds, 1.0e12));
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

juce::String TransportBar::positionText() const
{
    return formatTime (juce::jmax (0.0, player.publishedPosition.load()));
}

void TransportBar::resized()
{
    // Cleared first, so the early return below leaves nothing to draw or click.
    playArea = timeArea = loopArea = {};
    const int W = getWidth(), H = getHeight();
    const auto m = metrics (H);
    const int d = W - 2 * m.pad;
    if (d <= 0 || H <= 0)
        return;

    const int slot = juce::jmin (d, m.buttonSize);
    const int buttonHeight = juce::jmin (m.buttonSize, H);
    // In a narrow bar the button keeps its size and overhangs both sides equally: with d = 10, pad
    // 3 and a 22 pixel button, x is 3 - 6 = -3.
    playArea = { m.pad + (slot - m.buttonSize) / 2, (H - buttonHeight) / 2, m.buttonSize, buttonHeight };

    const int firstGap = juce::jmin (d - slot, m.gap);
    int r = d - slot - firstGap;
    const int timeX = m.pad + slot + firstGap;
    int timeWidth = m.timeWidth;
    // The loop button is the first to go: it appears only if the full time text and a gap fit
    // beside it. Otherwise the time gets all that remains.
    if (r >= m.gap + m.loopWidth + m.timeWidth)
    {
        const int loopHeight = juce::jmin (H, 24);
        loopArea = { m.pad + d - m.loopWidth, (H - loopHeight) / 2, m.loopWidth, loopHeight };
        r -= m.loopWidth;
        r -= juce::jmin (r, m.gap);
    }
    else
    {
        timeWidth = r;
    }
    timeArea = { timeX, 0, juce::jmax (0, juce::jmin (r, timeWidth)), H };
    repaint();
}

void TransportBar::paint (juce::Graphics& g)
{
    const bool song = player.hasSong();
    const auto m = metrics (getHeight());

    if (! playArea.isEmpty())
    {
        const auto box = playArea.toFloat();
        g.setColour (barInk::fieldBackground());
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (barInk::outline());
        g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);

        g.setColour (song ? barInk::textPrimary() : barInk::textMuted());
        const float cx = box.getCentreX(), cy = box.getCentreY();
        const float s = juce::jmin (box.getWidth(), box.getHeight()) * 0.34f;
        if (player.playing.load())
        {
            g.fillRect (cx - s * 0.42f, cy - s * 0.55f, s * 0.34f, s * 1.1f);
            g.fillRect (cx + s * 0.42f - s * 0.34f, cy - s * 0.55f, s * 0.34f, s * 1.1f);
        }
        else
        {
            juce::Path triangle;
            triangle.addTriangle (cx - 0.36f * s, cy - 0.6f * s, cx - 0.36f * s, cy + 0.6f * s, cx + 0.55f * s, cy);
            g.fillPath (triangle);
        }
    }

    if (! timeArea.isEmpty())
    {
        const auto font = uiMonoFont (m.fontHeight, 600);
        g.setFont (font);
        const auto p = positionText();
        const auto rest = " / " + formatTime (player.songLengthSeconds);
        const int pw = ceilWidth (font, p);
        g.setColour (song ? barInk::textPrimary() : barInk::textMuted());
        // The 10 spare pixels keep the position from being shortened with an ellipsis while the
        // area has room for it.
        g.drawText (p, timeArea.getX(), timeArea.getY(), juce::jmax (0, juce::jmin (timeArea.getWidth(), pw + 10)), getHeight(),
                    juce::Justification::centredLeft, true);
        // The song length is left out whole when both parts do not fit, rather than cut short.
        if (pw + ceilWidth (font, rest) < timeArea.getWidth())
        {
            g.setColour (barInk::textDisabled());
            g.drawText (rest, timeArea.getX() + pw, timeArea.getY(), juce::jmax (0, timeArea.getWidth() - pw), getHeight(),
                        juce::Justification::centredLeft, true);
        }
    }

    if (! loopArea.isEmpty())
    {
        const auto box = loopArea.toFloat();
        juce::Colour label;
        if (player.loop.load())
        {
            const auto accent = barInk::accent();
            g.setColour (accent);
            g.fillRoundedRectangle (box, 4.0f);
            const float R = accent.getFloatRed(), G = accent.getFloatGreen(), B = accent.getFloatBlue();
            // Weighted brightness picks a readable label: pure green gives about 0.83 and gets
            // dark text, pure blue about 0.26 and gets white.
            const float brightness = std::sqrt (0.241f * R * R + 0.691f * G * G + 0.068f * B * B);
            label = juce::Colour (brightness > 0.72f ? 0xFF16161Au : 0xFFFFFFFFu);
        }
        else
        {
            g.setColour (barInk::fieldBackground());
            g.fillRoundedRectangle (box, 4.0f);
            g.setColour (barInk::outline());
            g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
            label = barInk::textPrimary();
        }
        g.setColour (label);
        g.setFont (uiFont (m.fontHeight * 0.85f, 500));
        g.drawText (loopLabel, loopArea, juce::Justification::centred, true);
    }
}

// Clicks do nothing without a song. onChange comes last, after the player has been changed, and
// not for clicks outside both buttons.
void TransportBar::mouseUp (const juce::MouseEvent& e)
{
    if (! player.hasSong())
        return;
    if (playArea.contains (e.getPosition()))
        player.setPlaying (! player.playing.load());
    else if (loopArea.contains (e.getPosition()))
        player.loop = ! player.loop.load();
    else
        return;
    repaint();
    if (onChange != nullptr)
        onChange();
}

void TransportBar::pollAll()
{
    // Walks a copy, so the iteration does not depend on the live list staying unchanged.
    for (auto* bar : juce::Array<TransportBar*> (liveTransportBars()))
        bar->poll();
}

// Compares the formatted text, not the raw time, so movement within one second causes no repaint.
void TransportBar::poll()
{
    const bool playing = player.playing.load();
    const bool looping = player.loop.load();
    auto position = positionText();
    if (playing == shownPlaying && looping == shownLooping && position == shownPosition)
        return;
    shownPlaying = playing;
    shownLooping = looping;
    shownPosition = std::move (position);
    ++polledRepaints;
    repaint();
}
