#pragma once

#include <juce_core/juce_core.h>

/*  Facts about the machine that a bug report's diagnostics carry, asked of the operating system
    (the Linux implementation is in LinuxSystemFacts.cpp). */
namespace harmolux
{
/** The processor's brand text, trimmed; empty when the processor does not tell. */
juce::String processorBrand();

/** Total physical memory as the report counts it: whole MiB plus one. */
int reportedMemoryMegabytes();
/** The same rule for a given number of bytes (for tests): bytes / 1048576 + 1. */
int reportedMemoryMegabytesOf (juce::uint64 totalBytes);

/** The user's language as a two- or three-letter ISO 639 name from the locale, "en" when the
    system gives none. */
juce::String userLanguage();
/** The language part of a POSIX locale name ("de_AT.UTF-8@euro" gives "de"); "en" for an empty
    name, "C" or "POSIX" (for tests). */
juce::String languageOfLocale (const juce::String& localeName);
} // namespace harmolux
