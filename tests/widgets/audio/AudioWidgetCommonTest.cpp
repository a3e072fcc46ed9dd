/*
 * Exercises what the oscilloscope, waveform, VU meter and loudness widgets have in common: colour
 * maps, tap reading, settings rows, stored layouts, comparison captures and ticks that leave the
 * heap alone. Audio goes from a feeder into a tap, and a widget takes it from there when it ticks.
 * Settings go from a layout element into a widget, then out again through its settings panel or a
 * second element. The capture tests paint into an image and look at the files left in a folder;
 * their configuration lies outside the widgets, so they switch it off again when done.
 */
#include "AudioWidgetTestSupport.h"

#include "canvas/SettingsStack.h"
#include "support/AllocationCounter.h"
#include "support/TestSupport.h"
#include "widgets/audio/AudioWidgetCommon.h"
#include "widgets/audio/LoudnessWidget.h"
#include "widgets/audio/MeterCompare.h"
#include "widgets/audio/OscilloscopeWidget.h"
#include "widgets/audio/VuMeterWidget.h"
#include "widgets/audio/WaveformWidget.h"

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace audiotest;

class AudioWidgetCommon : public AudioWidgetTest
{
};

/** The four widgets over one tap, by type id. */
std::unique_ptr<AnalysisWidget> makeAudioWidget (const juce::String& type, AnalysisTap& tap)
{
    if (type == "oscilloscope") return std::make_unique<OscilloscopeWidget> (tap);
    if (type == "waveform")     return std::make_unique<WaveformWidget> (tap);
    if (type == "vuMeter")      return std::make_unique<VuMeterWidget> (tap);
    if (type == "loudness")     return std::make_unique<LoudnessWidget> (tap);
    // Callers use the result without a check, so a type id added to a test's table needs its line
    // above as well.
    return nullptr;
}

/** Labels of the rows of a settings stack, sections as "#Heading". */
juce::StringArray rowLabels (juce::Component& panel)
{
    juce::StringArray out;
    // The cast is to a reference, so a panel of another kind throws and fails the test instead of
    // giving a null pointer. Section rows are told apart first, because their text is in the
    // heading and not in a label.
    auto& stack = dynamic_cast<SettingsStack&> (panel);
    for (const auto& row : stack.rows)
        out.add (row.isSection ? "#" + row.heading : row.label->getText());
    return out;
}
} // namespace

TEST_F (AudioWidgetCommon, SetColourMapTurnsTheMapIndexIntoEachWidgetsColourMode)
{
    AnalysisTap tap;
    OscilloscopeWidget scope (tap);
    WaveformWidget wave (tap);
    VuMeterWidget vu (tap);
    LoudnessWidget loud (tap);
    struct Case
    {
        int index, traceMode, vuMap;
    };
    // The trace widgets keep mode 1 for Multi-band, so maps from 1 up are stored one higher: map 3
    // becomes mode 4. Map 0 and "no map" (-1) both end in mode 0. The VU meter stores the index
    // unchanged, -1 included.
    for (auto c : { Case { -1, 0, -1 }, Case { 0, 0, 0 }, Case { 1, 2, 1 }, Case { 3, 4, 3 }, Case { 5, 6, 5 },
                    Case { 7, 8, 7 } })
    {
        scope.setColourMap (c.index);
        wave.setColourMap (c.index);
        vu.setColourMap (c.index);
        loud.setColourMap (c.index);
        EXPECT_EQ (scope.colorMode, c.traceMode) << c.index;
        EXPECT_EQ (wave.colorMode, c.traceMode) << c.index;
        EXPECT_EQ (vu.colourMap, c.vuMap) << c.index;
        EXPECT_EQ (loud.mode, 0) << "the loudness widget ignores the colour map";
    }
}

TEST_F (AudioWidgetCommon, ReadTapWithMidGivesZerosBeforeTheFirstWriteThenTheAverage)
{
    AnalysisTap tap;
    // The buffers start with the wrong size and with non-zero contents, so a read that returned
    // false without resizing and clearing them would show.
    std::vector<float> l (3, 5.0f), r (3, 5.0f), m (3, 5.0f);
    EXPECT_FALSE (readTapWithMid (tap, l, r, m, 8));
    ASSERT_EQ (m.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_TRUE (l[i] == 0.0f && r[i] == 0.0f && m[i] == 0.0f) << i;

    // Left is i and right is -i / 2, so the average is i / 4. After 100 frames the newest has i =
    // 99: a read of four covers 96 to 99 and its last middle value is 24.75, which also shows that
    // the newest frames come last.
    TapFeeder feeder { tap, [] (std::int64_t i, int ch) { return ch == 0 ? (float) i : -0.5f * (float) i; } };
    feeder.write (100);
    // The buffer is made larger than the next read needs, so a read that gave memory back would
    // change the capacity.
    l.reserve (64);
    const auto capacity = l.capacity();
    EXPECT_TRUE (readTapWithMid (tap, l, r, m, 4));
    EXPECT_EQ (l.capacity(), capacity) << "capacity is never given back";
    EXPECT_FLOAT_EQ (l[3], 99.0f);
    EXPECT_FLOAT_EQ (m[3], 0.25f * 99.0f);
    EXPECT_TRUE (readTapWithMid (tap, l, r, m, 0)) << "n below 1 reads one frame";
    EXPECT_EQ (m.size(), 1u);
}

TEST_F (AudioWidgetCommon, BandColourMixesTheCubedShares)
{
    struct Case
    {
        float low, mid, high;
        juce::uint32 argb;
    };
    // Equal low and mid shares weigh the same after cubing. Adding FF1A14 and 26FF33 gives 293,
    // 281 and 71; scaling the largest to 255 leaves about 255, 244 and 62, which is FFF43E.
    // Without any share the result is opaque black, not transparent.
    for (auto c : { Case { 1, 0, 0, 0xFFFF1A14 }, Case { 0, 1, 0, 0xFF26FF33 }, Case { 0, 0, 1, 0xFF1A59FF },
                    Case { 0, 0, 0, 0xFF000000 }, Case { 0.5f, 0.5f, 0, 0xFFFFF43E } })
        EXPECT_EQ (bandColour (c.low, c.mid, c.high), c.argb) << c.low << " " << c.mid << " " << c.high;
}

TEST_F (AudioWidgetCommon, EveryWidgetOffersItsRowsAndKeepsItsSettingsThroughTheLayout)
{
    struct Case
    {
        const char* type;
        juce::StringArray rows;
        const char* stored; // a layout element's attributes, all different from the defaults
    };
    // The row lists are in panel order, and a row's place in its list is also its index in the
    // stack. Adding or moving a row in a widget means changing its list here.
    const Case cases[] = {
        { "oscilloscope", { "#Display", "Window", "Trigger", "#Look", "Gradient", "Background", "Guides" },
          R"(<Widget timeMs="50" trigger="0" colorMode="3" showBg="0" showGuides="0"/>)" },
        { "waveform", { "#Source", "Channel 1", "Channel 2", "#Display", "History", "#Look", "Gradient", "Background", "Guides" },
          R"(<Widget speed="2" colorMode="4" wfSource1="2" wfSource2="4" showBg="0" showGuides="1"/>)" },
        { "vuMeter", { "#Source", "Channel", "#Display", "Ballistics", "#Look", "Gradient", "Background" },
          R"(<Widget channel="4" fast="0" colorMap="2" showBg="1" showGuides="0"/>)" },
        { "loudness", { "#Display", "Mode", "#Look", "Background" },
          R"(<Widget mode="2" showBg="0" showGuides="0"/>)" },
    };

    AnalysisTap tap;
    for (const auto& c : cases)
    {
        auto widget = makeAudioWidget (c.type, tap);
        widget->setSize (300, 120);
        int changes = 0;
        auto panel = widget->createSettingsPanel ([&] { ++changes; });
        ASSERT_NE (panel, nullptr) << c.type;
        EXPECT_EQ (rowLabels (*panel), c.rows) << c.type;

        // Switching Background off through its row stores the flag and reports the change.
        auto& stack = dynamic_cast<SettingsStack&> (*panel);
        // The labels include the section headings, so this index can be used on the stack's rows
        // directly.
        const int bgRow = c.rows.indexOf ("Background");
        auto* toggle = dynamic_cast<ToggleSwitch*> (stack.rows[(size_t) bgRow].control);
        ASSERT_NE (toggle, nullptr);
        // Calling the handler stands for a click, without mouse events or a window.
        toggle->onChange (false);
        EXPECT_FALSE (widget->showsBackground()) << c.type;
        EXPECT_EQ (changes, 1) << c.type;

        // Save, load into a fresh widget, save again: the same attributes.
        auto stored = juce::parseXML (c.stored);
        // A new widget is used because the first one has just had its background switched off.
        auto fresh = makeAudioWidget (c.type, tap);
        fresh->loadSettings (*stored);
        juce::XmlElement saved ("Widget");
        fresh->saveSettings (saved);
        // Values are compared as numbers, so "50" and "50.0" count as equal. The attribute count
        // below catches a setting that is saved but not listed in the case.
        for (int i = 0; i < stored->getNumAttributes(); ++i)
            EXPECT_EQ (saved.getStringAttribute (stored->getAttributeName (i)).getDoubleValue(),
                       stored->getAttributeValue (i).getDoubleValue())
                << c.type << " " << stored->getAttributeName (i);
        EXPECT_EQ (saved.getNumAttributes(), stored->getNumAttributes()) << c.type;

        // Missing attributes and unreadable text keep what the widget has.
        auto again = makeAudioWidget (c.type, tap);
        again->loadSettings (*stored);
        juce::XmlElement junk ("Widget");
        // Even attributes get letters and odd ones an empty text, so both kinds of unreadable
        // value are tried.
        for (int i = 0; i < stored->getNumAttributes(); ++i)
            junk.setAttribute (stored->getAttributeName (i), i % 2 == 0 ? "abc" : "");
        again->loadSettings (junk);
        // An element without attributes must not bring the defaults back either. As the stored
        // values differ from the defaults, a reset would show in what is saved next.
        again->loadSettings (juce::XmlElement ("Widget"));
        juce::XmlElement kept ("Widget");
        again->saveSettings (kept);
        // The false argument makes the order of the attributes count too.
        EXPECT_TRUE (kept.isEquivalentTo (&saved, false)) << c.type << ": " << kept.toString();
    }
}

TEST_F (AudioWidgetCommon, MeterCompareWritesBothRenderingsAtEverySkipthPaintThreeTimes)
{
    const auto folder = harmolux::test::testHome().getChildFile ("compare");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    AnalysisTap tap;
    OscilloscopeWidget a (tap), b (tap);
    a.setSize (40, 30);
    b.setSize (40, 30);
    OscilloscopeWidget empty (tap);
    // A widget without width has no picture to capture, and its paints must not move the count.
    empty.setSize (0, 30);

    meterCompareConfigureForTests ({}, {});
    juce::Image image (juce::Image::ARGB, 40, 30, true);
    juce::Graphics g (image);
    a.paint (g);
    EXPECT_EQ (meterCompareCount ("oscilloscope"), 0) << "unset: nothing counts";

    meterCompareConfigureForTests (folder.getFullPathName(), {});
    auto files = [&] { return folder.findChildFiles (juce::File::findFiles, false, "*.png").size(); };
    // With no skip given, every 300th count captures. Paint 300 captures and its extra GPU paint
    // is count 301, so count 600 comes with paint 599 and count 900 with paint 898. Count 1200
    // falls within the loop as well and must capture nothing, which is how the limit of three is
    // tested.
    for (int i = 1; i <= 1250; ++i)
    {
        (i % 2 == 0 ? a : b).paint (g);
        empty.paint (g);
        if (i == 299)
        {
            EXPECT_EQ (files(), 0);
        }
        if (i == 300)
        {
            EXPECT_TRUE (folder.getChildFile ("oscilloscope_1_cpu.png").existsAsFile()
                         && folder.getChildFile ("oscilloscope_1_gpu.png").existsAsFile());
        }
        if (i == 600)
        {
            EXPECT_TRUE (folder.getChildFile ("oscilloscope_2_gpu.png").existsAsFile());
        }
    }
    // Two widgets share the name's count; the capture's own GPU paints count too, the CPU ones not.
    EXPECT_EQ (meterCompareCount ("oscilloscope"), 1250 + 3);
    EXPECT_EQ (files(), 6) << "n = 1, 2, 3 and never again";
    EXPECT_TRUE (folder.getChildFile ("oscilloscope_3_cpu.png").existsAsFile());
    auto png = juce::ImageFileFormat::loadFrom (folder.getChildFile ("oscilloscope_1_cpu.png"));
    EXPECT_EQ (png.getWidth(), 40);
    EXPECT_EQ (png.getHeight(), 30);

    // None of these is a whole number above zero. "2x" must be refused as a whole, not read as 2:
    // twenty paints would be enough for captures at that skip.
    for (auto skip : { "0", "-3", "abc", "2x" })
    {
        // The files of the earlier captures go first, or the count below would find them.
        folder.deleteRecursively();
        folder.createDirectory();
        meterCompareConfigureForTests (folder.getFullPathName(), skip);
        for (int i = 0; i < 20; ++i)
            a.paint (g);
        EXPECT_EQ (files(), 0) << "skip " << skip << " disables the capture";
    }

    // A missing folder is never made; drawing goes on.
    meterCompareConfigureForTests (folder.getChildFile ("missing").getFullPathName(), "2");
    // Four paints at a skip of 2 reach a capture, so the missing folder really is tried.
    for (int i = 0; i < 4; ++i)
        a.paint (g);
    EXPECT_FALSE (folder.getChildFile ("missing").exists());
    // The configuration outlives the widgets, so left on it would let later tests' paints write
    // files.
    meterCompareConfigureForTests ({}, {});
}

TEST_F (AudioWidgetCommon, MeterCompareReplacesOnlyARegularFileOfItsOwnName)
{
    const auto folder = harmolux::test::testHome().getChildFile ("compare-links");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    // Its text is the witness: a capture written through the link would replace it.
    const auto outside = harmolux::test::testHome().getChildFile ("precious.txt");
    ASSERT_TRUE (outside.replaceWithText ("keep me"));

    // _1_cpu is a link to a file elsewhere, _1_gpu a folder, _2_cpu an old regular file.
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(),
                          folder.getChildFile ("loudness_1_cpu.png").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (folder.getChildFile ("loudness_1_gpu.png").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("loudness_2_cpu.png").replaceWithText ("old"));

    AnalysisTap tap;
    LoudnessWidget widget (tap);
    widget.setSize (60, 40);
    juce::Image image (juce::Image::ARGB, 60, 40, true);
    juce::Graphics g (image);
    // With a skip of 2, the 2nd paint captures n = 1 (its GPU rendering is count 3) and the
    // next paint, count 4, captures n = 2.
    meterCompareConfigureForTests (folder.getFullPathName(), "2");
    for (int i = 0; i < 3; ++i)
        widget.paint (g);
    meterCompareConfigureForTests ({}, {});

    EXPECT_EQ (outside.loadFileAsString(), "keep me") << "the link was not followed";
    struct stat info {};
    // lstat describes the link itself; stat would follow it and report the text file.
    ASSERT_EQ (::lstat (folder.getChildFile ("loudness_1_cpu.png").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISLNK (info.st_mode)) << "the link was left in place";
    EXPECT_TRUE (folder.getChildFile ("loudness_1_gpu.png").isDirectory());
    // The old content was text and no image, so a width of 60 can only come from the new capture.
    // It also shows that the two names refused at n = 1 do not stop n = 2.
    auto replaced = juce::ImageFileFormat::loadFrom (folder.getChildFile ("loudness_2_cpu.png"));
    EXPECT_EQ (replaced.getWidth(), 60) << "an old regular file of the name is replaced";
}

TEST_F (AudioWidgetCommon, SteadyTicksAllocateNothing)
{
    // Without the counter the count would say nothing, so the test is skipped rather than passed.
    if (! harmolux::test::ScopedAllocationCounter::isActive())
        GTEST_SKIP() << "the heap is not counted in this build";
    AnalysisTap tap;
    tap.setSampleRate (48000.0);
    TapFeeder feeder { tap, sineSignal (48000.0, 330.0, 0.6) };
    // A long stretch of sound is in the tap before the first tick, so the warm-up run already
    // reads real audio.
    feeder.write (32768);
    for (const char* type : { "oscilloscope", "waveform", "vuMeter", "loudness" })
        for (int mode : { 0, 1, 2 })
        {
            auto widget = makeAudioWidget (type, tap);
            widget->setSize (300, 100);
            widget->setColourMap (mode); // 0 accent; 1 and 2 colour maps
            // Map index 1 has just set colour mode 2, so Multi-band has to be set by hand to be
            // covered at all.
            if (auto* scope = dynamic_cast<OscilloscopeWidget*> (widget.get()); scope != nullptr && mode == 1)
                scope->colorMode = 1; // Multi-band filters every sample
            if (auto* wave = dynamic_cast<WaveformWidget*> (widget.get()); wave != nullptr && mode == 1)
                wave->colorMode = 1;
            // Frames of 1/30 s and 1/144 s alternate, every third one long, so reads of different
            // sizes follow each other. At 48 kHz that is 1600 frames and 333.3, rounded up to 334.
            // A buffer that reallocated whenever its size changed would be caught.
            auto run = [&]
            {
                for (int i = 0; i < 30; ++i)
                {
                    setFrameDelta (i % 3 == 0 ? 1.0 / 30.0 : 1.0 / 144.0);
                    feeder.write (i % 3 == 0 ? 1600 : 334);
                    widget->tick();
                }
            };
            run(); // buffers grow to the largest read
            // The result is copied out so that the counter is gone before the assertion, whose own
            // allocations would otherwise be at risk of being counted.
            std::size_t count = 0;
            {
                harmolux::test::ScopedAllocationCounter counter;
                run();
                count = counter.count();
            }
            EXPECT_EQ (count, 0u) << type << " in mode " << mode;
        }
}

TEST_F (AudioWidgetCommon, ChoicesShowTheStoredValueOrTheirFallback)
{
    // Each case: a stored layout, then the selected item of each choice row in row order
    // (-1: nothing selected, as a combo box shows an index it does not have).
    struct Case
    {
        const char* type;
        const char* stored;
        std::vector<int> selected;
    };
    // Fallbacks differ from row to row. A window of 33 ms is not offered and shows the first item,
    // while colour mode 9 shows none. The waveform's first source counts from 1 and its second
    // from 0, so a stored 3 selects item 2 and a stored 4 selects item 4; out of range, 9 ends on
    // item 3 and -2 on item 0.
    const Case cases[] = {
        { "oscilloscope", R"(<Widget timeMs="50" colorMode="6"/>)", { 3, 6 } },
        { "oscilloscope", R"(<Widget timeMs="33" colorMode="9"/>)", { 0, -1 } },
        { "waveform", R"(<Widget wfSource1="3" wfSource2="4" speed="2" colorMode="0"/>)", { 2, 4, 1, 0 } },
        { "waveform", R"(<Widget wfSource1="9" wfSource2="-2" speed="1.5"/>)", { 3, 0, 0, 1 } },
        { "vuMeter", R"(<Widget channel="3" fast="0" colorMap="5"/>)", { 3, 1, 5 } },
        { "vuMeter", R"(<Widget channel="9" colorMap="7"/>)", { -1, 0, -1 } },
        { "loudness", R"(<Widget mode="3"/>)", { 3 } },
        { "loudness", R"(<Widget mode="5"/>)", { -1 } },
    };
    AnalysisTap tap;
    for (const auto& c : cases)
    {
        auto widget = makeAudioWidget (c.type, tap);
        // Loading comes before the panel is built, so the rows have to take their selection from
        // the widget as they are made.
        widget->loadSettings (*juce::parseXML (c.stored));
        auto panel = widget->createSettingsPanel ({});
        auto& stack = dynamic_cast<SettingsStack&> (*panel);
        std::vector<int> selected;
        // Headings and switches have no combo box and are passed over, so the expected lists hold
        // choice rows only.
        for (int i = 0; i < (int) stack.rows.size(); ++i)
            if (dynamic_cast<juce::ComboBox*> (stack.rows[(size_t) i].control) != nullptr)
                selected.push_back (stack.choiceIndex (i));
        EXPECT_EQ (selected, c.selected) << c.type << " " << c.stored;
    }

    // Choosing an item stores its value.
    OscilloscopeWidget scope (tap);
    auto panel = scope.createSettingsPanel ({});
    auto& stack = dynamic_cast<SettingsStack&> (*panel);
    // Row 0 is the "Display" heading, so the window choice is row 1. JUCE item ids start at 1
    // here, which makes id 5 the item at index 4, just after 50 ms. The synchronous notification
    // runs the row's handler before the call returns, so the value can be read on the next line.
    dynamic_cast<juce::ComboBox*> (stack.rows[1].control)->setSelectedId (5, juce::sendNotificationSync); // "100 ms"
    EXPECT_EQ (scope.timeMs, 100.0f);
    WaveformWidget wave (tap);
    auto wavePanel = wave.createSettingsPanel ({});
    // Row 4 is "History", counted with the two headings and the two channel rows before it.
    dynamic_cast<juce::ComboBox*> (dynamic_cast<SettingsStack&> (*wavePanel).rows[4].control)->setSelectedId (2, juce::sendNotificationSync); // "Fast"
    EXPECT_EQ (wave.speed, 2.0f);
}
