/*
 * Replaces one entry in the plug-in's function table with a wrapper, so that a call of process
 * made through that table is bracketed by heap::enterPlugin and heap::leavePlugin.
 * hookPluginProcess gets the component from JUCE, asks it for its audio processor interface, works
 * out the slot and overwrites it. The old entry is kept in a pointer shared by the whole file; the
 * wrapper calls through it, so it has to be set before the slot changes.
 */
#include "ProcessHook.h"

#include "HeapCounter.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace validator
{
namespace
{
using namespace Steinberg;
using ProcessFunction = tresult (PLUGIN_API*) (Vst::IAudioProcessor*, Vst::ProcessData&);

ProcessFunction originalProcess = nullptr;

tresult PLUGIN_API markedProcess (Vst::IAudioProcessor* self, Vst::ProcessData& data)
{
    heap::enterPlugin();
    const auto result = originalProcess (self, data);
    heap::leavePlugin();
    return result;
}

/** The function-table slot of IAudioProcessor::process, read from a pointer to the member (the
    Itanium ABI stores a virtual member as 1 + its byte offset in the table). */
std::size_t processSlot()
{
    auto member = &Vst::IAudioProcessor::process;
    std::uintptr_t representation[2] {};
    static_assert (sizeof (member) == sizeof (representation));
    std::memcpy (representation, &member, sizeof (member));
    // With 8-byte pointers, an entry 24 bytes into the table is stored as 25, and (25 - 1) / 8
    // gives slot 3.
    return (representation[0] - 1) / sizeof (void*);
}

bool writeSlot (void** slot, void* value)
{
    const auto pageSize = (std::uintptr_t) sysconf (_SC_PAGESIZE);
    // mprotect wants a page-aligned address, so the slot's is rounded down: with 4096-byte pages
    // 0x12345 becomes 0x12000.
    auto* page = reinterpret_cast<void*> (reinterpret_cast<std::uintptr_t> (slot) & ~(pageSize - 1));
    if (mprotect (page, pageSize, PROT_READ | PROT_WRITE) != 0)
        return false;
    *slot = value;
    mprotect (page, pageSize, PROT_READ);
    return true;
}
} // namespace

bool hookPluginProcess (juce::AudioPluginInstance& instance)
{
    if (instance.getPluginDescription().pluginFormatName != "VST3")
        return false;
    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = static_cast<FUnknown*> (client.getIComponentPtr()); }
        FUnknown* component = nullptr;
    } visitor;
    instance.getExtensions (visitor);
    auto* component = visitor.component;
    if (component == nullptr)
        return false;

    Vst::IAudioProcessor* processor = nullptr;
    if (component->queryInterface (Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor)) != kResultOk
        || processor == nullptr)
        return false;

    void** table = *reinterpret_cast<void***> (processor);
    void** slot = table + processSlot();
    // A patched table already holds the wrapper; saving that as the original would make the
    // wrapper call itself without end.
    bool hooked = *slot == reinterpret_cast<void*> (&markedProcess);
    if (! hooked) // first instance, or the module was loaded again at another address
    {
        originalProcess = reinterpret_cast<ProcessFunction> (*slot);
        hooked = writeSlot (slot, reinterpret_cast<void*> (&markedProcess));
        if (! hooked)
            originalProcess = nullptr;
    }
    processor->release();
    return hooked;
}
} // namespace validator
