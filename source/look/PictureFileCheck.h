#pragma once

#include <juce_core/juce_core.h>

/** Whether a picture file is whole enough to hand to the image decoders. The PNG decoder aborts
    the process on a damaged chunk (a cut-off download, a renamed text file with a PNG name), so
    a PNG is walked chunk by chunk first: signature, every chunk's length and CRC, IHDR first and
    IEND present. Other formats pass through to their decoders. */
bool pictureFileLooksWhole (const juce::File& file);
