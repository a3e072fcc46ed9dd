// The Audio recording page: WAV takes, the clip that drags straight into a DAW, the take
// settings and the capture sync offset.

#include "options/OptionsLabels.h"
#include "options/OptionsPanel.h"
#include "options/OptionsVideoNotes.h"

namespace
{
// JUCE reads a plain char pointer as ASCII, so captions holding a middle dot or an ellipsis have
// to come through here.
juce::String recordingUtf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

} // namespace

// Sets the captions, wires the controls to the editor's hooks and adds them to the content still
// hidden; buildRecordingPage() gives them their places. Each hook is tested before it is called,
// so the editor may leave some unset.
void OptionsPanel::buildRecordingControls()
{
    setUpOptionsLabel (recordStatusLabel, "Idle", 13.0f, 13);
    setUpOptionsLabel (lastTakeLabel, recordingUtf8 ("Audio only \xc2\xb7 click to save \xc2\xb7 drag into a DAW"), 12.0f, 10);
    setUpOptionsLabel (recordTrackLabel, recordingUtf8 ("1 track (T1) \xc2\xb7 one file per take"), 11.0f, 10);
    setUpOptionsLabel (clipLengthLabel, "Clip length", 13.0f, 13);
    setUpOptionsLabel (bitDepthLabel, "Format", 13.0f, 13);
    setUpOptionsLabel (audioSaveLabel, "Save to", 13.0f, 13);
    setUpOptionsLabel (audioFolderLabel, {}, 12.0f, 10);
    setUpOptionsLabel (captureSyncLabel, "Capture sync", 13.0f, 13);
    setUpOptionsLabel (captureSyncValue, "0 ms", 12.0f, 3, juce::Justification::centred);
    setUpOptionsLabel (syncNoteLabel,
                       "Delays the played synth to line up with mic / desktop capture in the recording. Leave near the "
                       "estimate, or nudge until it lines up.",
                       11.0f, 10);
    audioChangeButton.setButtonText (recordingUtf8 ("Change\xe2\x80\xa6"));

    recordAudioButton.onClick = [this]
    {
        if (onRecordAudio)
            onRecordAudio();
    };
    // The button exists only from here on, which is why the setters and the page layout test the
    // pointer for null. The panel owns it; adding it to the content below passes no ownership.
    clipButton = std::make_unique<ClipDragButton>();
    clipButton->getFiles = [this]
    {
        if (getClipFiles)
            return getClipFiles();
        return juce::Array<juce::File>();
    };
    // A click that wrote nothing keeps the last take's caption; the editor says why.
    clipButton->onClick = [this] (juce::Array<juce::File> files)
    {
        // The first file counts as the take and the rest as its stems, so four files give the
        // first one's path and "+3 stems". The hook below is called for an empty list too.
        if (! files.isEmpty())
            setLastTake (files.getFirst(), files.size() - 1);
        if (onClipSaved)
            onClipSaved (files);
    };
    clipboardSwitch.onChange = [this] (bool on)
    {
        if (onCopyToClipboardChanged)
            onCopyToClipboardChanged (on);
    };
    // Item ids start at 1 because a JUCE ComboBox keeps 0 for "nothing selected". The handler
    // subtracts 1 to index its table, so id 3 gives seconds[2], which is 30.
    clipLengthChoice.addItemList ({ "10 s", "15 s", "30 s", "60 s" }, 1);
    clipLengthChoice.onChange = [this]
    {
        static constexpr int seconds[] = { 10, 15, 30, 60 };
        const int id = clipLengthChoice.getSelectedId();
        // Rejects id 0 and anything else that would index outside the table.
        if (id < 1 || id > 4)
            return;
        if (onClipLengthChanged)
            onClipLengthChanged (seconds[id - 1]);
        if (clipButton != nullptr)
        {
            // setClipSettings() writes the same caption itself, because it selects the item
            // without a notification and this handler does not run then.
            clipButton->text = "Grab last " + juce::String (seconds[id - 1]) + "s";
            clipButton->repaint();
        }
    };
    bitDepthChoice.addItemList ({ "16-bit", "24-bit", "32-bit float" }, 1);
    bitDepthChoice.onChange = [this]
    {
        static constexpr int bits[] = { 16, 24, 32 };
        const int id = bitDepthChoice.getSelectedId();
        // The bounds test comes before the table access: id 2 reports 24, and id 3 reports 32 for
        // the float format.
        if (id >= 1 && id <= 3 && onBitDepthChanged)
            onBitDepthChanged (bits[id - 1]);
    };
    audioChangeButton.onClick = [this]
    {
        if (onChooseAudioFolder)
            onChooseAudioFolder();
    };
    audioRevealButton.onClick = [this]
    {
        if (onRevealAudioFolder)
            onRevealAudioFolder();
    };
    captureSyncSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    captureSyncSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // Whole steps from -100 to 200, so the casts to int lose nothing, and the slider itself clamps
    // any value set outside the range.
    captureSyncSlider.setRange (-100.0, 200.0, 1.0);
    captureSyncSlider.setValue (0.0, juce::dontSendNotification);
    // A drag and a typed offset both end here, so the readout and the hook get the value from one
    // place. Values pushed by setCaptureSync() are set without a notification and skip it.
    captureSyncSlider.onValueChange = [this]
    {
        const int ms = (int) captureSyncSlider.getValue();
        captureSyncValue.setText (juce::String (ms) + " ms", juce::dontSendNotification);
        if (onCaptureSyncChanged)
            onCaptureSyncChanged (ms);
    };
    // A single click does nothing, a double click opens the editor, and losing the focus discards
    // the typed text instead of applying it.
    captureSyncValue.setEditable (false, true, true);
    captureSyncValue.setTooltip ("Double-click to type an exact offset in ms.");
    captureSyncValue.onTextChange = [this] { typedCaptureSync (captureSyncValue.getText()); };

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &recordAudioButton, &recordStatusLabel, clipButton.get(), &lastTakeLabel, &recordTrackLabel, &clipboardSwitch,
             &clipLengthLabel, &clipLengthChoice, &bitDepthLabel, &bitDepthChoice, &audioSaveLabel, &audioFolderLabel,
             &audioChangeButton, &audioRevealButton, &captureSyncLabel, &captureSyncSlider, &captureSyncValue,
             &syncNoteLabel })
        content.addChildComponent (*c);
}

// Takes over what was typed into the readout. The text is rewritten as a number with "ms" even if
// the value stays the same, and without a notification, since this method is itself the label's
// text-change handler.
void OptionsPanel::typedCaptureSync (const juce::String& text)
{
    const int current = (int) captureSyncSlider.getValue();
    const int value = parseTypedCaptureSync (text, current);
    captureSyncValue.setText (juce::String (value) + " ms", juce::dontSendNotification);
    // The synchronous notification runs the slider's onValueChange, which reports the new offset;
    // an unchanged value is not reported.
    if (value != current)
        captureSyncSlider.setValue (value, juce::sendNotificationSync);
}

// The Record button's click handler calls the same hook whether a take is running or not. The
// caption and the status text follow only when the editor reports the new state through this call.
void OptionsPanel::setAudioRecording (bool recording)
{
    const juce::String caption (recording ? "Stop" : "Record");
    if (recordAudioButton.getButtonText() != caption)
    {
        recordAudioButton.setButtonText (caption);
        recordAudioButton.repaint();
    }
    recordStatusLabel.setText (recording ? recordingUtf8 ("Recording\xe2\x80\xa6") : juce::String ("Idle"),
                               juce::dontSendNotification);
}

void OptionsPanel::setClipSettings (int seconds, int bits, const juce::String& folderText)
{
    // A length between two choices selects the longer one, and anything above 30 selects the last:
    // 12 gives "15 s" and 45 gives "60 s". Any bit depth other than 16 or 24 selects the float
    // format.
    clipLengthChoice.setSelectedId (seconds <= 10 ? 1 : seconds <= 15 ? 2 : seconds <= 30 ? 3 : 4, juce::dontSendNotification);
    bitDepthChoice.setSelectedId (bits == 16 ? 1 : bits == 24 ? 2 : 3, juce::dontSendNotification);
    if (clipButton != nullptr)
    {
        clipButton->text = "Grab last " + juce::String (seconds) + "s";
        clipButton->repaint();
    }
    audioFolderLabel.setText (folderText, juce::dontSendNotification);
}

void OptionsPanel::setCopyToClipboard (bool on)
{
    clipboardSwitch.setOn (on, false);
}

// Track numbers arrive counted from 0 and are shown from 1, so { 0, 2 } reads "2 tracks", then
// "T1, T3", then "one file each". An empty list is worded as one track, T1, while recordTrackCount
// keeps 0.
void OptionsPanel::setRecordTracks (const std::vector<int>& tracks)
{
    recordTrackCount = (int) tracks.size();
    juce::String text;
    if (tracks.size() > 1)
    {
        juce::StringArray names;
        for (int t : tracks)
            names.add ("T" + juce::String (t + 1));
        text = juce::String ((int) tracks.size()) + recordingUtf8 (" tracks \xc2\xb7 ") + names.joinIntoString (", ")
               + recordingUtf8 (" \xc2\xb7 one file each");
    }
    else
        text = "1 track (T" + juce::String (tracks.empty() ? 1 : tracks.front() + 1) + recordingUtf8 (") \xc2\xb7 one file per take");
    recordTrackLabel.setText (text, juce::dontSendNotification);
    updateVideoHints();
}

void OptionsPanel::setLastTake (const juce::File& take, int stems)
{
    // The file is looked up on disk at each call, so an empty path or a take that has since been
    // moved or deleted brings back the prompt in its own ink.
    if (take.getFullPathName().isEmpty() || ! take.existsAsFile())
    {
        lastTakeLabel.setText (recordingUtf8 ("click to save \xc2\xb7 drag into a DAW"), juce::dontSendNotification);
        setOptionsLabelInk (lastTakeLabel, 10);
        return;
    }
    lastTakeLabel.setText ("Saved to " + optionsShortenedPath (take.getFullPathName())
                               + (stems > 0 ? " +" + juce::String (stems) + " stems" : juce::String()),
                           juce::dontSendNotification);
    setOptionsLabelInk (lastTakeLabel, 13);
}

void OptionsPanel::setCaptureSync (int ms)
{
    // The readout is taken from the slider after it has clamped the value, so pushing 250 sets the
    // slider to 200 and shows "200 ms".
    captureSyncSlider.setValue (ms, juce::dontSendNotification);
    captureSyncValue.setText (juce::String ((int) captureSyncSlider.getValue()) + " ms", juce::dontSendNotification);
}

void OptionsPanel::buildRecordingPage (PageLayout& layout)
{
    styleOwnPageLabels();
    auto& parts = layout.parts;
    // The layout keeps 16 pixels free on each side of a row. The blurb's height must be measured
    // at that inner width before its row can be taken.
    const int innerWidth = layout.area.getWidth() - 32;

    layout.beginSection ("Capture");
    {
        const auto row = layout.nextRow (46);
        const int cy = row.getCentreY();
        parts.showOnPage (recordAudioButton, { row.getX(), cy - 15, 120, 30 });
        if (clipButton != nullptr)
            parts.showOnPage (*clipButton, { row.getRight() - 170, cy - 15, 170, 30 });
        // The status text gets what lies between the two buttons. In a row 500 wide it starts at
        // 132 and is 198 wide, ending at 330 where the clip button begins; a narrow row gives 0,
        // not a negative width.
        parts.showOnPage (recordStatusLabel, { row.getX() + 132, cy - 10, juce::jmax (0, row.getWidth() - 120 - 12 - 170), 20 });
    }
    parts.showOnPage (lastTakeLabel, layout.nextRowWithoutDivider (20));
    parts.showOnPage (recordTrackLabel, layout.nextRowWithoutDivider (18));
    const auto clipboardBlurb = "Paste into your file manager or a chat app. DAWs still need a drag.";
    layout.addToggleRow (layout.nextRow (toggleRowHeight (clipboardBlurb, innerWidth)), "Copy to clipboard when finished",
                         clipboardBlurb, clipboardSwitch);
    layout.endSection();

    layout.beginSection ("Clip settings");
    placeLabelAndControl (parts, layout.nextRow (46), clipLengthLabel, 96, clipLengthChoice, 160);
    placeLabelAndControl (parts, layout.nextRow (46), bitDepthLabel, 96, bitDepthChoice, 160);
    {
        const auto row = layout.nextRow (46);
        const int cy = row.getCentreY();
        parts.showOnPage (audioSaveLabel, { row.getX(), cy - 10, 96, 20 });
        // Placed from the right edge inwards, and the folder text takes the rest. In a row 500
        // wide starting at 0, Change sits at 410, Reveal at 312, and the folder label runs from 96
        // to 300.
        const juce::Rectangle<int> change (row.getRight() - 90, cy - 15, 90, 30);
        const juce::Rectangle<int> reveal (change.getX() - 8 - 90, cy - 15, 90, 30);
        parts.showOnPage (audioChangeButton, change);
        parts.showOnPage (audioRevealButton, reveal);
        parts.showOnPage (audioFolderLabel, { row.getX() + 96, cy - 10, juce::jmax (0, reveal.getX() - 12 - (row.getX() + 96)), 20 });
    }
    layout.endSection();

    layout.beginSection ("Sync");
    {
        const auto row = layout.nextRow (46);
        const int cy = row.getCentreY();
        parts.showOnPage (captureSyncLabel, { row.getX(), cy - 10, 96, 20 });
        // The readout is fixed at the right, and the slider fills the space between it and the
        // label with a gap of 10: 330 pixels in a row 500 wide.
        const juce::Rectangle<int> readout (row.getRight() - 64, cy - 11, 64, 22);
        parts.showOnPage (captureSyncValue, readout);
        parts.showOnPage (captureSyncSlider, { row.getX() + 96, cy - 10, juce::jmax (0, readout.getX() - 10 - (row.getX() + 96)), 20 });
    }
    parts.showOnPage (syncNoteLabel, layout.nextRowWithoutDivider (20));
    layout.endSection();
}
