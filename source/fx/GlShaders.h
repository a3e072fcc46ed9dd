#pragma once

/*  The GLSL programs of the OpenGL effect device. Every image the device handles is
    premultiplied RGBA, stored with row 0 at texture coordinate 0 and drawn with row 0 at the
    bottom of the framebuffer, so a read-back gives the rows in the order of a juce::Image. */

namespace glsl
{
// Quads of the sprite batch: positions in target pixels, texture coordinates, premultiplied colour.
inline constexpr const char* spriteVertex = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texCoord;
layout(location = 2) in vec4 colour;
uniform vec2 viewSize;
out vec2 uv;
out vec4 tint;
void main()
{
    uv = texCoord;
    tint = colour;
    gl_Position = vec4 (position / viewSize * 2.0 - 1.0, 0.0, 1.0);
}
)";

inline constexpr const char* spriteFragment = R"(#version 330 core
uniform sampler2D atlas;
in vec2 uv;
in vec4 tint;
out vec4 result;
void main()
{
    result = texture (atlas, uv) * tint;
}
)";

// One triangle strip over the whole target, without vertex data.
inline constexpr const char* fullScreenVertex = R"(#version 330 core
void main()
{
    vec2 corner = vec2 (float (gl_VertexID & 1), float ((gl_VertexID >> 1) & 1));
    gl_Position = vec4 (corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// One direction of a Gaussian blur; pixels outside the source's valid part (the pass's region of
// a larger target) count as transparent.
inline constexpr const char* blurFragment = R"(#version 330 core
uniform sampler2D source;
uniform int stepX;
uniform int stepY;
uniform int radius;
uniform float sigma;
uniform ivec2 validSize;
out vec4 result;
void main()
{
    ivec2 p = ivec2 (gl_FragCoord.xy);
    ivec2 size = validSize;
    if (radius <= 0)
    {
        result = texelFetch (source, p, 0);
        return;
    }
    ivec2 step = ivec2 (stepX, stepY);
    float k = -0.5 / (sigma * sigma);
    vec4 sum = vec4 (0.0);
    float total = 0.0;
    for (int i = -radius; i <= radius; ++i)
    {
        float w = exp (k * float (i * i));
        total += w;
        ivec2 q = p + step * i;
        if (q.x >= 0 && q.y >= 0 && q.x < size.x && q.y < size.y)
            sum += w * texelFetch (source, q, 0);
    }
    result = sum / total;
}
)";

// Three blurred layers, outer at the bottom, each tinted; then the optional colour image
// (scaled up, multiplied in) and the optional edge mask.
inline constexpr const char* glowCompositeFragment = R"(#version 330 core
uniform sampler2D layer0;
uniform sampler2D layer1;
uniform sampler2D layer2;
uniform vec3 alphas;
uniform int colourTint;
uniform vec3 tint;
uniform int useColourImage;
uniform sampler2D colourImage;
uniform float colourScale;
uniform int useMask;
uniform sampler2D mask;
out vec4 result;

vec4 layer (sampler2D s, float a, ivec2 p)
{
    vec4 v = texelFetch (s, p, 0);
    // A coverage mask takes the glow colour; an image keeps its own colours.
    return colourTint != 0 ? vec4 (tint, 1.0) * (v.r * a) : v * a;
}

void main()
{
    ivec2 p = ivec2 (gl_FragCoord.xy);
    vec4 c = layer (layer0, alphas.x, p);
    vec4 l1 = layer (layer1, alphas.y, p);
    c = l1 + c * (1.0 - l1.a);
    vec4 l2 = layer (layer2, alphas.z, p);
    c = l2 + c * (1.0 - l2.a);
    if (useColourImage != 0)
        c *= texture (colourImage, gl_FragCoord.xy / colourScale / vec2 (textureSize (colourImage, 0)));
    if (useMask != 0)
        c *= texelFetch (mask, p, 0).a;
    result = clamp (c, 0.0, 1.0);
}
)";

// a x first + b x second, clamped (the sprite glow: 0.85 x sprites + 1.3 x their blur).
inline constexpr const char* mixFragment = R"(#version 330 core
uniform sampler2D first;
uniform sampler2D second;
uniform float firstWeight;
uniform float secondWeight;
out vec4 result;
void main()
{
    ivec2 p = ivec2 (gl_FragCoord.xy);
    result = clamp (firstWeight * texelFetch (first, p, 0) + secondWeight * texelFetch (second, p, 0), 0.0, 1.0);
}
)";
} // namespace glsl
