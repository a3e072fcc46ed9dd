// The editor's side of the edit tools: the edit bar's and the palette's callbacks, and where
// the two go in the window.

#include "canvas/WidgetCanvas.h"
#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"
#include "engine/WidgetTypes.h"
#include "services/HarmoluxAnalytics.h"

// Wires the edit bar and widget palette to the editor, places both in the window and carries out
// what they ask for. User actions arrive through callbacks that capture a bare `this`, so they are
// cleared again when the tools are released. State flows the other way in the layout pass, which
// pushes ratio, limits and size into the bar while the canvas is in edit mode. Snap and grid are
// kept in the processor as well as on the canvas, so they can be set with no canvas.
void AudioPluginAudioProcessorEditor::installEditTools()
{
    editBar.onAlign = [this] (int mode) { alignSelection (mode); };
    editBar.onDistribute = [this] (int axis)
    {
        if (canvas != nullptr)
            canvas->distribute (axis);
    };
    editBar.onTidyUp = [this]
    {
        if (canvas != nullptr)
            canvas->tidyUp();
    };
    editBar.onSnapChanged = [this] (bool on) { setEditSnap (on); };
    editBar.onGridChanged = [this] (int px) { setEditGrid (px); };
    editBar.onAddWidget = [this] { setEditing (! paletteOpen); };
    editBar.onSizeChanged = [this] (int w, int h) { resizeFromEditBar (w, h); };
    editBar.onRatioChanged = [this] (double ratio) { changeRatioFromEditBar (ratio); };
    editBar.setSnap (processor.editSnap);
    editBar.setGridPx (processor.editGridPx);
    addChildComponent (editBar);

    widgetPalette.onAddWidget = [this] (const juce::String& typeId) { addWidgetFromPalette (typeId); };
    widgetPalette.onClose = [this] { setEditing (false); };
    addChildComponent (widgetPalette);
}

void AudioPluginAudioProcessorEditor::releaseEditTools()
{
    editBar.onAlign = nullptr;
    editBar.onDistribute = nullptr;
    editBar.onTidyUp = nullptr;
    editBar.onSnapChanged = nullptr;
    editBar.onGridChanged = nullptr;
    editBar.onAddWidget = nullptr;
    editBar.onSizeChanged = nullptr;
    editBar.onRatioChanged = nullptr;
    widgetPalette.onAddWidget = nullptr;
    widgetPalette.onClose = nullptr;
}

// Returns the height the bar takes, which resized() adds to the toolbar's to find the canvas's
// top. Outside edit mode that is 0, and the canvas starts right under the toolbar.
int AudioPluginAudioProcessorEditor::layoutEditBar (int W, int H, int T)
{
    const bool editing = canvas != nullptr && canvas->editMode;
    if (! editing)
    {
        editBarBounds = {};
        editBar.setVisible (false);
        return 0;
    }
    const bool roomy = W > 919;
    editBar.setLayoutMode (roomy, W >= 620, roomy);
    editBar.setRatio (aspectRatio);
    const auto limits = sizeLimits();
    editBar.setSizeLimits (limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight);
    editBar.setCurrentSize (W, H);
    // A short window squeezes the bar instead of letting it run past the bottom: H = 60 with T =
    // 46 leaves 14 px, not 44.
    editBarBounds = { 0, T, W, juce::jmin (44, juce::jmax (0, H - T)) };
    editBar.setBounds (editBarBounds);
    editBar.setVisible (true);
    return editBarBounds.getHeight();
}

void AudioPluginAudioProcessorEditor::layoutPalette (int top, int rest)
{
    widgetPalette.setVisible (paletteOpen);
    if (! paletteOpen)
        return;
    // Keeps 14 px free above and below: a rest of 300 gives at most 272, whatever height the
    // palette prefers.
    const int h = juce::jmax (0, juce::jmin (rest - 28, widgetPalette.getPreferredHeight()));
    widgetPalette.setBounds (14, top + 14, 210, h);
    // The palette lies over the canvas, so it has to be in front; false leaves the keyboard focus
    // where it is.
    widgetPalette.toFront (false);
}

void AudioPluginAudioProcessorEditor::setEditSnap (bool on)
{
    if (canvas != nullptr)
        canvas->snapToGrid = on;
    processor.editSnap = on;
    processor.savePreferences();
}

void AudioPluginAudioProcessorEditor::setEditGrid (int px)
{
    if (canvas != nullptr)
    {
        canvas->setGridPx (juce::jlimit (8, 48, px));
        canvas->repaint();
    }
    // Stored as given; reading the preferences back limits it.
    processor.editGridPx = px;
    processor.savePreferences();
}

void AudioPluginAudioProcessorEditor::addWidgetFromPalette (const juce::String& typeId)
{
    if (canvas == nullptr)
        return;
    // An unknown type adds nothing, but the request still counts as an edit of the preset.
    canvas->addWidgetOfType (typeId);
    setPresetDirty (true);
    // Only ids found in the widget type table are reported.
    if (findWidgetType (typeId) != nullptr)
        HarmoluxAnalytics::trackProperty ("widget_added", "widget", typeId);
}

// Clamps each axis on its own, to the same limits layoutEditBar gives the bar: with a minimum of
// 200, a width of 150 becomes 200.
void AudioPluginAudioProcessorEditor::resizeFromEditBar (int width, int height)
{
    const auto limits = sizeLimits();
    const int w = width < limits.minWidth ? limits.minWidth : juce::jmin (width, limits.maxWidth);
    const int h = height < limits.minHeight ? limits.minHeight : juce::jmin (height, limits.maxHeight);
    setWindowContentSize (w, h, false);
}

// The lock and the dirty mark apply without a canvas too; only saving the layout file needs one.
void AudioPluginAudioProcessorEditor::changeRatioFromEditBar (double ratio)
{
    setAspectLock (ratio, true);
    setPresetDirty (true);
    if (canvas != nullptr)
        canvas->saveLayoutFile();
}
