// The editor's part of the layout document: the look and source settings written with a layout
// and applied when one is read, and the window size a layout asks for.

#include "editor/PluginEditor.h"

#include "canvas/WidgetCanvas.h"
#include "engine/Log.h"
#include "engine/PluginProcessor.h"
#include "instruments/LayoutPluginRestore.h"
#include "look/Fonts.h"
#include "look/ThemePalette.h"

namespace
{
// The source hub's slots that the Audio element describes.
constexpr int appSlot = SourceHub::appSlot, desktopSlot = SourceHub::desktopSlot, inputSlot = SourceHub::inputSlot;
} // namespace

EditorLayoutAttributes AudioPluginAudioProcessorEditor::currentLayoutAttributes() const
{
    EditorLayoutAttributes v;
    v.themeMode = processor.themeMode;
    v.accentColour = processor.accentColour;
    v.accentPaint = processor.accentPaint;
    v.canvasBgColour = processor.canvasBgColour;
    v.canvasTransparent = processor.canvasTransparent;
    v.canvasBgImage = processor.canvasBgImage;
    v.canvasBgFit = processor.canvasBgFit;
    v.canvasBgDim = processor.canvasBgDim;
    v.vizColorMap = processor.vizColorMap;
    v.noteFont = noteFontSetting;
    v.uiSize = uiSize;
    v.canvasGutter = canvas != nullptr ? canvas->gutter : 0;
    v.sourceMode = sourceMode;
    v.savedSourceMode = lastSourceMode;
    v.pluginMode = pluginMode;
    v.internalInstrument = processor.internalInstrument.get();
    v.aspectRatio = aspectRatio;
    return v;
}

void AudioPluginAudioProcessorEditor::writeLayoutAttributes (juce::XmlElement& root, bool forFile)
{
    auto v = currentLayoutAttributes();
    writeEditorLayoutAttributes (root, v);

    if (! processor.isStandalone())
        return;
    auto& slots = processor.sourceHub.slots;
    AudioLayoutAttributes a;
    a.appOn = slots[appSlot].active.load();
    a.desktopOn = slots[desktopSlot].active.load();
    a.inputOn = slots[inputSlot].active.load();
    a.appGain = slots[appSlot].gain.load();
    a.desktopGain = slots[desktopSlot].gain.load();
    a.inputGain = slots[inputSlot].gain.load();
    a.appTracks = (int) (slots[appSlot].trackMask.load() & 15u);
    a.desktopTracks = (int) (slots[desktopSlot].trackMask.load() & 15u);
    a.inputTracks = (int) (slots[inputSlot].trackMask.load() & 15u);
    a.synthVolume = processor.getSynthVolume();
    a.inputMono = processor.inputMono;
    // The standalone program keeps its hosted instrument with the layout.
    appendAudioLayoutElement (root, a, forFile ? processor.externalInstrument.createStateXml() : nullptr);
}

void AudioPluginAudioProcessorEditor::readLayoutAttributes (const juce::XmlElement& root)
{
    auto v = currentLayoutAttributes();
    readEditorLayoutAttributes (root, v, canvas != nullptr);

    processor.themeMode = v.themeMode;
    processor.accentColour = v.accentColour;
    processor.accentPaint = v.accentPaint;
    processor.canvasBgColour = v.canvasBgColour;
    processor.canvasTransparent = v.canvasTransparent;
    processor.canvasBgImage = v.canvasBgImage;
    processor.canvasBgFit = v.canvasBgFit;
    processor.canvasBgDim = v.canvasBgDim;
    processor.vizColorMap = v.vizColorMap;
    noteFontSetting = v.noteFont;
    uiSize = v.uiSize;
    uiScale = uiScaleForSize (uiSize);
    if (canvas != nullptr)
        canvas->setGutter (v.canvasGutter);
    // Undo and redo bring back widgets, not the editor's source (the snapshot holds the mode
    // before a MIDI file took over, not the MIDI file itself).
    if (canvas == nullptr || ! canvas->isApplyingSnapshot())
    {
        sourceMode = lastSourceMode = juce::jlimit (0, 2, v.sourceMode);
        pluginMode = v.pluginMode;
    }
    setAspectLock (v.aspectRatio, false);
    processor.internalInstrument = v.internalInstrument;
    processor.applyInternalInstrument();
    updateInstrumentButton();

    if (processor.isStandalone())
    {
        AudioLayoutAttributes a;
        std::unique_ptr<juce::XmlElement> externalState;
        if (readAudioLayoutElement (root, a, externalState, scannedPluginList (processor.externalInstrument)))
        {
            // Only a plug-in of the scanned list gets this far; it comes back once the processor is prepared.
            if (externalState != nullptr && externalState->getNumChildElements() > 0)
            {
                processor.pendingPluginState = std::move (externalState);
                processor.restoreExternalInstrument();
            }
            auto& hub = processor.sourceHub;
            hub.setGain (appSlot, a.appGain);
            hub.setGain (desktopSlot, a.desktopGain);
            hub.setGain (inputSlot, a.inputGain);
            processor.setSynthVolume (a.synthVolume);
            volumeSlider.setValue (a.synthVolume, juce::dontSendNotification);
            hub.setTrackMask (appSlot, (juce::uint32) (a.appTracks & 15));
            hub.setTrackMask (desktopSlot, (juce::uint32) (a.desktopTracks & 15));
            hub.setTrackMask (inputSlot, (juce::uint32) (a.inputTracks & 15));
            processor.updateRecordTracks();
            processor.inputMono = a.inputMono;
            processor.inputTap.mono = a.inputMono;
            hub.setSourceActive (appSlot, a.appOn);
            // The layout switches the sources themselves: the capture starts or stops, the
            // input opens or closes.
            processor.setDesktopCaptureEnabled (a.desktopOn);
            processor.setAudioInputEnabled (a.inputOn);
        }
    }

    applyStoredAppSettings (processor);
    setNoteFontName (noteFontSetting);
    lookAndFeel.applyTheme();
    if (canvas != nullptr)
        canvas->colourMap = processor.vizColorMap;

    if (sizeTrackingReady)
    {
        refreshLookAndFeel();
        refreshSourceControls();
    }
    else
    {
        repaint();
    }
}

void AudioPluginAudioProcessorEditor::applyLayoutSize (int width, int height)
{
    const auto limits = sizeLimits();
    auto choice = resolveLayoutSize (width, height, aspectRatio, limits);
    // A document may ask for more than the screen holds (or a corrupt size): the window stays
    // within the screen's limits.
    choice.width = juce::jlimit (1, juce::jmax (1, limits.maxWidth), choice.width);
    choice.height = juce::jlimit (1, juce::jmax (1, limits.maxHeight), choice.height);
    if (choice.liftedOffFloor)
    {
        logMessage (choice.logLine);
        scheduleLayoutSave();
    }
    desiredWidth = choice.width;
    desiredHeight = choice.height;
    armedWidth = choice.width;
    armedHeight = choice.height;
    if (sizeTrackingReady)
        setWindowContentSize (choice.width, choice.height, true);
}
