#pragma once

#include <juce_core/juce_core.h>

namespace harmolux
{
/** Moves a document that could not be read out of the way so that nothing overwrites it:
    "<name>-unreadable.xml" beside it, or "<name>-unreadable-2.xml", "-3", ... when earlier
    copies are already there. A rename needs no read permission on the file itself. Returns the
    new place, or an invalid File when the move failed (the document then stays where it is). */
juce::File moveUnreadableAside (const juce::File& document);

/** The sentence the user is shown once: which file, why, where it went and what happens now. */
juce::String unreadableDocumentMessage (const juce::File& document, const juce::String& problem,
                                        const juce::File& movedTo, const juce::String& whatHappensNow);
} // namespace harmolux
