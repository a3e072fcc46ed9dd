// The Devices page: the standalone program's audio device, the MIDI output and inputs, the lesson
// link and the sources that feed the meters and recordings.

#include "engine/Log.h"
#include "midi/MidiPorts.h"
#include "options/OptionsLabels.h"
#include "options/OptionsPanel.h"

namespace
{
// The bytes \xe2\x80\x94 are a UTF-8 dash, so this text has to go through devicesUtf8 before it
// reaches a label.
const char* const devicesMidiBlurb = "Keyboards connect automatically. The box picks which inputs are active; the speaker "
                                     "picks which of those reach the instrument \xe2\x80\x94 a silenced input still drives "
                                     "every widget.";
const char* const devicesLessonBlurb = "See each other's keys during an online lesson. The other person joins from their "
                                       "browser or their own Harmolux. Only notes are sent, never sound.";
const char* const devicesHearBlurb = "Play their notes through your instrument as well as showing them. Wear headphones, "
                                     "or the sound goes back into the call and they hear themselves.";
const char* const devicesLessonNote = "Their notes appear on every widget in their own colour. To give them a keyboard of "
                                      "their own, set its MIDI source to Lesson partner. Raise the sync delay until a key "
                                      "lights as you hear the note in the call.";
// applyAudioSetupChoice appends this to the driver's own error text, so it has to read as a
// sentence that follows any message.
const char* const devicesAudioRemedy = "Pick another rate or buffer size, or close the program that holds the device.";

// Names the encoding explicitly, because building a juce::String from a plain char pointer expects
// ASCII and would garble the dash and the middle dot used in these texts.
juce::String devicesUtf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// The three points are fractions of the box, so the tick scales with the row height. The caller
// sets the colour first; this only strokes.
void strokeDevicesTick (juce::Graphics& g, juce::Rectangle<float> box)
{
    juce::Path tick;
    tick.startNewSubPath (box.getX() + 0.2f * box.getWidth(), box.getY() + 0.52f * box.getHeight());
    tick.lineTo (box.getX() + 0.42f * box.getWidth(), box.getY() + 0.78f * box.getHeight());
    tick.lineTo (box.getX() + 0.82f * box.getWidth(), box.getY() + 0.24f * box.getHeight());
    g.strokePath (tick, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

// Wires every control once. Each handler tests its callback when it fires rather than here, so the
// owner may assign callbacks later or leave them empty.
void OptionsPanel::buildDevicesControls()
{
    setUpOptionsLabel (inputLabel, "Input", 13.0f, 13);
    setUpOptionsLabel (driverLabel, "Driver", 13.0f, 13);
    setUpOptionsLabel (outputLabel, "Output", 13.0f, 13);
    setUpOptionsLabel (rateLabel, "Rate", 13.0f, 13);
    setUpOptionsLabel (bufferLabel, "Buffer", 13.0f, 13);
    // Starts empty; applyAudioSetupChoice fills it, and the page gives it a row only while
    // audioSetupError holds text.
    setUpOptionsLabel (audioErrorLabel, {}, 11.0f, 12, juce::Justification::topLeft);
    setUpOptionsLabel (midiOutLabel, "MIDI out", 13.0f, 13);
    setUpOptionsLabel (stuckNotesLabel, "Stuck notes", 13.0f, 13);
    setUpOptionsLabel (midiBlurbLabel, devicesUtf8 (devicesMidiBlurb), 11.0f, 10);
    setUpOptionsLabel (lessonLinkLabel, {}, 12.0f, 13);
    setUpOptionsLabel (joinCodeLabel, "Join with a code", 13.0f, 13);
    setUpOptionsLabel (syncDelayLabel, "Sync delay", 13.0f, 13);
    setUpOptionsLabel (sourceHintLabel,
                       devicesUtf8 ("1-4 pick which record tracks a source feeds (each active track is written as its "
                                    "own file) \xc2\xb7 M folds the input to mono"),
                       11.0f, 10);
    inputChoice.setTextWhenNothingSelected ("Default input");
    midiOutChoice.setTextWhenNothingSelected ("No device");

    inputChoice.onChange = [this]
    {
        // Combo ids are the list index plus one, because JUCE reserves 0 for nothing selected. An
        // empty selection therefore becomes -1 and fails the range check.
        const int index = inputChoice.getSelectedId() - 1;
        if (juce::isPositiveAndBelow (index, inputDeviceNames.size()) && onInputDeviceChanged)
            onInputDeviceChanged (inputDeviceNames[index]);
    };
    driverChoice.onChange = [this]
    {
        if (deviceManager == nullptr)
            return;
        const auto& types = deviceManager->getAvailableDeviceTypes();
        const int index = driverChoice.getSelectedId() - 1;
        // Remember this before the text is cleared: the error takes up a row of its own, so the
        // page needs a new layout only if one was showing.
        const bool hadError = audioSetupError.isNotEmpty();
        if (juce::isPositiveAndBelow (index, types.size()))
        {
            audioSetupError.clear();
            const auto name = types[index]->getTypeName();
            // The owner's handler takes over the switch completely when it is set; otherwise the
            // panel changes the driver on the device manager itself.
            if (onDriverChanged)
                onDriverChanged (name);
            else
                deviceManager->setCurrentAudioDeviceType (name, true);
        }
        // Outputs, rates and buffer sizes all depend on the driver, so every list is read again
        // after the switch. This also runs for an invalid choice, which puts the box back on the
        // current driver.
        refreshAudioOutputs();
        if (hadError)
            refreshPage();
    };
    outputChoice.onChange = [this]
    {
        // Id 1 is the system default, ids from 2 up are device index plus two, and 999 is the
        // entry for a pinned device that is not connected. Id 4 therefore picks
        // outputDeviceNames[2], while 999 leaves the pin as it was.
        const int id = outputChoice.getSelectedId();
        if (id <= 0)
            return;
        const bool hadError = audioSetupError.isNotEmpty();
        audioSetupError.clear();
        if (id == 1)
            pinnedOutputDevice.clear();
        else if (id != 999 && juce::isPositiveAndBelow (id - 2, outputDeviceNames.size()))
            pinnedOutputDevice = outputDeviceNames[id - 2]; // the device's own name, not its shortened item text
        // An empty name tells the handler to follow the system default.
        if (onOutputDeviceChanged)
            onOutputDeviceChanged (pinnedOutputDevice);
        refreshAudioOutputs();
        if (hadError)
            refreshPage();
    };
    // Both boxes share one routine; the flag says whether the id refers to the sample rates or to
    // the buffer sizes.
    rateChoice.onChange = [this] { applyAudioSetupChoice (true, rateChoice.getSelectedId()); };
    bufferChoice.onChange = [this] { applyAudioSetupChoice (false, bufferChoice.getSelectedId()); };

    midiOutChoice.onChange = [this]
    {
        // Id 1 is "None" and is reported as an empty identifier. Other ids are index plus two into
        // midiOutputIdentifiers, the same numbering that setMidiOutputs assigns.
        const int id = midiOutChoice.getSelectedId();
        if (id == 1)
        {
            if (onMidiOutChanged)
                onMidiOutChanged ({});
        }
        else if (id >= 2 && id - 2 < midiOutputIdentifiers.size() && onMidiOutChanged)
            onMidiOutChanged (midiOutputIdentifiers[id - 2]);
    };
    resetStuckNotesButton.setTooltip ("Release every note the app thinks is still sounding");
    resetStuckNotesButton.onClick = [this]
    {
        if (onResetStuckNotes)
            onResetStuckNotes();
    };
    midiInputList.setRowHeight (26);
    midiInputList.setModel (this);

    lessonSwitch.onChange = [this] (bool on)
    {
        // Hosting swaps the join row for the link, delay and hearing rows, so the page is laid out
        // again.
        refreshPage();
        if (onLessonHostChanged)
            onLessonHostChanged (on);
    };
    hearPartnerSwitch.onChange = [this] (bool on)
    {
        if (onHearPartnerChanged)
            onHearPartnerChanged (on);
    };
    copyLinkButton.setTooltip ("Copy the link the student opens in their browser");
    copyLinkButton.onClick = [this]
    {
        if (onCopyLessonLink)
            onCopyLessonLink();
    };
    joinButton.onClick = [this] { joinLesson(); };
    lessonDelaySlider.setSliderStyle (juce::Slider::LinearHorizontal);
    lessonDelaySlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 64, 20);
    // Zero to 800 ms in steps of 10, which keeps the cast to int in the handler below exact.
    lessonDelaySlider.setRange (0.0, 800.0, 10.0);
    lessonDelaySlider.setTextValueSuffix (" ms");
    lessonDelaySlider.onValueChange = [this]
    {
        if (onLessonDelayChanged)
            onLessonDelayChanged ((int) lessonDelaySlider.getValue());
    };

    sourceList.setRowHeight (34);
    sourceListModel.listBox = &sourceList;
    // The list model reports a source by id, not by row, and these handlers pass that id on
    // unchanged.
    sourceListModel.onEnabledChanged = [this] (int id, bool on)
    {
        if (onSourceEnabledChanged)
            onSourceEnabledChanged (id, on);
    };
    sourceListModel.onGainChanged = [this] (int id, float gain)
    {
        if (onSourceGainChanged)
            onSourceGainChanged (id, gain);
    };
    sourceListModel.onTracksChanged = [this] (int id, juce::uint32 mask)
    {
        if (onSourceTracksChanged)
            onSourceTracksChanged (id, mask);
    };
    sourceListModel.onOptionChanged = [this] (int id, bool on)
    {
        if (onSourceOptionChanged)
            onSourceOptionChanged (id, on);
    };
    sourceList.setModel (&sourceListModel);

    // All are added hidden, and buildDevicesPage shows the ones that apply. The lesson code field
    // is not among them because it exists only while the panel shows.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &inputLabel, &driverLabel, &outputLabel, &rateLabel, &bufferLabel, &audioErrorLabel, &midiOutLabel,
             &stuckNotesLabel, &midiBlurbLabel, &lessonLinkLabel, &joinCodeLabel, &syncDelayLabel, &sourceHintLabel,
             &inputChoice, &driverChoice, &outputChoice, &rateChoice, &bufferChoice, &midiOutChoice,
             &resetStuckNotesButton, &copyLinkButton, &joinButton, &lessonSwitch, &hearPartnerSwitch,
             &lessonDelaySlider, &midiInputList, &sourceList })
        content.addChildComponent (*c);
}

// Runs on each build of the Devices page and looks the colours up again, so a slot whose colour
// has changed since the last build is picked up.
void OptionsPanel::styleOwnPageLabels()
{
    // Walks all children of content, not just this page's. Labels without an "inkSlot" property
    // keep the colour they have.
    for (auto* child : content.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            if (const auto* ink = label->getProperties().getVarPointer ("inkSlot"))
                label->setColour (juce::Label::textColourId, optionsInk::slot ((int) *ink));
    styleLessonCodeField();
    for (auto* list : { &midiInputList, &sourceList })
    {
        list->setColour (juce::ListBox::backgroundColourId, optionsInk::slot (16));
        list->setColour (juce::ListBox::outlineColourId, optionsInk::slot (14));
        // The outline takes one pixel at the top and one at the bottom, which is the 2 added to
        // both list heights in buildDevicesPage.
        list->setOutlineThickness (1);
    }
}

//==============================================================================
void OptionsPanel::setDeviceManager (juce::AudioDeviceManager* manager)
{
    // The panel listens to one manager at a time, so the old one must be let go before the pointer
    // is replaced. Null is accepted and detaches the panel; passing the same manager again leaves
    // the registration alone and just refreshes the lists.
    if (manager != deviceManager)
    {
        if (deviceManager != nullptr)
            deviceManager->removeChangeListener (this);
        deviceManager = manager;
        if (deviceManager != nullptr)
            deviceManager->addChangeListener (this);
    }
    refreshAudioOutputs();
    refreshMidiInputs();
    resized();
}

void OptionsPanel::setCurrentOutputDevice (const juce::String& name)
{
    // An unchanged name skips the refresh, which would otherwise query the device lists again. An
    // empty name means the system default.
    if (name == pinnedOutputDevice)
        return;
    pinnedOutputDevice = name;
    refreshAudioOutputs();
}

void OptionsPanel::setAudioInputs (const juce::StringArray& names, const juce::String& current)
{
    inputDeviceNames = names;
    inputChoice.clear (juce::dontSendNotification);
    // Empty names are skipped, but ids still follow the original index. For "A", "", "C" the ids
    // are 1 and 3, so the handler's id minus one still finds the right name.
    for (int i = 0; i < names.size(); ++i)
        if (names[i].isNotEmpty())
            inputChoice.addItem (optionsDisplayName (names[i]), i + 1);
    // If the current input is empty or not in the list, nothing is selected and the box shows its
    // "Default input" text.
    const int index = names.indexOf (current);
    if (index >= 0 && current.isNotEmpty())
        inputChoice.setSelectedId (index + 1, juce::dontSendNotification);
}

void OptionsPanel::setMidiOutputs (const juce::StringArray& names, const juce::StringArray& identifiers,
                                   const juce::String& current)
{
    // names and identifiers must run in parallel: the box shows the name, while the handler sends
    // the identifier at the same index. current is an identifier too, not a name.
    midiOutputIdentifiers = identifiers;
    midiOutChoice.clear (juce::dontSendNotification);
    midiOutChoice.addItem ("None", 1);
    if (! names.isEmpty())
        midiOutChoice.addSeparator();
    for (int i = 0; i < names.size(); ++i)
        if (names[i].isNotEmpty())
            midiOutChoice.addItem (optionsDisplayName (names[i]), i + 2);
    // Empty selects "None". An identifier that is not listed selects nothing, so the box falls
    // back to "No device".
    if (current.isEmpty())
        midiOutChoice.setSelectedId (1, juce::dontSendNotification);
    else if (const int index = identifiers.indexOf (current); index >= 0)
        midiOutChoice.setSelectedId (index + 2, juce::dontSendNotification);
}

void OptionsPanel::setAudioSources (const std::vector<AudioSourceRow>& rows)
{
    // Compared before the rows are replaced. The list's height on the page follows its row count,
    // so a change in count needs a new layout, whereas new values in the same number of rows need
    // only a repaint.
    const bool countChanged = rows.size() != sourceListModel.rows.size();
    sourceListModel.rows = rows;
    sourceList.updateContent();
    sourceList.repaint();
    if (countChanged)
        resized();
}

void OptionsPanel::setLessonState (bool available, bool hosting, const juce::String& statusText, int syncDelayMs)
{
    // Has to be worked out before the members below take their new values. The first call always
    // counts as a change, because the Lesson section stays off the page until a state has been
    // set.
    const bool changed = ! lessonStateSet || available != lessonAvailable || hosting != lessonSwitch.isOn();
    lessonStateSet = true;
    lessonAvailable = available;
    lessonSwitch.setOn (hosting, false);
    // Status text and delay change in place, without a rebuild and without firing the slider's
    // handler.
    lessonLinkLabel.setText (statusText, juce::dontSendNotification);
    lessonDelaySlider.setValue (syncDelayMs, juce::dontSendNotification);
    if (changed)
        refreshPage();
}

void OptionsPanel::setUpLessonCodeBox (juce::TextEditor& box)
{
    box.setMultiLine (false);
    // Caps the code at 256 characters. Return and the Join button both end in joinLesson.
    box.setInputRestrictions (256);
    box.setFont (uiFont (13.0f, 400));
    box.onReturnKey = [this] { joinLesson(); };
    styleLessonCodeField();
}

void OptionsPanel::joinLesson()
{
    // find gives null when there is no field, which is then treated like an empty code.
    // Surrounding spaces are trimmed first, so a blank entry never reaches the callback.
    const auto* box = lessonCodeBox.find();
    const auto code = box != nullptr ? box->getText().trim() : juce::String();
    if (code.isNotEmpty() && onLessonJoin)
        onLessonJoin (code);
}

void OptionsPanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != nullptr && source == deviceManager)
    {
        // Both lists are refreshed before the page, because its layout reads the number of MIDI
        // inputs to size that list.
        refreshAudioOutputs();
        refreshMidiInputs();
        refreshPage();
    }
}

//==============================================================================
void OptionsPanel::refreshAudioOutputs()
{
    // Everything below refills the boxes from the device manager with notifications off. Sending
    // them would run the onChange handlers, which call back into this method.
    if (deviceManager == nullptr)
        return;

    // Ids follow the driver's index even when an unnamed type is skipped, which keeps them valid
    // for the lookup in driverChoice.onChange.
    driverChoice.clear (juce::dontSendNotification);
    const auto& types = deviceManager->getAvailableDeviceTypes();
    const auto currentType = deviceManager->getCurrentAudioDeviceType();
    for (int i = 0; i < types.size(); ++i)
        if (types[i]->getTypeName().isNotEmpty())
        {
            driverChoice.addItem (types[i]->getTypeName(), i + 1);
            if (types[i]->getTypeName() == currentType)
                driverChoice.setSelectedId (i + 1, juce::dontSendNotification);
        }

    outputChoice.clear (juce::dontSendNotification);
    outputDeviceNames.clear();
    if (auto* type = deviceManager->getCurrentDeviceTypeObject())
    {
        // The raw names are kept because the pin is stored and matched by them; optionsDisplayName
        // shapes only the text in the box.
        outputDeviceNames = type->getDeviceNames (false);
        const int defaultIndex = type->getDefaultDeviceIndex (false);
        // StringArray returns an empty string for an index out of range, so a driver that reports
        // no default gives the plain "System default" text.
        const auto defaultName = outputDeviceNames[defaultIndex];
        outputChoice.addItem (defaultName.isNotEmpty() ? "System default (" + optionsDisplayName (defaultName) + ")"
                                                       : juce::String ("System default"),
                              1);
        outputChoice.addSeparator();
        for (int i = 0; i < outputDeviceNames.size(); ++i)
            if (outputDeviceNames[i].isNotEmpty())
                outputChoice.addItem (optionsDisplayName (outputDeviceNames[i]), i + 2);
        if (pinnedOutputDevice.isEmpty())
            outputChoice.setSelectedId (1, juce::dontSendNotification);
        else if (const int index = outputDeviceNames.indexOf (pinnedOutputDevice); index >= 0)
            outputChoice.setSelectedId (index + 2, juce::dontSendNotification);
        else
        {
            // A pinned device that is gone stays pinned: it comes back when it is plugged in again.
            outputChoice.addSeparator();
            // The entry gives the box something to show for the missing device. Its id lies far
            // above the usual index-plus-two ids, and outputChoice.onChange treats it as no change
            // of pin.
            outputChoice.addItem (optionsDisplayName (pinnedOutputDevice) + " (not connected)", 999);
            outputChoice.setSelectedId (999, juce::dontSendNotification);
        }
    }

    // Cleared outside the device check, so both boxes end up empty when no device is open.
    rateChoice.clear (juce::dontSendNotification);
    bufferChoice.clear (juce::dontSendNotification);
    if (auto* device = deviceManager->getCurrentAudioDevice())
    {
        const double rate = device->getCurrentSampleRate();
        const auto rates = device->getAvailableSampleRates();
        for (int i = 0; i < rates.size(); ++i)
        {
            rateChoice.addItem (juce::String (juce::roundToInt (rates[i])) + " Hz", i + 1);
            // Rates are compared as whole numbers, since two doubles for the same rate may differ
            // slightly and would then leave nothing selected.
            if (juce::roundToInt (rates[i]) == juce::roundToInt (rate))
                rateChoice.setSelectedId (i + 1, juce::dontSendNotification);
        }
        const auto sizes = device->getAvailableBufferSizes();
        const int currentSize = device->getCurrentBufferSizeSamples();
        for (int i = 0; i < sizes.size(); ++i)
        {
            // Length of one buffer in milliseconds: 512 samples at 48000 Hz is 512 * 1000 / 48000
            // = 10.67, shown as "512 (10.7 ms)". A zero rate gives 0.0 instead of a division by
            // zero.
            const double ms = rate > 0.0 ? sizes[i] * 1000.0 / rate : 0.0;
            bufferChoice.addItem (juce::String (sizes[i]) + " (" + juce::String (ms, 1) + " ms)", i + 1);
            if (sizes[i] == currentSize)
                bufferChoice.setSelectedId (i + 1, juce::dontSendNotification);
        }
    }
}

// Changes one setting of the open device: rate true reads id as a sample rate entry, false as a
// buffer size entry. Without a manager, an open device or a valid id it does nothing.
void OptionsPanel::applyAudioSetupChoice (bool rate, int id)
{
    if (deviceManager == nullptr)
        return;
    auto* device = deviceManager->getCurrentAudioDevice();
    if (device == nullptr)
        return;
    const int index = id - 1;
    // Starting from the current setup keeps the device names and the other setting as they are;
    // one field is overwritten below.
    auto setup = deviceManager->getAudioDeviceSetup();
    if (rate)
    {
        const auto rates = device->getAvailableSampleRates();
        if (! juce::isPositiveAndBelow (index, rates.size()))
            return;
        setup.sampleRate = rates[index];
    }
    else
    {
        const auto sizes = device->getAvailableBufferSizes();
        if (! juce::isPositiveAndBelow (index, sizes.size()))
            return;
        setup.bufferSize = sizes[index];
    }
    // JUCE returns an empty string on success and a message otherwise. Passing true marks the
    // setup as the user's own choice.
    const auto error = deviceManager->setAudioDeviceSetup (setup, true);
    audioSetupError.clear();
    if (error.isNotEmpty())
    {
        // Each carriage return and line feed becomes a space, which keeps the entry on one log
        // line.
        logMessage ("Audio output: " + error.replaceCharacters ("\r\n", "  "));
        audioSetupError = "Audio output: " + optionsDisplayName (error) + " " + devicesAudioRemedy;
    }
    audioErrorLabel.setText (audioSetupError, juce::dontSendNotification);
    // Reads the values back from the device, so after a refusal the boxes show what is really in
    // use, not what was picked. The page is then rebuilt because the error row may have appeared
    // or gone.
    refreshAudioOutputs();
    refreshPage();
}

void OptionsPanel::refreshMidiInputs()
{
    // The two arrays are filled together and share the row index; painting and clicks rely on
    // that. Without a device manager they stay empty.
    midiInputNames.clear();
    midiInputIdentifiers.clear();
    if (deviceManager != nullptr)
        for (const auto& info : MidiPorts::current().getInputs())
        {
            midiInputNames.add (info.name);
            midiInputIdentifiers.add (info.identifier);
        }
    midiInputList.updateContent();
    midiInputList.repaint();
}

//==============================================================================
int OptionsPanel::getNumRows()
{
    return midiInputNames.size();
}

void OptionsPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    using optionsInk::slot;
    if (! juce::isPositiveAndBelow (row, midiInputNames.size()))
        return;
    const auto& id = midiInputIdentifiers[row];
    const auto& name = midiInputNames[row];
    // The owner's callback decides when there is one; otherwise the device manager is asked, and
    // with neither the input counts as inactive.
    const bool active = isMidiInputActive ? isMidiInputActive (id, name)
                                          : deviceManager != nullptr && deviceManager->isMidiInputDeviceEnabled (id);
    const bool silent = isMidiInputSilent ? isMidiInputSilent (id, name) : false;
    const int W = width, H = height;

    // In a row 26 high this is a 16 pixel square at (9, 5). The jmax calls keep the side from
    // going negative in a very low row.
    const juce::Rectangle<float> box (9.0f, 5.0f, (float) juce::jmax (0, H - 10), (float) juce::jmax (0, H - 10));
    g.setColour (slot (active ? 5 : 14));
    g.drawRoundedRectangle (box, 1.0f, 1.4f);
    if (active)
        strokeDevicesTick (g, box);

    g.setColour (slot (active ? 3 : 13));
    g.setFont (uiFont (13.0f, 400));
    // The name starts at H + 8 and ends at W - H - 2, exactly where the speaker's click area
    // begins. With W 300 and H 26 that is 34 to 272, so keep these numbers in step with inSpeaker
    // in listBoxItemClicked.
    g.drawText (optionsDisplayName (name), H + 8, 2, juce::jmax (0, W - 2 * H - 10), juce::jmax (0, H - 4),
                juce::Justification::centredLeft, true);

    const juce::Rectangle<float> sp ((float) (W - H + 2), 6.0f, (float) juce::jmax (0, H - 12), (float) juce::jmax (0, H - 12));
    // An inactive input gets a faint speaker, as silencing has no effect until the input is
    // active.
    g.setColour (active ? slot (silent ? 5 : 13) : slot (10).withMultipliedAlpha (0.45f));
    // Maps fractions from 0 to 1 onto the speaker's square, so the whole icon scales with the row.
    auto at = [&sp] (float fx, float fy) { return juce::Point<float> (sp.getX() + fx * sp.getWidth(), sp.getY() + fy * sp.getHeight()); };
    juce::Path body;
    body.startNewSubPath (at (0.08f, 0.38f));
    body.lineTo (at (0.26f, 0.38f));
    body.lineTo (at (0.48f, 0.14f));
    body.lineTo (at (0.48f, 0.86f));
    body.lineTo (at (0.26f, 0.62f));
    body.lineTo (at (0.08f, 0.62f));
    body.closeSubPath();
    g.fillPath (body);
    if (silent)
    {
        g.drawLine ({ at (0.62f, 0.3f), at (0.94f, 0.7f) }, 1.5f);
        g.drawLine ({ at (0.94f, 0.3f), at (0.62f, 0.7f) }, 1.5f);
    }
    else
    {
        const auto centre = at (0.44f, 0.5f);
        juce::Path waves;
        // JUCE measures arc angles clockwise from the top. The range 0.9508 to 2.1908 is centred
        // on 1.5708, a quarter turn, so both waves open to the right.
        for (float r : { 0.2f, 0.36f })
            waves.addCentredArc (centre.x, centre.y, r * sp.getWidth(), r * sp.getHeight(), 0.0f, 0.9508f, 2.1908f, true);
        g.strokePath (waves, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void OptionsPanel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (deviceManager == nullptr || ! juce::isPositiveAndBelow (row, midiInputNames.size()))
        return;
    const auto& id = midiInputIdentifiers[row];
    const auto& name = midiInputNames[row];
    // The mouse position is relative to the component that got the event, so its size is used. The
    // list's own width is only a fallback.
    const int W = e.eventComponent != nullptr ? e.eventComponent->getWidth() : midiInputList.getWidth();
    const int H = e.eventComponent != nullptr ? e.eventComponent->getHeight() : midiInputList.getRowHeight();
    const bool active = isMidiInputActive ? isMidiInputActive (id, name) : deviceManager->isMidiInputDeviceEnabled (id);
    // Slightly larger than the drawn icon. For W 300 and H 26 it spans x from 272 to 293, while
    // the icon covers 276 to 290.
    const bool inSpeaker = e.x >= W - H - 2 && e.x < W - 6 && e.y >= 2 && e.y < H - 2;
    if (inSpeaker)
    {
        // A click on the speaker of an inactive input is swallowed here; it neither silences the
        // input nor switches it on.
        if (active && onMidiInputSilentChanged)
        {
            juce::MidiDeviceInfo info (name, id);
            // Asks for the opposite of the present state. Without a way to query that state, the
            // request is always to silence.
            onMidiInputSilentChanged (info, isMidiInputSilent ? ! isMidiInputSilent (id, name) : true);
        }
    }
    else if (onMidiInputEnabledChanged)
        onMidiInputEnabledChanged (id, ! active);
    else
        deviceManager->setMidiInputDeviceEnabled (id, ! active);
    midiInputList.updateContent();
    midiInputList.repaint();
}

//==============================================================================
void OptionsPanel::buildDevicesPage (PageLayout& layout)
{
    // Colours first, then sections from top to bottom. Each nextRow call takes space from the
    // layout, so the order of the calls is the order on the page.
    styleOwnPageLabels();
    auto& parts = layout.parts;
    auto labelRow = [&] (juce::Label& label, int labelWidth, juce::Component& control, int controlWidth)
    { placeLabelAndControl (parts, layout.nextRow (46), label, labelWidth, control, controlWidth); };

    if (deviceManager != nullptr)
    {
        layout.beginSection ("Audio");
        labelRow (inputLabel, 70, inputChoice, 300);
        // A single driver offers no choice, so its row is left out.
        if (deviceManager->getAvailableDeviceTypes().size() > 1)
            labelRow (driverLabel, 70, driverChoice, 300);
        labelRow (outputLabel, 70, outputChoice, 300);
        const auto row = layout.nextRow (46);
        const int w = row.getWidth();
        int rateWidth, gap;
        // 476 is the full width of both pairs: 70 + 150 for the rate, a gap of 16, and 60 + 180
        // for the buffer. In a narrower row the halves share the space: at 400 each gets 192
        // around the gap.
        if (w >= 476)
        {
            rateWidth = 220;
            gap = 16;
        }
        else
        {
            rateWidth = juce::jmax (0, (w - 16) / 2);
            // Keeps the gap inside the row when it is narrower than 16, so the buffer part never
            // gets a negative width.
            gap = juce::jmin (16, w - rateWidth);
        }
        placeLabelAndControl (parts, row.withWidth (rateWidth), rateLabel, 70, rateChoice, 150);
        placeLabelAndControl (parts, row.withTrimmedLeft (rateWidth + gap), bufferLabel, 60, bufferChoice, 180);
        if (audioSetupError.isNotEmpty())
        {
            const auto hint = layout.nextRowWithoutDivider (hintHeight (audioSetupError, w) + 4);
            parts.showOnPage (audioErrorLabel, hint);
        }
        layout.endSection();
    }

    layout.beginSection ("MIDI");
    labelRow (midiOutLabel, 96, midiOutChoice, 300);
    labelRow (stuckNotesLabel, 96, resetStuckNotesButton, 160);
    if (deviceManager != nullptr)
    {
        parts.showOnPage (midiBlurbLabel, layout.nextRowWithoutDivider (36));
        // Grows with the inputs from one to four rows, then scrolls. Three inputs give 26 * 3 + 2
        // = 80, and none still gives 28. The 26 must match setRowHeight.
        parts.showOnPage (midiInputList, layout.nextRowWithoutDivider (26 * juce::jlimit (1, 4, midiInputNames.size()) + 2));
    }
    layout.endSection();

    // The section waits for the first setLessonState call, even if lessonAvailable is already
    // true.
    if (lessonStateSet && lessonAvailable)
    {
        layout.beginSection ("Lesson");
        const int innerWidth = layout.area.getWidth() - 32;
        layout.addToggleRow (layout.nextRow (toggleRowHeight (devicesLessonBlurb, innerWidth)), "Start a lesson",
                             devicesLessonBlurb, lessonSwitch);
        // Joining and hosting exclude each other on the page: the code row shows while the switch
        // is off, the link and delay rows while it is on.
        if (! lessonSwitch.isOn())
        {
            const auto row = layout.nextRow (46);
            // A third of the row, at most 130, which leaves room for the field and the 80 wide
            // button when the panel is narrow.
            const int labelWidth = juce::jmin (row.getWidth() / 3, 130);
            parts.showOnPage (joinCodeLabel, { row.getX(), row.getCentreY() - 10, labelWidth, 20 });
            const juce::Rectangle<int> button (row.getRight() - 80, row.getCentreY() - 15, 80, 30);
            parts.showOnPage (joinButton, button);
            // The field fills the space between label and button less a gap of 10, up to 160. In a
            // row 300 wide the label takes 100 and the button starts at 220, which leaves 110.
            const int boxX = row.getX() + labelWidth;
            if (isVisible()) // the field exists only while the panel shows
                parts.showOnPage (*lessonCodeBox, { boxX, row.getCentreY() - 15, juce::jmax (0, juce::jmin (button.getX() - boxX - 10, 160)), 30 });
        }
        else
        {
            const auto row = layout.nextRow (46);
            const juce::Rectangle<int> button (row.getRight() - 110, row.getCentreY() - 15, 110, 30);
            parts.showOnPage (copyLinkButton, button);
            // The status text gets whatever the button leaves, and zero width rather than a
            // negative one in a very narrow row.
            parts.showOnPage (lessonLinkLabel, { row.getX(), row.getCentreY() - 10, juce::jmax (0, button.getX() - 10 - row.getX()), 20 });
            labelRow (syncDelayLabel, 96, lessonDelaySlider, 220);
            layout.addToggleRow (layout.nextRow (toggleRowHeight (devicesHearBlurb, innerWidth)), "Hear their playing",
                                 devicesHearBlurb, hearPartnerSwitch);
            layout.addNote (devicesLessonNote, 0);
        }
        layout.endSection();
    }

    if (deviceManager != nullptr)
    {
        layout.beginSection ("Meter sources");
        // Sized like the MIDI list, but for one to six rows of 34, the height given to
        // setRowHeight. Two sources give 34 * 2 + 2 = 70.
        parts.showOnPage (sourceList,
                          layout.nextRowWithoutDivider (34 * juce::jlimit (1, 6, (int) sourceListModel.rows.size()) + 2));
        parts.showOnPage (sourceHintLabel, layout.nextRowWithoutDivider (18));
        layout.endSection();
    }
}
