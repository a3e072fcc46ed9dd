#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace harmolux
{
/** Writes the content of a document into the stream; returns false when it could not produce
    all of it (the save is then abandoned). */
using ContentWriter = std::function<bool (juce::OutputStream&)>;

/** Saves a document so that the target is either the complete new content or the old file,
    never something in between: the content goes to a hidden temporary file in the target's
    folder, is flushed to disk, and only when every write succeeded does the temporary file
    replace the target (one rename). Any failure keeps the old file, removes the temporary one,
    logs the reason and returns false; the reason also goes to `failureReason` when given.
    The target's folder is created when missing. */
bool writeFileAtomically (const juce::File& target, const ContentWriter& writeContent,
                          juce::String* failureReason = nullptr);

/** The text as UTF-8 without a byte-order mark. */
bool writeTextFileAtomically (const juce::File& target, const juce::String& text,
                              juce::String* failureReason = nullptr);

/** The element in JUCE's XML text format (by default: declaration, lines wrapped at 60,
    CR LF line ends). */
bool writeXmlFileAtomically (const juce::File& target, const juce::XmlElement& element,
                             const juce::XmlElement::TextFormat& format = {},
                             juce::String* failureReason = nullptr);
} // namespace harmolux
