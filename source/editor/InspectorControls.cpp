// The editor's side of the widget inspector: its callbacks, showing it for a widget, closing it
// and where it goes in the window.

#include "canvas/WidgetCanvas.h"
#include "editor/PluginEditor.h"
#include "engine/WidgetTypes.h"

void AudioPluginAudioProcessorEditor::installInspector()
{
    // Each setting goes to the one selected widget; the canvas takes a coalesced undo step,
    // writes layout.xml and reports the change (which marks the preset dirty).
    inspector.onFontChanged = [this] (const juce::String& name)
    {
        if (canvas != nullptr)
            canvas->setSelectedFont (name);
    };
    inspector.onGlowChanged = [this] (int mode, float amount)
    {
        if (canvas != nullptr)
            canvas->setSelectedGlow (mode, amount);
    };
    inspector.onNoteNamesChanged = [this] (int naming)
    {
        if (canvas != nullptr)
            canvas->setSelectedNoteNames (naming);
    };
    inspector.onAccentChanged = [this] (juce::String text)
    {
        if (canvas != nullptr)
            canvas->setSelectedAccentPaint (text);
    };
    inspector.onMidiSourceChanged = [this] (juce::String id, juce::String name)
    {
        if (canvas != nullptr)
            canvas->setSelectedMidiSource (id, name);
    };
    inspector.onClose = [this] { closeInspector(); };
    inspector.onLayoutChanged = [this] { resized(); };
    inspector.onSaveAsDefault = [this]
    {
        if (canvas != nullptr)
            canvas->saveSelectedAsDefault();
    };
    inspector.onDuplicate = [this]
    {
        if (canvas != nullptr)
            canvas->duplicateSelected();
    };
    inspector.onRemove = [this]
    {
        if (canvas != nullptr)
            canvas->deleteSelected();
    };
    addChildComponent (inspector);
}

void AudioPluginAudioProcessorEditor::releaseInspector()
{
    // The hosted settings panel may reach its widget: it goes before the canvas does.
    inspector.clearTarget();
    inspector.onFontChanged = nullptr;
    inspector.onGlowChanged = nullptr;
    inspector.onNoteNamesChanged = nullptr;
    inspector.onAccentChanged = nullptr;
    inspector.onMidiSourceChanged = nullptr;
    inspector.onClose = nullptr;
    inspector.onLayoutChanged = nullptr;
    inspector.onSaveAsDefault = nullptr;
    inspector.onDuplicate = nullptr;
    inspector.onRemove = nullptr;
}

void AudioPluginAudioProcessorEditor::inspectWidget (VizWidget* widget, const juce::String& typeId,
                                                     const juce::String& fontName)
{
    const auto* type = findWidgetType (typeId);
    const auto displayName = type != nullptr ? type->displayName : typeId;
    std::unique_ptr<juce::Component> panel;
    if (widget != nullptr)
        panel = widget->createSettingsPanel ([this]
        {
            if (canvas != nullptr)
                canvas->saveLayoutFile();
            setPresetDirty (true);
        });
    inspector.setTarget (displayName, fontName, std::move (panel), widget);
    inspector.setVisible (true);
    resized();
}

void AudioPluginAudioProcessorEditor::closeInspector()
{
    inspector.clearTarget();
    resized();
}

void AudioPluginAudioProcessorEditor::layoutInspector (int W, int top, int rest)
{
    if (! inspector.isVisible())
        return;
    if (W < 620)
    {
        // A bottom sheet on a narrow window.
        const int h = inspector.preferredHeight ((int) (rest * 0.62));
        inspector.setBounds (10, top + rest - h - 10, juce::jmax (W - 20, 180), h);
    }
    else
    {
        inspector.setBounds (W - 374, top + 14, 360, inspector.preferredHeight (rest - 28));
    }
    inspector.toFront (false);
}
