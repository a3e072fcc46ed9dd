// The whole program on one canvas: the real processor and editor, a song playing through the
// player, the metronome on, a chord held and the synthesiser sounding from a thread that runs the
// blocks like an audio device, the camera widget on a fake camera. The frames run until every
// widget holds live data (read from the widget itself: the staff's notes, the meters' levels, the
// spectrogram's columns...), then each widget's part of the window must differ from the same
// layout's idle picture where that data puts ink. How far the song got by then depends on the
// machine's speed, so no check counts on more than the held chord and the sound it makes. The
// "Everything" layout (all widget types) and every factory layout, dark and light.

#include "canvas/FactoryLayouts.h"
#include "canvas/LayoutPresets.h"
#include "canvas/PlaceholderWidget.h"
#include "widgets/CameraWidget.h"
#include "widgets/audio/LoudnessWidget.h"
#include "widgets/audio/OscilloscopeWidget.h"
#include "widgets/audio/SpectrogramWidget.h"
#include "widgets/audio/SpectrumWidget.h"
#include "widgets/audio/StereometerWidget.h"
#include "widgets/audio/VuMeterWidget.h"
#include "widgets/audio/WaveformWidget.h"
#include "widgets/music/BeatBarWidget.h"
#include "widgets/music/ChordNameWidget.h"
#include "widgets/music/ChromaticStripWidget.h"
#include "widgets/music/CircleOfFifthsWidget.h"
#include "widgets/music/KeyBadgeWidget.h"
#include "widgets/music/KeyboardWidget.h"
#include "widgets/music/MusicStaffWidget.h"
#include "widgets/music/NotePillsWidget.h"
#include "widgets/music/PadGridWidget.h"
#include "widgets/music/PianoRollWidget.h"
#include "midi/MetronomeEngine.h"
#include "capture/CaptureReaper.h"
#include "capture/FakeCameraBackend.h"
#include "editor/EditorRig.h"
#include "editor/EverythingLayoutSupport.h"
#include "engine/WidgetTypes.h"
#include "support/HangGuard.h"

#include <algorithm>
#include <map>
#include <thread>

using namespace editortest;

namespace
{
struct EverythingRunCase
{
    juce::String preset;
    int theme = 0;
};

/** Pixels of the area that differ between two images of the same size by more than a trace. */
int everythingChangedPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int n = 0;
    area = area.getIntersection (a.getBounds()).getIntersection (b.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int d = std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                          + std::abs (p.getBlue() - q.getBlue());
            n += d > 12 ? 1 : 0;
        }
    return n;
}

/** What a widget was given to draw, read from the widget: `given` once it holds live data, and
    where that data must leave ink (widget coordinates, each box needing `share` of its pixels
    changed, and at least `fewest`); no boxes stands for the whole widget. */
struct EverythingLiveInk
{
    bool given = false;
    std::vector<juce::Rectangle<int>> boxes;
    float share = 1.0f / 200.0f;
    int fewest = 40;
};

/** Columns of a spectrogram's ring picture that hold more than the silence colour. */
int everythingSoundColumns (const SpectrogramWidget& w)
{
    const auto& image = w.getImage();
    if (! w.isReady() || ! image.isValid())
        return 0;
    const auto floor = juce::Colour (w.getColourTable()[0]);
    const bool vertical = w.isVertical();
    const int length = vertical ? image.getHeight() : image.getWidth(), across = vertical ? image.getWidth() : image.getHeight();
    int n = 0;
    for (int c = 0; c < length; ++c)
        for (int i = 0; i < across; ++i)
        {
            const auto p = vertical ? image.getPixelAt (i, c) : image.getPixelAt (c, i);
            if (std::abs (p.getRed() - floor.getRed()) + std::abs (p.getGreen() - floor.getGreen())
                    + std::abs (p.getBlue() - floor.getBlue()) > 24)
            {
                ++n;
                break;
            }
        }
    return n;
}

/** Columns of a waveform's history that hold a swing of the signal. */
int everythingSwingColumns (const WaveformWidget& w)
{
    const auto& t = w.getTraceA();
    int n = 0;
    for (size_t i = 0; i < t.mins.size() && i < t.maxs.size(); ++i)
        n += t.maxs[i] - t.mins[i] > 0.02f ? 1 : 0;
    return n;
}

/** The live data each widget type holds, and where it draws it. The held chord sounds from the
    first block on; the song's notes come and go, so only the chord is counted on. */
EverythingLiveInk everythingLiveInk (const juce::String& type, VizWidget& widget, const std::vector<int>& chord,
                                     const MetronomeEngine& metronome)
{
    EverythingLiveInk ink;
    const auto holdsChord = [&chord] (const std::vector<int>& notes)
    {
        for (int n : chord)
            if (std::find (notes.begin(), notes.end(), n) == notes.end())
                return false;
        return true;
    };
    if (type == "musicStaff")
    {
        // Each notehead the staff engraves for the notes it holds must show ink in its box.
        auto& staff = dynamic_cast<MusicStaffWidget&> (widget);
        ink.given = holdsChord (staff.getNotes());
        for (const auto& note : staff.engrave().notes)
            ink.boxes.push_back (note.headBox.getSmallestIntegerContainer());
        ink.share = 0.2f;
        ink.fewest = 1;
    }
    else if (type == "keyboard")
    {
        // The held chord's keys, lit, within the keyboard's range.
        auto& keyboard = dynamic_cast<KeyboardWidget&> (widget);
        ink.given = true;
        for (int n : chord)
            if (keyboard.keyboard.isInRange (n))
            {
                ink.given = ink.given && keyboard.keyboard.isKeyLit (n);
                const auto key = keyboard.keyboard.getRectangleForKey (n).getSmallestIntegerContainer();
                ink.boxes.push_back (widget.getLocalArea (&keyboard.keyboard, key));
            }
        ink.share = 0.2f;
        ink.fewest = 1;
    }
    else if (type == "padGrid")
    {
        // Only the song's chords fall on the pads: the ones lit now.
        auto& pads = dynamic_cast<PadGridWidget&> (widget);
        for (int i = 0; i < pads.getColumns() * pads.getRows(); ++i)
            if (pads.level (pads.getBase() + i) > 0.0f)
                ink.boxes.push_back (pads.padBounds (i).getSmallestIntegerContainer());
        ink.given = ! ink.boxes.empty();
        ink.share = 0.2f;
        ink.fewest = 1;
    }
    else if (type == "pianoRoll")
    {
        // A live trail holds the chord's bars for at least half a second; falling notes need the
        // song to play.
        auto& roll = dynamic_cast<PianoRollWidget&> (widget);
        if (roll.rollMode == 0)
        {
            const double now = roll.clock();
            int grown = 0;
            for (const auto& t : roll.getTrail())
                grown += t.sounding && now - t.startTime >= 0.5 ? 1 : 0;
            ink.given = grown > 0;
        }
        else
        {
            ink.given = roll.player != nullptr && roll.player->playing.load();
        }
    }
    else if (type == "chordName")
        ink.given = dynamic_cast<ChordNameWidget&> (widget).getSymbolText().isNotEmpty();
    else if (type == "keyBadge")
        ink.given = dynamic_cast<KeyBadgeWidget&> (widget).getPitchClass() >= 0;
    else if (type == "notePills")
        ink.given = dynamic_cast<NotePillsWidget&> (widget).getPillTexts().size() >= 4;
    else if (type == "chromaticStrip")
        ink.given = dynamic_cast<ChromaticStripWidget&> (widget).getStrip().getPitchClasses().size() >= 4;
    else if (type == "circleOfFifths")
        ink.given = dynamic_cast<CircleOfFifthsWidget&> (widget).getChart().getPitchClasses().size() >= 4;
    else if (type == "metronome" || type == "beatBar")
        ink.given = metronome.enabled.load() && metronome.beatCounter.load() > 0;
    else if (type == "spectrum")
        ink.given = dynamic_cast<SpectrumWidget&> (widget).noteReadoutText().isNotEmpty();
    else if (type == "spectrogram")
        ink.given = everythingSoundColumns (dynamic_cast<SpectrogramWidget&> (widget)) >= 30;
    else if (type == "oscilloscope")
    {
        float peak = 0.0f;
        for (float v : dynamic_cast<OscilloscopeWidget&> (widget).getMid())
            peak = std::max (peak, std::abs (v));
        ink.given = peak > 0.02f;
    }
    else if (type == "waveform")
        ink.given = everythingSwingColumns (dynamic_cast<WaveformWidget&> (widget)) >= 30;
    else if (type == "vuMeter")
        ink.given = dynamic_cast<VuMeterWidget&> (widget).meters[0].level > -40.0f;
    else if (type == "loudness")
        ink.given = dynamic_cast<LoudnessWidget&> (widget).readingDb() > -60.0f;
    else if (type == "stereometer")
    {
        // A mono synthesiser puts the trace on one thin line.
        ink.given = dynamic_cast<StereometerWidget&> (widget).envelope > 0.02f;
        ink.share = 0.0f;
        ink.fewest = 30;
    }
    else if (type == "camera")
        ink.given = dynamic_cast<CameraWidget&> (widget).getDisplayImage().isValid();
    return ink;
}

class EverythingLayoutTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        camera.install();
        camera.setDevices ({ { {}, "Desk Cam", "/dev/v4l/by-id/desk" } });
        harmolux::test::FakeCameraScript script;
        // The camera's first frame waits for the music, so the idle picture is the camera widget
        // before its picture, however long the first ticks take (the first drawing with effects
        // may look for a GPU device for a while).
        script.steps = { { harmolux::test::FakeCameraStep::Kind::waitForRelease, 1, 0, 0, {} },
                         { harmolux::test::FakeCameraStep::Kind::frames, 5000, 20, 0, {} } };
        camera.setScripts ({ script });
    }

    void TearDown() override
    {
        EXPECT_TRUE (harmolux::test::waitForCaptureReaper());
        setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
        EditorTest::TearDown();
    }

    /** One run of a preset: idle picture, then the live music for about three seconds of frames,
        then the live picture; every widget's part must have changed. */
    void runLive (const EverythingRunCase& c, const std::function<void (EditorRig&)>& checkLive = {})
    {
        const auto label = c.preset.replaceCharacter (' ', '-') + (c.theme == 1 ? "-light" : "-dark");
        SCOPED_TRACE (label.toStdString());

        camera.holdReads(); // each run's camera waits for its own music
        EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
        auto& processor = rig.processor();
        auto& editor = *rig.editor;
        editor.presets->choosePreset (c.preset);
        ASSERT_EQ (editor.presets->activePresetName, c.preset);
        processor.themeMode = c.theme;
        setTheme (c.theme, AccentPaint::solid (AccentPaint::defaultColour));
        editor.refreshLookAndFeel();
        editor.setSize (1265, 821);
        editor.addToDesktop (0);
        editor.setVisible (true);

        auto& canvas = rig.canvas();
        std::vector<VizWidget*> widgets;
        for (const auto& info : allWidgetTypes())
            for (auto* w : canvas.widgetsOfType (info.id))
                widgets.push_back (w);
        ASSERT_FALSE (widgets.empty());
        for (auto* w : widgets)
            EXPECT_EQ (dynamic_cast<PlaceholderWidget*> (w), nullptr) << "a placeholder stands for " << w->getName();

        for (int i = 0; i < 3; ++i)
            editor.tick();
        for (auto* w : canvas.widgetsOfType ("camera"))
        {
            if (auto* cam = dynamic_cast<CameraWidget*> (w))
            {
                EXPECT_FALSE (cam->getDisplayImage().isValid()) << "the camera has no frame before the music starts";
            }
        }
        const auto idle = editor.createComponentSnapshot (editor.getLocalBounds());
        harmolux::test::savePng (idle, "everything-" + label + "-idle");

        // The music: a song from the player, the metronome, a held chord on the synthesiser.
        harmolux::test::MidiScratch scratch;
        const auto song = harmolux::test::writeEverythingSong (scratch.file ("everything song.mid"));
        juce::String error;
        ASSERT_TRUE (processor.loadMidiFile (song.getFullPathName(), error)) << error;
        processor.setInternalInstrument ("synth");
        processor.metronome.setEnabled (true);
        processor.midiFilePlayer.loop = true;
        processor.midiFilePlayer.setPlaying (true);

        const std::vector<int> chord { 57, 60, 64, 67 };
        harmolux::test::LiveBlockFeed feed (processor, chord, false);
        feed.start();
        camera.releaseHeldReads();

        // Frames at up to 60 Hz until every widget holds live data, then the live picture. Some
        // widgets read the audio thread's state as they paint (the keyboard's keys, the beat bar),
        // so the data is read again after the picture, which is taken again until both agree.
        const auto typeOf = [&canvas] (VizWidget* w)
        { return canvas.frameOf (w) != nullptr ? canvas.frameOf (w)->typeId : juce::String(); };
        const auto inkNow = [&]
        {
            std::vector<EverythingLiveInk> inks;
            for (auto* w : widgets)
                inks.push_back (everythingLiveInk (typeOf (w), *w, chord, processor.metronome));
            return inks;
        };
        const auto allGiven = [] (const std::vector<EverythingLiveInk>& inks)
        { return std::all_of (inks.begin(), inks.end(), [] (const auto& i) { return i.given; }); };
        const auto frame = std::chrono::microseconds (16667);
        const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds (harmolux::test::hangGuardMs);
        auto next = std::chrono::steady_clock::now();
        juce::Image live;
        std::vector<EverythingLiveInk> inks;
        for (int i = 0;; ++i)
        {
            editor.tick();
            harmolux::test::pumpMessages (1);
            next += frame;
            std::this_thread::sleep_until (next);
            if (i < 20 || ! allGiven (inkNow()))
            {
                if (std::chrono::steady_clock::now() < guard)
                    continue;
                for (size_t k = 0; k < widgets.size(); ++k)
                    ADD_FAILURE() << typeOf (widgets[k]) << (inkNow()[k].given ? " holds" : " never held") << " live data";
                break;
            }
            live = editor.createComponentSnapshot (editor.getLocalBounds());
            inks = inkNow();
            if (allGiven (inks))
                break;
        }
        feed.stop();
        ASSERT_TRUE (live.isValid());
        harmolux::test::savePng (live, "everything-" + label + "-live");

        EXPECT_GT (feed.blocks.load(), 0) << "the audio thread ran";
        EXPECT_GT (feed.loudestOutput.load(), 0.01f) << "the synthesiser sounded";
        EXPECT_TRUE (processor.metronome.enabled.load());

        for (size_t k = 0; k < widgets.size() && k < inks.size(); ++k)
        {
            auto* w = widgets[k];
            const auto type = typeOf (w);
            auto boxes = inks[k].boxes;
            if (boxes.empty())
                boxes.push_back (w->getLocalBounds());
            for (const auto& box : boxes)
            {
                const auto area = editor.getLocalArea (w, box);
                const int changed = everythingChangedPixels (idle, live, area);
                const int needed = juce::jmax (inks[k].fewest, (int) (inks[k].share * (float) (area.getWidth() * area.getHeight())));
                EXPECT_GE (changed, needed)
                    << type << " at " << area.toString() << " drew nothing live there";
            }
            harmolux::test::savePng (live.getClippedImage (editor.getLocalArea (w, w->getLocalBounds())),
                                     "everything-" + label + "-" + type);
        }
        if (checkLive)
            checkLive (rig);
        editor.removeFromDesktop();
    }

    harmolux::test::FakeCameraBackend camera;
};
} // namespace

TEST_F (EverythingLayoutTest, EveryWidgetTypeStandsOnTheCanvasAsItsOwnWidget)
{
    ASSERT_TRUE (harmolux::test::installEverythingPreset());
    EditorRig rig;
    rig.editor->presets->choosePreset (harmolux::test::everythingPresetName);
    auto& canvas = rig.canvas();
    std::map<juce::String, int> seen;
    for (const auto& info : allWidgetTypes())
        for (auto* w : canvas.widgetsOfType (info.id))
        {
            ++seen[info.id];
            EXPECT_EQ (dynamic_cast<PlaceholderWidget*> (w), nullptr) << info.id << " is still a placeholder";
        }
    EXPECT_EQ (allWidgetTypes().size(), 19u);
    for (const auto& info : allWidgetTypes())
        EXPECT_EQ (seen[info.id], 1) << info.id;
}

TEST_F (EverythingLayoutTest, EveryWidgetDrawsLiveMusicAudioAndCamera)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    ASSERT_TRUE (harmolux::test::installEverythingPreset());
    for (int theme : { 0, 1 })
        runLive ({ harmolux::test::everythingPresetName, theme },
                 [] (EditorRig& rig)
                 {
                     auto& canvas = rig.canvas();
                     auto cams = canvas.widgetsOfType ("camera");
                     ASSERT_EQ (cams.size(), 1u);
                     auto* cam = dynamic_cast<CameraWidget*> (cams.front());
                     ASSERT_NE (cam, nullptr);
                     EXPECT_TRUE (cam->getDisplayImage().isValid()) << "the camera shows the fake camera's picture";
                     EXPECT_TRUE (rig.processor().keyboardState.isNoteOnForChannels (0xffff, 60)) << "the chord is held";
                     EXPECT_TRUE (rig.processor().midiFilePlayer.playing.load()) << "the song plays";
                 });
}

TEST_F (EverythingLayoutTest, EveryFactoryLayoutDrawsLiveInBothThemes)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    for (const auto& layout : factoryLayouts())
        for (int theme : { 0, 1 })
            runLive ({ layout.name, theme });
}
