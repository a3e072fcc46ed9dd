#pragma once

class AudioPluginAudioProcessor;
struct AccentPaint;

/** Pushes the processor's stored look, naming, hold and chord settings into the process-wide
    state every window reads (theme, glow, frame rate, fonts, note naming, hold switches, chord
    definitions, saved gradients, the lesson partner's accent). The editor constructs one before
    its look-and-feel, so that the look-and-feel starts from the stored theme. */
struct AppSettingsApplier
{
    explicit AppSettingsApplier (AudioPluginAudioProcessor& processor);
};

/** The pushes of AppSettingsApplier, in their order. */
void applyStoredAppSettings (AudioPluginAudioProcessor& processor);

/** The application accent made from the processor's accent colour and accent paint text. */
AccentPaint storedAccentPaint (const AudioPluginAudioProcessor& processor);
