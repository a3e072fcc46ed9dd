#pragma once

#include "look/IconTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The toolbar under the editor's toolbar while the canvas is in edit mode: arrange buttons,
    TIDY UP, SNAP, the GRID slider, the RATIO menu, the SIZE fields and ADD WIDGET. It does none
    of the work: every action goes out through a callback the editor fills, and the editor pushes
    the snap state, grid, ratio, size and limits back in. The two size fields exist only while
    the bar is shown: a live juce::TextEditor, even hidden, has JUCE ask the window system for the
    mouse position ten times a second. Message thread only. */
class EditBar : public juce::Component
{
public:
    /** An icon button for one arrange action (kind 0..4). */
    class ToolButton : public juce::Button
    {
    public:
        explicit ToolButton (int kindIn) : juce::Button ({}), kind (kindIn) {}
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        int kind;
    };

    /** A size field: Up and Down nudge it by 1 (10 with Shift) through onNudge. */
    class NumberField : public juce::TextEditor
    {
    public:
        bool keyPressed (const juce::KeyPress& key) override;
        std::function<void (int)> onNudge;
    };

    struct RatioPreset
    {
        const char* name;
        double ratio;
    };
    /** The RATIO menu in order (menu id = index + 1). */
    static const std::vector<RatioPreset>& ratioPresets();

    EditBar();
    ~EditBar() override;

    std::function<void (int)> onAlign;
    std::function<void (int)> onDistribute;
    std::function<void()> onTidyUp;
    std::function<void (bool)> onSnapChanged;
    std::function<void (int)> onGridChanged;
    std::function<void()> onAddWidget;
    std::function<void (double)> onRatioChanged;
    std::function<void (int, int)> onSizeChanged;

    void setSnap (bool on);
    void setGridPx (int px);
    void setRatio (double newRatio);
    void setSizeLimits (int minW, int minH, int maxW, int maxH);
    void setCurrentSize (int width, int height);
    void setLayoutMode (bool captions, bool isWide, bool grid);
    void setAddActive (bool active);

    void updateRatioLabel();
    void syncSizeFields (bool force);
    /** Commits the size fields; widthEdited tells which one the user changed. */
    void applySize (bool widthEdited);
    /** The RATIO menu's answer (menu id); ids outside the presets do nothing. */
    void handleRatioChoice (int id);
    void showRatioMenu();

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void visibilityChanged() override;

    juce::Label arrangeCaption;
    juce::Rectangle<int> arrangeGroup;
    std::vector<std::unique_ptr<ToolButton>> arrangeButtons;
    IconTextButton tidyButton { "TIDY UP" }, snapButton { "SNAP" };
    juce::Label gridCaption;
    juce::Slider gridSlider;
    juce::Label gridValue;
    IconTextButton addButton { "ADD WIDGET" };
    juce::Label ratioCaption;
    IconTextButton ratioButton { "Free" };
    double ratio = 0.0;
    juce::Label sizeCaption;
    /** The size fields while the bar is shown, else nullptr. */
    std::unique_ptr<NumberField> widthField, heightField;
    juce::Label timesLabel;

    int currentWidth = 0, currentHeight = 0;
    int minWidth = 200, minHeight = 200;
    int maxWidth = 4096, maxHeight = 4096;
    bool snapOn = true, showCaptions = true, wide = true, showGrid = true, showRatioAndSize = true;

private:
    void setUpSizeField (NumberField& field, bool isWidth);
    void makeSizeFields();
    void dropSizeFields();
    void styleCaption (juce::Label& label, const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditBar)
};
