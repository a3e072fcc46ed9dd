// The Interface, Meter gradient, Text & notes and Layout pages: their controls, the setters the
// editor fills them through, and the page builders.

#include "options/OptionsPanel.h"

#include "look/ColourMaps.h"
#include "look/Fonts.h"
#include "look/PictureFileCheck.h"
#include "options/OptionsInk.h"
#include "options/OptionsLabels.h"

#include <cmath>

namespace
{
// The middle dot is spelled as its two UTF-8 bytes, so both hint texts go through fromUTF8; the
// plain const char* constructor of juce::String is meant for ASCII. The two hints share
// swatchHintLabel, and buildInterfacePage swaps the text with the accent style.
const juce::String appearanceSwatchHint = juce::String::fromUTF8 (
    "+ picks a custom colour and saves it \xc2\xb7 right-click a saved colour to remove it");
const juce::String appearanceGradientHint = juce::String::fromUTF8 (
    "Gradients colour notes, keys and meters along each widget's own axis \xc2\xb7 right-click one of yours to edit or "
    "delete it");
const char* const appearanceGlowBlurb = "Bloom on notes, meters and everything else that lights up. Reads well on camera, "
                                        "costs a little GPU.";
const char* const appearanceGpuBlurb = "Draws glow on the graphics card, which keeps the frame rate steady with everything "
                                       "lit. Turn off if effects look wrong on your GPU.";
const char* const appearanceGpuFailedBlurb = "Turned itself off this session after a GPU error -- effects are drawn on the "
                                             "CPU. Restart to try the GPU again.";
const char* const appearanceTransparentBlurb = "Renders the canvas with a real alpha channel, so a window capture "
                                               "composites over your footage with no green screen. A checkerboard shows "
                                               "what will be transparent.";
const char* const appearancePerWidgetNote = "Per widget -- each widget keeps its own palette. Pick one to apply it to all "
                                            "of them.";

// Indexed by preset number, in the same order as the items of partnerColourChoice: 1 is Blue, 6 is
// Cyan. Slot 0 stands for "Same as accent" and is not used as a colour, because accentPresetString
// answers preset 0 with an empty string. Adding a colour means changing this table, the item list
// and the limits of 6 and 7 in the code together.
constexpr juce::uint32 appearancePartnerColours[7] = { 0, 0xFF5B8CFF, 0xFF3DDC8A, 0xFFB07CFF,
                                                       0xFFFF6FB5, 0xFFFFD166, 0xFF4DD0E1 };

// Rounds up to whole rows: 10 swatches in 8 columns give (10 + 7) / 8 = 2. A column count of zero
// or less returns the item count itself, which avoids a division by zero.
int appearanceCeilDiv (int a, int b)
{
    return b <= 0 ? a : (a + b - 1) / b;
}

/** Swatch columns for a page area width (the columns swatchGrid gives after a 96 px label). */
int appearanceSwatchColumns (int pageWidth)
{
    // The swatches get the page width less 32 of card padding and the 96 label, so pageWidth -
    // 128. swatchGrid then computes (that + 8) / 34, which is (pageWidth - 120) / 34 here: a page
    // of 400 gives 8 columns in both. The two formulas must change together, or the row height no
    // longer fits the rows drawn.
    return pageWidth - 128 > 26 ? juce::jmax (1, (pageWidth - 120) / 34) : 1;
}

int appearanceTileColumns (int pageWidth)
{
    // These are tileGrid's breakpoints with the 32 of card padding added back. Three tiles of at
    // least 118 with two gaps of 10 need 374, so a page of 406; two need 246, so 278. If
    // tileGrid's minimum or gap changes, these must follow, since page heights are computed from
    // this count.
    return pageWidth >= 406 ? 3 : (pageWidth >= 278 ? 2 : 1);
}

void appearanceLabelRow (OptionsPageParts& parts, OptionsPageLayout& layout, juce::Component& label, int labelWidth,
                         juce::Component& control, int controlWidth)
{
    // The row height of 46 is shared by the plain label and control rows, and the rows this file
    // lays out by hand use the same figure.
    placeLabelAndControl (parts, layout.nextRow (46), label, labelWidth, control, controlWidth);
}

void appearanceSlider (juce::Slider& slider, double low, double high, double step)
{
    // With no text box the slider shows no number of its own, which is why the gutter has a
    // separate readout label. The range must be set before a starting value, because the slider
    // clamps values to its current range.
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setRange (low, high, step);
}
} // namespace

juce::String OptionsPanel::accentPresetString (int preset)
{
    // Preset 0 and anything outside 1 to 6 give an empty string. setLessonPartnerColour relies on
    // that to find "Same as accent" again from the text.
    if (preset < 1 || preset > 6)
        return {};
    return AccentPaint::solid (appearancePartnerColours[preset]).toString();
}

// Picks the largest of 3, 2 or 1 columns whose tiles are at least 118 wide, and stays at one
// column when even that is too narrow. The rectangles are in reading order, so a tile's index is
// also its item's index. The height of the area is not checked; the caller has to reserve enough
// rows.
std::vector<juce::Rectangle<int>> OptionsPanel::tileGrid (int count, juce::Rectangle<int> area, int tileHeight)
{
    std::vector<juce::Rectangle<int>> tiles;
    const int width = area.getWidth();
    int n = 1;
    for (int candidate : { 3, 2, 1 })
        if ((width - 10 * (candidate - 1)) / candidate >= 118)
        {
            n = candidate;
            break;
        }
    // c is the width left for tiles once the gaps are taken out. Each edge is computed as c * k /
    // n, so the rounding remainder is spread over the tiles and the last one ends flush. A width
    // of 400 gives n = 3 and c = 380: tiles of 126, 127 and 127 at offsets 0, 136 and 273, ending
    // at 400.
    const int c = width - 10 * (n - 1);
    for (int i = 0; i < count; ++i)
    {
        const int k = i % n, r = i / n;
        const int x = area.getX() + c * k / n + 10 * k;
        tiles.emplace_back (x, area.getY() + (tileHeight + 10) * r, c * (k + 1) / n - c * k / n, tileHeight);
    }
    return tiles;
}

std::vector<juce::Rectangle<int>> OptionsPanel::swatchGrid (int count, juce::Rectangle<int> area)
{
    std::vector<juce::Rectangle<int>> swatches;
    // A swatch is 26 wide with a gap of 8, hence the step of 34. The last column needs no gap
    // after it, so 8 is added before dividing: a width of 272 holds 8 swatches, which take 264. At
    // least one column is used however narrow the area is.
    const int columns = juce::jmax (1, (area.getWidth() + 8) / 34);
    for (int i = 0; i < count; ++i)
        swatches.emplace_back (area.getX() + (i % columns) * 34, area.getY() + (i / columns) * 34, 26, 26);
    return swatches;
}

//==============================================================================
void OptionsPanel::buildAppearanceControls()
{
    // setAppearance looks a solid accent up here and in savedColours to decide whether it is new.
    // The page lays out one swatch per entry, in this order, plus one more cell for the + swatch.
    accentPresets = { 0xFFFF5B5B, 0xFFFF8A3D, 0xFFEAB308, 0xFF3DDC8A, 0xFF5FD0BD,
                      0xFF5B8CFF, 0xFFB45BFF, 0xFFFF5BA8, 0xFFFFFFFF };
    // The position in this list is what backdropIndex stores, so the order ties the swatches to
    // the selection. The first entry, 0, is fully transparent as an ARGB value.
    backdropColours = { 0, 0xFF000000, 0xFF1D1D24, 0xFF2A2E38, 0xFF0E1B2E, 0xFF221433, 0xFF00B140, 0xFF0047BB };

    // Applies the shared defaults. Labels that need another font, ink or justification override
    // them after this call, so those lines have to stay below it. Mouse clicks are switched off so
    // that a label does not swallow clicks meant for what lies under it.
    auto label = [this] (juce::Label& l, const juce::String& text)
    {
        l.setText (text, juce::dontSendNotification);
        l.setFont (uiFont (12.5f, 400));
        l.setJustificationType (juce::Justification::centredLeft);
        l.setInterceptsMouseClicks (false, false);
        // Row labels by default; the palette slot stays with the label so that each page build
        // recolours it after a theme change.
        setOptionsLabelInk (l, 13);
        content.addChildComponent (l);
    };
    label (modeLabel, "Mode");
    label (styleLabel, "Style");
    label (accentLabel, "Accent");
    label (savedLabel, "Saved");
    label (backdropLabel, "Backdrop");
    label (pictureLabel, "Picture");
    label (fitLabel, "Fit");
    label (dimLabel, "Dim");
    label (glowAmountLabel, "Amount");
    label (partnerColourLabel, "Colour");
    label (fpsModeLabel, "Frame rate");
    label (interfaceFontLabel, "Interface font");
    label (widgetFontLabel, "Widget font");
    label (uiSizeLabel, "UI size");
    label (gutterLabel, "Gutter");
    label (swatchHintLabel, appearanceSwatchHint);
    swatchHintLabel.setFont (uiFont (11.0f, 400));
    setOptionsLabelInk (swatchHintLabel, 10);
    // Starts empty, and the text doubles as a flag: buildInterfacePage adds a row for this label
    // only while it has text.
    label (pictureProblemLabel, {});
    pictureProblemLabel.setFont (uiFont (11.0f, 400));
    setOptionsLabelInk (pictureProblemLabel, 12);
    label (gutterReadout, "0px");
    gutterReadout.setFont (uiMonoFont (12.0f, 400));
    setOptionsLabelInk (gutterReadout, 15);
    gutterReadout.setJustificationType (juce::Justification::centredRight);
    label (gutterNoteLabel, "Grid size, snapping and columns / rows live in the Edit layout toolbar, where you can see "
                            "them while arranging.");
    gutterNoteLabel.setFont (uiFont (12.5f, 400));
    setOptionsLabelInk (gutterNoteLabel, 10);
    gutterNoteLabel.setJustificationType (juce::Justification::topLeft);

    // For all five segmented controls the item order is the stored value: the index goes unchanged
    // to the callbacks, and the setters take the same numbers. Reordering items would change the
    // meaning of settings already saved. For the accent style, index 1 also decides which rows the
    // Interface page shows.
    for (auto text : { "Dark", "Light" })
        themeModeControl.addItem (text);
    for (auto text : { "Solid", "Gradient" })
        accentStyleControl.addItem (text);
    // The stored fit is 0 fill, 1 fit, 2 stretch, 3 tile: the segments carry those indexes.
    for (auto text : { "Fill", "Fit", "Stretch", "Tile" })
        backdropFitControl.addItem (text);
    for (auto text : { "Match display", "60 fps" })
        fpsModeControl.addItem (text);
    for (auto text : { "S", "M", "L" })
        uiSizeControl.addItem (text);
    // The starting selections are made before the onChange handlers below are assigned, so
    // building the panel does not report a change to its owner.
    themeModeControl.setSelectedIndex (0, false);
    accentStyleControl.setSelectedIndex (0, false);
    backdropFitControl.setSelectedIndex (0, false);
    fpsModeControl.setSelectedIndex (0, false);
    uiSizeControl.setSelectedIndex (1, false);

    themeModeControl.onChange = [this] (int index)
    {
        if (onThemeModeChanged)
            onThemeModeChanged (index);
    };
    accentStyleControl.onChange = [this] (int index) { accentStyleChosen (index); };
    backdropFitControl.onChange = [this] (int index)
    {
        if (onBackdropFitChanged)
            onBackdropFitChanged (index);
    };
    fpsModeControl.onChange = [this] (int index)
    {
        if (onFrameRateChanged)
            onFrameRateChanged (index);
    };
    uiSizeControl.onChange = [this] (int index)
    {
        if (onUiSizeChanged)
            onUiSizeChanged (index);
    };

    // setBackdropPicture clamps to the same 0.0 to 0.8, so the two limits have to be changed
    // together.
    appearanceSlider (backdropDimSlider, 0.0, 0.8, 0.05);
    backdropDimSlider.onValueChange = [this]
    {
        if (onBackdropDimChanged)
            onBackdropDimChanged ((float) backdropDimSlider.getValue());
    };
    // The same range and the same default of 0.6 appear in setGlow, which falls back to 0.6 for a
    // value that is not finite.
    appearanceSlider (glowAmountSlider, 0.2, 1.0, 0.05);
    glowAmountSlider.setValue (0.6, juce::dontSendNotification);
    glowAmountSlider.onValueChange = [this]
    {
        if (onGlowAmountChanged)
            onGlowAmountChanged ((float) glowAmountSlider.getValue());
    };
    appearanceSlider (gutterSlider, 0.0, 24.0, 1.0);
    // Keeps the readout in step while dragging. setGutter moves the slider without a notification,
    // so this handler does not run there and it writes the readout itself.
    gutterSlider.onValueChange = [this]
    {
        const int px = (int) gutterSlider.getValue();
        gutterReadout.setText (juce::String (px) + "px", juce::dontSendNotification);
        if (onGutterChanged)
            onGutterChanged (px);
    };

    // The page is rebuilt because the Amount row exists only while the switch is on.
    glowSwitch.onChange = [this] (bool on)
    {
        refreshPage();
        if (onGlowChanged)
            onGlowChanged (on);
    };
    gpuSwitch.onChange = [this] (bool on)
    {
        refreshPage();
        if (onGpuEffectsChanged)
            onGpuEffectsChanged (on);
    };
    transparentSwitch.onChange = [this] (bool on)
    {
        // The flag must be updated before refreshPage: buildInterfacePage copies it back into the
        // switch, so a stale flag would flip the switch back to its old position during the
        // rebuild.
        transparentBackgroundOn = on;
        refreshPage();
        if (onTransparentBackgroundChanged)
            onTransparentBackgroundChanged (on);
    };
    focusModeButton.onClick = [this]
    {
        if (onFocusMode)
            onFocusMode();
    };

    // A ComboBox uses id 0 for "nothing selected", so ids start at 1 and the preset is the id less
    // one. "Green" has id 3 and preset 2.
    int id = 1;
    for (auto text : { "Same as accent", "Blue", "Green", "Purple", "Pink", "Yellow", "Cyan" })
        partnerColourChoice.addItem (text, id++);
    partnerColourChoice.setSelectedId (1, juce::dontSendNotification);
    partnerColourChoice.onChange = [this]
    {
        const int preset = partnerColourChoice.getSelectedId() - 1;
        // With nothing selected the preset is -1, and nothing is reported.
        if (preset >= 0 && preset <= 6 && onPartnerColourChanged)
            onPartnerColourChanged (accentPresetString (preset));
    };
    // The callback is passed in when the box changes rather than captured here, so one assigned
    // after the controls were built is still the one called.
    auto fontChanged = [this] (juce::ComboBox& box, const std::function<void (const juce::String&)>& hook)
    {
        const int index = box.getSelectedId() - 1;
        if (index >= 0 && index < fontFamilies.size() && hook)
            hook (fontFamilies[index]);
    };
    interfaceFontChoice.onChange = [this, fontChanged]
    {
        // The name is stored before it is reported because buildTextPage restores the selection
        // from it. With nothing selected the index is -1; StringArray answers that with an empty
        // string, and fontChanged then reports nothing.
        interfaceFontName = fontFamilies[interfaceFontChoice.getSelectedId() - 1];
        fontChanged (interfaceFontChoice, onInterfaceFontChanged);
    };
    widgetFontChoice.onChange = [this, fontChanged]
    {
        widgetFontName = fontFamilies[widgetFontChoice.getSelectedId() - 1];
        fontChanged (widgetFontChoice, onWidgetFontChanged);
    };

    chooseImageButton.setVariant (3);
    removeImageButton.setVariant (3);
    chooseImageButton.onClick = [this]
    {
        // The remembered picture itself (the chooser selects it), else its folder, else Pictures.
        const auto remembered = getImageBrowsePath();
        // juce::File expects an absolute path, so an empty or relative remembered value becomes an
        // empty File. That has no parent to try and falls through to the Pictures folder. For a
        // path that has vanished, one step up is tried before giving up.
        auto start = juce::File::isAbsolutePath (remembered) ? juce::File (remembered) : juce::File();
        if (! start.existsAsFile() && ! start.isDirectory())
            start = start.getParentDirectory();
        if (! start.existsAsFile() && ! start.isDirectory())
            start = juce::File::getSpecialLocation (juce::File::userPicturesDirectory);
        // launchAsync returns at once, so the chooser is held in a member to stay alive while the
        // dialog is open.
        imageChooser = std::make_unique<juce::FileChooser> ("Choose a backdrop picture", start,
                                                             "*.png;*.jpg;*.jpeg;*.gif;*.bmp");
        // The panel may be deleted before the dialog closes; the SafePointer then reads as null
        // and the result is dropped.
        juce::Component::SafePointer<OptionsPanel> safe (this);
        imageChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                   [safe] (const juce::FileChooser& chooser)
                                   {
                                       if (safe != nullptr)
                                           safe->backdropPictureChosen (chooser.getResult());
                                   });
    };
    removeImageButton.onClick = [this]
    {
        // The path is cleared before the rebuild because the Remove button and the Fit and Dim
        // rows are shown only while it is set. Any complaint about an earlier picture goes with
        // it.
        backdropImagePath = {};
        pictureProblemLabel.setText ({}, juce::dontSendNotification);
        if (onBackdropImageChanged)
            onBackdropImageChanged ({});
        refreshPage();
        repaint();
    };

    // Live preview while a gradient is being edited. The accent follows each change, but
    // userGradients is left alone until onSave. The flag passed on is false here and true in
    // applyGradient, so a listener can tell an edit in progress from a chosen gradient.
    gradientEditor.onChange = [this] (const SavedGradient& edited)
    {
        accentPaint = AccentPaint::fromStops (edited.stops, AccentPaint::solid (AccentPaint::defaultColour));
        accentPaint.colour = accentPaint.isGradient() ? accentPaint.dominantColour() : accentPaint.colour;
        customColour = accentPaint.colour;
        if (onAccentPaintChanged)
            onAccentPaintChanged (accentPaint, false);
        repaint();
    };
    gradientEditor.onSave = [this] (const SavedGradient& edited)
    {
        // A gradient whose id is already in the list is replaced in place and keeps its tile
        // position; a new id goes to the end.
        auto found = std::find_if (userGradients.begin(), userGradients.end(),
                                   [&] (const SavedGradient& g) { return g.id == edited.id; });
        if (found != userGradients.end())
            *found = edited;
        else
            userGradients.push_back (edited);
        // The editor is closed and the list reported before the gradient is applied, so a listener
        // has the new list when the accent change arrives. The rebuild comes last and sees the
        // final state.
        gradientEditorOpen = false;
        if (onSavedGradientsChanged)
            onSavedGradientsChanged (userGradients);
        applyGradient (edited);
        refreshPage();
    };
    gradientEditor.onCancel = [this]
    {
        gradientEditorOpen = false;
        refreshPage();
    };

    for (auto* c : std::initializer_list<juce::Component*> {
             &themeModeControl, &accentStyleControl, &backdropFitControl, &fpsModeControl, &uiSizeControl,
             &backdropDimSlider, &glowAmountSlider, &gutterSlider, &glowSwitch, &gpuSwitch, &transparentSwitch,
             &focusModeButton, &partnerColourChoice, &interfaceFontChoice, &widgetFontChoice, &chooseImageButton,
             &removeImageButton, &gradientEditor })
        content.addChildComponent (*c);
    // The controls of the status and about parts are built as a further step of this call, so
    // calling this method covers them too.
    buildStatusAboutControls();
}

//==============================================================================
void OptionsPanel::setAppearance (int themeMode, juce::uint32 accentColour, const AccentPaint& paint)
{
    // The lower limit is -1 rather than 0, so a mode of -1 is passed on as no selection instead of
    // turning into Dark.
    themeModeControl.setSelectedIndex (juce::jlimit (-1, themeModeControl.getNumItems() - 1, themeMode), false);
    accentPaint = paint;
    const int style = paint.isGradient() ? 1 : 0;
    // Compared before the control is updated, since afterwards the two would match and the page
    // would keep the rows of the old style.
    bool styleChanged = style != accentStyleControl.getSelectedIndex();
    accentStyleControl.setSelectedIndex (style, false);
    customColour = accentColour;
    if (! paint.isGradient())
    {
        const bool known = std::find (accentPresets.begin(), accentPresets.end(), accentColour) != accentPresets.end()
                           || std::find (savedColours.begin(), savedColours.end(), accentColour) != savedColours.end();
        if (! known)
        {
            // New colours go to the front and the list is cut at 12, so with a full row the last
            // entry drops out.
            savedColours.insert (savedColours.begin(), accentColour);
            if (savedColours.size() > 12)
                savedColours.resize (12);
            if (onSavedColoursChanged)
                onSavedColoursChanged (savedColours);
            styleChanged = true; // the saved row grows
        }
    }
    // Page 6 is the Interface page. The rebuild is limited to changes that add or remove rows;
    // otherwise a repaint is enough.
    if (styleChanged && currentPage == 6)
        refreshPage();
    repaint();
}

void OptionsPanel::setCustomColours (const std::vector<juce::uint32>& colours)
{
    savedColours = colours;
    // The same limit of 12 as in setAppearance; surplus entries at the end are dropped.
    if (savedColours.size() > 12)
        savedColours.resize (12);
    resized();
    repaint();
}

void OptionsPanel::setSavedGradients (const std::vector<SavedGradient>& gradients)
{
    userGradients = gradients;
    resized();
    repaint();
}

void OptionsPanel::setBackdropColour (juce::uint32 argb)
{
    auto found = std::find (backdropColours.begin(), backdropColours.end(), argb);
    // A colour that is not in the list gives -1, so no swatch index is selected.
    backdropIndex = found == backdropColours.end() ? -1 : (int) (found - backdropColours.begin());
    repaint();
}

void OptionsPanel::setBackdropPicture (const juce::String& path, int fit, float dim)
{
    backdropImagePath = path;
    backdropFitControl.setSelectedIndex (juce::jlimit (0, 3, fit), false);
    // jlimit lets NaN through because every comparison with it is false, so the value is tested
    // for being finite first. A dim of 1.5 becomes 0.8; NaN or infinity becomes 0, no dimming.
    backdropDimSlider.setValue (std::isfinite (dim) ? juce::jlimit (0.0, 0.8, (double) dim) : 0.0, juce::dontSendNotification);
    if (currentPage == 6)
        refreshPage();
    repaint();
}

void OptionsPanel::setGlow (bool on, float amount)
{
    // Read before setOn overwrites the old state. Only a flip of the switch changes the rows, so a
    // new amount on its own does not rebuild the page.
    const bool changed = on != glowSwitch.isOn();
    glowSwitch.setOn (on, false);
    glowAmountSlider.setValue (std::isfinite (amount) ? juce::jlimit (0.2, 1.0, (double) amount) : 0.6,
                               juce::dontSendNotification);
    if (changed && currentPage == 6)
        refreshPage();
}

// Finds the preset by exact comparison with the text that accentPresetString produces, so the two
// must keep the same format. Empty text matches preset 0 and selects "Same as accent"; text
// matching no preset clears the selection with id 0.
void OptionsPanel::setLessonPartnerColour (const juce::String& accentText)
{
    for (int preset = 0; preset < 7; ++preset)
        if (accentPresetString (preset) == accentText)
        {
            partnerColourChoice.setSelectedId (preset + 1, juce::dontSendNotification);
            return;
        }
    partnerColourChoice.setSelectedId (0, juce::dontSendNotification);
}

void OptionsPanel::setInterfaceCapture (bool transparent, bool isStandalone)
{
    // Both values decide which rows the Capture section has, so they are compared with the old
    // ones before being overwritten.
    const bool changed = isStandalone != interfaceStandalone || transparent != transparentBackgroundOn;
    interfaceStandalone = isStandalone;
    transparentBackgroundOn = transparent;
    transparentSwitch.setOn (transparent, false);
    if (changed && currentPage == 6)
        refreshPage();
}

void OptionsPanel::setLessonColourShown (bool shown)
{
    const bool changed = shown != lessonColourShown;
    lessonColourShown = shown;
    if (changed && currentPage == 6)
        refreshPage();
}

void OptionsPanel::setFrameRateMode (int mode)
{
    fpsModeControl.setSelectedIndex (juce::jlimit (0, 1, mode), false);
}

void OptionsPanel::setGpuState (bool gpuOn, bool available, bool failed)
{
    // Availability decides whether the GPU row exists and failure decides its blurb, so a change
    // in either needs a rebuild, not just a repaint.
    const bool changed = gpuOn != gpuSwitch.isOn() || available != gpuAvailable || failed != gpuFailed;
    gpuSwitch.setOn (gpuOn, false);
    gpuAvailable = available;
    gpuFailed = failed;
    if (changed && currentPage == 6)
        refreshPage();
}

// Tile 0 is "per widget" and colour map i sits at tile i + 1. A negative index therefore selects
// tile 0, and one past the end is held at the last map: with 5 maps, index 7 gives min(7, 4) + 1 =
// 5.
void OptionsPanel::setMeterColourMap (int index)
{
    const int tile = index < 0 ? 0 : juce::jmin (index, colourMapNames().size() - 1) + 1;
    // The note under the card is present only for tile 0, so the page is rebuilt when the
    // selection moves to or from that tile. Moving between two maps needs just a repaint.
    const bool perWidgetChanged = (tile == 0) != (meterTile == 0);
    meterTile = tile;
    if (perWidgetChanged && currentPage == 7)
        refreshPage();
    repaint();
}

void OptionsPanel::setInterfaceFont (const juce::String& family)
{
    // Only the name is kept here, because the list of families may not have been loaded yet.
    // buildTextPage selects the matching entry when the page is built.
    interfaceFontName = family;
    if (currentPage == 8)
        refreshPage();
}

void OptionsPanel::setWidgetFont (const juce::String& family)
{
    widgetFontName = family;
    if (currentPage == 8)
        refreshPage();
}

void OptionsPanel::setUiSize (int size)
{
    uiSizeControl.setSelectedIndex (juce::jlimit (0, 2, size), false);
}

void OptionsPanel::setNoteNaming (int scheme)
{
    namingTile = juce::jlimit (0, 2, scheme);
    repaint();
}

void OptionsPanel::setGutter (int px)
{
    gutterSlider.setValue (juce::jlimit (0, 24, px), juce::dontSendNotification);
    // The text is read back from the slider so that it shows the clamped value: a px of 40 reads
    // "24px".
    gutterReadout.setText (juce::String ((int) gutterSlider.getValue()) + "px", juce::dontSendNotification);
}

//==============================================================================
void OptionsPanel::accentStyleChosen (int index)
{
    if (index == 0)
    {
        gradientEditorOpen = false;
        const auto colour = accentPaint.dominantColour();
        accentPaint = AccentPaint::solid (colour);
        customColour = colour;
        if (onAccentColourChanged)
            onAccentColourChanged (colour);
    }
    else if (! accentPaint.isGradient())
    {
        auto all = builtInGradients();
        all.insert (all.end(), userGradients.begin(), userGradients.end());
        if (! all.empty())
            applyGradient (all.front());
    }
    refreshPage();
}

void OptionsPanel::applyGradient (const SavedGradient& gradient)
{
    AccentPaint paint;
    // The default colour is put in before dominantColour is asked, so the paint is complete when
    // that call reads it. Its answer then becomes the paint's plain colour and the customColour.
    paint.colour = AccentPaint::defaultColour;
    paint.stops = gradient.stops;
    paint.colour = paint.dominantColour();
    accentPaint = paint;
    customColour = paint.colour;
    // Index 1 is the Gradient item. The control is moved here because a gradient can also be
    // applied by saving it in the editor, not just through the style control.
    const int item = juce::jmin (1, accentStyleControl.getNumItems() - 1);
    if (accentStyleControl.getSelectedIndex() != item)
    {
        accentStyleControl.setSelectedIndex (item, false);
        accentStyleControl.repaint();
    }
    if (onAccentPaintChanged)
        onAccentPaintChanged (accentPaint, true);
    repaint();
}

void OptionsPanel::backdropPictureChosen (const juce::File& file)
{
    // A cancelled chooser, or a folder, changes nothing.
    if (file.getFullPathName().isEmpty() || file.isDirectory() || ! file.existsAsFile())
        return;
    // The folder is remembered before the picture is checked, so the next chooser opens there even
    // after a file that could not be read.
    setImageBrowsePath (file.getParentDirectory().getFullPathName());
    // A picture that cannot be decoded is not stored: the old one stays and the row says why.
    if (! pictureFileLooksWhole (file) || ! juce::ImageFileFormat::loadFrom (file).isValid())
    {
        pictureProblemLabel.setText ("\"" + file.getFileName() + "\" is not a picture Harmolux can read; the backdrop is "
                                     "unchanged.",
                                     juce::dontSendNotification);
        // The message takes a row of its own, so the page has to be laid out again for it to
        // appear.
        refreshPage();
        return;
    }
    pictureProblemLabel.setText ({}, juce::dontSendNotification);
    backdropImagePath = file.getFullPathName();
    if (onBackdropImageChanged)
        onBackdropImageChanged (backdropImagePath);
    refreshPage();
    repaint();
}

//==============================================================================
void OptionsPanel::buildInterfacePage (PageLayout& layout, juce::Rectangle<int>& area)
{
    styleOwnPageLabels();
    const int W = area.getWidth(), w = W - 32;
    const int S = appearanceSwatchColumns (W), Q = appearanceTileColumns (W);
    // Each style fills only its own rectangles, so all of them are emptied first. Otherwise the
    // swatches of the Solid style would keep their old places after a switch to Gradient.
    accentSwatchRects.clear();
    savedSwatchRects.clear();
    gradientTileRects.clear();
    backdropSwatchRects.clear();
    plusSwatchRect = {};

    auto swatchRow = [&] (juce::Label& label, int count, bool divider)
    {
        // Each line of swatches takes 34, and 8 more make the padding come out at 8 above and
        // below. With a page of 400 the 10 accent cells need 2 lines: a row of 76, leaving 60 for
        // the grid, which is 26 + 8 + 26.
        const int height = juce::jmax (1, appearanceCeilDiv (count, S)) * 34 + 8;
        const auto row = divider ? layout.nextRow (height) : layout.nextRowWithoutDivider (height);
        page.showOnPage (label, { row.getX(), row.getY() + (height - 20) / 2, 96, 20 });
        return swatchGrid (count, { row.getX() + 96, row.getY() + 8, w - 96, height - 16 });
    };

    layout.beginSection ("Colour");
    appearanceLabelRow (page, layout, modeLabel, 96, themeModeControl, 150);
    appearanceLabelRow (page, layout, styleLabel, 96, accentStyleControl, 170);
    if (accentStyleControl.getSelectedIndex() == 1)
    {
        const int g = (int) (builtInGradients().size() + userGradients.size());
        // One tile more than there are gradients is laid out, after the last of them. A tile is 78
        // high with a gap of 10, and 6 is left above: rows * 88 - 4, so two rows need 6 + 78 + 10
        // + 78 = 172. The column count Q must agree with the one tileGrid picks.
        const int height = appearanceCeilDiv (g + 1, Q) * 88 - 4;
        const auto row = layout.nextRowWithoutDivider (height);
        gradientTileRects = tileGrid (g + 1, { row.getX(), row.getY() + 6, w, height - 6 }, 78);
        swatchHintLabel.setText (appearanceGradientHint, juce::dontSendNotification);
        page.showOnPage (swatchHintLabel, layout.nextRowWithoutDivider (hintHeight (appearanceGradientHint, w)));
        if (gradientEditorOpen)
            page.showOnPage (gradientEditor, layout.nextRowWithoutDivider (206));
    }
    else
    {
        // The extra cell at the end is the + swatch. It is moved to plusSwatchRect and popped off,
        // so an index into accentSwatchRects is again an index into accentPresets.
        accentSwatchRects = swatchRow (accentLabel, (int) accentPresets.size() + 1, true);
        plusSwatchRect = accentSwatchRects.back();
        accentSwatchRects.pop_back();
        if (! savedColours.empty())
            savedSwatchRects = swatchRow (savedLabel, (int) savedColours.size(), true);
        swatchHintLabel.setText (appearanceSwatchHint, juce::dontSendNotification);
        page.showOnPage (swatchHintLabel, layout.nextRowWithoutDivider (18));
    }
    backdropSwatchRects = swatchRow (backdropLabel, (int) backdropColours.size(), true);

    {
        const auto row = layout.nextRow (46);
        const int cy = row.getY() + 13;
        page.showOnPage (pictureLabel, { row.getX(), cy, 96, 20 });
        const int remaining = row.getWidth() - 96;
        // The two buttons take 110 + 6 + 104 = 220. When less is left beside the label, the pair
        // moves left by half of what is missing: with 200 left it starts 10 further left, sharing
        // the overlap between both sides.
        const int chooseX = row.getX() + 96 - (remaining < 220 ? (220 - remaining) / 2 : 0);
        page.showOnPage (chooseImageButton, { chooseX, cy, 110, 20 });
        if (backdropImagePath.isNotEmpty())
            page.showOnPage (removeImageButton, { chooseX + 116, cy, 104, 20 });
        // The row is as tall as the wrapped message, since the file name in it can be of any
        // length.
        if (pictureProblemLabel.getText().isNotEmpty())
            page.showOnPage (pictureProblemLabel, layout.nextRowWithoutDivider (hintHeight (pictureProblemLabel.getText(), w)));
    }
    if (backdropImagePath.isNotEmpty())
    {
        appearanceLabelRow (page, layout, fitLabel, 96, backdropFitControl, 240);
        appearanceLabelRow (page, layout, dimLabel, 96, backdropDimSlider, 220);
    }
    layout.endSection();

    layout.beginSection ("Glow");
    layout.addToggleRow (layout.nextRow (toggleRowHeight (appearanceGlowBlurb, w)), "Glow", appearanceGlowBlurb, glowSwitch);
    if (glowSwitch.isOn())
        appearanceLabelRow (page, layout, glowAmountLabel, 96, glowAmountSlider, 220);
    layout.endSection();

    if (lessonColourShown)
    {
        layout.beginSection ("Lesson partner");
        appearanceLabelRow (page, layout, partnerColourLabel, 96, partnerColourChoice, 220);
        layout.addNote ("The colour the other person's notes appear in during a lesson. Start one under Audio & MIDI, "
                        "Devices.",
                        0);
        layout.endSection();
    }

    layout.beginSection ("Effects");
    appearanceLabelRow (page, layout, fpsModeLabel, 96, fpsModeControl, 230);
    // Without GPU support the row is left out altogether. After a failure it stays, with a blurb
    // that explains why effects are drawn on the CPU.
    if (gpuAvailable)
    {
        const char* blurb = gpuFailed ? appearanceGpuFailedBlurb : appearanceGpuBlurb;
        layout.addToggleRow (layout.nextRow (toggleRowHeight (blurb, w)), "GPU acceleration", blurb, gpuSwitch);
    }
    layout.endSection();

    if (interfaceStandalone)
    {
        // The flag, not the switch, holds the state, so the switch is set from it before its
        // position is used to decide on the focus mode note.
        transparentSwitch.setOn (transparentBackgroundOn, false);
        layout.beginSection ("Capture");
        layout.addToggleRow (layout.nextRow (toggleRowHeight (appearanceTransparentBlurb, w)), "Transparent background",
                             appearanceTransparentBlurb, transparentSwitch);
        if (transparentSwitch.isOn())
        {
            // The width of 110 asks the note to keep a slot free for the button, which is then
            // centred in the rectangle returned.
            const auto slot = layout.addNote ("The toolbar and status bar are still captured -- use focus mode for a clean "
                                              "take.",
                                              110);
            page.showOnPage (focusModeButton, slot.withSizeKeepingCentre (110, 28));
        }
        layout.endSection();
    }
}

void OptionsPanel::buildMeterGradientPage (PageLayout& layout, juce::Rectangle<int>& area)
{
    styleOwnPageLabels();
    const int W = area.getWidth(), w = W - 32, Q = appearanceTileColumns (W);
    layout.addCallout ("This palette colours the spectrum, level meters and waveform. Notes, keys and chords follow your "
                       "accent instead -- which can be a gradient too, on the Interface page.");
    layout.beginSection ("Gradient");
    // One tile more than there are maps: tile 0 is the per-widget choice, the same numbering as in
    // setMeterColourMap.
    const int m = colourMapNames().size();
    const int height = appearanceCeilDiv (m + 1, Q) * 88 - 4;
    const auto row = layout.nextRowWithoutDivider (height);
    meterTileRects = tileGrid (m + 1, { row.getX(), row.getY() + 6, w, height - 6 }, 78);
    layout.endSection();

    if (meterTile == 0)
    {
        // The note is measured 12 narrower than the page, and never narrower than 80, so that a
        // tiny window cannot ask for text wrapped to nothing. Another 12 is added to the height,
        // with a minimum of 24.
        const int h = juce::jmax (measureTextHeight (uiFont (12.0f, 400), appearancePerWidgetNote, juce::jmax (W - 12, 80)) + 12,
                                  24);
        OptionsTextBlock note;
        note.kind = 1;
        note.bounds = { area.getX(), area.getY(), W, h };
        note.body = appearancePerWidgetNote;
        page.textBlocks.push_back (note);
        // The note is a text block placed by hand rather than a row of the layout, so its height
        // and a gap of 4 are taken off the area here. Without this, whatever comes next would
        // overlap it.
        area.removeFromTop (h + 4);
    }
}

void OptionsPanel::buildTextPage (PageLayout& layout, juce::Rectangle<int>& area)
{
    styleOwnPageLabels();
    const int W = area.getWidth(), w = W - 32, Q = appearanceTileColumns (W);
    // The family list asks fontconfig for every installed face: done once, when the page is first built.
    if (fontFamilies.isEmpty())
    {
        fontFamilies = fontFamilyChoices();
        // Both boxes get the same id for a family, its index plus one; the increment comes with
        // the second addItem. The change handlers and the select lambda below depend on that
        // relation.
        int id = 1;
        for (const auto& family : fontFamilies)
        {
            interfaceFontChoice.addItem (family, id);
            widgetFontChoice.addItem (family, id++);
        }
    }
    // A stored family that is no longer installed shows the first one, and nothing is rewritten.
    auto select = [this] (juce::ComboBox& box, const juce::String& family)
    {
        const int index = fontFamilies.indexOf (family);
        box.setSelectedId (index >= 0 ? index + 1 : (fontFamilies.isEmpty() ? 0 : 1), juce::dontSendNotification);
    };
    select (interfaceFontChoice, interfaceFontName);
    select (widgetFontChoice, widgetFontName);

    layout.beginSection ("Fonts");
    appearanceLabelRow (page, layout, interfaceFontLabel, 140, interfaceFontChoice, 300);
    appearanceLabelRow (page, layout, widgetFontLabel, 140, widgetFontChoice, 300);
    appearanceLabelRow (page, layout, uiSizeLabel, 140, uiSizeControl, 150);
    layout.endSection();

    layout.beginSection ("Note names");
    // The three naming tiles are 60 high with a gap of 10 and 6 above them: 66 in one row of
    // three, 206 when stacked in one column.
    const int height = appearanceCeilDiv (3, Q) * 70 - 4;
    const auto row = layout.nextRow (height);
    namingTileRects = tileGrid (3, { row.getX(), row.getY() + 6, w, height - 6 }, 60);
    layout.endSection();
}

void OptionsPanel::buildLayoutPage (PageLayout& layout, juce::Rectangle<int>&)
{
    styleOwnPageLabels();
    layout.beginSection ("Canvas");
    const auto row = layout.nextRow (46);
    const int cy = row.getY() + 13;
    page.showOnPage (gutterLabel, { row.getX(), cy, 70, 20 });
    page.showOnPage (gutterReadout, { row.getRight() - 46, cy, 46, 20 });
    // The slider takes what is left between the label of 70 and the readout of 46, with 10 free
    // before the readout. A row of 368 gives 242; a very narrow row gives 0 instead of a negative
    // width.
    page.showOnPage (gutterSlider, { row.getX() + 70, cy, juce::jmax (0, row.getWidth() - 70 - 46 - 10), 20 });
    page.showOnPage (gutterNoteLabel, layout.nextRowWithoutDivider (46));
    layout.endSection();
}
