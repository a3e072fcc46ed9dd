// The options panel's look and canvas controls, as the editor answers them: theme and accent,
// saved colours and gradients, backdrop colour and picture, transparency, glow, GPU effects,
// particles, frame rate, fonts, note names, colour map, the lesson partner's colour, the status
// bar, UI size and gutter. Each handler writes the setting where it lives (the processor, the
// process-wide look, the canvas), shows it at once and persists it in prefs.xml, layout.xml or
// the processor's state.

#include "editor/PluginEditor.h"

#include "canvas/WidgetCanvas.h"
#include "engine/Log.h"
#include "engine/PluginProcessor.h"
#include "engine/SavedGradients.h"
#include "fx/GpuFx.h"
#include "fx/ParticleLayer.h"
#include "look/FramePacing.h"
#include "look/Fonts.h"
#include "look/ThemePalette.h"
#include "midi/PerformerTrack.h"
#include "options/OptionsInk.h"
#include "services/HarmoluxAnalytics.h"
#include "theory/NoteNames.h"

#include <cmath>

namespace
{
/** The theme changed: every look-and-feel, the editor and an open options window take it. */
void lookHooksRetheme (AudioPluginAudioProcessorEditor& editor)
{
    editor.refreshLookAndFeel();
    if (auto* window = editor.optionsWindow.get())
    {
        window->setBackgroundColour (optionsInk::slot (11));
        window->sendLookAndFeelChange();
    }
}

/** "layout.xml" now (the canvas tells the user once when the write fails) and the active preset
    marked changed. */
void lookHooksPersistLayout (AudioPluginAudioProcessorEditor& editor)
{
    if (auto* canvas = editor.getCanvas())
        canvas->saveLayoutFile();
    editor.setPresetDirty (true);
}

/** The backdrop follows a new canvas colour while the window is see-through. */
void lookHooksRefreshBackdrop (AudioPluginAudioProcessorEditor& editor)
{
    if (editor.backdrop != nullptr)
        editor.backdrop->setBaseColour (editor.canvasBackgroundColour());
}
} // namespace

bool AudioPluginAudioProcessorEditor::savePreferencesFromOptions()
{
    juce::String reason;
    if (processor.savePreferences (&reason))
    {
        preferencesSaveFailing = false;
        return true;
    }
    // The value stays in force for this run. One toast per run of failures: a slider drag saves
    // on every step and must not stack a toast for each.
    if (reason.isEmpty())
        reason = "the settings file could not be written";
    logMessage ("Options: a setting was changed but prefs.xml could not be saved (" + reason
                + "); it holds until Harmolux closes.");
    if (! preferencesSaveFailing)
        showProblem ("Your settings could not be saved (" + reason
                         + "). The change holds until Harmolux closes; check that the Harmolux settings folder can be "
                           "written.",
                     6000);
    preferencesSaveFailing = true;
    return false;
}

void AudioPluginAudioProcessorEditor::installOptionsLookHooks (OptionsPanel& panel)
{
    panel.onThemeModeChanged = [this] (int mode)
    {
        processor.themeMode = juce::jlimit (0, 1, mode);
        setTheme (processor.themeMode, currentAccentPaint());
        lookHooksRetheme (*this);
        lookHooksPersistLayout (*this);
    };
    panel.onSavedColoursChanged = [this] (const std::vector<juce::uint32>& colours)
    {
        processor.savedAccents.clearQuick();
        for (auto c : colours)
            processor.savedAccents.add (c);
        savePreferencesFromOptions();
    };
    panel.onAccentColourChanged = [this] (juce::uint32 argb)
    {
        // Stored as given; the program is themed with the colour made opaque.
        processor.accentColour = argb;
        processor.accentPaint = {};
        setTheme (processor.themeMode, AccentPaint::solid (argb | 0xFF000000u));
        lookHooksRetheme (*this);
        lookHooksPersistLayout (*this);
    };
    panel.onAccentPaintChanged = [this] (const AccentPaint& paint, bool commit)
    {
        processor.accentPaint = paint.isGradient() ? paint.toString() : juce::String();
        processor.accentColour = paint.dominantColour();
        setTheme (processor.themeMode, paint);
        lookHooksRetheme (*this);
        // A live drag of a gradient stop rethemes only; its release writes the layout.
        if (commit)
            lookHooksPersistLayout (*this);
    };
    panel.onSavedGradientsChanged = [this] (const std::vector<SavedGradient>& gradients)
    {
        processor.userGradients = gradients;
        setSavedGradients (gradients);
        savePreferencesFromOptions();
    };
    panel.onBackdropColourChanged = [this] (juce::uint32 argb)
    {
        processor.canvasBgColour = argb;
        lookHooksRefreshBackdrop (*this);
        repaint();
        lookHooksPersistLayout (*this);
    };
    panel.onShareUsageChanged = [this] (bool on)
    {
        HarmoluxAnalytics::setUsageSharing (on);
        savePreferencesFromOptions();
    };
    panel.onTransparentBackgroundChanged = [this] (bool on)
    {
        // Refused during a video take, in the plug-in or without a compositor: what is stored
        // and shown is the window's real state, in either direction.
        setTransparentBackground (on);
        processor.canvasTransparent = transparentApplied;
        if (optionsPanel != nullptr)
            optionsPanel->setTransparency (transparentApplied, processor.isStandalone());
        lookHooksPersistLayout (*this);
        layoutEdited();
    };
    panel.onBackdropImageChanged = [this] (juce::String path)
    {
        processor.canvasBgImage = path;
        if (path.isNotEmpty())
        {
            processor.imageBrowsePath.set (path);
            savePreferencesFromOptions();
            if (optionsPanel != nullptr)
                optionsPanel->setImageBrowsePath (path);
        }
        repaint();
        lookHooksPersistLayout (*this);
        layoutEdited();
    };
    panel.onBackdropFitChanged = [this] (int fit)
    {
        processor.canvasBgFit = juce::jlimit (0, 3, fit);
        repaint();
        lookHooksPersistLayout (*this);
        layoutEdited();
    };
    panel.onBackdropDimChanged = [this] (float dim)
    {
        if (! std::isfinite (dim))
            return;
        processor.canvasBgDim = juce::jlimit (0.0f, 0.8f, dim);
        repaint();
        lookHooksPersistLayout (*this);
        layoutEdited();
    };
    panel.onGlowChanged = [this] (bool on)
    {
        themePalette().glowEnabled = on;
        processor.glowEnabled = on;
        if (canvas != nullptr)
            canvas->repaintAll();
        repaint();
        savePreferencesFromOptions();
    };
    panel.onGpuEffectsChanged = [this] (bool on)
    {
        setGpuEffectsEnabled (on);
        processor.gpuEffects = on;
        repaint();
        savePreferencesFromOptions();
    };
    panel.onFrameRateChanged = [this] (int choice)
    {
        processor.frameRate = juce::jlimit (0, 1, choice);
        setFixedFrameRate (processor.frameRate == 1 ? 1 : 0);
        savePreferencesFromOptions();
    };
    panel.onParticlesChanged = [this] (bool on)
    {
        // The emission switch follows the preference; switching off empties the layer now.
        processor.particles = on;
        if (canvas != nullptr)
            canvas->particleLayer.followPreference (on);
        else
            Fx::particlesEnabled = on;
        savePreferencesFromOptions();
    };
    panel.onParticleStyleChanged = [this] (int style)
    {
        Fx::setCurrentParticleStyle (style);
        processor.particleStyle = Fx::currentParticleStyle;
        savePreferencesFromOptions();
    };
    panel.onGlowAmountChanged = [this] (float amount)
    {
        if (! std::isfinite (amount))
            return;
        themePalette().glowAmount = amount;
        processor.glowAmount = amount;
        if (canvas != nullptr)
            canvas->repaintAll();
        repaint();
        savePreferencesFromOptions();
    };
    panel.onInterfaceFontChanged = [this] (const juce::String& family)
    {
        processor.globalFont = family;
        setAppFontName (family);
        lookHooksRetheme (*this);
        savePreferencesFromOptions();
    };
    panel.onNoteNamesChanged = [this] (int scheme)
    {
        processor.noteNames = scheme;
        const int applied = juce::jlimit (0, 2, scheme);
        setNoteNamingScheme (applied);
        if (canvas != nullptr)
            canvas->refreshSpelling();
        statusBar.setNamingScheme (applied); // relayouts when it changed
        statusBar.repaint();
        savePreferencesFromOptions();
    };
    panel.onMeterPaletteChanged = [this] (int index)
    {
        // -1 ("Per widget") leaves every widget's own map; the canvas writes the layout.
        processor.vizColorMap = index;
        if (canvas != nullptr)
            canvas->setColourMapAll (index);
    };
    panel.onPartnerColourChanged = [this] (const juce::String& accentText)
    {
        processor.studentTrackAccent = accentText;
        if (auto* partner = defaultPerformerTrack())
            partner->setAccentPaint (accentText);
        savePreferencesFromOptions();
        if (canvas != nullptr)
            canvas->refreshAccents();
    };
    panel.onStatusBarVisibleChanged = [this] (bool visible)
    {
        processor.statusBarVisible = visible;
        resized();
    };
    panel.onStatusBarItemChanged = [this] (int item, bool shown)
    {
        if (item < 0 || item >= (int) processor.statusBarItem.size())
            return;
        processor.statusBarItem[(size_t) item] = shown;
        statusBar.setItemVisible (item, shown); // relayouts when it changed
        statusBar.repaint();
    };
    panel.onWidgetFontChanged = [this] (const juce::String& family)
    {
        noteFontSetting = family;
        setNoteFontName (family);
        lookHooksRetheme (*this);
        if (canvas != nullptr)
            canvas->refreshFonts();
        lookHooksPersistLayout (*this);
    };
    panel.onUiSizeChanged = [this] (int size)
    {
        uiSize = juce::jlimit (0, 2, size);
        uiScale = uiScaleForSize (uiSize);
        lookHooksRetheme (*this); // resized hands the scale to the palette
        lookHooksPersistLayout (*this);
    };
    panel.onGutterChanged = [this] (int px)
    {
        // The canvas clamps, relayouts and writes the layout.
        if (canvas != nullptr)
            canvas->setGutter (px);
        setPresetDirty (true);
    };
}

void AudioPluginAudioProcessorEditor::clearOptionsLookHooks (OptionsPanel& panel)
{
    panel.onThemeModeChanged = nullptr;
    panel.onSavedColoursChanged = nullptr;
    panel.onAccentColourChanged = nullptr;
    panel.onAccentPaintChanged = nullptr;
    panel.onSavedGradientsChanged = nullptr;
    panel.onBackdropColourChanged = nullptr;
    panel.onShareUsageChanged = nullptr;
    panel.onTransparentBackgroundChanged = nullptr;
    panel.onBackdropImageChanged = nullptr;
    panel.onBackdropFitChanged = nullptr;
    panel.onBackdropDimChanged = nullptr;
    panel.onGlowChanged = nullptr;
    panel.onGpuEffectsChanged = nullptr;
    panel.onFrameRateChanged = nullptr;
    panel.onParticlesChanged = nullptr;
    panel.onParticleStyleChanged = nullptr;
    panel.onGlowAmountChanged = nullptr;
    panel.onInterfaceFontChanged = nullptr;
    panel.onNoteNamesChanged = nullptr;
    panel.onMeterPaletteChanged = nullptr;
    panel.onPartnerColourChanged = nullptr;
    panel.onStatusBarVisibleChanged = nullptr;
    panel.onStatusBarItemChanged = nullptr;
    panel.onWidgetFontChanged = nullptr;
    panel.onUiSizeChanged = nullptr;
    panel.onGutterChanged = nullptr;
}
