/*
 * Gathers facts about the machine and its user: processor name, memory size and language. Lookups
 * that fail fall back to another source or a fixed value instead of reporting an error, though the
 * processor name can end up empty.
 */
#include "services/SystemFacts.h"

#include <sys/sysinfo.h>

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
 #include <cpuid.h>
#endif

namespace harmolux
{
namespace
{
/** The 48-byte brand text of the extended identification leaves; empty when they are missing. */
juce::String cpuidBrandText()
{
   #if defined(__x86_64__) || defined(__i386__)
    unsigned int regs[4] {};
    // The first leaf returns the highest extended leaf; the brand text fills 0x80000002 to
    // 0x80000004, 16 bytes each.
    if (__get_cpuid (0x80000000u, &regs[0], &regs[1], &regs[2], &regs[3]) == 0 || regs[0] < 0x80000004u)
        return {};
    // One byte more than 3 x 16 = 48, so the text ends in a zero even when it fills them all.
    char brand[49] {};
    for (unsigned int leaf = 0; leaf < 3; ++leaf)
    {
        __get_cpuid (0x80000002u + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
        std::memcpy (brand + leaf * 16, regs, 16);
    }
    return juce::String::fromUTF8 (brand).trim();
   #else
    return {};
   #endif
}

juce::String cpuinfoModelName()
{
    const auto lines = juce::StringArray::fromLines (juce::File ("/proc/cpuinfo").loadFileAsString());
    for (const auto& line : lines)
        if (line.upToFirstOccurrenceOf (":", false, false).trim().equalsIgnoreCase ("model name"))
            return line.fromFirstOccurrenceOf (":", false, false).trim();
    return {};
}
} // namespace

juce::String processorBrand()
{
    const auto brand = cpuidBrandText();
    return brand.isNotEmpty() ? brand : cpuinfoModelName();
}

int reportedMemoryMegabytesOf (juce::uint64 totalBytes)
{
    // Rounds down and adds one: 0 bytes give 1, and 8 GiB gives 8193.
    return (int) (totalBytes / 1048576u + 1u);
}

int reportedMemoryMegabytes()
{
    struct sysinfo facts {};
    if (sysinfo (&facts) != 0)
        return reportedMemoryMegabytesOf (0);
    // totalram counts units of mem_unit bytes; widening first keeps the product from overflowing
    // 32 bits.
    return reportedMemoryMegabytesOf ((juce::uint64) facts.totalram * (juce::uint64) facts.mem_unit);
}

// "pt_BR.UTF-8" gives "pt" and "C.UTF-8" gives "en", as does anything that is not one to three
// letters a to z.
juce::String languageOfLocale (const juce::String& localeName)
{
    const auto language = localeName.trim().upToFirstOccurrenceOf ("_", false, false)
                              .upToFirstOccurrenceOf (".", false, false)
                              .upToFirstOccurrenceOf ("@", false, false)
                              .toLowerCase();
    if (language.isEmpty() || language == "c" || language == "posix"
        || language.length() > 3 || ! language.containsOnly ("abcdefghijklmnopqrstuvwxyz"))
        return "en";
    return language;
}

// The first variable that is set and not empty decides: LC_ALL=C gives "en" even when LANG is
// de_DE.
juce::String userLanguage()
{
    // The same precedence the C library uses for messages.
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const char* value = std::getenv (variable); value != nullptr && *value != 0)
            return languageOfLocale (juce::String::fromUTF8 (value));
    return "en";
}
} // namespace harmolux
