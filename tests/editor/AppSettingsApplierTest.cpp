// The editor pushes the stored settings into the process-wide state before anything is drawn.

#include "fx/ParticleLayer.h"
#include "editor/AppSettingsApplier.h"
#include "look/FramePacing.h"
#include "engine/ProcessorFixture.h"
#include "look/ThemePalette.h"
#include "theory/MusicSnapshot.h"

TEST (AppSettingsApplier, PushesThemeHoldFrameRateAndParticles)
{
    // The settings pushed here are process-wide: later tests in this process must find them as
    // they were (a glow amount left at 0.5 dims every glow drawn after this test).
    struct RestoreProcessWideSettings
    {
        ThemePalette palette = themePalette();
        AccentPaint accent = appAccentPaint();
        int mode = themeMode(), frameRate = fixedFrameRate();
        bool hold = isHoldLastChord(), keepBass = isKeepBassNote();
        bool particles = Fx::particlesEnabled;
        int style = Fx::currentParticleStyle;
        ~RestoreProcessWideSettings()
        {
            setTheme (mode, accent);
            themePalette() = palette;
            setFixedFrameRate (frameRate);
            setHoldLastChord (hold);
            setKeepBassNote (keepBass);
            Fx::particlesEnabled = particles;
            Fx::currentParticleStyle = style;
        }
    } restore;

    harmolux::test::ProcessorHarness h;
    auto& p = *h.processor;
    p.themeMode = 1;
    p.glowEnabled = false;
    p.glowAmount = 0.5f;
    p.frameRate = 1;
    p.holdLastChord = true;
    p.keepBassNote = true;
    p.particles = true;
    p.particleStyle = 4;

    applyStoredAppSettings (p);
    EXPECT_EQ (themeMode(), 1);
    EXPECT_FALSE (themePalette().glowEnabled);
    EXPECT_FLOAT_EQ (themePalette().glowAmount, 0.5f);
    EXPECT_EQ (fixedFrameRate(), 1);
    EXPECT_TRUE (isHoldLastChord());
    EXPECT_TRUE (isKeepBassNote());
    EXPECT_TRUE (Fx::particlesEnabled);
    EXPECT_EQ (Fx::currentParticleStyle, 4);

    p.particles = false;
    p.frameRate = 0;
    applyStoredAppSettings (p);
    EXPECT_FALSE (Fx::particlesEnabled) << "the particles preference switches emission off";
    EXPECT_EQ (fixedFrameRate(), 0);
}
