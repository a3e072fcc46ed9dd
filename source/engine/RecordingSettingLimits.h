#pragma once

#include "capture/VideoRecorder.h"

#include <juce_core/juce_core.h>

#include <vector>

// The values the recording and video settings may hold. The options handlers and the state
// reader both bring a value into range with these, so a stored value that no control offers
// (an old or edited state document) never reaches the recorders.
namespace harmolux::recordinglimits
{
/** 16, 24 or 32 bits; anything else records 32-bit float. */
inline int bitDepth (int bits)
{
    return bits == 16 || bits == 24 ? bits : 32;
}

/** 0 the window's own size, 1 1080 lines, 2 720 lines. */
inline int videoResolution (int index)
{
    return juce::jlimit (0, 2, index);
}

/** 30 or 60 frames per second; anything but 30 is 60. */
inline int videoFps (int fps)
{
    return fps == 30 ? 30 : 60;
}

/** 0 .mov, 1 .mp4, 2 .mov with alpha. */
inline int videoFormat (int format)
{
    return juce::jlimit (0, 2, format);
}

/** The codec ids an alpha take can use, in the order they are offered. */
inline std::vector<int> knownAlphaCodecIds()
{
    return { 2, 3 };
}

/** A codec of the list, else the list's first; with no list (no encoder found yet) the same
    rule over every codec an alpha take can use. */
inline int alphaCodec (int codec, const std::vector<AlphaVideoCodec>& listed)
{
    std::vector<int> ids;
    for (const auto& c : listed)
        ids.push_back (c.id);
    if (ids.empty())
        ids = knownAlphaCodecIds();
    for (int id : ids)
        if (id == codec)
            return codec;
    return ids.front();
}

/** How far the played synth may be moved against the captured audio, in milliseconds. */
inline int captureSyncMs (int ms)
{
    return juce::jlimit (-100, 200, ms);
}

/** The clip the grab button writes: 1 second to 5 minutes. */
inline double clipSeconds (double seconds)
{
    return juce::jlimit (1.0, 300.0, seconds);
}
} // namespace harmolux::recordinglimits
