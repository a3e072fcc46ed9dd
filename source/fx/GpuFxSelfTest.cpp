/*
 * Draws fixed scenes with the path glow, the dots and the meter quads and saves each picture that
 * comes back valid into the given folder. The four path glow scenes share one pass and the two dot
 * scenes share one batch, so later scenes run on state the earlier ones left behind. A null image
 * does not switch the effects off here: the glow scenes log it, the others just write no file.
 */
#include "fx/GpuFxSelfTest.h"

#include "engine/Log.h"
#include "fx/GpuFxDevice.h"
#include "fx/GpuGlowPass.h"

#include <cmath>

void gpuFxSelfTestVariant (GpuGlowPass& pass, const juce::String& folder, const juce::String& name, float a,
                           float feather, bool tint)
{
    GpuGlowParams params;
    params.width = 240;
    params.height = 160;
    // The colour image is multiplied into the tinted glow, so the base must be white for its blue
    // and green to come through unchanged.
    params.colour = tint ? 0xFFFFFFFFu : 0xFFFF5050u;
    params.sigma0 = a * 8.6f;
    params.alpha0 = 0.2f;
    params.sigma1 = a * 5.3f;
    params.alpha1 = 0.44f;
    params.sigma2 = a * 2.9f;
    params.alpha2 = 0.9f;
    params.feather = feather;
    params.colourImageScale = tint ? 4.0f : 1.0f;

    juce::Image colours;
    if (tint)
    {
        // At scale 4 the 61 x 41 pixels cover 244 x 164, just more than the 240 x 160 glow, and
        // the blue part ends at 30 x 4 = 120, the middle.
        colours = juce::Image (juce::Image::ARGB, 61, 41, true, juce::SoftwareImageType());
        juce::Graphics g (colours);
        g.setColour (juce::Colour (0xFF0000FFu));
        g.fillRect (0, 0, 30, 41);
        g.setColour (juce::Colour (0xFF00FF00u));
        g.fillRect (30, 0, 31, 41);
    }

    juce::Path path;
    path.addEllipse (50.0f, 50.0f, 40.0f, 40.0f);
    path.addRectangle (140.0f, 60.0f, 60.0f, 20.0f);
    juce::Path line, outline;
    line.startNewSubPath (20.0f, 140.0f);
    line.lineTo (220.0f, 120.0f);
    // The pass fills the path and an open line has no area, so the line is first turned into an
    // outline 3 pixels wide.
    juce::PathStrokeType (3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath (outline, line);
    path.addPath (outline);

    const auto image = gpuApplyGlow (pass, params, path, {}, colours);
    if (image.isValid())
        writePngFile (image, juce::File (folder + "/selftest_" + name + ".png"));
    else
        logMessage ("GpuFx selftest: " + name + " FAILED");
}

void runGpuFxSelfTest (const juce::String& folder)
{
    {
        auto pass = createGpuGlowPass();
        gpuFxSelfTestVariant (*pass, folder, "plain", 1.0f, 0.0f, false);
        gpuFxSelfTestVariant (*pass, folder, "feather", 1.0f, 30.0f, false);
        gpuFxSelfTestVariant (*pass, folder, "tint", 1.0f, 0.0f, true);
        gpuFxSelfTestVariant (*pass, folder, "wide", 3.0f, 0.0f, false);
    }

    const GlowLayers layers { 4.0f, 0.22f, 2.2f, 0.42f, 1.3f, 0.8f, 6.0f };
    {
        auto batch = createGpuSpriteBatch();
        std::vector<ParticleSprite> dots (300);
        for (int k = 0; k < 300; ++k)
        {
            // t runs from 0 to 14.95, and the sines keep the centres within x 30 to 210 and y 20
            // to 140.
            const float t = 0.05f * (float) k;
            auto& d = dots[(size_t) k];
            d.x = 90.0f * std::sin (1.3f * t) + 120.0f;
            d.y = 60.0f * std::sin (2.1f * t) + 80.0f;
            d.size = 3.0f;
            d.colour = juce::Colour ((float) k / 300.0f, 0.8f, 1.0f, (juce::uint8) 204).getARGB();
        }
        if (const auto image = gpuDrawDots (*batch, 240, 160, dots, nullptr); image.isValid())
            writePngFile (image, juce::File (folder + "/selftest_dots.png"));

        for (auto& d : dots)
            d.size = 1.6f;
        if (const auto image = gpuDrawDots (*batch, 240, 160, dots, &layers); image.isValid())
            writePngFile (image, juce::File (folder + "/selftest_dots_glow.png"));
        destroyGpuSpriteBatch (batch);
    }

    {
        GpuMeterBatch batch;
        MeterQuadList body, glow;
        for (int i = 10; i <= 229; ++i)
        {
            // The curve stays between y 30 and 130. Each column gets a 1 pixel cap centred on it,
            // a half-transparent fill from there down to 150, and a 2 pixel high glow quad.
            const float x = (float) i;
            const float h = 50.0f * std::sin (0.05f * x) + 80.0f;
            body.push_back ({ x, h - 0.5f, x + 1.0f, h + 0.5f, 0xFFFF8040u, meterQuadRampUp });
            body.push_back ({ x, h + 0.5f, x + 1.0f, 150.0f, 0x80FF8040u, meterQuadFull });
            glow.push_back ({ x, h - 1.0f, x + 1.0f, h + 1.0f, 0xFFFF8040u, meterQuadFull });
        }
        if (const auto image = gpuDrawMeterQuads (batch, 240, 160, body, glow, &layers); image.isValid())
            writePngFile (image, juce::File (folder + "/selftest_meter.png"));
    }

    juce::String line ("GpuFx selftest: adapters:");
    for (const auto& adapter : GpuFxDevice::instance().adapterDescriptions())
        line << " [" << adapter << "]";
    logMessage (line);
}
