#pragma once

#include "look/MetronomeBar.h"
#include "editor/RecordControl.h"
#include "editor/TransportBar.h"
#include "look/IconTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class MetronomeEngine;
class MidiFilePlayer;

/** The slim bar along the bottom of the editor: record control, grab-clip button, sustain, the
    MIDI in light, the metronome bar, the MIDI file transport with its seek strip, a transient
    message with a reveal button, and the current key. A passive view: the editor pushes state
    in through the setters every tick and fills the callbacks. Message thread only. */
class StatusBar : public juce::Component,
                  private juce::Timer
{
public:
    enum Item
    {
        recordItem = 0,
        grabClipItem = 1,
        sustainItem = 2,
        midiInItem = 3,
        keyItem = 4,
        metronomeItem = 5,
        playerItem = 6,
        numItems = 7
    };

    static constexpr int messageMilliseconds = 8000;

    StatusBar();
    ~StatusBar() override;

    // Filled by the editor.
    std::function<void()> onRecordClicked;
    std::function<void (int)> onRecordFormatChosen;
    std::function<juce::Array<juce::File>()> grabClip;
    std::function<void (juce::Array<juce::File>)> onClipSaved;
    std::function<void (bool)> onSustainToggled;
    std::function<void (int)> onKeyChosen;

    /** Why the last grabClip call wrote nothing; the grabClip handler sets it (the bar clears it
        before each call). Empty means nothing had been recorded yet. */
    juce::String grabFailure;

    /** PATH-style folders to find the desktop opener in (empty: the process PATH). */
    juce::String openerSearchPath;

    void attachMetronome (MetronomeEngine* engine);
    void attachPlayer (MidiFilePlayer* player);
    /** Deletes the metronome and transport bars and forgets the player (their owner is going). */
    void detachEngines();
    void setPlayerHasSong (bool hasSong);
    void setItemVisible (int index, bool visible);
    void setNamingScheme (int scheme);
    void setKeyIndex (int index);
    void setRecording (bool isRecording);
    void setRecordFormat (int format);
    void setRecordElapsed (int seconds);
    void setSustain (bool on);
    void setClipSeconds (int seconds);
    void setVideoAvailable (bool available);
    void setMidiActivity (bool active);
    void updateProgress();
    void showSavedMessage (const juce::String& path, int extraFiles);
    void showMessage (const juce::String& text);

    /** The key as shown: "C major", "C# minor" ... */
    juce::String keyText() const;
    /** The RECORD AS and key menus as they would open now. */
    juce::PopupMenu buildRecordFormatMenu() const;
    juce::PopupMenu buildKeyMenu() const;
    void handleRecordFormatResult (int result);
    void handleKeyMenuResult (int result);

    /** The grab-clip click: writes the clip, then shows where it went (or why nothing was saved). */
    void grabClicked();
    /** The reveal button's click. */
    void revealClicked();
    /** The message's time is up: it and the reveal button go. */
    void messageExpired();
    bool isMessageTimerRunning() const noexcept { return isTimerRunning(); }

    /** "…" + the end of the text, as wide as fits (the whole text when it fits). */
    static juce::String elideStart (const juce::String& text, const juce::Font& font, int width);

    // For the editor's tests and layout.
    RecordControl& getRecordControl() noexcept { return recordControl; }
    GrabClipButton& getGrabButton() noexcept { return grabButton; }
    IconTextButton& getSustainButton() noexcept { return sustainButton; }
    IconTextButton& getRevealButton() noexcept { return revealButton; }
    MetronomeBar* getMetronomeBar() const noexcept { return metronomeBar.get(); }
    TransportBar* getTransportBar() const noexcept { return transportBar.get(); }
    juce::Rectangle<int> getSeekStrip() const noexcept { return seekStrip; }
    juce::Rectangle<int> getMidiInArea() const noexcept { return midiInArea; }
    juce::Rectangle<int> getKeyArea() const noexcept { return keyArea; }
    juce::Rectangle<int> getMessageArea() const noexcept { return messageArea; }
    int getSeparatorX() const noexcept { return separatorX; }
    const juce::String& getMessage() const noexcept { return message; }
    const juce::String& getElidedMessage() const noexcept { return elidedMessage; }
    const juce::String& getSavedPath() const noexcept { return savedPath; }
    bool isMidiActive() const noexcept { return midiActive; }
    bool isScrubbing() const noexcept { return scrubbing; }
    int getLayoutCount() const noexcept { return layoutCount; }
    /** x of the played part's end in the strip for the player's position. */
    double seekFraction() const;
    /** The strip's bar-line positions (x) as they are drawn. */
    std::vector<int> barLineXs() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void timerCallback() override;
    void relayout();
    bool layoutMessage (juce::Rectangle<int> area);
    void seekTo (int x);
    void showRecordFormatMenu();
    void showKeyMenu();
    void nothingGrabbed();

    RecordControl recordControl;
    GrabClipButton grabButton;
    IconTextButton sustainButton { "Sustain" };
    IconTextButton revealButton { "Go" };
    std::unique_ptr<MetronomeBar> metronomeBar;
    std::unique_ptr<TransportBar> transportBar;
    MidiFilePlayer* player = nullptr;

    bool recording = false;
    int recordFormat = 0;
    bool videoAvailable = false;
    bool sustainOn = false;
    bool midiActive = false;
    int clipSeconds = 15;
    int keyIndex = 0;
    int namingScheme = 0;
    std::array<bool, numItems> itemVisible { true, true, true, true, true, true, true };
    bool playerHasSong = false;
    juce::Rectangle<int> seekStrip;
    bool scrubbing = false;
    int lastProgressPixels = -1;
    juce::String message, elidedMessage, savedPath;
    juce::Rectangle<int> midiInArea, keyArea, messageArea;
    int separatorX = -1;
    juce::uint32 swatchAccent = 0;
    int layoutCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBar)
};
