#pragma once

#include "look/IconTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The status bar's split record button: the left part starts or stops a take, the right 26
    pixels (the chevron) ask for the format menu; a badge shows the format, or the elapsed time
    while a take runs. Message thread only. */
class RecordControl : public juce::Component,
                      public juce::SettableTooltipClient
{
public:
    static constexpr int chevronWidth = 26;

    std::function<void()> onRecord;
    std::function<void()> onFormatMenu;

    void setRecording (bool shouldShowRecording);
    /** 0 audio, 1 video, 2 MIDI; other values are clamped. */
    void setFormat (int newFormat);
    /** Repaints only while recording. */
    void setElapsedSeconds (int seconds);

    bool isRecording() const noexcept { return recording; }
    int getFormat() const noexcept { return format; }
    int getElapsedSeconds() const noexcept { return elapsedSeconds; }

    /** "mm:ss" of the elapsed time while recording (minutes not wrapped), else "AUDIO", "VIDEO"
        or "MIDI". */
    juce::String badgeText() const;
    int getIdealWidth() const;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    bool recording = false;
    int format = 0;
    int elapsedSeconds = 0;
};

/** The grab-clip button: a click saves the last seconds of audio as clip files (through the
    click callback its owner sets); a drag of 8 pixels or more produces the files and drags them
    out of the program as a file drop, and then the release does not click. */
class GrabClipButton : public IconTextButton
{
public:
    explicit GrabClipButton (const juce::String& label = {});

    /** Produces the clip files for a drag. */
    std::function<juce::Array<juce::File>()> getFiles;

    /** Starts the external drag of these files (a copy); replaced by tests. Returns whether a
        drag started. */
    std::function<bool (const juce::StringArray&)> startDrag;

    /** Told when a drag produced no file to drag. */
    std::function<void()> onNothingToDrag;

    /** The files of the list that are non-empty and name an existing file (not a folder). */
    static juce::StringArray draggableFiles (const juce::Array<juce::File>& files);

    /** The copy-only file drag of these paths (see services/FileDragOut.h); returns without
        waiting for a drop. */
    static bool performExternalDrag (const juce::StringArray& paths);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    bool dragStarted = false;
};
