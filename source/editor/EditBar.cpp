/*
 * Runs the editing toolbar: arranging, snapping, grid size, adding widgets, window ratio and
 * window size. The public setters bring the bar in line with outside state without calling back,
 * while user actions update the bar first and then report through the on... callbacks, which may
 * be empty. The two size fields exist while the bar is shown: they are made when it becomes
 * visible and dropped by a later message. resized() also decides which of the ratio and size
 * controls fit, so changes that affect widths have to end there.
 */
#include "editor/EditBar.h"

#include "canvas/MathHelpers.h"
#include "look/Fonts.h"
#include "look/ThemePalette.h"

namespace
{
juce::Colour captionColour() { return juce::Colour (themePalette().iconFaint); }

int valueOf (const juce::TextEditor& field)
{
    // Only digits count; anything else reads as 0 (the field only takes digits anyway).
    return field.getText().retainCharacters ("0123456789").getIntValue();
}

// Centres a box of (w x h) in the slice [x, x + sliceW) and vertically in the bar.
void centreIn (juce::Component& c, int x, int sliceW, int w, int h, int barH)
{
    c.setBounds (x + (sliceW - w) / 2, (barH - h) / 2, w, h);
}
} // namespace

const std::vector<EditBar::RatioPreset>& EditBar::ratioPresets()
{
    // The position in this list matters: the menu uses index + 1 as item id and puts a separator
    // after the first entry. A ratio of 0 means no lock.
    static const std::vector<RatioPreset> presets { { "Free", 0.0 },      { "16:9", 16.0 / 9.0 }, { "9:16", 9.0 / 16.0 },
                                                    { "1:1", 1.0 },       { "4:5", 0.8 },         { "4:3", 4.0 / 3.0 } };
    return presets;
}

//==============================================================================
bool EditBar::NumberField::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    // Up and Down are taken from the text editor when a nudge handler is set, for example +1 for
    // Up and -10 for Shift+Down. Without a handler they act as normal editing keys.
    if (onNudge && (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey))
    {
        const int step = key.getModifiers().isShiftDown() ? 10 : 1;
        onNudge (code == juce::KeyPress::upKey ? step : -step);
        return true;
    }
    return juce::TextEditor::keyPressed (key);
}

void EditBar::ToolButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& p = themePalette();
    const float w = (float) getWidth(), h = (float) getHeight();
    if (highlighted || down)
    {
        g.setColour (juce::Colour (p.controlHover).withAlpha (down ? 0.9f : 0.5f));
        g.fillRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 5.0f);
    }

    // Top left corner of a 13 x 10 icon centred in the button; the rectangles below are offsets
    // from it.
    const float x0 = w / 2.0f - 6.5f, y0 = h / 2.0f - 5.0f;
    g.setColour (juce::Colour (p.icon));
    switch (kind)
    {
        case 0:
            g.fillRect (x0, y0, 2.0f, 10.0f);
            g.fillRect (x0 + 2.0f, y0, 8.0f, 3.0f);
            g.fillRect (x0 + 2.0f, y0 + 5.0f, 5.0f, 3.0f);
            break;
        case 1:
            g.fillRect (x0 + 5.5f, y0, 2.0f, 10.0f);
            // The bars use a second colour and are drawn after the centre line, so they cover it
            // where they cross.
            g.setColour (juce::Colour (p.textMuted));
            g.fillRect (x0 + 1.0f, y0 + 1.0f, 11.0f, 3.0f);
            g.fillRect (x0 + 3.0f, y0 + 6.0f, 7.0f, 3.0f);
            break;
        case 2:
            g.fillRect (x0 + 11.0f, y0, 2.0f, 10.0f);
            g.fillRect (x0 + 3.0f, y0, 8.0f, 3.0f);
            g.fillRect (x0 + 6.0f, y0 + 5.0f, 5.0f, 3.0f);
            break;
        case 3:
            for (const float dx : { 0.0f, 5.0f, 10.0f })
                g.fillRect (x0 + dx, y0 + 2.0f, 3.0f, 6.0f);
            break;
        default:
        {
            // The vertical icon is 8 wide and 13 high, so it needs its own origin.
            const float x1 = w / 2.0f - 4.0f, y1 = h / 2.0f - 6.5f;
            for (const float dy : { 0.0f, 5.0f, 10.0f })
                g.fillRect (x1, y1 + dy, 8.0f, 3.0f);
            break;
        }
    }
}

//==============================================================================
EditBar::EditBar()
{
    styleCaption (arrangeCaption, "ARRANGE");

    const char* tips[] = { "Align left", "Align centres", "Align right", "Distribute horizontally", "Distribute vertically" };
    // The index selects the icon, the tooltip and the action, so their orders must match. 0 to 2
    // go to onAlign unchanged; 3 and 4 become 0 and 1 for onDistribute.
    for (int i = 0; i < 5; ++i)
    {
        auto button = std::make_unique<ToolButton> (i);
        button->setTooltip (tips[i]);
        button->onClick = [this, i]
        {
            if (i < 3)
            {
                if (onAlign)
                    onAlign (i);
            }
            else if (onDistribute)
                onDistribute (i - 3);
        };
        addAndMakeVisible (*button);
        arrangeButtons.push_back (std::move (button));
    }

    tidyButton.setVariant (3);
    tidyButton.setMonoLabel();
    tidyButton.setIcon (13);
    tidyButton.setTooltip ("Auto-arrange into a balanced grid");
    tidyButton.onClick = [this]
    {
        if (onTidyUp)
            onTidyUp();
    };
    addAndMakeVisible (tidyButton);

    snapButton.setVariant (3);
    snapButton.setMonoLabel();
    snapButton.setIcon (15);
    snapButton.setTooltip ("Snap to grid + alignment guides");
    snapButton.onClick = [this]
    {
        // The bar's own state changes first, so the callback receives the new value.
        setSnap (! snapOn);
        if (onSnapChanged)
            onSnapChanged (snapOn);
    };
    addAndMakeVisible (snapButton);
    // Snap starts on without telling the owner, because setSnap() does not call back.
    setSnap (true);

    styleCaption (gridCaption, "GRID");
    gridSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    gridSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    gridSlider.setRange (8.0, 48.0, 1.0);
    gridSlider.setValue (24.0, juce::dontSendNotification);
    gridSlider.onValueChange = [this]
    {
        // The slider moves in whole steps, so the cast loses nothing.
        const int n = (int) gridSlider.getValue();
        gridValue.setText (juce::String (n) + "px", juce::dontSendNotification);
        if (onGridChanged)
            onGridChanged (n);
    };
    addAndMakeVisible (gridSlider);
    // The slider's start value was set silently, so this text has to match it by hand.
    gridValue.setText ("24px", juce::dontSendNotification);
    gridValue.setColour (juce::Label::textColourId, captionColour());
    gridValue.setFont (uiMonoFont (11.5f, 400));
    addAndMakeVisible (gridValue);

    addButton.setVariant (3);
    addButton.setMonoLabel();
    addButton.setIcon (9);
    addButton.setTooltip ("Add a widget");
    addButton.onClick = [this]
    {
        if (onAddWidget)
            onAddWidget();
    };
    addAndMakeVisible (addButton);

    styleCaption (ratioCaption, "RATIO");
    ratioButton.setVariant (3);
    ratioButton.setMonoLabel();
    ratioButton.setChevron();
    ratioButton.setTooltip (juce::String::fromUTF8 ("Lock the window's shape so it always resizes in this aspect ratio \xe2\x80\x94 drag it "
                                                    "to whatever size suits your screen and recordings stay in format."));
    ratioButton.onClick = [this] { showRatioMenu(); };
    addAndMakeVisible (ratioButton);

    styleCaption (sizeCaption, "SIZE");
    timesLabel.setText (juce::String::fromUTF8 ("\xc3\x97"), juce::dontSendNotification);
    timesLabel.setColour (juce::Label::textColourId, captionColour());
    timesLabel.setFont (uiMonoFont (11.5f, 400));
    timesLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (timesLabel);
}

EditBar::~EditBar()
{
    // Clears the fields' callbacks before the members are destroyed, so a focus change during
    // teardown cannot call applySize().
    dropSizeFields();
}

void EditBar::visibilityChanged()
{
    if (isVisible())
    {
        makeSizeFields();
        return;
    }
    // Dropped after the message queue's turn: hiding the bar moved the focus away first, and a
    // field that had it commits its size from its focus-loss message, already queued.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<EditBar> (this)]
                                     {
                                         // The bar may have been shown again before this message
                                         // ran, and then its fields must stay.
                                         if (auto* bar = safe.getComponent(); bar != nullptr && ! bar->isVisible())
                                             bar->dropSizeFields();
                                     });
}

void EditBar::makeSizeFields()
{
    // Fields that already exist are kept, along with anything being typed.
    if (widthField != nullptr)
        return;
    widthField = std::make_unique<NumberField>();
    heightField = std::make_unique<NumberField>();
    setUpSizeField (*widthField, true);
    setUpSizeField (*heightField, false);
    // New fields are empty and have no place yet: the forced sync fills in the current size, and
    // resized() positions them or hides them if there is no room.
    syncSizeFields (true);
    resized();
}

void EditBar::dropSizeFields()
{
    if (widthField == nullptr)
        return;
    // Deleting a field that has the focus can trigger its focus-loss handler, so the callbacks go
    // first.
    for (auto* field : { widthField.get(), heightField.get() })
    {
        field->onNudge = nullptr;
        field->onReturnKey = nullptr;
        field->onEscapeKey = nullptr;
        field->onFocusLost = nullptr;
    }
    widthField.reset();
    heightField.reset();
}

void EditBar::styleCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, captionColour());
    label.setJustificationType (juce::Justification::centredLeft);
    label.setFont (uiMonoFont (10.0f, 500).withExtraKerningFactor (0.14f));
    label.setBorderSize ({});
    addAndMakeVisible (label);
}

void EditBar::setUpSizeField (NumberField& field, bool isWidth)
{
    field.setMultiLine (false);
    field.setReturnKeyStartsNewLine (false);
    field.setJustification (juce::Justification::centred);
    // Five digits limit typed input to 99999, well within an int.
    field.setInputRestrictions (5, "0123456789");
    field.setSelectAllWhenFocused (true);
    field.setFont (uiMonoFont (11.5f, 400));
    field.setTooltip (juce::String::fromUTF8 ("Window size, including the title bar \xe2\x80\x94 the rect a video take records. With a ratio "
                                              "locked the other side follows. Up/Down nudges, Shift+Up/Down by 10."));
    // Giving up the focus runs onFocusLost, so applySize() is called a second time, by then on the
    // numbers the first call wrote back.
    field.onReturnKey = [this, isWidth]
    {
        applySize (isWidth);
        if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
            focused->giveAwayKeyboardFocus();
    };
    field.onFocusLost = [this, isWidth] { applySize (isWidth); };
    // The order matters: the focus loss commits whatever the field holds, so the current size is
    // put back first and the typed number is dropped.
    field.onEscapeKey = [this]
    {
        syncSizeFields (true);
        if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
            focused->giveAwayKeyboardFocus();
    };
    // Goes through the field's text because applySize() reads its input there: 800 with Shift+Up
    // becomes 810 and is then limited like a typed value. Capturing the field by reference is
    // fine, as the callback belongs to that field.
    field.onNudge = [this, isWidth, &field] (int delta)
    {
        field.setText (juce::String (juce::jmax (0, valueOf (field) + delta)), juce::dontSendNotification);
        applySize (isWidth);
    };
    addAndMakeVisible (field);
}

//==============================================================================
void EditBar::setSnap (bool on)
{
    snapOn = on;
    snapButton.setVariant (on ? 2 : 3);
    repaint();
}

void EditBar::setGridPx (int px)
{
    gridSlider.setValue ((double) px, juce::dontSendNotification);
    gridValue.setText (juce::String (px) + "px", juce::dontSendNotification);
}

void EditBar::setRatio (double newRatio)
{
    // Updates the label without resizing the window or calling onRatioChanged.
    if (harmolux::approximatelyEqual (newRatio, ratio))
        return;
    ratio = newRatio;
    updateRatioLabel();
}

void EditBar::setSizeLimits (int minW, int minH, int maxW, int maxH)
{
    // Keeps each minimum at 1 or more and each maximum no lower than its minimum, as jlimit in
    // applySize() requires. A minimum of 400 with a maximum of 300 gives 400 for both.
    minWidth = minW < 2 ? 1 : minW;
    minHeight = minH < 2 ? 1 : minH;
    maxWidth = juce::jmax (maxW, minWidth);
    maxHeight = juce::jmax (maxH, minHeight);
}

void EditBar::setCurrentSize (int width, int height)
{
    if (width == currentWidth && height == currentHeight)
        return;
    currentWidth = width;
    currentHeight = height;
    // Not forced, so a field the user is typing in keeps its text while the window changes size.
    syncSizeFields (false);
}

void EditBar::setLayoutMode (bool captions, bool isWide, bool grid)
{
    // showRatioAndSize is part of the test, so a call that finds it false goes through even when
    // the three flags match.
    if (captions == showCaptions && isWide == wide && grid == showGrid && showRatioAndSize)
        return;
    showCaptions = captions;
    wide = isWide;
    showGrid = grid;
    showRatioAndSize = true;
    arrangeCaption.setVisible (showCaptions);
    gridCaption.setVisible (showGrid);
    gridSlider.setVisible (showGrid);
    gridValue.setVisible (showGrid);
    for (auto* b : { &tidyButton, &snapButton, &addButton })
    {
        b->setIconOnly (! wide);
        b->repaint();
    }
    resized();
}

void EditBar::setAddActive (bool active)
{
    addButton.setVariant (active ? 0 : 3);
    repaint();
}

void EditBar::updateRatioLabel()
{
    juce::String name = "Free";
    for (const auto& preset : ratioPresets())
        if (harmolux::approximatelyEqual (preset.ratio, ratio))
        {
            name = preset.name;
            break;
        }
    if (ratioButton.getButtonText() != name)
    {
        ratioButton.setButtonText (name);
        ratioButton.repaint();
    }
}

void EditBar::syncSizeFields (bool force)
{
    if (widthField == nullptr)
        return;
    if (force || ! widthField->hasKeyboardFocus (true))
        widthField->setText (juce::String (currentWidth), juce::dontSendNotification);
    if (force || ! heightField->hasKeyboardFocus (true))
        heightField->setText (juce::String (currentHeight), juce::dontSendNotification);
}

// Turns the fields into a permitted size and reports it. The edited side leads and, with a locked
// ratio, the other is computed from it. An empty or zero field stands for the current size.
// onSizeChanged is called even if the size stays the same, for instance when a field loses the
// focus unedited.
void EditBar::applySize (bool widthEdited)
{
    int w = widthField != nullptr ? valueOf (*widthField) : 0, h = heightField != nullptr ? valueOf (*heightField) : 0;
    if (w <= 0)
        w = currentWidth;
    if (h <= 0)
        h = currentHeight;

    const bool locked = ratio > 0.0;
    if (widthEdited)
    {
        w = juce::jlimit (minWidth, maxWidth, w);
        if (locked)
            h = juce::roundToInt ((double) w / ratio);
    }
    else
    {
        h = juce::jlimit (minHeight, maxHeight, h);
        if (locked)
            w = juce::roundToInt ((double) h * ratio);
    }
    // The computed side may exceed its maximum, so both are brought back along the ratio. With
    // 16:9 and maxima of 1920 x 1000, a width of 1920 asks for a height of 1080; the height
    // becomes 1000 and the width 1778. The height check comes second because it can only reduce
    // the width further.
    if (locked)
    {
        if (w > maxWidth)
        {
            w = maxWidth;
            h = juce::roundToInt ((double) maxWidth / ratio);
        }
        if (h > maxHeight)
        {
            w = juce::roundToInt ((double) maxHeight * ratio);
            h = maxHeight;
        }
    }
    // The limits win over the ratio: at 16:9 a width of 400 gives 225, which a minimum height of
    // 300 raises to 300.
    w = juce::jlimit (minWidth, maxWidth, w);
    h = juce::jlimit (minHeight, maxHeight, h);

    // Stored before the callback, so an owner that answers with setCurrentSize() and the same
    // numbers changes nothing. The forced sync replaces the typed text even in the focused field.
    currentWidth = w;
    currentHeight = h;
    syncSizeFields (true);
    if (onSizeChanged)
        onSizeChanged (w, h);
}

void EditBar::showRatioMenu()
{
    juce::PopupMenu menu;
    const auto& presets = ratioPresets();
    for (size_t i = 0; i < presets.size(); ++i)
    {
        // Ids start at 1 because a popup menu returns 0 when it is dismissed.
        menu.addItem ((int) i + 1, presets[i].name, true, harmolux::approximatelyEqual (presets[i].ratio, ratio));
        if (i == 0)
            menu.addSeparator();
    }
    juce::Component::SafePointer<EditBar> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&ratioButton),
                        [safe] (int id)
                        {
                            // The bar may be gone by the time the menu answers.
                            if (safe != nullptr)
                                safe->handleRatioChoice (id);
                        });
}

void EditBar::handleRatioChoice (int id)
{
    const auto& presets = ratioPresets();
    // Drops the 0 of a dismissed menu and guards the index below: id 2 reads entry 1, which is
    // 16:9.
    if (id < 1 || id > (int) presets.size())
        return;
    const double chosen = presets[(size_t) id - 1].ratio;
    // Choosing the ratio already in force does not notify the owner.
    if (harmolux::approximatelyEqual (chosen, ratio))
        return;
    ratio = chosen;
    updateRatioLabel();
    if (onRatioChanged)
        onRatioChanged (ratio);
}

//==============================================================================
void EditBar::resized()
{
    // x moves right as controls are placed, while right marks the end of the free space. "Add" is
    // placed first from the right, so the others cannot push it out.
    const int W = getWidth(), H = getHeight();
    int x = 12, right = W - 12;

    {
        int width = addButton.getIdealWidth();
        if (wide)
            width = juce::jmax (width, 120);
        // In a very narrow bar the slice is smaller than the button, which is then centred on it.
        // With 1000 wide and a 120-wide button it sits at 868, and the free space ends at 858.
        const int slice = juce::jmin (width, juce::jmax (0, right - x));
        addButton.setBounds (right - slice + (slice - width) / 2, (H - 30) / 2, width, 30);
        right -= slice + 10;
    }

    if (showCaptions)
    {
        centreIn (arrangeCaption, x, 60, 60, 14, H);
        x += 60 + 4;
    }
    // 147 is made up of 3 at either end, five buttons of 27 and a gap of 6 between aligning and
    // distributing.
    arrangeGroup = { x, (H - 30) / 2, 147, 30 };
    for (int i = 0; i < (int) arrangeButtons.size(); ++i)
        arrangeButtons[(size_t) i]->setBounds (arrangeGroup.getX() + 3 + 27 * i + (i >= 3 ? 6 : 0), H / 2 - 12, 27, 24);
    x += 147 + 10;

    {
        const int w = tidyButton.getIdealWidth();
        centreIn (tidyButton, x, w, w, 30, H);
        x += w + 10;
    }
    {
        int w = snapButton.getIdealWidth();
        if (wide)
            w = juce::jmax (w, 64);
        centreIn (snapButton, x, w, w, 30, H);
        x += w + 10;
    }
    if (showGrid)
    {
        centreIn (gridCaption, x, 34, 34, 14, H);
        x += 34 + 2;
        centreIn (gridSlider, x, 84, 84, 20, H);
        x += 84 + 8;
        centreIn (gridValue, x, 38, 38, 16, H);
        x += 38 + 10;
    }

    bool ratioCaptionShown = false, ratioShown = false, sizeShown = false;
    if (showRatioAndSize)
    {
        const int B = juce::jmax (ratioButton.getIdealWidth(), 72);
        const int room = right - x;
        // As room runs out the caption goes first; its 42 are the 38-wide label plus a gap of 4.
        // The ratio button goes next.
        ratioCaptionShown = room >= B + 42;
        ratioShown = room >= B;
        if (ratioCaptionShown)
        {
            centreIn (ratioCaption, x, 38, 38, 14, H);
            x += 38 + 4;
        }
        if (ratioShown)
        {
            centreIn (ratioButton, x, B, B, 30, H);
            x += B + 10;
        }
        // 152 is the whole size group: caption 30, gap 4, two fields of 52 and 14 for the sign
        // between them. It is shown complete or not at all.
        sizeShown = right - x >= 152;
        if (sizeShown)
        {
            sizeCaption.setBounds (x, (H - 14) / 2, 30, 14);
            x += 30 + 4;
            // The fields are null while the bar is hidden; their space is still counted, and
            // makeSizeFields() runs the layout again once they exist.
            if (widthField != nullptr)
                centreIn (*widthField, x, 52, 52, 26, H);
            x += 52;
            centreIn (timesLabel, x, 14, 14, 14, H);
            x += 14;
            if (heightField != nullptr)
                centreIn (*heightField, x, 52, 52, 26, H);
        }
    }
    // Applied at the end, so controls that were given no place are hidden instead of staying at
    // their old bounds.
    ratioCaption.setVisible (ratioCaptionShown);
    ratioButton.setVisible (ratioShown);
    for (juce::Component* c : { (juce::Component*) &sizeCaption, (juce::Component*) widthField.get(),
                                (juce::Component*) heightField.get(), (juce::Component*) &timesLabel })
        if (c != nullptr)
            c->setVisible (sizeShown);
}

void EditBar::lookAndFeelChanged()
{
    // The buttons' ideal widths can change with the look, and with them what fits.
    resized();
}

void EditBar::paint (juce::Graphics& g)
{
    const auto& p = themePalette();
    g.fillAll (juce::Colour (p.barBackground));
    g.setColour (juce::Colour (p.divider));
    g.fillRect (0, getHeight() - 1, getWidth(), 1);

    const auto group = arrangeGroup.toFloat();
    g.setColour (juce::Colour (p.inputBackground));
    g.fillRoundedRectangle (group, 6.0f);
    g.setColour (juce::Colour (p.controlBorder));
    g.drawRoundedRectangle (group.reduced (0.5f), 6.0f, 1.0f);

    if (arrangeButtons.size() == 5)
    {
        g.setColour (juce::Colour (p.dividerStrong));
        // Three pixels past the third button is the middle of the gap of 6 that resized() leaves
        // there.
        g.fillRect ((float) arrangeButtons[2]->getRight() + 3.0f, group.getY() + group.getHeight() / 2.0f - 7.0f, 1.0f, 15.0f);
    }
}
