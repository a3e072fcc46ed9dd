// The Video & streaming page: window video takes with their size estimate, and the live output.

#include "capture/LiveOutput.h"
#include "options/OptionsLabels.h"
#include "options/OptionsPanel.h"
#include "options/OptionsVideoNotes.h"

namespace
{
// Decodes the text as UTF-8, because the plain const char* constructor of juce::String expects
// ASCII and would not turn the byte pairs used here for a middle dot, ellipsis or arrow into one
// character.
juce::String videoUtf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

const char* const videoAlphaBlurb = "Writes a real alpha channel so the take composites over other footage with no keying. "
                                    "Needs a transparent background.";
const char* const videoRecordsText = "Records this window \xc2\xb7 audio is your Harmolux mix";
const char* const videoLiveBlurbRow = "Publishes this window live, with its alpha channel, to shared memory that another "
                                      "program on this machine reads with no file in between.";
const char* const videoLiveBlurb = "Each frame goes to a POSIX shared-memory object named after the sender, which the "
                                   "harmolux_shm_reader program built with Harmolux reads.";
const char* const videoLiveCredit = "Uses POSIX shared memory from the system \xc2\xb7 no third-party kit.";
} // namespace

// Sets texts, menu items, defaults and callbacks once; nothing is placed here. Most user callbacks
// update the page's own hints before calling the owner, so the page already shows the new choice
// when the owner reacts.
void OptionsPanel::buildVideoControls()
{
    setUpOptionsLabel (videoStatusLabel, "Idle", 13.0f, 13);
    setUpOptionsLabel (resolutionLabel, "Resolution", 13.0f, 13);
    setUpOptionsLabel (frameRateLabel, "Frame rate", 13.0f, 13);
    setUpOptionsLabel (videoFormatLabel, "Format", 13.0f, 13);
    setUpOptionsLabel (alphaCodecLabel, "Alpha codec", 13.0f, 13);
    setUpOptionsLabel (alphaNoteLabel, {}, 11.0f, 12, juce::Justification::topLeft);
    setUpOptionsLabel (maxSizeLabel, "Max size", 13.0f, 13);
    setUpOptionsLabel (targetLengthLabel, "Target length", 13.0f, 13);
    setUpOptionsLabel (sizeNoteLabel, {}, 11.0f, 10);
    setUpOptionsLabel (videoSaveLabel, "Save to", 13.0f, 13);
    setUpOptionsLabel (videoFolderLabel, {}, 12.0f, 10);
    setUpOptionsLabel (videoRecordsLabel, videoUtf8 (videoRecordsText), 11.0f, 10);
    setUpOptionsLabel (liveAlphaLabel, "Alpha", 13.0f, 13);
    setUpOptionsLabel (senderLabel, {}, 11.0f, 13, juce::Justification::topLeft);
    setUpOptionsLabel (liveStatusLabel, "Off.", 11.0f, 10, juce::Justification::topLeft);
    setUpOptionsLabel (liveBlurbLabel, videoLiveBlurb, 11.0f, 10, juce::Justification::topLeft);
    setUpOptionsLabel (liveCreditLabel, videoUtf8 (videoLiveCredit), 11.0f, 10, juce::Justification::topLeft);
    videoChangeButton.setButtonText (videoUtf8 ("Change\xe2\x80\xa6"));

    // Item ids start at 1, since JUCE's ComboBox keeps 0 for "nothing selected". Code that wants
    // the index therefore subtracts 1: "720p" has id 3 and index 2.
    resolutionChoice.addItemList ({ "Window native", "1080p", "720p" }, 1);
    frameRateChoice.addItemList ({ "60 fps", "30 fps" }, 1);
    videoFormatChoice.addItemList ({ ".mov (H.264)", ".mp4 (H.264)" }, 1);
    // The id is the size in megabytes itself, so a selection needs no lookup table. "Off" cannot
    // use 0, which JUCE reserves, and takes 1 instead; a real item of 1 MB would clash with it.
    for (auto [text, id] : { std::pair<const char*, int> { "Off (unlimited)", 1 }, { "10 MB (Discord)", 10 }, { "25 MB", 25 },
                             { "50 MB", 50 }, { "100 MB", 100 }, { "500 MB", 500 } })
        maxSizeChoice.addItem (text, id);
    // Here the id is the length in seconds, so "2 minutes" is read back directly as 120.
    for (auto [text, id] : { std::pair<const char*, int> { "15 seconds", 15 }, { "30 seconds", 30 }, { "1 minute", 60 },
                             { "2 minutes", 120 }, { "5 minutes", 300 }, { "10 minutes", 600 } })
        targetLengthChoice.addItem (text, id);
    liveAlphaChoice.addItemList ({ "Straight", "Premultiplied (OBS plugin, TouchDesigner, Resolume)", "Both (two servers)" }, 1);
    resolutionChoice.setSelectedId (1, juce::dontSendNotification);
    frameRateChoice.setSelectedId (1, juce::dontSendNotification);
    videoFormatChoice.setSelectedId (1, juce::dontSendNotification);
    maxSizeChoice.setSelectedId (1, juce::dontSendNotification);
    targetLengthChoice.setSelectedId (60, juce::dontSendNotification);
    liveAlphaChoice.setSelectedId (1, juce::dontSendNotification);

    recordVideoButton.onClick = [this]
    {
        if (onRecordVideo)
            onRecordVideo();
    };
    resolutionChoice.onChange = [this]
    {
        if (onVideoResolutionChanged)
            onVideoResolutionChanged (resolutionChoice.getSelectedId() - 1);
        updateVideoHints();
    };
    frameRateChoice.onChange = [this]
    {
        if (onVideoFpsChanged)
            onVideoFpsChanged (frameRateChoice.getSelectedId() == 2 ? 30 : 60);
        updateVideoHints();
    };
    videoFormatChoice.onChange = [this]
    {
        const int format = videoFormatChoice.getSelectedId() - 1;
        // The container pick is remembered only while alpha is off. With alpha on,
        // updateVideoHints() forces the first item, and storing that would lose the user's .mp4
        // choice.
        if (! videoAlphaOn)
            videoMp4 = format == 1;
        if (onVideoFormatChanged)
            onVideoFormatChanged (format);
    };
    videoAlphaSwitch.onChange = [this] (bool on)
    {
        // The flag must be set before the hints are updated, because updateVideoHints() reads it
        // to decide the format, the notes and whether the page needs new rows.
        videoAlphaOn = on;
        updateVideoHints();
        if (onVideoAlphaChanged)
            onVideoAlphaChanged (on);
    };
    alphaCodecChoice.onChange = [this]
    {
        // An empty menu has selected id 0 and so index -1, which the range check rejects before it
        // can be used on the vector. The owner receives the codec's own id, not its place in the
        // menu.
        const int index = alphaCodecChoice.getSelectedId() - 1;
        if (! juce::isPositiveAndBelow (index, (int) alphaCodecs.size()))
            return;
        updateVideoHints();
        if (onVideoAlphaCodecChanged)
            onVideoAlphaCodecChanged (alphaCodecs[(size_t) index].id);
    };
    maxSizeChoice.onChange = [this]
    {
        updateVideoHints();
        const int id = maxSizeChoice.getSelectedId();
        // Turns the id of "Off" back into 0, the value for no limit. The other ids pass unchanged,
        // so 25 is reported as 25 MB.
        if (onVideoMaxSizeChanged)
            onVideoMaxSizeChanged (id < 2 ? 0 : id);
    };
    targetLengthChoice.onChange = [this]
    {
        updateVideoHints();
        if (onVideoTargetLengthChanged)
            onVideoTargetLengthChanged (targetLengthChoice.getSelectedId());
    };
    videoChangeButton.onClick = [this]
    {
        if (onChooseVideoFolder)
            onChooseVideoFolder();
    };
    videoRevealButton.onClick = [this]
    {
        if (onRevealVideoFolder)
            onRevealVideoFolder();
    };
    liveOutputSwitch.onChange = [this] (bool on)
    {
        // The alpha choice, sender, status and blurb rows exist only while the switch is on, so
        // the page is laid out again on each flip.
        refreshPage();
        if (onLiveOutputChanged)
            onLiveOutputChanged (on);
    };
    liveAlphaChoice.onChange = [this]
    {
        // The clamp keeps the mode within 0..2 even if nothing is selected: id 0 gives -1, which
        // becomes 0.
        const int mode = juce::jlimit (0, 2, liveAlphaChoice.getSelectedId() - 1);
        updateLiveOutputHint();
        if (onLiveOutputAlphaChanged)
            onLiveOutputAlphaChanged (mode);
    };

    // addChildComponent() adds the controls without making them visible. buildVideoPage() shows
    // those that the current state calls for. A new control must join this list, or it has no
    // parent when it is placed.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &recordVideoButton, &videoStatusLabel, &resolutionLabel, &resolutionChoice, &frameRateLabel, &frameRateChoice,
             &videoFormatLabel, &videoFormatChoice, &videoAlphaSwitch, &alphaCodecLabel, &alphaCodecChoice, &alphaNoteLabel,
             &maxSizeLabel, &maxSizeChoice, &targetLengthLabel, &targetLengthChoice, &sizeNoteLabel, &videoSaveLabel,
             &videoFolderLabel, &videoChangeButton, &videoRevealButton, &videoRecordsLabel, &liveOutputSwitch,
             &liveAlphaLabel, &liveAlphaChoice, &senderLabel, &liveStatusLabel, &liveBlurbLabel, &liveCreditLabel })
        content.addChildComponent (*c);
    // The defaults above were selected without notification, so the texts and enabled states that
    // depend on them are worked out by hand.
    updateLiveOutputHint();
    updateVideoHints();
}

//==============================================================================
void OptionsPanel::setVideoAvailable (bool available)
{
    if (available == videoAvailable)
        return;
    videoAvailable = available;
    // The whole Video section depends on this flag, so the layout has to run again, not only the
    // painting.
    resized();
    repaint();
}

void OptionsPanel::setVideoRecording (bool recording)
{
    const juce::String caption (recording ? "Stop video" : "Record video");
    if (recordVideoButton.getButtonText() != caption)
    {
        recordVideoButton.setButtonText (caption);
        recordVideoButton.repaint();
    }
    // The status is written on each call, even when the caption is unchanged, and so replaces a
    // text left by setRecordingNote(). The ink goes back to 13 for the same reason, as a
    // highlighted note leaves it at 5.
    videoStatusLabel.setText (recording ? videoUtf8 ("Recording\xe2\x80\xa6") : juce::String ("Idle"), juce::dontSendNotification);
    setOptionsLabelInk (videoStatusLabel, 13);
}

void OptionsPanel::setRecordingNote (const juce::String& text, bool highlight)
{
    videoStatusLabel.setText (text, juce::dontSendNotification);
    setOptionsLabelInk (videoStatusLabel, highlight ? 5 : 13);
}

// Shows stored settings without calling the owner back. The resolution is clamped to 0..2, and a
// frame rate other than 30 shows as 60 fps.
void OptionsPanel::setVideoSettings (int resolution, int fps, int format, const juce::String& folderText)
{
    resolutionChoice.setSelectedId (juce::jlimit (0, 2, resolution) + 1, juce::dontSendNotification);
    frameRateChoice.setSelectedId (fps == 30 ? 2 : 1, juce::dontSendNotification);
    // The flag is stored apart from the menu, because updateVideoHints() below may override the
    // menu. With format 1 and alpha on, the menu ends on its first item, but videoMp4 stays true
    // and .mp4 returns when alpha goes off.
    videoMp4 = format == 1;
    videoFormatChoice.setSelectedId (videoMp4 ? 2 : 1, juce::dontSendNotification);
    videoFolderLabel.setText (folderText, juce::dontSendNotification);
    updateVideoHints();
}

void OptionsPanel::setVideoLimits (int maxMegabytes, int targetSeconds)
{
    // A stored value that is no item of its list falls back to the list's default.
    const int sizeId = maxMegabytes <= 0 ? 1 : maxMegabytes;
    // Zero or less has already become id 1, "Off". A stored 25 finds its item, while 75 matches
    // none and also ends as "Off". The length works alike: 90 seconds is no item and becomes 60.
    maxSizeChoice.setSelectedId (maxSizeChoice.indexOfItemId (sizeId) >= 0 ? sizeId : 1, juce::dontSendNotification);
    const int lengthId = targetSeconds <= 0 ? 60 : targetSeconds;
    targetLengthChoice.setSelectedId (targetLengthChoice.indexOfItemId (lengthId) >= 0 ? lengthId : 60,
                                      juce::dontSendNotification);
    updateVideoHints();
}

void OptionsPanel::setAlphaCodecs (bool alphaOn, int codecId, const std::vector<AlphaVideoCodec>& codecs)
{
    // Both comparisons need the old list, so they are made before alphaCodecs is replaced.
    const bool wasAvailable = ! alphaCodecs.empty();
    const bool lengthChanged = codecs.size() != alphaCodecs.size();
    alphaCodecs = codecs;
    // Alpha cannot be on without a codec to write it, whatever the caller asks for.
    videoAlphaOn = alphaOn && ! alphaCodecs.empty();
    if (lengthChanged)
    {
        alphaCodecChoice.clear (juce::dontSendNotification);
        // The id is the position in alphaCodecs plus 1, even when a nameless codec is skipped.
        // With names "A", "" and "B" the ids are 1 and 3, so id minus 1 still finds the right
        // codec.
        for (size_t i = 0; i < alphaCodecs.size(); ++i)
            if (alphaCodecs[i].name.isNotEmpty())
                alphaCodecChoice.addItem (alphaCodecs[i].name, (int) i + 1);
    }
    // A codec id that is not in the list leaves the first codec selected.
    int selected = 1;
    for (size_t i = 0; i < alphaCodecs.size(); ++i)
        if (alphaCodecs[i].id == codecId)
            selected = (int) i + 1;
    alphaCodecChoice.setSelectedId (selected, juce::dontSendNotification);
    videoAlphaSwitch.setOn (videoAlphaOn, false);
    // The switch's row exists only when there is at least one codec, so the page is laid out again
    // when the list goes from empty to filled or back. Other changes need only the hints below.
    if (wasAvailable != ! alphaCodecs.empty())
        refreshPage();
    updateVideoHints();
}

void OptionsPanel::setLastVideo (const juce::File& video)
{
    // A file that has since been moved or deleted is not announced; the label then returns to its
    // standing text about what is recorded.
    if (video.getFullPathName().isNotEmpty() && video.existsAsFile())
    {
        videoRecordsLabel.setText ("Saved to " + optionsShortenedPath (video.getFullPathName()), juce::dontSendNotification);
        setOptionsLabelInk (videoRecordsLabel, 13);
    }
    else
    {
        videoRecordsLabel.setText (videoUtf8 (videoRecordsText), juce::dontSendNotification);
        setOptionsLabelInk (videoRecordsLabel, 10);
    }
}

void OptionsPanel::setLiveOutput (bool on, bool available, int alphaMode, const juce::String& statusText)
{
    // Compared before the member is overwritten, since the refresh at the end is needed only when
    // the Live output section appears or disappears.
    const bool availabilityChanged = available != liveOutputAvailable;
    liveOutputAvailable = available;
    liveOutputSwitch.setOn (on, false);
    liveAlphaChoice.setSelectedId (juce::jlimit (0, 2, alphaMode) + 1, juce::dontSendNotification);
    // The selection above is silent and does not run the menu's onChange, so the sender text must
    // be brought up to date here.
    updateLiveOutputHint();
    liveStatusLabel.setText (statusText, juce::dontSendNotification);
    if (availabilityChanged)
        refreshPage();
}

void OptionsPanel::setTransparency (bool transparent, bool isStandalone)
{
    videoBackdropTransparent = transparent;
    // Taken before the member changes. Whether the Video section exists depends on standalone,
    // while the transparency alone changes only the note under the codec, which updateVideoHints()
    // rewrites.
    const bool standaloneChanged = isStandalone != standalone;
    standalone = isStandalone;
    // The Interface page's Capture card shows the same switch.
    setInterfaceCapture (transparent, isStandalone);
    if (standaloneChanged)
        refreshPage();
    updateVideoHints();
}

//==============================================================================
void OptionsPanel::updateVideoHints()
{
    const int sizeId = maxSizeChoice.getSelectedId();
    // "Off" has id 1 and becomes 0, meaning no cap; 50 stays 50.
    const int maxMB = sizeId == 1 ? 0 : juce::jmax (0, sizeId);
    // At least 1, because the size note spreads the budget over this many seconds and a missing
    // selection would give 0.
    const int seconds = juce::jmax (1, targetLengthChoice.getSelectedId());
    const bool alpha = videoAlphaOn && ! alphaCodecs.empty();
    const int codecIndex = alphaCodecChoice.getSelectedId() - 1;
    const AlphaVideoCodec* codec = juce::isPositiveAndBelow (codecIndex, (int) alphaCodecs.size())
                                       ? &alphaCodecs[(size_t) codecIndex]
                                       : nullptr;
    // Only codec id 1 is treated as able to keep to a size cap. This is the codec's own id, not
    // its menu id. Without alpha, or with no codec selected, the take counts as capped.
    const bool uncapped = alpha && codec != nullptr && codec->id != 1;

    // An alpha take goes into a .mov, so the first item is renamed and selected and the menu is
    // locked. Without alpha the remembered videoMp4 decides: true selects item 2 again.
    videoFormatChoice.changeItemText (1, alpha ? ".mov (alpha)" : ".mov (H.264)");
    if (alpha)
        videoFormatChoice.setSelectedId (1, juce::dontSendNotification);
    else
        videoFormatChoice.setSelectedId (videoMp4 ? 2 : 1, juce::dontSendNotification);
    videoFormatChoice.setEnabled (! alpha);
    videoFormatLabel.setAlpha (alpha ? 0.45f : 1.0f);
    videoFormatChoice.setAlpha (alpha ? 0.45f : 1.0f);

    maxSizeChoice.setEnabled (! uncapped);
    maxSizeLabel.setAlpha (uncapped ? 0.45f : 1.0f);
    maxSizeChoice.setAlpha (uncapped ? 0.45f : 1.0f);
    // The target length matters only for dividing a size budget, so it is greyed out both when the
    // codec ignores the cap and when the cap is "Off".
    const bool lengthEnabled = ! uncapped && maxMB > 0;
    targetLengthChoice.setEnabled (lengthEnabled);
    targetLengthLabel.setAlpha (lengthEnabled ? 1.0f : 0.45f);
    targetLengthChoice.setAlpha (lengthEnabled ? 1.0f : 0.45f);

    if (alpha)
    {
        juce::String note;
        if (codec != nullptr && codec->note.isNotEmpty())
            note = codec->note + " ";
        int ink = 12;
        // Three cases: a standalone window with a transparent backdrop gets recording advice in
        // ink 19, a standalone window with an opaque one is told which setting to change, and a
        // plug-in window is told that the result will be opaque. The codec's own note comes first
        // in each.
        if (standalone && videoBackdropTransparent)
        {
            note += "Leave edit mode before recording: the canvas is always opaque while editing. Chrome is still "
                    "captured, so use focus mode for a clean take.";
            ink = 19;
        }
        else if (standalone)
            note += videoUtf8 ("Needs Theme \xe2\x86\x92 Backdrop \xe2\x86\x92 Transparent background, or the alpha channel "
                               "comes out fully opaque.");
        else
            note += "This window can't render a transparent background here, so the alpha channel will come out fully opaque.";
        alphaNoteLabel.setText (note, juce::dontSendNotification);
        setOptionsLabelInk (alphaNoteLabel, ink);
    }

    // The audio track count is part of the estimate because the tracks share the size budget with
    // the picture.
    sizeNoteLabel.setText (videoSizeNote (uncapped, resolutionChoice.getSelectedId() - 1,
                                          frameRateChoice.getSelectedId() == 2 ? 30 : 60, maxMB, seconds,
                                          recordTrackCount, alpha),
                           juce::dontSendNotification);

    // Alpha adds the codec and note rows, so a flip needs a new layout. The new state is stored
    // first, so that a call made during the refresh would see no change and could not start
    // another.
    if (alpha != lastAlphaOn)
    {
        lastAlphaOn = alpha;
        refreshPage();
    }
}

void OptionsPanel::updateLiveOutputHint()
{
    senderLabel.setText (liveOutputSenderHint (liveAlphaChoice.getSelectedId() - 1), juce::dontSendNotification);
}

//==============================================================================
void OptionsPanel::buildVideoPage (PageLayout& layout, juce::Rectangle<int>& area)
{
    styleOwnPageLabels();
    // The callout stands alone only when neither section applies. A plug-in with live output
    // available goes on and gets just that section.
    if (! standalone && ! liveOutputAvailable)
    {
        layout.addCallout ("Window recording and live output are Standalone features -- in a plugin the host owns the "
                           "window, so there is nothing here to capture.");
        return;
    }
    // The width at which the wrapped texts are measured, so that their rows are tall enough.
    const int w = area.getWidth() - 32;
    auto& parts = layout.parts;
    auto labelRow = [&] (juce::Label& label, int labelWidth, juce::Component& control, int controlWidth)
    { placeLabelAndControl (parts, layout.nextRow (46), label, labelWidth, control, controlWidth); };

    if (standalone && videoAvailable)
    {
        layout.beginSection ("Video");
        {
            const auto row = layout.nextRow (46);
            const int cy = row.getCentreY();
            // The button is 30 high and starts 15 above the centre line. The status starts at 152,
            // which is the button's 140 plus a gap of 12, and its width cannot go below 0 in a
            // narrow row.
            parts.showOnPage (recordVideoButton, { row.getX(), cy - 15, 140, 30 });
            parts.showOnPage (videoStatusLabel, { row.getX() + 152, cy - 10, juce::jmax (0, row.getWidth() - 152), 20 });
        }
        labelRow (resolutionLabel, 96, resolutionChoice, 160);
        labelRow (frameRateLabel, 96, frameRateChoice, 120);
        labelRow (videoFormatLabel, 96, videoFormatChoice, 160);
        if (! alphaCodecs.empty())
        {
            layout.addToggleRow (layout.nextRow (toggleRowHeight (videoAlphaBlurb, w)), "Transparent video (alpha)",
                                 videoAlphaBlurb, videoAlphaSwitch);
            if (videoAlphaOn)
            {
                labelRow (alphaCodecLabel, 96, alphaCodecChoice, 220);
                parts.showOnPage (alphaNoteLabel, layout.nextRowWithoutDivider (58));
            }
        }
        labelRow (maxSizeLabel, 96, maxSizeChoice, 160);
        labelRow (targetLengthLabel, 96, targetLengthChoice, 160);
        parts.showOnPage (sizeNoteLabel, layout.nextRowWithoutDivider (20));
        {
            const auto row = layout.nextRow (46);
            const int cy = row.getCentreY();
            parts.showOnPage (videoSaveLabel, { row.getX(), cy - 10, 96, 20 });
            // Laid out from the right edge, and the folder text gets what is left. In a row 400
            // wide from x 0, Change starts at 310 and Reveal at 212, which leaves the folder 104
            // pixels from 96 to 200.
            const juce::Rectangle<int> change (row.getRight() - 90, cy - 15, 90, 30);
            const juce::Rectangle<int> reveal (change.getX() - 8 - 90, cy - 15, 90, 30);
            parts.showOnPage (videoChangeButton, change);
            parts.showOnPage (videoRevealButton, reveal);
            parts.showOnPage (videoFolderLabel, { row.getX() + 96, cy - 10, juce::jmax (0, reveal.getX() - 12 - (row.getX() + 96)), 20 });
        }
        parts.showOnPage (videoRecordsLabel, layout.nextRowWithoutDivider (20));
        layout.endSection();
    }

    if (liveOutputAvailable)
    {
        layout.beginSection ("Live output");
        layout.addToggleRow (layout.nextRow (toggleRowHeight (videoLiveBlurbRow, w)), "Publish to " + liveOutputName(),
                             videoLiveBlurbRow, liveOutputSwitch);
        // These rows describe a running output and are left out while the switch is off; the
        // credit line below stays in both cases.
        if (liveOutputSwitch.isOn())
        {
            labelRow (liveAlphaLabel, 60, liveAlphaChoice, 260);
            parts.showOnPage (senderLabel, layout.nextRowWithoutDivider (32));
            parts.showOnPage (liveStatusLabel, layout.nextRowWithoutDivider (22));
            parts.showOnPage (liveBlurbLabel, layout.nextRowWithoutDivider (hintHeight (liveBlurbLabel.getText(), w)));
        }
        parts.showOnPage (liveCreditLabel, layout.nextRowWithoutDivider (hintHeight (liveCreditLabel.getText(), w)));
        layout.endSection();
    }
}
