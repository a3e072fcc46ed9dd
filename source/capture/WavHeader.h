#pragma once

#include <juce_core/juce_core.h>

/** Brings a closed WAV file's header in line with the file:
    - after a failed write the header can count bytes that never reached the disk (they sat in the
      stream's buffer): the RIFF and data lengths are cut to what the file really holds, so every
      reader sees the audio that was saved and nothing past the end;
    - floating-point data needs a format chunk with its extension size and a fact chunk with the
      frame count: JUCE's bare 16-byte format chunk and the padding chunk before it become those
      and a smaller padding chunk, in the same bytes, so the samples do not move.
    Files in another layout (RF64, no padding) keep their layout. */
void completeWavHeader (const juce::File& file);
