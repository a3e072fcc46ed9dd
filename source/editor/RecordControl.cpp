/*
 * Draws the split record button and turns a grab-clip button's drag into a file drag out of the
 * program. RecordControl holds only display state: its setters store a value and repaint, and a
 * click goes to one of two callbacks without changing that state, so the owner must report back
 * through setRecording(). GrabClipButton uses dragStarted to keep one press from being both a drag
 * and a click.
 */
#include "editor/RecordControl.h"

#include "look/BarInk.h"
#include "look/Fonts.h"
#include "look/TextMetrics.h"
#include "services/FileDragOut.h"

namespace
{
// getIdealWidth() measures with the same fonts that paint() draws with; otherwise the reserved
// width would not fit the text.
juce::Font labelFont() { return uiFont (14.5f, 500); }
juce::Font badgeFont() { return uiMonoFont (10.5f, 500); }
} // namespace

//==============================================================================
void RecordControl::setRecording (bool shouldShowRecording)
{
    if (recording == shouldShowRecording)
        return;
    // The elapsed time is not reset here; the badge shows what setElapsedSeconds() stored last.
    recording = shouldShowRecording;
    repaint();
}

void RecordControl::setFormat (int newFormat)
{
    // Clamped before the comparison, so 7 while the format is already 2 causes no repaint.
    newFormat = juce::jlimit (0, 2, newFormat);
    if (format == newFormat)
        return;
    format = newFormat;
    repaint();
}

void RecordControl::setElapsedSeconds (int seconds)
{
    if (elapsedSeconds == seconds)
        return;
    elapsedSeconds = seconds;
    if (recording)
        repaint();
}

juce::String RecordControl::badgeText() const
{
    if (recording)
    {
        // Negative times show as 00:00, and 3725 seconds as 62:05.
        const int elapsed = juce::jmax (0, elapsedSeconds);
        return juce::String::formatted ("%02d:%02d", elapsed / 60, elapsed % 60);
    }
    static const char* const names[] = { "AUDIO", "VIDEO", "MIDI" };
    return names[juce::jlimit (0, 2, format)];
}

int RecordControl::getIdealWidth() const
{
    // As wide recording as not: the bar's other controls never move under the pointer when a take
    // starts or stops (and moving them would cost the click a round trip to the X server each).
    const int label = juce::jmax (glyphRunPixels (labelFont(), "Stop"), glyphRunPixels (labelFont(), "Record"));
    const int badge = juce::jmax (glyphRunPixels (badgeFont(), badgeText()), glyphRunPixels (badgeFont(), "00:00"));
    // The 85 is 26 before the label, 8 between label and badge, 14 of badge padding, 26 for the
    // chevron and 11 to spare.
    return label + badge + 85;
}

void RecordControl::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto accent = barInk::accent();

    g.setColour (recording ? accent.withAlpha ((juce::uint8) 0x24) : barInk::fieldBackground());
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 4.0f);
    g.setColour (recording ? accent.withAlpha ((juce::uint8) 0xBF) : barInk::outline());
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (0, w - 1), (float) juce::jmax (0, h - 1), 4.0f, 1.0f);

    // On a control narrower than the chevron part, that part takes the whole width, which agrees
    // with mouseUp(), where such a click opens the menu.
    const int cw = juce::jmin (w, chevronWidth);
    const int x0 = w - cw;
    g.setColour (barInk::separator());
    g.fillRect (x0, h / 2 - 8, 1, 16);

    g.setColour (accent);
    g.fillEllipse (12.0f, (float) (h / 2 - 3), 6.0f, 6.0f);

    const auto label = juce::String (recording ? "Stop" : "Record");
    const int labelWidth = glyphRunPixels (labelFont(), label);
    g.setColour (barInk::textPrimary());
    g.setFont (labelFont());
    g.drawText (label, 26, 0, labelWidth + 4, h, juce::Justification::centredLeft, false);

    const auto badge = badgeText();
    // Placed after the label actually drawn, so the badge shifts between "Record" and "Stop"
    // although the control's width allows for both.
    const juce::Rectangle<int> badgeArea (labelWidth + 34, h / 2 - 9, glyphRunPixels (badgeFont(), badge) + 14, 18);
    g.setColour (barInk::pressed().withAlpha ((juce::uint8) (recording ? 140 : 255)));
    g.fillRoundedRectangle (badgeArea.toFloat(), 3.0f);
    g.setColour (recording ? barInk::textSecondary() : barInk::textDisabled());
    g.setFont (badgeFont());
    g.drawText (badge, badgeArea, juce::Justification::centred, false);

    const float cx = (float) (x0 + cw / 2), cy = (float) (h / 2);
    juce::Path chevron;
    chevron.addTriangle (cx - 4.0f, cy - 2.0f, cx + 4.0f, cy - 2.0f, cx, cy + 3.0f);
    g.setColour (barInk::textDisabled());
    g.fillPath (chevron);
}

void RecordControl::mouseUp (const juce::MouseEvent& e)
{
    // A release outside the control or after a drag does nothing. At a width of 200, x = 173 still
    // records and x = 174 opens the format menu.
    if (e.x < 0 || e.y < 0 || e.x >= getWidth() || e.y >= getHeight() || e.mouseWasDraggedSinceMouseDown())
        return;
    const auto& callback = e.x < getWidth() - chevronWidth ? onRecord : onFormatMenu;
    if (callback != nullptr)
        callback();
}

//==============================================================================
GrabClipButton::GrabClipButton (const juce::String& label)
    : IconTextButton (label)
{
    startDrag = [] (const juce::StringArray& paths) { return performExternalDrag (paths); };
}

juce::StringArray GrabClipButton::draggableFiles (const juce::Array<juce::File>& files)
{
    juce::StringArray paths;
    for (const auto& f : files)
        if (f.getFullPathName().isNotEmpty() && f.existsAsFile())
            paths.add (f.getFullPathName());
    return paths;
}

bool GrabClipButton::performExternalDrag (const juce::StringArray& paths)
{
    return harmolux::dragFilesOutOfProgram (paths);
}

void GrabClipButton::mouseDown (const juce::MouseEvent& e)
{
    // Cleared on each press too, in case the release that ended an earlier drag never arrived
    // here.
    dragStarted = false;
    IconTextButton::mouseDown (e);
}

void GrabClipButton::mouseDrag (const juce::MouseEvent& e)
{
    if (dragStarted || e.getDistanceFromDragStart() < 8 || getFiles == nullptr)
        return;
    // Set before getFiles() runs, so further moves in the same press cannot produce the files
    // again. It stays set when there is nothing to drag or the drag fails to start, and the
    // release then still does not click.
    dragStarted = true;
    const auto paths = draggableFiles (getFiles());
    if (paths.isEmpty())
    {
        if (onNothingToDrag != nullptr)
            onNothingToDrag();
    }
    else if (startDrag != nullptr)
    {
        startDrag (paths);
    }
    // The press put the button in its down state, and mouseUp() will not pass the release to the
    // base class.
    setState (juce::Button::buttonNormal);
}

void GrabClipButton::mouseUp (const juce::MouseEvent& e)
{
    if (dragStarted)
    {
        dragStarted = false;
        setState (juce::Button::buttonNormal);
        return;
    }
    IconTextButton::mouseUp (e);
}
