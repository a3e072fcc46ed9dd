// The built standalone program and plug-in bundle carry the third-party notices where the About
// page looks for them, so both show the notices button.

#include "options/OptionsPanel.h"
#include "options/OptionsTestSupport.h"

using namespace optionstest;

namespace
{
/** The built deliverables' binaries: the standalone program and the plug-in's shared object. */
std::vector<juce::File> builtNoticesDeliverables()
{
    // Collects what the build tree holds and leaves out what it lacks, so the result can be empty
    // or hold one kind only. The test's flags then tell which kind was absent.
    std::vector<juce::File> found;
    const juce::File artefacts (juce::String (HARMOLUX_BINARY_DIR) + "/Harmolux_artefacts");
    // The search is not recursive: the immediate subdirectories are taken as build configurations,
    // so two built configurations can give up to four binaries.
    for (const auto& config : artefacts.findChildFiles (juce::File::findDirectories, false))
    {
        const auto standalone = config.getChildFile ("Standalone/Harmolux");
        const auto plugin = config.getChildFile ("VST3/Harmolux.vst3/Contents/x86_64-linux/Harmolux.so");
        if (standalone.existsAsFile())
            found.push_back (standalone);
        if (plugin.existsAsFile())
            found.push_back (plugin);
    }
    return found;
}
} // namespace

class OptionsBuiltNoticesTest : public OptionsTest
{
};

TEST_F (OptionsBuiltNoticesTest, TheBuiltProgramAndPluginFindTheirNoticesAndTheAboutPageOffersThem)
{
    const auto shipped = juce::File (juce::String (HARMOLUX_SOURCE_DIR) + "/resources/THIRD-PARTY-NOTICES.txt")
                             .loadFileAsString();
    // A missing file loads as empty text, so this stops the test before an empty string could be
    // compared with the built copies.
    ASSERT_TRUE (shipped.isNotEmpty());
    // What the program compiles in or ships beside itself is named with its licence.
    for (const auto* needle : { "JUCE", "VST3 SDK", "Boost Software License", "FluidR3_GM", "SIL Open Font License",
                                "GNU GENERAL PUBLIC LICENSE", "Version 3, 29 June 2007" })
        EXPECT_TRUE (shipped.contains (needle)) << needle;

#if defined(__SANITIZE_ADDRESS__)
    // The skip returns from the test here, so the checks on the text above still run in such a
    // build.
    GTEST_SKIP() << "the AddressSanitizer build makes neither the program nor the plug-in";
#endif
    const auto deliverables = builtNoticesDeliverables();
    bool sawPlugin = false, sawStandalone = false;
    for (const auto& binary : deliverables)
    {
        const bool plugin = binary.getFileName() == "Harmolux.so";
        (plugin ? sawPlugin : sawStandalone) = true;
        const auto notices = OptionsPanel::locateThirdPartyNotices (binary);
        ASSERT_TRUE (notices.existsAsFile()) << binary.getFullPathName();
        // The plug-in's notices belong in Contents/Resources, beside the architecture folder that
        // holds Harmolux.so; the standalone program's lie in its own folder.
        const auto expected = plugin ? binary.getParentDirectory().getSiblingFile ("Resources")
                                     : binary.getParentDirectory();
        EXPECT_EQ (notices.getParentDirectory(), expected) << binary.getFullPathName();
        EXPECT_EQ (notices.loadFileAsString(), shipped) << notices.getFullPathName() << " is out of date";

        OptionsPanel panel;
        panel.setSize (820, 640);
        // The panel is pointed at the built binary before the page is shown, because the test
        // process is itself neither of the two programs.
        panel.noticesProgramFile = binary;
        panel.showPage (11);
        EXPECT_TRUE (std::find (panel.page.shown.begin(), panel.page.shown.end(), &panel.noticesButton)
                     != panel.page.shown.end())
            << binary.getFullPathName();
    }
    // These stand after the loop because an empty list would skip its body and pass without
    // checking a single binary.
    EXPECT_TRUE (sawStandalone) << "no built standalone program under " << HARMOLUX_BINARY_DIR;
    EXPECT_TRUE (sawPlugin) << "no built plug-in bundle under " << HARMOLUX_BINARY_DIR;
}
