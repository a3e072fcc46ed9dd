// Pictures of the Devices, Metronome, Audio recording and Video & streaming pages for a person
// to look at: standalone with the stand-in driver and as a plug-in (also with no lesson feature,
// where the Devices page is the MIDI card alone), the lesson off and on, alpha
// with each kind of codec, the live output in each mode; dark and light, small and large.

#include "look/VorlaLookAndFeel.h"
#include "midi/MetronomeEngine.h"
#include "options/OptionsDeviceFakes.h"
#include "options/OptionsPanel.h"
#include "options/OptionsTestSupport.h"
#include "support/FakeMidiPorts.h"

using namespace optionstest;

TEST_F (OptionsTest, DeviceGalleryOfTheFirstFourPages)
{
    harmolux::test::FakeMidiPorts midi;
    ScopedMidiPorts installed (midi);
    for (int i = 0; i < 5; ++i)
        midi.plugInput ("Keys " + juce::String (i + 1), "hw:" + juce::String (i + 1));
    juce::AudioDeviceManager manager;
    openFakeOptionsDevice (manager, 2);
    MetronomeEngine engine;
    auto folder = harmolux::test::testOutputDir().getChildFile ("options");
    folder.createDirectory();

    struct Variant
    {
        const char* name;
        bool plugin, lesson, alpha, uncappedCodec;
        int liveMode;
        bool lessonOff = false; // no lesson feature: the Devices page only
    };
    const Variant variants[] = {
        { "standalone", false, false, false, false, -1 }, { "plugin", true, false, false, false, -1 },
        { "lesson-on", false, true, false, false, -1 },   { "alpha-key1", false, false, true, false, 0 },
        { "alpha-other", false, false, true, true, 1 },   { "live-both", false, false, false, false, 2 },
        { "plugin-lesson-off", true, false, false, false, -1, true },
    };
    for (const auto& v : variants)
        for (int theme = 0; theme < 2; ++theme)
        {
            setTheme (theme, AccentPaint::solid (AccentPaint::defaultColour));
            VorlaLookAndFeel look; // the options window's look, which the panel takes from its window
            OptionsPanel panel;
            panel.setLookAndFeel (&look);
            panel.setDeviceManager (v.plugin ? nullptr : &manager);
            panel.setMetronome (&engine, v.plugin);
            panel.setLessonState (! v.lessonOff, v.lesson, "harmolux.app/l/K7Q2", 120);
            std::vector<AudioSourceRow> rows (3);
            rows[0] = { "App audio (synth)", 0, true };
            rows[1] = { "Desktop audio", 1, false };
            rows[2] = { "Microphone / audio input", 2, true, true, 1.0f, 3, false, true, true };
            panel.setAudioSources (rows);
            panel.setTransparency (v.alpha, ! v.plugin);
            panel.setAlphaCodecs (v.alpha, v.uncappedCodec ? 2 : 1,
                                  { { 1, "ProRes 4444", "Large files, bitrate capped." }, { 2, "PNG in MOV", "Lossless." } });
            panel.setVideoLimits (10, 15);
            panel.setRecordTracks ({ 0, 1 });
            panel.setLiveOutput (v.liveMode >= 0, ! v.plugin, juce::jmax (0, v.liveMode), "Off.");
            for (const auto size : { juce::Point<int> (660, 480), juce::Point<int> (1100, 1000) })
            {
                panel.setSize (size.x, size.y);
                for (int pageId = 0; pageId < (v.lessonOff ? 1 : 4); ++pageId)
                {
                    panel.showPage (pageId);
                    if (v.lessonOff)
                    {
                        ASSERT_EQ (panel.page.cards.size(), 1u);
                        EXPECT_EQ (panel.page.cards[0].title, "MIDI");
                    }
                    const auto name = juce::String ("devices-") + v.name + "-page" + juce::String (pageId)
                                      + (theme == 0 ? "-dark-" : "-light-") + juce::String (size.x);
                    const auto image = snapshot (panel);
                    EXPECT_GT (harmolux::test::inkPixels (image, { 0, image.getHeight() - 1 }), 200) << name;
                    auto file = folder.getChildFile (name + ".png");
                    file.deleteFile();
                    juce::FileOutputStream out (file);
                    juce::PNGImageFormat().writeImageToStream (image, out);
                }
            }
            panel.setDeviceManager (nullptr);
            panel.setLookAndFeel (nullptr);
        }
    setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
}
