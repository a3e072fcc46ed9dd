// Glow around lit keys and bend pills, with the glow renderers kept between paints.

#include "widgets/music/VorlaKeyboardComponent.h"

#include "widgets/music/KeyboardGeometry.h"

#include <cmath>

#if __has_include("fx/Bloom.h")
 #include "fx/Bloom.h"
 #define HARMOLUX_KEYBOARD_HAS_BLOOM 1
#else
 #define HARMOLUX_KEYBOARD_HAS_BLOOM 0
#endif

struct VorlaKeyboardComponent::GlowCaches
{
#if HARMOLUX_KEYBOARD_HAS_BLOOM
    std::map<uint64_t, std::unique_ptr<Bloom>> white, black, pills;
#endif
    void clear()
    {
#if HARMOLUX_KEYBOARD_HAS_BLOOM
        white.clear();
        black.clear();
        pills.clear();
#endif
    }
};

void VorlaKeyboardComponent::GlowCachesDeleter::operator() (GlowCaches* caches) const
{
    delete caches;
}

VorlaKeyboardComponent::GlowCaches* VorlaKeyboardComponent::makeGlowCaches()
{
    return new GlowCaches();
}

void VorlaKeyboardComponent::emptyGlowCaches()
{
    if (glowCaches != nullptr)
        glowCaches->clear();
}

void VorlaKeyboardComponent::paintGlowPass (juce::Graphics&, const LitKeyMap&, bool)
{
}

void VorlaKeyboardComponent::paintPillGlows (juce::Graphics&, const std::map<juce::uint32, juce::Path>&)
{
}
