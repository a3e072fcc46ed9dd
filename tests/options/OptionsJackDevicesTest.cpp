// The Devices page on a real driver: a private JACK server with its dummy backend at 256 samples.

#include "options/OptionsPanel.h"
#include "options/OptionsTestSupport.h"
#include "support/PrivateJackServer.h"

// Starts the server, opens it in a device manager and reads the choices the page builds from it.
// The server has to run before the manager opens it, and the panel lets go of the manager before
// the device is closed.
TEST (OptionsJackDevicesIsolated, TheDevicesPageShowsJacksRateAndPeriod)
{
    if (! harmolux::test::PrivateJackServer::isInstalled())
        GTEST_SKIP() << "jackd is not installed (scripts/setup.sh installs it)";
    harmolux::test::PrivateJackServer server (256);
    juce::AudioDeviceManager manager;
    ASSERT_TRUE (server.openIn (manager)) << "the JACK type opens the server's \"system\" ports";

    {
        OptionsPanel panel;
        panel.setSize (760, 560);
        panel.setDeviceManager (&manager);
        panel.showPage (0);
        EXPECT_EQ (panel.driverChoice.getNumItems(), 1);
        EXPECT_EQ (panel.driverChoice.getItemText (0), "JACK");
        EXPECT_EQ (panel.rateChoice.getText(), "48000 Hz");
        // One period lasts 256 / 48000 s, which is 5.33 ms and is shown as 5.3.
        EXPECT_EQ (panel.bufferChoice.getText(), "256 (5.3 ms)");
        EXPECT_TRUE (panel.outputChoice.getText().startsWith ("System default"));
        panel.setDeviceManager (nullptr);
    }
    manager.closeAudioDevice();
}
