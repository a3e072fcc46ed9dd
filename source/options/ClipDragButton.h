#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Starts dragging files out of the program (copy only). The default is the program's file drag
    (services/FileDragOut.h); tests put a recorder here. Message thread only. */
std::function<void (const juce::StringArray& paths)>& clipFileDragStarter();

/** "Grab last 15s": a click writes the last seconds of audio as a clip and reports the files; a
    drag of more than 7 px writes a fresh clip and drags its files into another program. */
class ClipDragButton : public juce::Component
{
public:
    ClipDragButton();
    ~ClipDragButton() override;

    std::function<juce::Array<juce::File>()> getFiles;
    std::function<void (juce::Array<juce::File>)> onClick;
    juce::String text { "Grab last 15s" };
    bool hovered = false;
    bool dragStarted = false;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    JUCE_DECLARE_NON_COPYABLE (ClipDragButton)
};
