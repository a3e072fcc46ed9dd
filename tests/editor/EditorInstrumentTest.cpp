// The editor applies the internal instrument saved with a layout.

#include "editor/EditorRig.h"
#include "engine/AppPaths.h"
#include "instruments/SfzTestSupport.h"

#include <gtest/gtest.h>

using editortest::EditorRig;

namespace
{
// Gives the instrument loader something to load: an sfz with one region whose sample path is
// relative, so a.wav must lie in the same folder as the sfz.
void writeStandIn (const juce::String& relativePath)
{
    const auto sfz = harmolux::appDataFolder().getChildFile ("Instruments").getChildFile (relativePath);
    harmolux::test::writeWav (sfz.getParentDirectory().getChildFile ("a.wav"), harmolux::test::sine (440.0, 0.5));
    sfz.replaceWithText ("<region> sample=a.wav\n");
}

TEST (EditorInstrument, ALayoutsInternalInstrumentIsLoadedWhenTheLayoutIsRead)
{
    writeStandIn ("E-Pianos/CP80/CP80.sfz");
    writeStandIn ("E-Pianos/Wurlitzer EP200/Wurlitzer EP200.sfz");
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& sampled = rig.processor().sampledInstrument;
    // Waiting for the start-up instrument makes the first case a real change from cp80 to
    // wurlitzer, and the last case loads cp80 again after the synthesiser.
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return sampled.isLoaded() && sampled.getCurrentId() == "cp80"; }, 10000));

    struct Case
    {
        const char* saved;
        const char* loaded; // empty: the synthesiser plays
    };
    for (const auto& c : { Case { "wurlitzer", "wurlitzer" }, Case { "synth", "" }, Case { "cp80", "cp80" } })
    {
        SCOPED_TRACE (c.saved);
        auto document = rig.canvas().writeLayout (true);
        // Only this attribute differs from what the canvas has just written, so reading the
        // document back changes the instrument and nothing else.
        document->setAttribute ("internalInstrument", c.saved);
        rig.canvas().readLayout (*document, false);
        EXPECT_EQ (rig.processor().internalInstrument.get(), c.saved);
        // The id is compared without pumping messages, so it must be set by the time readLayout
        // returns; the samples may arrive later, hence the wait below.
        EXPECT_EQ (sampled.getCurrentId(), c.loaded);
        if (juce::String (c.loaded).isNotEmpty())
            EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return sampled.isLoaded(); }, 10000));
        else
            EXPECT_FALSE (sampled.isLoaded() || sampled.isLoading());
        EXPECT_EQ (rig.canvas().writeLayout (true)->getStringAttribute ("internalInstrument"), c.saved)
            << "the editor writes back what it applied";
    }
}
} // namespace
