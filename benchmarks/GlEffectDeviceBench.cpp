// The OpenGL effect device's passes at the window's default size (1265 x 821), each ending in
// the read-back into its image, on whatever renderer EGL offers (a software rasteriser is
// allowed here, so the figures on a machine without a GPU are Mesa's llvmpipe: reported, no
// target, as the speed the device is for needs a hardware GPU). Wall-clock time: the work is
// the driver's threads' as much as the message thread's.
//   GlReadback: an empty sprite pass, so clearing the framebuffer and reading it back;
//   GlMeterPass: 1,265 columns of line, fill and glow quads with the three-layer glow;
//   GlDotPass: 4,096 stereometer dots with their glow;
//   GlSpritePass: 16,000 sprites of every shape with the sprite glow;
//   GlPathGlow: a held four-note chord's key glow.
// The whole Wide Layout frame as the program draws it live, on the CPU and on the device side by
// side (wall clock): harmolux_bench --benchmark_filter=ProgramFrameWideLive.

#include "fx/GlGpuFxDevice.h"
#include "fx/GpuFx.h"
#include "fx/GpuFxTesting.h"
#include "fx/GpuGlowPass.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr int glBenchWidth = 1265, glBenchHeight = 821;

/** Installs the OpenGL device for one benchmark and the platform's back after it. */
struct GlBenchDevice
{
    GlBenchDevice()
    {
        auto owned = std::make_unique<GlGpuFxDevice>();
        owned->allowSoftwareRenderer (true);
        installGpuFxDeviceForTesting (std::move (owned));
        ready = gpuFxActive();
    }
    ~GlBenchDevice() { installGpuFxDeviceForTesting (nullptr); }
    bool ready = false;
};

bool glBenchStart (benchmark::State& state, const GlBenchDevice& device)
{
    if (! device.ready)
        state.SkipWithError ("no OpenGL effect device (see the log)");
    return device.ready;
}

const GlowLayers glBenchLayers { 6.0f, 0.22f, 3.5f, 0.42f, 1.5f, 0.8f, 8.0f };

void BM_GlReadback (benchmark::State& state)
{
    GlBenchDevice device;
    if (! glBenchStart (state, device))
        return;
    auto batch = createGpuSpriteBatch();
    for (auto _ : state)
        benchmark::DoNotOptimize (gpuDrawSprites (*batch, glBenchWidth, glBenchHeight, {}, 0.0f));
    state.SetLabel (GpuFxDevice::instance().adapterDescriptions().joinIntoString (", ").toStdString());
}

void BM_GlMeterPass (benchmark::State& state)
{
    GlBenchDevice device;
    if (! glBenchStart (state, device))
        return;
    GpuMeterBatch batch;
    MeterQuadList body, glow;
    for (int i = 0; i < glBenchWidth; ++i)
    {
        const float x = (float) i, h = 300.0f * std::sin (0.01f * x) + 410.0f;
        body.push_back ({ x, h - 1.0f, x + 1.0f, h + 1.0f, 0xFFFF8040u, meterQuadRampUp });
        body.push_back ({ x, h + 1.0f, x + 1.0f, 800.0f, 0x80FF8040u, meterQuadFull });
        glow.push_back ({ x, h - 2.0f, x + 1.0f, h + 2.0f, 0xFFFF8040u, meterQuadFull });
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (gpuDrawMeterQuads (batch, glBenchWidth, glBenchHeight, body, glow, &glBenchLayers));
}

void BM_GlDotPass (benchmark::State& state)
{
    GlBenchDevice device;
    if (! glBenchStart (state, device))
        return;
    auto batch = createGpuSpriteBatch();
    std::vector<ParticleSprite> dots (4096);
    for (size_t k = 0; k < dots.size(); ++k)
    {
        const float t = 0.01f * (float) k;
        dots[k].x = 600.0f * std::sin (1.3f * t) + 632.0f;
        dots[k].y = 400.0f * std::sin (2.1f * t) + 410.0f;
        dots[k].size = 1.6f;
        dots[k].colour = 0xCC40C0FFu;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (gpuDrawDots (*batch, glBenchWidth, glBenchHeight, dots, &glBenchLayers));
}

void BM_GlSpritePass (benchmark::State& state)
{
    GlBenchDevice device;
    if (! glBenchStart (state, device))
        return;
    auto batch = createGpuSpriteBatch();
    std::vector<ParticleSprite> sprites (16000);
    for (size_t k = 0; k < sprites.size(); ++k)
    {
        auto& s = sprites[k];
        s.x = (float) ((k * 7919) % glBenchWidth);
        s.y = (float) ((k * 104729) % glBenchHeight);
        s.size = 6.0f + (float) (k % 5);
        s.colour = 0xB0FFA040u;
        s.shape = (juce::uint8) (k % 4);
        s.angle = (k % 3) == 0 ? 0.0f : 0.3f * (float) (k % 7);
        s.stretch = s.shape == spriteStreak ? 2.5f : 1.0f;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (gpuDrawSprites (*batch, glBenchWidth, glBenchHeight, sprites, 4.0f));
}

void BM_GlPathGlow (benchmark::State& state)
{
    GlBenchDevice device;
    if (! glBenchStart (state, device))
        return;
    auto pass = createGpuGlowPass();
    GpuGlowParams params;
    params.width = glBenchWidth;
    params.height = glBenchHeight;
    params.colour = 0xFFFF5B5Bu;
    params.sigma0 = 12.0f;
    params.alpha0 = 0.24f;
    params.sigma1 = 7.0f;
    params.alpha1 = 0.48f;
    params.sigma2 = 3.5f;
    params.alpha2 = 0.9f;
    juce::Path path;
    const float keyWidth = (float) glBenchWidth / 52.0f;
    for (const int key : { 23, 25, 27, 29 })
        path.addRoundedRectangle ((float) key * keyWidth, 500.0f, keyWidth - 1.0f, 300.0f, 2.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize (gpuApplyGlow (*pass, params, path, {}, {}));
}
} // namespace

BENCHMARK (BM_GlReadback)->Name ("GlReadback")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_GlMeterPass)->Name ("GlMeterPass")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_GlDotPass)->Name ("GlDotPass")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_GlSpritePass)->Name ("GlSpritePass")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_GlPathGlow)->Name ("GlPathGlow")->Unit (benchmark::kMillisecond)->UseRealTime();
