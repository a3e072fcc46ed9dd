/*
 * Hands the processor's stored fields one by one to process-wide setters and globals. The
 * constructor only forwards to applyStoredAppSettings and the object keeps nothing. As the targets
 * are shared by the process, the values applied last are the ones in force.
 */
#include "editor/AppSettingsApplier.h"

#include "fx/GpuFx.h"
#include "fx/ParticleLayer.h"
#include "look/FramePacing.h"
#include "engine/PluginProcessor.h"
#include "look/Fonts.h"
#include "engine/SavedGradients.h"
#include "look/ThemePalette.h"
#include "midi/PerformerTrack.h"
#include "theory/ChordShapeTable.h"
#include "theory/NoteNames.h"
#include "widgets/music/CircleOfFifthsWidget.h"
#include "theory/MusicSnapshot.h"

AccentPaint storedAccentPaint (const AudioPluginAudioProcessor& processor)
{
    return AccentPaint::fromString (processor.accentPaint, AccentPaint::solid (processor.accentColour));
}

void applyStoredAppSettings (AudioPluginAudioProcessor& processor)
{
    setSavedGradients (processor.userGradients);
    if (auto* partner = defaultPerformerTrack())
        partner->setAccentPaint (processor.studentTrackAccent);
    setTheme (processor.themeMode, storedAccentPaint (processor));

    auto& palette = themePalette();
    palette.glowEnabled = processor.glowEnabled;
    palette.glowAmount = processor.glowAmount;
    // Only a stored 1 is passed on as 1; another value, such as 2, becomes 0.
    setFixedFrameRate (processor.frameRate == 1 ? 1 : 0);
    setGpuEffectsEnabled (processor.gpuEffects);

    // Particles follow the user's `particles` preference (no GPU here: the layer keeps to its
    // CPU path); the widgets that emit read the process-wide style.
    Fx::setCurrentParticleStyle (processor.particleStyle);
    Fx::particlesEnabled = processor.particles;
    // The lambda captures nothing and reads the style when it is called, so a later change of
    // style needs no new source.
    CircleOfFifthsWidget::setParticleStyleSource ([] { return Fx::currentParticleStyle; });

    // An empty name makes no call, so a font name set earlier in the process stays.
    if (processor.globalFont.isNotEmpty())
        setAppFontName (processor.globalFont);
    // Stored values outside the range go to its nearest end: 7 becomes 2, -1 becomes 0.
    setNoteNamingScheme (juce::jlimit (0, 2, processor.noteNames));

    // setHoldLabelOnly and setHoldFadeHeld advance the hold generation when they change.
    setHoldLastChord (processor.holdLastChord);
    setHoldLabelOnly (processor.holdLabelOnly);
    setHoldFadeHeld (processor.holdFadeHeld);
    setKeepBassNote (processor.keepBassNote);

    setChordDefinitions (processor.chordDefinitions);
}

AppSettingsApplier::AppSettingsApplier (AudioPluginAudioProcessor& processor)
{
    applyStoredAppSettings (processor);
}
