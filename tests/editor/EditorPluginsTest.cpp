// The editor's side of the plug-in list: a first start scans, its Scan button starts a real scan
// in helper processes and shows the scan's progress, and the list that the scan leaves reaches
// the plug-in button.

#include "editor/EditorRig.h"
#include "editor/HostedPluginWindow.h"
#include "editor/InProcessTestPlugin.h"
#include "instruments/ExternalInstrument.h"
#include "instruments/PluginFixtures.h"
#include "support/HangGuard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace editortest;
using harmolux::test::pumpUntil;

TEST (EditorPluginsIsolated, ScanButtonShowsTheScansProgressAndItsListReachesThePluginButton)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    auto& external = rig.processor().externalInstrument;
    ASSERT_TRUE (external.isHelperPresent());
    // A first start scans at once; with nothing installed that scan ends before the constructor does.
    EXPECT_FALSE (external.isScanning());
    EXPECT_TRUE (ExternalInstrument::pluginListFile().loadFileAsString().contains ("harmoluxScanCompleted=\"1\""));
    EXPECT_EQ (editor.externalInstrumentButton.getButtonText(), "Select plugin");
    EXPECT_TRUE (editor.cachedInstrumentPlugins.isEmpty());
    EXPECT_EQ (editor.scanButton.getButtonText(), "Scan");

    harmolux::test::installFixture ("Harmolux Test Synth");
    harmolux::test::installFixture ("Hang Fixture");
    // Room for starting a helper and loading the synthesiser on a machine loaded many times over.
    external.setScanBudgets ({ 10000, 12000 });

    // While the hanging module holds its lane for the budget, the button counts and names it.
    editor.scanButton.triggerClick();
    juce::StringArray captions;
    juce::String hangTooltip;
    bool disabledWhileRunning = true;
    const bool ended = pumpUntil ([&]
    {
        // Until the scan's first report the button still reads "Scan".
        if (external.isScanning() && editor.scanButton.getButtonText() != "Scan")
        {
            captions.addIfNotAlreadyThere (editor.scanButton.getButtonText());
            disabledWhileRunning = disabledWhileRunning && ! editor.scanButton.isEnabled();
            if (editor.scanButton.getTooltip().contains ("Hang Fixture.vst3"))
                hangTooltip = editor.scanButton.getTooltip();
        }
        return ! captions.isEmpty() && ! external.isScanning();
    }, 60000);
    ASSERT_TRUE (ended);
    for (const auto& caption : captions)
        EXPECT_TRUE (caption == "0/2" || caption == "1/2") << caption;
    EXPECT_TRUE (disabledWhileRunning);
    EXPECT_TRUE (hangTooltip.startsWith ("Scanning: Hang Fixture.vst3 (")) << hangTooltip;
    EXPECT_EQ (editor.scanTotal, 0);

    // The end of the scan: the button is back, and the list holds the synthesiser only.
    EXPECT_EQ (editor.scanButton.getButtonText(), "Scan");
    EXPECT_TRUE (editor.scanButton.isEnabled());
    EXPECT_EQ (editor.scanButton.getTooltip(), "Rescan plugin folders");
    ASSERT_EQ (editor.cachedInstrumentPlugins.size(), 1);
    EXPECT_EQ (editor.cachedInstrumentPlugins[0].name, "Harmolux Test Synth");
    EXPECT_EQ (editor.knownPluginCount, external.getKnownPlugins().getNumTypes());

    // Loading it from the copied list re-captions the plug-in button.
    external.loadPlugin (editor.cachedInstrumentPlugins[0]);
    EXPECT_TRUE (pumpUntil ([&] { return editor.externalInstrumentButton.getButtonText() == "Harmolux Test Synth"; }, 20000));

    if (harmolux::test::hasDisplay())
    {
        editor.openPluginButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return editor.pluginWindow != nullptr; }, harmolux::test::hangGuardMs));
        EXPECT_EQ (editor.pluginWindow->getName(), "Harmolux Test Synth");
        external.unloadPlugin();
        EXPECT_EQ (editor.pluginWindow, nullptr) << "the instrument closes the editor's window before its plug-in goes";
    }
}

TEST (EditorPluginsIsolated, AListChangeAloneRefreshesThePluginButton)
{
    EditorRig rig;
    auto& editor = *rig.editor;
    auto& external = rig.processor().externalInstrument;
    external.prepare (48000.0, 256);
    external.hostInstance (std::make_unique<InProcessTestPlugin>()); // tells the editor nothing
    EXPECT_EQ (editor.externalInstrumentButton.getButtonText(), "Select plugin");

    // Nothing to scan: the scan ends at once with a list change and no progress.
    editor.scanButton.triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return editor.externalInstrumentButton.getButtonText() == "In-Process Synth"; }, harmolux::test::hangGuardMs));
    EXPECT_FALSE (external.isScanning());
    EXPECT_EQ (editor.scanButton.getButtonText(), "Scan");
    EXPECT_EQ (editor.knownPluginCount, -1) << "no progress was reported";
}
