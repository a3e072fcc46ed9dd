#pragma once

#include "fx/GpuFx.h"

#include <memory>

/*  The glow of a vector path on the GPU: the path filled white into a mask, blurred at three
    sigmas, each blur tinted with the glow colour at its own alpha, composited into an image of
    the requested size; optionally multiplied by a low-resolution colour image (multi-colour
    glows) and faded toward the image border. The image holds only the glow. Each owner keeps
    one GpuGlowPass, which caches the bitmaps of its renders. Message thread only. */

struct GpuGlowParams
{
    int width = 0, height = 0;  ///< image size, device pixels
    juce::uint32 colour = 0;    ///< ARGB; only red, green and blue are used
    float sigma0 = 0, alpha0 = 0; ///< outer layer: Gaussian sigma (image pixels), alpha (clamped to 0..1)
    float sigma1 = 0, alpha1 = 0;
    float sigma2 = 0, alpha2 = 0; ///< inner layer
    float feather = 0;          ///< edge fade width in image pixels; 0 or less for none
    float colourImageScale = 1; ///< image pixels per colour-image pixel; below 1 counts as 1
};

class GpuGlowPass
{
public:
    GpuGlowPass();
    ~GpuGlowPass();

    GpuBitmapSlot maskTarget;
    GpuBitmapSlot edgeMask;
    GpuBitmapSlot colourImage;
    float feather = -1.0f;
    GpuTarget target;

    JUCE_DECLARE_NON_COPYABLE (GpuGlowPass)
};

std::unique_ptr<GpuGlowPass> createGpuGlowPass();

/** Renders the glow of the path (mapped by the transform into image pixels) and returns the
    pass's target image, or a null image on failure. A colour image, when valid, must be ARGB.
    With HARMOLUX_GPUFX_DUMP naming a folder, the first 60 renders of the run are also written
    there as "out1.png" .. "out60.png". */
juce::Image gpuApplyGlow (GpuGlowPass& pass, const GpuGlowParams& params, const juce::Path& path,
                          const juce::AffineTransform& transform, const juce::Image& colourImage);

/** Writes the image as a PNG file, replacing a regular file of that name. Writes nothing when
    the folder is missing or unwritable, or when the name is taken by anything but a regular
    file (a link is neither followed nor removed); never creates a folder. */
void writePngFile (const juce::Image& image, const juce::File& file);
