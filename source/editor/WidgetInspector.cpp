/*
 * Shows and edits the options of one widget: a fixed header, a scrolling body and a fixed footer
 * of buttons. The body holds the widget's own settings panel and, below it, a collapsible list of
 * app settings that the widget may override. setTarget() fills the controls from the widget
 * without notifying, then refreshSections() works out the summary and row count, and resized()
 * lays everything out from them. A user's choice runs the other way: the handler refreshes the
 * summary and reports through a callback, as the inspector keeps no pointer to the widget.
 */
#include "editor/WidgetInspector.h"

#include "canvas/SettingsStack.h"
#include "canvas/VizWidget.h"
#include "engine/AccentPaint.h"
#include "engine/SavedGradients.h"
#include "look/Fonts.h"
#include "look/ThemePalette.h"
#include "midi/MidiPorts.h"
#include "midi/PerformerTrack.h"

namespace
{
// The inspector's own ink, dark and light.
struct InspectorInk
{
    // inspectorInk() fills these by position, so a changed order here must be repeated in both of
    // its lists.
    juce::Colour panel, border, caption, value, guide, hairline, faint, secondary, primary;
};

// Mode 1 gets dark ink on a white panel; any other mode gets the light ink on a dark panel.
InspectorInk inspectorInk()
{
    if (themeMode() == 1)
        return { juce::Colour (0xFFFFFFFFu), juce::Colour (0x33000000u), juce::Colour (0xFF7C7C84u),
                 juce::Colour (0xFF6C6C74u), juce::Colour (0x2A000000u), juce::Colour (0x1F000000u),
                 juce::Colour (0xFF87878Fu), juce::Colour (0xFF5C5C66u), juce::Colour (0xFF1A1A1Eu) };
    return { juce::Colour (0xFF101014u), juce::Colour (0x24FFFFFFu), juce::Colour (0xFF5A5A63u),
             juce::Colour (0xFF7A7A83u), juce::Colour (0x1AFFFFFFu), juce::Colour (0x0FFFFFFFu),
             juce::Colour (0xFF62626Bu), juce::Colour (0xFF9A9AA3u), juce::Colour (0xFFEDEDF0u) };
}

// paint() draws its two dividing lines at 62 and 104 as plain numbers, so they must change
// together with these heights.
constexpr int inspectorHeaderHeight = 62;
constexpr int inspectorFooterHeight = 104;
// Equals the height with no settings panel and the list collapsed: 62 + 104 + 24 + 46.
constexpr int inspectorMinimumHeight = 236;
constexpr int inspectorRowPitch = 32;

/** "Custom colour…" chosen while it is already the selection: a combo box reports no change
    then, yet the user asks for the picker again. */
struct InspectorCustomColourReselect : juce::PopupMenu::CustomCallback
{
    explicit InspectorCustomColourReselect (std::function<void()> f) : chosen (std::move (f)) {}
    // Returning true lets the menu still deliver the item's id, so the combo box handles a first
    // choice as usual. False would count as no choice.
    bool menuItemTriggered() override
    {
        if (chosen)
            chosen();
        return true;
    }
    std::function<void()> chosen;
};

// With its wheel off, a slider passes the wheel on to its parents, so scrolling the body does not
// change values under the mouse. Only sliders that exist at the time of the call are reached.
void switchOffSliderWheels (juce::Component& c)
{
    for (auto* child : c.getChildren())
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (child))
            slider->setScrollWheelEnabled (false);
        switchOffSliderWheels (*child);
    }
}
} // namespace

//==============================================================================
WidgetInspector::WidgetInspector()
{
    // False, because the body is a member and the viewport must not delete it.
    viewport.setViewedComponent (&body, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    addAndMakeVisible (viewport);

    title.setJustificationType (juce::Justification::centredLeft);
    title.setFont (uiFont (13.5f, 600));
    // The title's bounds overlap the left edge of the close box; if it took clicks, that part of
    // the box would not close the inspector.
    title.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (title);

    const std::pair<juce::Label*, const char*> captions[] = { { &fontCaption, "Font" },   { &glowCaption, "Glow" },
                                                              { &amountCaption, "Amt" },  { &midiCaption, "MIDI" },
                                                              { &namesCaption, "Names" }, { &accentCaption, "Accent" } };
    for (auto& [label, text] : captions)
    {
        label->setText (text, juce::dontSendNotification);
        label->setInterceptsMouseClicks (false, false);
        if (label != &accentCaption)
            label->setJustificationType (juce::Justification::centredLeft);
        // Added hidden; layoutBody() shows a row once the list is expanded and the widget has that
        // option.
        body.addChildComponent (*label);
    }

    // The font families are listed when the inspector first gets a widget: listing them makes
    // JUCE read every system font file, which the editor must not pay for at start-up.
    fontCombo.addItem ("Default (widget font)", 1);
    // In the font, MIDI, names and accent combos, id 1 means "follow the default", and
    // refreshSections() relies on it. Other choices start at id 2, since JUCE keeps 0 for "nothing
    // selected".
    fontCombo.setSelectedId (1, juce::dontSendNotification);
    fontCombo.onChange = [this] { fontChosen(); };

    // The segment index is the glow mode plus one: Auto is 0 for mode -1, Off is 1 for mode 0, On
    // is 2 for mode 1.
    for (auto* text : { "Auto", "Off", "On" })
        glowSegments.addItem (text);
    glowSegments.setMonospaceLabels (false);
    glowSegments.setSelectedIndex (0, false);
    glowSegments.onChange = [this] (int index) { glowChosen (index); };

    amountSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    amountSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    amountSlider.setRange (0.2, 1.0, 0.05);
    amountSlider.setScrollWheelEnabled (false);
    amountSlider.onValueChange = [this] { applyGlow(); };

    // Rebuilt each time the list is about to open, so it shows the tracks and devices of that
    // moment.
    midiCombo.onBeforePopup = [this] { refreshMidiSources(); };
    midiCombo.onChange = [this] { midiChosen(); };

    namesCombo.addItem ("Use app setting", 1);
    namesCombo.addItem ("English", 2);
    namesCombo.addItem (juce::String (juce::CharPointer_UTF8 ("Solf\xc3\xa8ge (fran\xc3\xa7" "ais)")), 3);
    namesCombo.addItem (juce::String (juce::CharPointer_UTF8 ("Solf\xc3\xa8ge (English)")), 4);
    namesCombo.setSelectedId (1, juce::dontSendNotification);
    namesCombo.onChange = [this] { namesChosen(); };

    accentCombo.onChange = [this] { accentChosen(); };

    for (juce::Component* control : { (juce::Component*) &fontCombo, (juce::Component*) &glowSegments,
                                      (juce::Component*) &amountSlider, (juce::Component*) &midiCombo,
                                      (juce::Component*) &namesCombo, (juce::Component*) &accentCombo })
        body.addChildComponent (control);

    saveDefaultButton.setVariant (IconTextButton::field);
    duplicateButton.setVariant (IconTextButton::field);
    removeButton.setVariant (IconTextButton::accentOutline);
    saveDefaultButton.onClick = [this] { if (onSaveAsDefault) onSaveAsDefault(); };
    duplicateButton.onClick = [this] { if (onDuplicate) onDuplicate(); };
    removeButton.onClick = [this] { if (onRemove) onRemove(); };
    addAndMakeVisible (saveDefaultButton);
    addAndMakeVisible (duplicateButton);
    addAndMakeVisible (removeButton);

    colourPicker.onColourChanged = [this] (juce::Colour c) { customColourPicked (c); };
    // Needs the selections made above; it gives the summary and row count valid values before the
    // first target.
    refreshSections();
}

WidgetInspector::~WidgetInspector()
{
    // A picker still open must not report into an inspector that is gone.
    colourPicker.dismiss();
    colourPicker.onColourChanged = nullptr;
    // Destroyed here, while the body it sits in and the members its height callback uses still
    // exist.
    panel.reset();
}

//==============================================================================
void WidgetInspector::setTarget (const juce::String& displayName, const juce::String& fontName,
                                 std::unique_ptr<juce::Component> settingsPanel, VizWidget* widget)
{
    // A colour being picked belongs to the previous target.
    colourPicker.dismiss();

    applyInk();
    title.setText (displayName, juce::dontSendNotification);
    typeName = displayName;
    saveDefaultButton.setButtonText ("Save as default for new " + displayName.toLowerCase() + " widgets");

    if (fontCombo.getNumItems() == 1)
    {
        fontFamilies = fontFamilyChoices();
        // Item id is the family's index plus 2. A blank name gets no item but keeps its index, so
        // id - 2 still finds the right family in fontChosen().
        for (int i = 0; i < fontFamilies.size(); ++i)
            if (fontFamilies[i].isNotEmpty())
                fontCombo.addItem (fontFamilies[i], i + 2);
    }
    // A font that is not in the list shows as the default entry; nothing is reported, so showing a
    // widget does not change its font.
    const int fontIndex = fontName.isNotEmpty() ? fontFamilies.indexOf (fontName) : -1;
    fontCombo.setSelectedId (fontIndex >= 0 ? fontIndex + 2 : 1, juce::dontSendNotification);

    if (widget != nullptr)
    {
        const int segment = juce::jmin (glowSegments.getNumItems() - 1, widget->glowMode + 1);
        if (segment != glowSegments.getSelectedIndex())
        {
            glowSegments.setSelectedIndex (segment, false);
            glowSegments.repaint();
        }
        // In Auto the slider takes the theme's amount, so switching to On starts from it, within
        // the slider's range of 0.2 to 1.0.
        amountSlider.setValue (widget->glowMode == -1 ? themePalette().glowAmount : widget->glowAmount,
                               juce::dontSendNotification);
        showGlow = widget->supportsGlow();
    }
    else
    {
        showGlow = true;
    }
    glowCaption.setVisible (showGlow);
    glowSegments.setVisible (showGlow);
    showAmount = showGlow && glowSegments.getSelectedIndex() == 2;
    amountCaption.setVisible (showAmount);
    amountSlider.setVisible (showAmount);

    showMidi = widget != nullptr && widget->usesMidiSource();
    if (showMidi)
    {
        // Kept so that later refreshes can find the source again by id or by name.
        currentMidiId = widget->midiSourceId;
        currentMidiName = widget->midiSourceName;
        refreshMidiSources();
    }
    midiCaption.setVisible (showMidi);
    midiCombo.setVisible (showMidi);

    showNames = widget != nullptr && widget->usesNoteNames();
    // noteNames -1 maps to id 1, the app setting, and 0, 1 and 2 map to ids 2, 3 and 4.
    // namesChosen() reverses this.
    if (showNames)
        namesCombo.setSelectedId (widget->noteNames + 2, juce::dontSendNotification);
    namesCaption.setVisible (showNames);
    namesCombo.setVisible (showNames);

    showAccent = widget != nullptr && widget->usesAccentPaint();
    if (showAccent)
        refreshAccentChoices (widget->accentPaintText);
    accentCaption.setVisible (showAccent);
    accentCombo.setVisible (showAccent);

    panel.reset();
    panel = std::move (settingsPanel);
    if (panel != nullptr)
    {
        // The panel must arrive with its full height already set, as contentHeight() builds on
        // this value.
        panelHeight = panel->getHeight();
        body.addAndMakeVisible (*panel);
        if (auto* settings = dynamic_cast<SettingsEditorBase*> (panel.get()))
        {
            settings->onHeightChanged = [this]
            {
                if (panel == nullptr || panel->getHeight() == panelHeight)
                    return;
                // Stored before resized(), which runs the panel's own resized(): if that reports
                // the same height again, the test above ends it there instead of looping.
                panelHeight = panel->getHeight();
                resized();
                if (onLayoutChanged)
                    onLayoutChanged();
            };
        }
        switchOffSliderWheels (*panel);
    }
    else
    {
        panelHeight = 0;
    }

    refreshSections();
    // The list opens by itself when the widget overrides something. This needs the count from
    // refreshSections() and must come before resized(), which reads the flag.
    expanded = overriddenCount > 0;

    viewport.setViewPosition (0, 0);
    resized();
    repaint();
}

// These colours are stored in the labels, so they must be set again after a theme change, while
// the painted parts fetch their ink on each paint. The accent caption takes the look-and-feel's
// label colour instead of the inspector's ink.
void WidgetInspector::applyInk()
{
    const auto ink = inspectorInk();
    title.setColour (juce::Label::textColourId, ink.primary);
    for (auto* label : { &fontCaption, &glowCaption, &amountCaption, &midiCaption, &namesCaption })
        label->setColour (juce::Label::textColourId, ink.secondary);
    accentCaption.setColour (juce::Label::textColourId, getLookAndFeel().findColour (juce::Label::textColourId));
}

void WidgetInspector::lookAndFeelChanged()
{
    // A theme switch while the inspector is open.
    applyInk();
    repaint();
}

// Drops the settings panel and hides the inspector. The expanded flag and the summary keep their
// old values until the next setTarget() works them out again.
void WidgetInspector::clearTarget()
{
    colourPicker.dismiss();
    panel.reset();
    panelHeight = 0;
    showMidi = showNames = showAccent = showAmount = false;
    for (juce::Component* c : { (juce::Component*) &midiCaption, (juce::Component*) &midiCombo,
                                (juce::Component*) &namesCaption, (juce::Component*) &namesCombo,
                                (juce::Component*) &accentCaption, (juce::Component*) &accentCombo,
                                (juce::Component*) &amountCaption, (juce::Component*) &amountSlider })
        c->setVisible (false);
    setVisible (false);
}

// Must match layoutBody(): the panel with 12 pixels above and below, the 46 pixel list header and,
// when expanded, 32 per row plus 24 for the note at the bottom. A 200 pixel panel with three rows
// gives 224 + 96 + 70 = 390; collapsed it gives 270. inheritedRows must be up to date.
int WidgetInspector::contentHeight() const
{
    return (panel != nullptr ? panelHeight + 24 : 24) + (expanded ? inspectorRowPitch * inheritedRows + 70 : 46);
}

// Takes the content height, limited to the available room, but treats that room as at least 236.
// With 436 pixels of content, 400 available gives 400 and the body scrolls, while 100 available
// gives 236, more than was offered.
int WidgetInspector::preferredHeight (int available) const
{
    const int content = contentHeight() + inspectorHeaderHeight + inspectorFooterHeight;
    return juce::jmin (content, juce::jmax (available, inspectorMinimumHeight));
}

//==============================================================================
void WidgetInspector::refreshSections()
{
    juce::StringArray overridden, following;
    auto sort = [&] (const char* name, bool follows) { (follows ? following : overridden).add (name); };
    sort ("Font", fontCombo.getSelectedId() == 1);
    if (showGlow)
        sort ("Glow", glowSegments.getSelectedIndex() == 0);
    if (showMidi)
        sort ("MIDI", midiCombo.getSelectedId() == 1);
    if (showNames)
        sort ("Note names", namesCombo.getSelectedId() == 1);
    if (showAccent)
        sort ("Accent", accentCombo.getSelectedId() == 1);

    // The glow amount takes up a row but is not counted as an override of its own. The total must
    // equal the number of rows that layoutBody() shows when expanded.
    inheritedRows = overridden.size() + following.size() + (showAmount ? 1 : 0);
    overriddenCount = overridden.size();
    const auto dot = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    // Font is sorted in either case, so the list joined here is not empty.
    summary = overriddenCount > 0 ? overridden.joinIntoString (dot) + " -- overridden"
                                  : following.joinIntoString (dot) + " -- following app settings";
}

// Rebuilds the list with performer tracks first, then input devices. midiIds and midiNames run in
// parallel, and entry i has item id i + 2: with two tracks, the first device has index 2 and id 4.
// Nameless entries get no item but keep their index.
void WidgetInspector::refreshMidiSources()
{
    midiCombo.clear (juce::dontSendNotification);
    midiCombo.addItem ("All devices", 1);
    midiIds.clear();
    midiNames.clear();
    for (auto* track : performerTracks())
    {
        midiIds.add (track->id);
        midiNames.add (track->name);
    }
    for (const auto& device : MidiPorts::current().getInputs())
    {
        midiIds.add (device.identifier);
        midiNames.add (device.name);
    }
    for (int i = 0; i < midiNames.size(); ++i)
        if (midiNames[i].isNotEmpty())
            midiCombo.addItem (midiNames[i], i + 2);

    // The saved id is tried first, then the saved name. If both fail, an extra entry keeps the
    // missing device visible as the selection instead of falling back to "All devices".
    int selected = 1;
    if (currentMidiId.isNotEmpty())
    {
        if (const int byId = midiIds.indexOf (currentMidiId); byId >= 0)
            selected = byId + 2;
        else if (const int byName = currentMidiName.isNotEmpty() ? midiNames.indexOf (currentMidiName) : -1; byName >= 0)
            selected = byName + 2; // the device came back under a new identifier
        else
        {
            midiCombo.addItem (currentMidiName + " (disconnected)", disconnectedMidiId);
            selected = disconnectedMidiId;
        }
    }
    // Without notification, so refilling the list is not taken for a user's choice.
    midiCombo.setSelectedId (selected, juce::dontSendNotification);
}

// Lists built-in gradients, then saved ones, with accentTexts holding the paint text of item id i
// + 2 at index i. The current paint is found by comparing texts exactly; the first match wins, and
// a text that matches none is shown as the custom colour.
void WidgetInspector::refreshAccentChoices (const juce::String& paintText)
{
    accentCombo.clear (juce::dontSendNotification);
    accentTexts.clear();
    accentCombo.addItem ("App accent", 1);
    auto addGradients = [this] (const std::vector<SavedGradient>& list)
    {
        for (const auto& gradient : list)
        {
            accentTexts.push_back (AccentPaint::fromStops (gradient.stops).toString());
            if (gradient.name.isNotEmpty())
                accentCombo.addItem (gradient.name, (int) accentTexts.size() - 1 + 2);
        }
    };
    addGradients (builtInGradients());
    addGradients (savedGradients());
    accentCombo.addSeparator();
    juce::PopupMenu::Item custom (juce::String (juce::CharPointer_UTF8 ("Custom colour\xe2\x80\xa6")));
    custom.itemID = customColourId;
    // The menu item holds the callback by reference count, so it is not deleted here. The safe
    // pointer covers a callback that runs after the inspector is gone.
    custom.customCallback = new InspectorCustomColourReselect (
        [safe = juce::Component::SafePointer<WidgetInspector> (this)]
        {
            // Runs before the combo box takes the choice: only a repeated choice opens here.
            if (safe == nullptr || safe->accentCombo.getSelectedId() != customColourId)
                return;
            // Opens the picker only after the menu has finished with the click. The inspector may
            // be deleted or given another target before then, hence the second test.
            juce::MessageManager::callAsync ([safe]
            {
                if (safe != nullptr && safe->showAccent)
                    safe->openCustomColour();
            });
        });
    accentCombo.getRootMenu()->addItem (std::move (custom));

    int selected = 1;
    if (paintText.isNotEmpty())
    {
        auto found = std::find (accentTexts.begin(), accentTexts.end(), paintText);
        selected = found != accentTexts.end() ? (int) (found - accentTexts.begin()) + 2 : customColourId;
        const auto paint = AccentPaint::fromString (paintText, AccentPaint::solid (themePalette().accent));
        // The picker starts from this colour, so going from a gradient to a custom colour begins
        // at the gradient's dominant one.
        customColour = paint.dominantColour();
    }
    accentCombo.setSelectedId (selected, juce::dontSendNotification);
}

// Runs for a new segment and for slider moves alike, and sends both values each time. On, index 2,
// is reported as mode 1.
void WidgetInspector::applyGlow()
{
    if (onGlowChanged)
        onGlowChanged (glowSegments.getSelectedIndex() - 1, (float) amountSlider.getValue());
}

// The extra row changes the content height, so the count is refreshed before the layout, and the
// owner is told last so that it can ask preferredHeight() again.
void WidgetInspector::setShowAmount (bool show)
{
    showAmount = show;
    amountCaption.setVisible (show);
    amountSlider.setVisible (show);
    refreshSections();
    resized();
    if (onLayoutChanged)
        onLayoutChanged();
}

void WidgetInspector::openCustomColour()
{
    ColourCallout::Options options;
    // The selector gets no alpha slider, in keeping with customColourPicked(), which makes the
    // colour opaque.
    options.selectorFlags = juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace;
    options.width = 260;
    options.height = 280;
    const auto ink = inspectorInk();
    options.background = ink.panel;
    options.labelText = ink.primary;
    options.opaque = true;
    colourPicker.open (accentCombo, juce::Colour (customColour), options);
}

void WidgetInspector::customColourPicked (juce::Colour colour)
{
    // Alpha is forced to full: 0x80FF0000 is stored as 0xFFFF0000.
    customColour = colour.withAlpha ((juce::uint8) 0xFF).getARGB();
    refreshSections();
    repaint();
    body.repaint();
    if (onAccentChanged)
        onAccentChanged (AccentPaint::solid (customColour).toString());
}

//==============================================================================
void WidgetInspector::fontChosen()
{
    // The summary is brought up to date even when no callback is set. Below, id 5 reports
    // fontFamilies[3], and the default entry reports an empty name.
    refreshSections();
    repaint();
    body.repaint();
    if (! onFontChanged)
        return;
    const int id = fontCombo.getSelectedId();
    if (id >= 2 && id - 2 < fontFamilies.size())
        onFontChanged (fontFamilies[id - 2]);
    else
        onFontChanged ({});
}

void WidgetInspector::glowChosen (int index)
{
    // Lays out again only when the amount row appears or disappears; a switch between Auto and Off
    // keeps the layout but still changes the summary.
    if ((index == 2) != showAmount)
        setShowAmount (index == 2);
    refreshSections();
    repaint();
    body.repaint();
    applyGlow();
}

void WidgetInspector::midiChosen()
{
    const int id = midiCombo.getSelectedId();
    // Choosing the missing device again keeps the stored id and name, so it can still be matched
    // when it returns.
    if (id == disconnectedMidiId)
        return;
    if (id == 1)
    {
        currentMidiId = {};
        currentMidiName = {};
    }
    else if (id >= 2 && id - 2 < midiIds.size())
    {
        // Both are stored and reported: the name is what finds the device again if its identifier
        // changes.
        currentMidiId = midiIds[id - 2];
        currentMidiName = midiNames[id - 2];
    }
    else
    {
        return;
    }
    refreshSections();
    repaint();
    body.repaint();
    if (onMidiSourceChanged)
        onMidiSourceChanged (currentMidiId, currentMidiName);
}

void WidgetInspector::namesChosen()
{
    refreshSections();
    repaint();
    body.repaint();
    const int id = namesCombo.getSelectedId();
    // Id 0 means that nothing is selected and is not reported. Id 1 reports -1, the app setting.
    if (id > 0 && onNoteNamesChanged)
        onNoteNamesChanged (id - 2);
}

void WidgetInspector::accentChosen()
{
    const int id = accentCombo.getSelectedId();
    if (id == customColourId)
    {
        // Nothing is reported yet: customColourPicked() does that, so closing the picker without
        // picking leaves the widget's accent as it was.
        openCustomColour();
        return;
    }
    refreshSections();
    repaint();
    body.repaint();
    if (! onAccentChanged)
        return;
    if (id == 1)
        onAccentChanged ({});
    else if (id >= 2 && id - 2 < (int) accentTexts.size())
        onAccentChanged (accentTexts[(size_t) (id - 2)]);
}

void WidgetInspector::toggleInherited()
{
    // Flipped first, because the height and the row visibility computed in resized() both depend
    // on it.
    expanded = ! expanded;
    refreshSections();
    resized();
    repaint();
    body.repaint();
    if (onLayoutChanged)
        onLayoutChanged();
}

//==============================================================================
void WidgetInspector::resized()
{
    const int W = getWidth(), H = getHeight();
    closeBox = { W - 32, 15, 18, 18 };
    title.setBounds (33, 9, W - 60, 18);

    // Height is given to the header first, then to the footer, and the viewport gets the rest. At
    // H = 400 that is 62, 104 and 234. At H = 100 the footer gets 38, the save button shrinks to
    // 12 and the lower pair to 5, and the viewport is empty.
    const int header = juce::jmin (H, inspectorHeaderHeight);
    const int footer = juce::jmax (0, juce::jmin (H - header, inspectorFooterHeight));
    const int footerTop = H - footer;
    const int saveHeight = juce::jmax (0, juce::jmin (footer - 26, 34));
    saveDefaultButton.setBounds (14, footerTop + 13, W - 28, saveHeight);
    const int pairTop = footerTop + 13 + saveHeight + 8;
    // The 36 pixels are the two side margins of 14 and the gap of 8 between the buttons.
    const int pairWidth = (W - 36) / 2;
    const int pairHeight = juce::jmax (0, juce::jmin (34, H - pairTop));
    duplicateButton.setBounds (14, pairTop, pairWidth, pairHeight);
    removeButton.setBounds (14 + pairWidth + 8, pairTop, pairWidth, pairHeight);

    viewport.setBounds (0, header, W, juce::jmax (0, H - header - footer));
    layoutBody();
}

// Places the panel, the list header and the rows in body coordinates, using the same heights as
// contentHeight(); change the two together.
void WidgetInspector::layoutBody()
{
    const int viewHeight = viewport.getHeight();
    const int content = contentHeight();
    // Leaves 8 pixels for the scroll bar only when the content is taller than the view.
    const int width = juce::jmax (80, viewport.getWidth() - (content > viewHeight ? 8 : 0));
    body.setSize (width, juce::jmax (viewHeight, content));

    const int left = 14, contentWidth = width - 28;
    int y = 24;
    if (panel != nullptr)
    {
        const int room = juce::jmax (0, body.getHeight() - 12);
        panel->setBounds (left, 12, contentWidth, juce::jmin (panelHeight, room));
        // JUCE calls resized() from setBounds() only when the size changes, so this call makes the
        // panel lay itself out even at an unchanged size.
        panel->resized();
        y = panelHeight + 24;
    }
    // Body paints its header in this rectangle and tests clicks against it.
    inheritedHeader = { left, y, contentWidth, 46 };
    y += 46;

    struct RowParts
    {
        juce::Label& caption;
        juce::Component& control;
        bool shown;
        int controlHeight;
    };
    RowParts rows[] = { { fontCaption, fontCombo, true, 26 },        { glowCaption, glowSegments, showGlow, 24 },
                        { amountCaption, amountSlider, showAmount, 20 }, { midiCaption, midiCombo, showMidi, 26 },
                        { namesCaption, namesCombo, showNames, 26 },  { accentCaption, accentCombo, showAccent, 26 } };
    for (auto& row : rows)
    {
        // This decides the final visibility of each row: the option must apply to the widget and
        // the list must be expanded.
        const bool visible = expanded && row.shown;
        row.caption.setVisible (visible);
        row.control.setVisible (visible);
        if (! visible)
            continue;
        row.caption.setBounds (left, y, 84, 26);
        // Centres the control in the 26 pixel row: the 20 pixel slider sits 3 pixels down, the 24
        // pixel segments 1.
        row.control.setBounds (left + 84, y + (26 - row.controlHeight) / 2, juce::jmax (0, contentWidth - 84),
                               row.controlHeight);
        y += inspectorRowPitch;
    }
}

//==============================================================================
void WidgetInspector::paint (juce::Graphics& g)
{
    const auto ink = inspectorInk();
    const float W = (float) getWidth(), H = (float) getHeight();
    const auto outline = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (ink.panel);
    g.fillRoundedRectangle (outline, 11.0f);
    g.setColour (ink.border);
    g.drawRoundedRectangle (outline, 11.0f, 1.0f);

    const int header = juce::jmin (getHeight(), inspectorHeaderHeight);
    g.setColour (juce::Colour (themePalette().accent));
    g.fillRoundedRectangle (14.0f, (float) header * 0.5f - 4.5f, 9.0f, 9.0f, 2.0f);

    g.setColour (ink.caption);
    g.setFont (uiMonoFont (10.0f, 500).withExtraKerningFactor (0.12f));
    g.drawText ("WIDGET OPTIONS", juce::Rectangle<int> (33, 27, getWidth() - 60, 12), juce::Justification::topLeft, false);

    g.setColour (ink.value);
    const auto cross = closeBox.toFloat().reduced (4.5f);
    g.drawLine ({ cross.getTopLeft(), cross.getBottomRight() }, 1.4f);
    g.drawLine ({ cross.getTopRight(), cross.getBottomLeft() }, 1.4f);

    // The lines are inset by 1.5 pixels on each side, so a width of 3 or less would leave nothing
    // to fill.
    if (W > 3.0f)
    {
        g.setColour (ink.guide);
        g.fillRect (1.5f, 62.0f, W - 3.0f, 1.0f);
        g.fillRect (1.5f, H - 104.0f, W - 3.0f, 1.0f);
    }
}

// The cross is painted rather than being a button, so its clicks are caught here, in the box set
// by resized().
void WidgetInspector::mouseUp (const juce::MouseEvent& e)
{
    if (closeBox.contains (e.getPosition()) && onClose)
        onClose();
}

// Draws the list header and the closing note; the captions and controls of the rows are child
// components and draw themselves. The rectangle, summary and count must have been set by
// layoutBody() and refreshSections() before.
void WidgetInspector::Body::paint (juce::Graphics& g)
{
    const auto ink = inspectorInk();
    const auto header = inspector.inheritedHeader.toFloat();
    const float x = header.getX(), y = header.getY(), w = header.getWidth();

    g.setColour (ink.hairline);
    g.fillRect (x, y, w, 1.0f);

    // Points down when the list is open and to the right when it is collapsed.
    juce::Path chevron;
    if (inspector.expanded)
    {
        chevron.startNewSubPath (x + 1.0f, y + 19.0f);
        chevron.lineTo (x + 5.0f, y + 23.5f);
        chevron.lineTo (x + 9.0f, y + 19.0f);
    }
    else
    {
        chevron.startNewSubPath (x + 3.0f, y + 17.0f);
        chevron.lineTo (x + 7.5f, y + 21.0f);
        chevron.lineTo (x + 3.0f, y + 25.0f);
    }
    g.setColour (ink.value);
    g.strokePath (chevron, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const int ix = (int) x, iy = (int) y, iw = (int) w;
    g.setColour (ink.faint);
    g.setFont (uiMonoFont (10.0f, 500).withExtraKerningFactor (0.16f));
    // The width stops short of the 58 pixels at the right edge that hold "Hide" or "Override".
    g.drawText ("INHERITED FROM OPTIONS", juce::Rectangle<int> (ix + 16, iy + 10, iw - 76, 12), juce::Justification::topLeft, false);

    g.setFont (uiFont (11.5f, 400));
    g.setColour (inspector.overriddenCount > 0 ? ink.secondary : ink.caption);
    g.drawText (inspector.summary, juce::Rectangle<int> (ix + 16, iy + 25, iw - 76, 14), juce::Justification::topLeft, true);

    g.setColour (ink.value);
    g.drawText (inspector.expanded ? "Hide" : "Override", juce::Rectangle<int> (ix + iw - 58, iy + 16, 58, 14),
                juce::Justification::centredRight, false);

    if (inspector.expanded)
    {
        g.setColour (ink.caption);
        // Placed from the body's bottom edge, in the extra 24 pixels that contentHeight() adds
        // when expanded. In a view taller than the content, it stays at the bottom of the view.
        g.drawText ("Changing one of these affects this widget only.",
                    juce::Rectangle<int> (ix, getHeight() - 26, getWidth() - 14, 14), juce::Justification::topLeft, true);
    }
}

// The whole header strip works as the switch, not only the word at its right end.
void WidgetInspector::Body::mouseUp (const juce::MouseEvent& e)
{
    if (inspector.inheritedHeader.contains (e.getPosition()))
        inspector.toggleInherited();
}
