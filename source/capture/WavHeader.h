#pragma once

#include <juce_core/juce_core.h>

/** Brings a closed WAV file's header in line with the file:
    - after a failed write the header can count bytes that never reached the disk (they sat in the
      stream's buffer): the RIFF and data lengths are cut to what the file really holds, so every
      reader sees the audio that was saved and nothing past the end;
    - floating-point data needs a fact chunk with the frame count: it is written into the padding
      chunk JUCE's writer leaves after "WAVE" (the same 36 bytes, so nothing moves).
    Files in another layout (RF64, no padding) are left as they are. */
void completeWavHeader (const juce::File& file);
