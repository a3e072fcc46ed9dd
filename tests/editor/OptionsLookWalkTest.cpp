// The look and canvas controls of the options window on a real processor and editor: each control
// is worked on the real panel, the setting is checked where it lives (the processor, the
// process-wide look, the canvas, prefs.xml, layout.xml or the state block), then both are built
// again from the same HOME and state as the standalone program does, and the reopened window
// shows each value while the setting holds. The edge cases of the handlers follow.

#include "editor/OptionsWalkRig.h"

#include "canvas/WidgetCanvas.h"
#include "capture/VideoRecorder.h"
#include "editor/AnalyticsCapture.h"
#include "editor/EditorRig.h"
#include "engine/SavedGradients.h"
#include "fx/GpuFx.h"
#include "fx/ParticleLayer.h"
#include "look/FramePacing.h"
#include "look/Fonts.h"
#include "look/ThemePalette.h"
#include "midi/PerformerTrack.h"
#include "options/OptionsInk.h"
#include "services/HarmoluxAnalytics.h"
#include "theory/NoteNames.h"
#include "widgets/audio/VuMeterWidget.h"
#include "support/HangGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

using editortest::OptionsWalkRig;

namespace
{
/** What a new process would start with: the process-wide look and switches the handlers write. */
void lookWalkFreshProcess()
{
    // The same function serves two callers: restart() is given it to run as the new process's
    // start, and TearDown calls it after a test. With the process-wide values reset, a setting
    // that is back after a restart has to come from a file or the state block.
    setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
    auto& palette = themePalette();
    palette.glowEnabled = true;
    palette.glowAmount = 1.0f;
    palette.uiScale = 1.0f;
    setFixedFrameRate (0);
    setGpuEffectsEnabled (true);
    Fx::particlesEnabled = false;
    Fx::setCurrentParticleStyle (0);
    setAppFontName ({});
    setNoteFontName ({});
    setNoteNamingScheme (0);
    HarmoluxAnalytics::setUsageSharing (false);
    setSavedGradients ({});
    // The default performer track can be null, so the colour is put back only when there is one.
    if (auto* partner = defaultPerformerTrack())
        partner->setAccentPaint ("ff3ddc8a");
}

// The place a row's value is read back from: the preferences file, the layout file or the
// processor's state block.
enum class LookKept
{
    prefs,
    layout,
    state
};

// Reads one attribute of the root element, afresh on each call, so a check sees what is stored at
// that moment. What can't be read comes back as a marker text such as "<no uiSize>", which fails
// the comparison and says why in the test's message.
juce::String lookWalkStored (OptionsWalkRig& rig, LookKept where, const juce::String& key)
{
    std::unique_ptr<juce::XmlElement> xml;
    if (where == LookKept::state)
    {
        // The state is asked from the live processor, so a row kept here is compared with what a
        // host would save now, with no file in between.
        juce::MemoryBlock block;
        rig.processor().getStateInformation (block);
        xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }
    else
    {
        const auto file = where == LookKept::prefs ? OptionsWalkRig::prefsFile() : OptionsWalkRig::layoutFile();
        xml = juce::parseXML (file);
    }
    // Null covers a file that is absent or is not XML, and a block that does not hold JUCE's
    // binary XML.
    if (xml == nullptr)
        return "<no document>";
    // Asking hasAttribute first keeps an attribute stored as empty text apart from one that was
    // not written; getStringAttribute alone gives empty text for both.
    return xml->hasAttribute (key) ? xml->getStringAttribute (key) : "<no " + key + ">";
}

/** Texts equal, or both numbers within 1e-4 (a float written as a double). */
bool lookWalkSame (const juce::String& actual, const juce::String& expected)
{
    if (actual == expected)
        return true;
    // The tolerance is for expected values written with a decimal point: "0.4" accepts
    // "0.4000000059604645", while an expected "2" has to match as text. Actual text without a
    // digit is refused here because getDoubleValue reads it as 0, so "<no document>" would
    // otherwise equal "0.0".
    if (! expected.containsChar ('.') || ! actual.containsAnyOf ("0123456789"))
        return false;
    return std::abs (actual.getDoubleValue() - expected.getDoubleValue()) < 1.0e-4;
}

/** One control of the walk. */
struct LookWalkRow
{
    // Names the row in the failure messages; nothing is looked up by it.
    const char* control;
    // May be empty: such a row checks a second effect of the row before it, so it has to stay
    // directly behind that row.
    std::function<void (OptionsWalkRig&, OptionsPanel&)> work;
    LookKept keptIn;
    // The attribute's name and the text expected in it, compared by lookWalkSame both before and
    // after the restart.
    juce::String key, stored;
    /** The setting in force: processor field, process-wide value, canvas. */
    std::function<bool (OptionsWalkRig&)> holds;
    /** The reopened window shows the value. */
    std::function<bool (OptionsPanel&)> shows;
};

/** Works every row, checks it at once, restarts, reopens on the page and checks every row again. */
void walkLookRows (OptionsWalkRig& rig, int page, const std::vector<LookWalkRow>& rows)
{
    // The rows are worked in order on one panel and checked twice. The second pass runs after all
    // of them were worked, so a later control that disturbs an earlier setting shows up there as
    // well as a value that was not saved.
    auto& panel = rig.openOptions();
    panel.showPage (page);
    for (const auto& row : rows)
    {
        row.work (rig, rig.panel());
        rig.pump (10);
        // Expectations rather than assertions: one failing control is reported by name and the
        // remaining rows are still worked.
        EXPECT_TRUE (row.holds (rig)) << row.control << ": the setting changed";
        EXPECT_TRUE (lookWalkSame (lookWalkStored (rig, row.keptIn, row.key), row.stored))
            << row.control << ": " << row.key << " is " << lookWalkStored (rig, row.keptIn, row.key) << ", wanted "
            << row.stored;
    }

    // The processor and editor are built anew here, so the panel reference from above must not be
    // used afterwards; the window is opened again and its new reference taken.
    rig.restart (lookWalkFreshProcess);
    auto& again = rig.openOptions();
    again.showPage (page);
    for (const auto& row : rows)
    {
        EXPECT_TRUE (row.holds (rig)) << row.control << ": the setting holds after the restart";
        EXPECT_TRUE (row.shows (again)) << row.control << ": the reopened window shows it";
        // Opening the window loads the values into the controls. Reading the store once more
        // catches a control that writes something else back while it is being filled.
        EXPECT_TRUE (lookWalkSame (lookWalkStored (rig, row.keptIn, row.key), row.stored))
            << row.control << ": opening the window kept " << row.key;
    }
}

/** Puts a stand-in zenity first on PATH that answers a file chooser with one path. */
struct LookWalkChooser
{
    // Works by the search path: JUCE on Linux starts zenity as a child process, which inherits
    // this process's environment, so the first zenity on PATH is the one that answers.
    explicit LookWalkChooser (const juce::File& answer)
    {
        folder.createDirectory();
        // The last argument asks for plain "\n" line ends. JUCE writes "\r\n" by default, and a
        // carriage return after "#!/bin/sh" would become part of the interpreter's name, so the
        // script could not start.
        auto zenity = folder.getChildFile ("zenity");
        // It notes where it was started and with what, then answers.
        zenity.replaceWithText ("#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \""
                                    + log.getFullPathName() + "\"\nprintf '%s\\n' \"" + answer.getFullPathName()
                                    + "\"\nexit 0\n",
                                false, false, "\n");
        // A newly written text file is not executable, and the search along PATH would pass over
        // it.
        zenity.setExecutePermission (true);
        // The old value is kept for the destructor and also stays behind the new folder, so the
        // other programs on PATH are still found.
        oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }
    ~LookWalkChooser()
    {
        // PATH goes back first, so it does not name a folder that is already deleted.
        setenv ("PATH", oldPath.toRawUTF8(), 1);
        folder.deleteRecursively();
        log.deleteFile();
    }
    // These two are set before the constructor's body runs, which uses both paths. createTempFile
    // only chooses an unused name: the folder has to be created, and the log does not exist until
    // the script has been started.
    juce::File folder = juce::File::createTempFile ("lookwalk-standins");
    juce::File log = juce::File::createTempFile ("lookwalk-chooser");
    juce::String oldPath;
};

// Writes a small one-colour PNG below the home directory and returns its path. It has a folder of
// its own, so the test can tell the chooser's starting folder from the file name it preselects.
juce::File lookWalkPicture()
{
    auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Stage/stage.png");
    file.getParentDirectory().createDirectory();
    juce::Image image (juce::Image::ARGB, 16, 8, true);
    image.clear (image.getBounds(), juce::Colour (0xFF3366AA));
    juce::FileOutputStream out (file);
    // A FileOutputStream on an existing file starts at its end. Without going back to 0 and
    // cutting the file, a second run would append a second PNG to the first.
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

// Swatches and tiles are given as rectangles, not as components that could be clicked, so a press
// is made by hand at the rectangle's centre and passed straight to the content's mouseDown. The
// rectangle has to be in the content's own coordinates. No mouseUp follows.
void lookWalkPress (OptionsPanel& panel, juce::Rectangle<int> r)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto p = r.getCentre().toFloat();
    panel.content.mouseDown (juce::MouseEvent (source, p, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f,
                                               0.0f, &panel.content, &panel.content, juce::Time::getCurrentTime(), p,
                                               juce::Time::getCurrentTime(), 1, false));
}

// Goes through an unsigned 64-bit number because an opaque colour does not fit a signed 32-bit
// one: 0xFF12AB34 becomes "4279413556", where a signed int would give "-15553740".
juce::String lookWalkNumber (juce::uint32 argb)
{
    return juce::String ((juce::uint64) argb);
}

class OptionsLookWalkIsolated : public editortest::EditorTest
{
protected:
    void TearDown() override
    {
        // The process-wide values outlive the rig, so they are reset here; otherwise the next test
        // in this process would start with the last one's theme, fonts and switches.
        lookWalkFreshProcess();
        editortest::EditorTest::TearDown();
    }
};

// Only claims that a take is running, which is what the transparency switch is refused for;
// nothing is captured. It starts in the recording state, so handing it to the processor is enough.
struct LookWalkVideoTake : VideoRecorder
{
    bool isRecording() const override { return recording; }
    void stop() override { recording = false; }
    bool recording = true;
};
} // namespace

TEST_F (OptionsLookWalkIsolated, InterfacePage)
{
    // The walk opens real windows, so without a display the test is skipped rather than failed.
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    const auto picture = lookWalkPicture();
    LookWalkChooser chooser (picture);
    OptionsWalkRig rig;
    // The first is an arbitrary opaque accent; the second has to equal the colour of the swatch at
    // index 4, which the row presses by its position.
    const juce::uint32 picked = 0xFF12AB34, backdrop = 0xFF0E1B2E;
    // Presets count from 0 but the choice's item ids from 1, so preset 3 is the item with id 4 in
    // the row below.
    const auto partnerPurple = OptionsPanel::accentPresetString (3);

    // One walk covers the whole page, so the order matters: the saved-colour and picture-folder
    // rows look at what the row above them did. The particle styles are split over two controls,
    // the second starting at style 5, so its index 2 is style 7 and the first control then shows
    // no selection (-1).
    const std::vector<LookWalkRow> rows {
        { "Mode: Light", [] (auto&, auto& p) { p.themeModeControl.setSelectedIndex (1, true); }, LookKept::layout,
          "themeMode", "1", [] (auto& r) { return r.processor().themeMode == 1 && themeMode() == 1; },
          [] (auto& p) { return p.themeModeControl.getSelectedIndex() == 1; } },
        { "Accent: the + picker's colour",
          [&] (auto&, auto& p)
          {
              // Picked and closed are called in the order a user causes them. The accent is solid,
              // so the paint text has to be empty, and the next row expects the same colour in the
              // saved list.
              p.customColourPicked (juce::Colour (picked));
              p.customColourPickerClosed();
          },
          LookKept::layout, "accentColour", lookWalkNumber (picked),
          [&] (auto& r)
          { return r.processor().accentColour == picked && r.processor().accentPaint.isEmpty() && appAccentColour() == picked; },
          [&] (auto& p) { return p.customColour == picked && p.accentStyleControl.getSelectedIndex() == 0; } },
        { "Saved colours: the picked colour", [] (auto&, auto&) {}, LookKept::prefs, "savedAccents",
          lookWalkNumber (picked), [&] (auto& r) { return r.processor().savedAccents.contains (picked); },
          [&] (auto& p) { return ! p.savedColours.empty() && p.savedColours.front() == picked; } },
        { "Backdrop swatch 5", [] (auto&, auto& p) { lookWalkPress (p, p.backdropSwatchRects.at (4)); }, LookKept::layout,
          "canvasBgColour", lookWalkNumber (backdrop),
          [&] (auto& r)
          { return r.processor().canvasBgColour == backdrop && r.editor().canvasBackgroundColour() == juce::Colour (backdrop); },
          [] (auto& p) { return p.backdropIndex == 4; } },
        { "Picture: Choose... answered by the chooser",
          [] (auto& r, auto& p)
          {
              // triggerClick only posts the click, and the answer comes from another process, so
              // the message loop runs until the picture has arrived. The guard ends the wait when
              // it does not, and the checks then fail.
              p.chooseImageButton.triggerClick();
              harmolux::test::pumpUntil ([&r] { return r.processor().canvasBgImage.isNotEmpty(); }, harmolux::test::hangGuardMs);
          },
          LookKept::layout, "canvasBgImage", picture.getFullPathName(),
          [&] (auto& r)
          {
              // One choice fills two settings: the backdrop in the layout and the path the next
              // chooser starts from, which holds the full file path and not only its folder.
              return r.processor().canvasBgImage == picture.getFullPathName()
                     && r.processor().imageBrowsePath.get() == picture.getFullPathName();
          },
          [&] (auto& p)
          { return p.backdropImagePath == picture.getFullPathName() && p.getImageBrowsePath() == picture.getFullPathName(); } },
        { "Picture folder remembered", [] (auto&, auto&) {}, LookKept::prefs, "imageBrowsePath",
          picture.getFullPathName(), [] (auto&) { return true; }, [] (auto&) { return true; } },
        { "Fit: Tile", [] (auto&, auto& p) { p.backdropFitControl.setSelectedIndex (3, true); }, LookKept::layout,
          "canvasBgFit", "3", [] (auto& r) { return r.processor().canvasBgFit == 3; },
          [] (auto& p) { return p.backdropFitControl.getSelectedIndex() == 3; } },
        { "Dim: 0.5", [] (auto&, auto& p) { p.backdropDimSlider.setValue (0.5, juce::sendNotificationSync); },
          LookKept::layout, "canvasBgDim", "0.5",
          [] (auto& r) { return std::abs (r.processor().canvasBgDim - 0.5f) < 1.0e-4f; },
          [] (auto& p) { return std::abs (p.backdropDimSlider.getValue() - 0.5) < 1.0e-4; } },
        { "Glow amount: 0.4", [] (auto&, auto& p) { p.glowAmountSlider.setValue (0.4, juce::sendNotificationSync); },
          LookKept::prefs, "glowAmount", "0.4",
          [] (auto& r)
          {
              // The value lives twice, in the processor that saves it and in the palette that
              // painting reads, and both have to follow the slider. The tolerance allows for 0.4
              // passing from double to float.
              return std::abs (r.processor().glowAmount - 0.4f) < 1.0e-4f
                     && std::abs (themePalette().glowAmount - 0.4f) < 1.0e-4f;
          },
          [] (auto& p) { return std::abs (p.glowAmountSlider.getValue() - 0.4) < 1.0e-4; } },
        { "Glow: off", [] (auto&, auto& p) { p.glowSwitch.setOn (false, true); }, LookKept::prefs, "glowEnabled", "0",
          [] (auto& r) { return ! r.processor().glowEnabled && ! themePalette().glowEnabled; },
          [] (auto& p) { return ! p.glowSwitch.isOn(); } },
        { "Lesson partner colour: Purple", [] (auto&, auto& p) { p.partnerColourChoice.setSelectedId (4, juce::sendNotificationSync); },
          LookKept::prefs, "studentTrackAccent", partnerPurple,
          [&] (auto& r)
          {
              // Looked up on each call instead of being kept, since the check runs again after the
              // restart. The reset in between writes ff3ddc8a to this track, so the second check
              // needs the saved colour to have been applied again.
              auto* partner = defaultPerformerTrack();
              return r.processor().studentTrackAccent == partnerPurple && partner != nullptr
                     && partner->accentPaintText == partnerPurple;
          },
          [] (auto& p) { return p.partnerColourChoice.getSelectedId() == 4; } },
        { "Frame rate: 60 fps", [] (auto&, auto& p) { p.fpsModeControl.setSelectedIndex (1, true); }, LookKept::prefs,
          "frameRate", "1", [] (auto& r) { return r.processor().frameRate == 1 && fixedFrameRate() == 1; },
          [] (auto& p) { return p.fpsModeControl.getSelectedIndex() == 1; } },
        { "GPU acceleration: off", [] (auto&, auto& p) { p.gpuSwitch.setOn (false, true); }, LookKept::prefs,
          "gpuEffects", "0", [] (auto& r) { return ! r.processor().gpuEffects && ! gpuEffectsEnabled(); },
          [] (auto& p) { return ! p.gpuSwitch.isOn(); } },
        { "Particles: off", [] (auto&, auto& p) { p.particlesSwitch.setOn (false, true); }, LookKept::prefs, "particles",
          "0",
          [] (auto& r)
          {
              // Switching off also has to empty the layer, not just stop new particles.
              return ! r.processor().particles && ! Fx::particlesEnabled
                     && r.editor().getCanvas()->particleLayer.liveParticles().empty();
          },
          [] (auto& p) { return ! p.particlesSwitch.isOn(); } },
        { "Particle style: Beam (7)", [] (auto&, auto& p) { p.particleStylesSecond.setSelectedIndex (2, true); },
          LookKept::prefs, "particleStyle", "7",
          [] (auto& r) { return r.processor().particleStyle == 7 && Fx::currentParticleStyle == 7; },
          [] (auto& p)
          { return p.particleStylesFirst.getSelectedIndex() == -1 && p.particleStylesSecond.getSelectedIndex() == 2; } },
    };
    walkLookRows (rig, 6, rows);

    // After the restart the chooser starts at the remembered picture, in its folder.
    chooser.log.deleteFile();
    // The log of the first choice was deleted just above, so a log that exists now was written by
    // this click.
    rig.panel().chooseImageButton.triggerClick();
    harmolux::test::pumpUntil ([&] { return chooser.log.existsAsFile(); }, harmolux::test::hangGuardMs);
    // The shell creates the log before the script has written to it, so the file can exist while
    // still empty. The extra time lets the script finish and its answer come in.
    rig.pump (50);
    juce::StringArray started;
    // One line for each thing the script noted: the working directory first, then the arguments.
    // The start folder is therefore expected as the working directory, and the file as a bare name
    // in --filename.
    started.addLines (chooser.log.loadFileAsString());
    EXPECT_EQ (started[0], picture.getParentDirectory().getFullPathName()) << chooser.log.loadFileAsString();
    EXPECT_TRUE (started.contains ("--filename=stage.png")) << chooser.log.loadFileAsString();
}

TEST_F (OptionsLookWalkIsolated, GradientAccentAndSavedGradients)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    OptionsWalkRig rig;
    const SavedGradient dusk { makeGradientId(), "Dusk", { { 0.0f, 0xFF223366 }, { 1.0f, 0xFFFF8844 } } };
    // The accent expected once "Dusk" is saved: the same stops, with the solid colour taken from
    // dominantColour(). Its toString() text is what the processor, the layout and the reopened
    // panel are compared with.
    AccentPaint duskPaint;
    duskPaint.stops = dusk.stops;
    duskPaint.colour = duskPaint.dominantColour();

    const std::vector<LookWalkRow> rows {
        { "Style: Gradient (the first gradient)", [] (auto&, auto& p) { p.accentStyleControl.setSelectedIndex (1, true); },
          LookKept::layout, "accentPaint", AccentPaint::fromStops (builtInGradients().front().stops, {}).toString(),
          [] (auto& r) { return appAccentPaint().isGradient() && r.processor().accentPaint.isNotEmpty(); },
          [] (auto& p) { return p.accentStyleControl.getSelectedIndex() == 1; } },
    };
    // The first row only: the gradient written to the layout is the built-in one.
    auto& panel = rig.openOptions();
    panel.showPage (6);
    rows[0].work (rig, panel);
    EXPECT_TRUE (rows[0].holds (rig));
    const auto firstStored = lookWalkStored (rig, LookKept::layout, "accentPaint");
    // The text must also be non-empty, because an empty attribute would equal the text of a
    // processor that has no gradient at all.
    EXPECT_TRUE (firstStored.isNotEmpty() && firstStored == rig.processor().accentPaint) << firstStored;

    // The gradient editor saves "Dusk": it is kept in prefs.xml and becomes the accent.
    panel.gradientEditor.onSave (dusk);
    rig.pump (10);
    EXPECT_EQ (rig.processor().userGradients.size(), 1u);
    EXPECT_EQ (savedGradients().size(), 1u) << "the process-wide list the widgets read";
    EXPECT_EQ (rig.processor().accentPaint, duskPaint.toString());
    EXPECT_EQ (rig.processor().accentColour, duskPaint.dominantColour());
    EXPECT_EQ (lookWalkStored (rig, LookKept::layout, "accentPaint"), duskPaint.toString());
    const auto prefs = juce::parseXML (OptionsWalkRig::prefsFile());
    ASSERT_NE (prefs, nullptr);
    // The gradients are a child element, not a root attribute, so lookWalkStored can't read them
    // and the file is parsed here.
    EXPECT_NE (prefs->getChildByName ("Gradients"), nullptr);
    EXPECT_TRUE (OptionsWalkRig::prefsFile().loadFileAsString().contains ("Dusk"));

    // The reset empties the process-wide gradient list and puts back the solid default accent, so
    // what is found below was loaded again.
    rig.restart (lookWalkFreshProcess);
    auto& again = rig.openOptions();
    again.showPage (6);
    EXPECT_EQ (rig.processor().accentPaint, duskPaint.toString());
    EXPECT_TRUE (appAccentPaint().isGradient());
    EXPECT_EQ (appAccentColour(), duskPaint.dominantColour());
    // An assertion because front() on an empty list is undefined.
    ASSERT_EQ (rig.processor().userGradients.size(), 1u);
    EXPECT_EQ (rig.processor().userGradients.front().name, "Dusk");
    EXPECT_EQ (savedGradients().size(), 1u);
    EXPECT_EQ (again.accentStyleControl.getSelectedIndex(), 1);
    ASSERT_EQ (again.userGradients.size(), 1u);
    EXPECT_EQ (again.userGradients.front().name, "Dusk");
    EXPECT_EQ (again.accentPaint.toString(), duskPaint.toString());
}

TEST_F (OptionsLookWalkIsolated, MeterGradientAndTextPages)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    OptionsWalkRig rig;
    // Picks a family the way a user does, by its item in the box. Both font rows share it, and
    // each calls it with its own box.
    auto chooseFont = [] (juce::ComboBox& box, OptionsPanel& p, const juce::String& family)
    {
        p.showPage (8); // the font list is filled when the page is first built
        const int index = p.fontFamilies.indexOf (family);
        // Item ids are the index plus one, since JUCE uses id 0 for no selection. A family that is
        // not found has index -1, which would become id 0 and clear the box, so the lambda stops
        // here; the assertion leaves the lambda only, not the test.
        ASSERT_GE (index, 0) << family;
        box.setSelectedId (index + 1, juce::sendNotificationSync);
    };

    // The tile's position is not its map number: the tile at index 3 stands for map 2. The store
    // and the canvas hold the map number, the panel the tile index.
    const std::vector<LookWalkRow> meterRows {
        { "Meter gradient tile 4 (map 2)", [] (auto&, auto& p) { lookWalkPress (p, p.meterTileRects.at (3)); },
          LookKept::layout, "vizColorMap", "2",
          [] (auto& r) { return r.processor().vizColorMap == 2 && r.editor().getCanvas()->colourMap == 2; },
          [] (auto& p) { return p.meterTile == 3; } },
    };
    walkLookRows (rig, 7, meterRows);

    // The fonts live in different files: the interface font in the preferences, the widget font in
    // the layout.
    const std::vector<LookWalkRow> textRows {
        { "Interface font: IBM Plex Mono",
          [&] (auto&, auto& p) { chooseFont (p.interfaceFontChoice, p, "IBM Plex Mono"); }, LookKept::prefs, "globalFont",
          "IBM Plex Mono", [] (auto& r) { return r.processor().globalFont == "IBM Plex Mono" && copyAppFontName() == "IBM Plex Mono"; },
          [] (auto& p) { return p.interfaceFontName == "IBM Plex Mono" && p.interfaceFontChoice.getText() == "IBM Plex Mono"; } },
        { "Widget font: IBM Plex Sans", [&] (auto&, auto& p) { chooseFont (p.widgetFontChoice, p, "IBM Plex Sans"); },
          LookKept::layout, "noteFont", "IBM Plex Sans",
          [] (auto& r) { return r.editor().noteFontSetting == "IBM Plex Sans" && noteFontName() == "IBM Plex Sans"; },
          [] (auto& p) { return p.widgetFontName == "IBM Plex Sans" && p.widgetFontChoice.getText() == "IBM Plex Sans"; } },
        { "UI size: L", [] (auto&, auto& p) { p.uiSizeControl.setSelectedIndex (2, true); }, LookKept::layout, "uiSize",
          "2",
          [] (auto& r)
          {
              // Size index 2 means a scale of 1.1, held by both the editor and the palette. The
              // reset puts the palette back to 1.0, so after the restart the saved size has to be
              // applied again.
              return r.editor().uiSize == 2 && std::abs (r.editor().uiScale - 1.1f) < 1.0e-6f
                     && std::abs (themePalette().uiScale - 1.1f) < 1.0e-6f;
          },
          [] (auto& p) { return p.uiSizeControl.getSelectedIndex() == 2; } },
        { "Note names tile 3", [] (auto&, auto& p) { lookWalkPress (p, p.namingTileRects.at (2)); }, LookKept::prefs,
          "noteNames", "2", [] (auto& r) { return r.processor().noteNames == 2 && noteNamingScheme() == 2; },
          [] (auto& p) { return p.namingTile == 2; } },
    };
    walkLookRows (rig, 8, textRows);
    // The colour map of the first half is still there after the second restart.
    EXPECT_EQ (rig.processor().vizColorMap, 2);
}

TEST_F (OptionsLookWalkIsolated, LayoutStatusBarAndAboutPages)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    OptionsWalkRig rig;
    const std::vector<LookWalkRow> layoutRows {
        { "Gutter: 12", [] (auto&, auto& p) { p.gutterSlider.setValue (12, juce::sendNotificationSync); },
          LookKept::layout, "canvasGutter", "12",
          [] (auto& r) { return r.editor().getCanvas()->gutter == 12; },
          [] (auto& p) { return (int) p.gutterSlider.getValue() == 12 && p.gutterReadout.getText() == "12px"; } },
    };
    walkLookRows (rig, 9, layoutRows);

    // These two are kept in the state block, so they survive only because the rig hands the old
    // processor's state to the new one. Switch 2 is checked beside switch 3 to show that the
    // neighbouring item stayed on.
    const std::vector<LookWalkRow> statusRows {
        { "Shown items: MIDI in off", [] (auto&, auto& p) { p.statusItemSwitches[3].setOn (false, true); },
          LookKept::state, "statusBarItem3", "0", [] (auto& r) { return ! r.processor().statusBarItem[3]; },
          [] (auto& p) { return ! p.statusItemSwitches[3].isOn() && p.statusItemSwitches[2].isOn(); } },
        { "Show status bar: off", [] (auto&, auto& p) { p.statusBarSwitch.setOn (false, true); }, LookKept::state,
          "statusBarVisible", "0",
          [] (auto& r) { return ! r.processor().statusBarVisible && r.editor().statusBarBounds.getHeight() == 0; },
          [] (auto& p) { return ! p.statusBarSwitch.isOn(); } },
    };
    walkLookRows (rig, 10, statusRows);

    {
        // The switch works only with a usage service configured (one on this machine whose
        // batches go to a sink); it starts off so turning it on is a change.
        editortest::AnalyticsCapture service;
        HarmoluxAnalytics::setUsageSharing (false);
        const std::vector<LookWalkRow> aboutRows {
            { "Share usage data: on", [] (auto&, auto& p) { p.shareUsageSwitch.setOn (true, true); }, LookKept::prefs,
              "shareUsageData", "1", [] (auto&) { return HarmoluxAnalytics::isUsageSharing(); },
              [] (auto& p) { return p.shareUsageSwitch.isOn() && p.shareUsageSwitch.isEnabled(); } },
        };
        // The walk restarts the rig while the capture service is still in scope, so the new editor
        // finds a configured service too. The closing brace then ends the service for the checks
        // below.
        walkLookRows (rig, 11, aboutRows);
    }

    // Without a usage service nothing is ever sent: the reopened window shows the switch off and
    // unusable, and opening it leaves the saved choice alone.
    ASSERT_FALSE (HarmoluxAnalytics::serviceConfigured());
    rig.restart (lookWalkFreshProcess);
    auto& unserved = rig.openOptions();
    unserved.showPage (11);
    EXPECT_FALSE (unserved.shareUsageSwitch.isOn());
    EXPECT_FALSE (unserved.shareUsageSwitch.isEnabled());
    // What is shown and what is stored differ on purpose here: the switch reads off while the file
    // keeps "1", so the choice is there again once a service is configured.
    EXPECT_EQ (lookWalkStored (rig, LookKept::prefs, "shareUsageData"), "1");
}

TEST_F (OptionsLookWalkIsolated, TransparencyInTheStandaloneWindow)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    // Set before the rig is built, so it already holds when the editor is made.
    compositor.compositing = true;
    OptionsWalkRig rig;
    auto window = std::make_unique<juce::DocumentWindow> ("Harmolux", juce::Colours::black, juce::DocumentWindow::closeButton);
    window->setUsingNativeTitleBar (false);
    // Puts the current editor into the window and waits until it has set the window up. It reads
    // rig.editor() each time it is called, so it serves the first editor and the one made by the
    // restart. The window does not own the editor; the rig does.
    auto hold = [&]
    {
        window->setContentNonOwned (&rig.editor(), true);
        window->setVisible (true);
        harmolux::test::pumpUntil ([&] { return rig.editor().windowConfigured; }, harmolux::test::hangGuardMs);
    };
    hold();

    auto& panel = rig.openOptions();
    panel.showPage (6);
    panel.transparentSwitch.setOn (true, true);
    // The switch takes effect within the call, so nothing is pumped before the checks of the
    // editor, the processor, the switch, the layout and the window.
    EXPECT_TRUE (rig.editor().transparentApplied);
    EXPECT_TRUE (rig.processor().canvasTransparent);
    EXPECT_TRUE (panel.transparentSwitch.isOn());
    EXPECT_EQ (lookWalkStored (rig, LookKept::layout, "canvasTransparent"), "1");
    EXPECT_FALSE (window->isOpaque()) << "the window is see-through";

    // Switching off during a video take is refused: the window stays see-through, and so do the
    // stored setting and the switch.
    auto take = std::make_unique<LookWalkVideoTake>();
    // The processor owns the take from here on, and the reset() below ends it, so switching is
    // possible again.
    rig.processor().videoRecorder = std::move (take);
    panel.transparentSwitch.setOn (false, true);
    EXPECT_TRUE (rig.editor().transparentApplied);
    EXPECT_TRUE (rig.processor().canvasTransparent) << "the window's real state is stored";
    EXPECT_TRUE (panel.transparentSwitch.isOn()) << "and shown";
    EXPECT_EQ (lookWalkStored (rig, LookKept::layout, "canvasTransparent"), "1");
    rig.processor().videoRecorder.reset();

    // The window only points at the editor, which the restart destroys, so it has to let go first.
    window->clearContentComponent();
    rig.restart (lookWalkFreshProcess);
    hold();
    EXPECT_TRUE (rig.processor().canvasTransparent);
    // The processor has its value as soon as the state is loaded, but the editor applies it to the
    // window later, so this waits. The expectation after it tells success from a wait that ran
    // out.
    harmolux::test::pumpUntil ([&] { return rig.editor().transparentApplied; }, harmolux::test::hangGuardMs);
    EXPECT_TRUE (rig.editor().transparentApplied) << "the new window is see-through again";
    EXPECT_TRUE (rig.openOptions().transparentSwitch.isOn());

    // Off now goes through, in both places.
    rig.panel().transparentSwitch.setOn (false, true);
    EXPECT_FALSE (rig.editor().transparentApplied);
    EXPECT_FALSE (rig.processor().canvasTransparent);
    EXPECT_EQ (lookWalkStored (rig, LookKept::layout, "canvasTransparent"), "0");

    // On during a video take is refused and shown off.
    rig.processor().videoRecorder = std::make_unique<LookWalkVideoTake>();
    // The refusal works in this direction too: the switch was set on by this call and has to read
    // off again afterwards.
    rig.panel().transparentSwitch.setOn (true, true);
    EXPECT_FALSE (rig.editor().transparentApplied);
    EXPECT_FALSE (rig.processor().canvasTransparent);
    EXPECT_FALSE (rig.panel().transparentSwitch.isOn());
    rig.processor().videoRecorder.reset();

    window->clearContentComponent();
}

//==============================================================================
namespace
{
// Calls the panel's callbacks directly, which allows values its controls do not offer, such as a
// size of 5 or an item of -1. The handlers write the real preferences and layout files, so the
// fixture reads these beforehand and puts them back.
class OptionsLookHooksTest : public editortest::EditorTest
{
protected:
    void SetUp() override
    {
        editortest::EditorTest::SetUp();
        if (! harmolux::test::hasDisplay())
            GTEST_SKIP() << "needs a display";
        // Read before the rig is built, since from then on the files may change. An absent file is
        // kept as nullopt, which differs from a file that is there but empty.
        for (auto& kept : keptFiles)
            kept.second = kept.first.existsAsFile() ? std::optional<juce::MemoryBlock> (readWhole (kept.first)) : std::nullopt;
        rig = std::make_unique<OptionsWalkRig>();
    }
    void TearDown() override
    {
        // The rig goes before the files are put back, so anything it writes while closing is
        // overwritten as well.
        rig.reset();
        lookWalkFreshProcess();
        // The handlers save what they set (a note naming of 5 among them): the files go back to
        // what they held, so the next test's processor does not start with these settings.
        for (const auto& kept : keptFiles)
        {
            // No value means the file was not there before the test, so it is removed instead of
            // being left behind.
            if (kept.second.has_value())
                kept.first.replaceWithData (kept.second->getData(), kept.second->getSize());
            else
                kept.first.deleteFile();
        }
        editortest::EditorTest::TearDown();
    }
    static juce::MemoryBlock readWhole (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }
    OptionsPanel& panel() { return rig->panel(); }
    std::unique_ptr<OptionsWalkRig> rig;
    std::pair<juce::File, std::optional<juce::MemoryBlock>> keptFiles[2] { { OptionsWalkRig::prefsFile(), std::nullopt },
                                                                           { OptionsWalkRig::layoutFile(), std::nullopt } };
};
} // namespace

TEST_F (OptionsLookHooksTest, AccentEdgeCases)
{
    auto& p = rig->processor();
    // An accent with alpha 0x80 is stored as given and themes the program opaque.
    panel().onAccentColourChanged (0x8012AB34);
    EXPECT_EQ (p.accentColour, 0x8012AB34u);
    EXPECT_TRUE (p.accentPaint.isEmpty());
    EXPECT_EQ (appAccentColour(), 0xFF12AB34u);

    // A gradient reduced to one stop stores no paint text and its solid colour.
    AccentPaint oneStop;
    oneStop.colour = 0xFF00C0FF;
    oneStop.stops = { { 0.5f, 0xFFFF0000 } };
    panel().onAccentPaintChanged (oneStop, true);
    EXPECT_TRUE (p.accentPaint.isEmpty());
    EXPECT_EQ (p.accentColour, oneStop.dominantColour());
    EXPECT_FALSE (appAccentPaint().isGradient());

    // A live change rethemes without writing the layout or marking the preset; the final one does both.
    AccentPaint twoStops;
    twoStops.stops = { { 0.0f, 0xFF112233 }, { 1.0f, 0xFF445566 } };
    twoStops.colour = twoStops.dominantColour();
    // commit is what the callback is given; written is expected of both the layout file and the
    // preset's changed mark.
    struct Case
    {
        bool commit;
        bool written;
    };
    for (const auto c : { Case { false, false }, Case { true, true } })
    {
        // Each case starts from an active preset without changes and no layout file, so a file or
        // a mark found after the call comes from that call.
        rig->editor().presets->setActivePreset ("Wide Layout");
        rig->editor().setPresetDirty (false);
        OptionsWalkRig::layoutFile().deleteFile();
        panel().onAccentPaintChanged (twoStops, c.commit);
        EXPECT_TRUE (appAccentPaint().isGradient()) << c.commit;
        EXPECT_EQ (p.accentPaint, twoStops.toString()) << c.commit;
        EXPECT_EQ (OptionsWalkRig::layoutFile().existsAsFile(), c.written) << c.commit;
        EXPECT_EQ (rig->editor().presetDirty, c.written) << c.commit;
    }
    EXPECT_EQ (lookWalkStored (*rig, LookKept::layout, "accentPaint"), twoStops.toString());
}

TEST_F (OptionsLookHooksTest, UiSizeStatusItemAndColourMapEdges)
{
    auto& e = rig->editor();
    // Sizes are limited to 0..2 before they are used: 5 becomes 2 with scale 1.1, and -1 becomes 0
    // with scale 0.9. The limited number, not the one asked for, is written to the layout.
    struct SizeCase
    {
        int asked, stored;
        float scale;
    };
    for (const auto c : { SizeCase { 5, 2, 1.1f }, SizeCase { -1, 0, 0.9f }, SizeCase { 1, 1, 1.0f }, SizeCase { 2, 2, 1.1f } })
    {
        panel().onUiSizeChanged (c.asked);
        EXPECT_EQ (e.uiSize, c.stored) << c.asked;
        EXPECT_FLOAT_EQ (e.uiScale, c.scale) << c.asked;
        EXPECT_FLOAT_EQ (themePalette().uiScale, c.scale) << c.asked;
        EXPECT_EQ (lookWalkStored (*rig, LookKept::layout, "uiSize"), juce::String (c.stored)) << c.asked;
    }

    // Items outside 0..6 change nothing.
    const auto before = rig->processor().statusBarItem;
    for (int item : { 7, -1, 100 })
        panel().onStatusBarItemChanged (item, false);
    EXPECT_EQ (rig->processor().statusBarItem, before);

    // Colour map -1 keeps each widget's own map; a map index reaches every widget.
    auto* canvas = e.getCanvas();
    canvas->addWidgetOfType ("vuMeter");
    VuMeterWidget* meter = nullptr;
    for (const auto& ref : canvas->findWidgetsOfType ("vuMeter"))
        if (auto* w = dynamic_cast<VuMeterWidget*> (ref.widget))
            meter = w;
    ASSERT_NE (meter, nullptr);
    // A map of its own that differs from both values used below, so it is clear whether the call
    // left it alone (3) or replaced it (1).
    meter->setColourMap (3);
    panel().onMeterPaletteChanged (-1);
    EXPECT_EQ (rig->processor().vizColorMap, -1);
    EXPECT_EQ (canvas->colourMap, -1);
    EXPECT_EQ (meter->colourMap, 3) << "the widget's own map stays";
    EXPECT_EQ (lookWalkStored (*rig, LookKept::layout, "vizColorMap"), "-1");
    panel().onMeterPaletteChanged (1);
    EXPECT_EQ (meter->colourMap, 1);
}

TEST_F (OptionsLookHooksTest, AFailedWriteKeepsTheValueAndSaysWhyOnce)
{
    auto& e = rig->editor();
    auto& toast = e.recordOverlay.getToast();
    // A folder where prefs.xml should be: every preferences write fails.
    const auto prefs = OptionsWalkRig::prefsFile();
    prefs.deleteFile();
    ASSERT_TRUE (prefs.createDirectory().wasOk());
    // The log only grows during the test, so cutting off this many characters later leaves just
    // what the failing write added.
    const auto logBefore = editortest::logText();

    panel().onGlowChanged (false);
    EXPECT_FALSE (rig->processor().glowEnabled) << "the value holds for this run";
    EXPECT_FALSE (themePalette().glowEnabled);
    EXPECT_TRUE (toast.getText().contains ("could not be saved")) << toast.getText();
    EXPECT_TRUE (toast.getText().contains ("folder of that name")) << "the reason: " << toast.getText();
    const auto written = editortest::logText().substring (logBefore.length());
    EXPECT_TRUE (written.contains ("prefs.xml")) << written;

    // A second failing change does not stack another toast.
    toast.show ("marker", 3000);
    panel().onGlowAmountChanged (0.5f);
    EXPECT_FLOAT_EQ (rig->processor().glowAmount, 0.5f);
    EXPECT_EQ (toast.getText(), "marker");

    // Once writes work again, the next failure is told again.
    prefs.deleteRecursively();
    // The frame rate now reaches the file, and a write that succeeds ends the silence. The folder
    // is then put back so that the next change fails and is told.
    panel().onFrameRateChanged (1);
    EXPECT_TRUE (prefs.existsAsFile());
    ASSERT_TRUE (prefs.deleteFile() && prefs.createDirectory().wasOk());
    panel().onFrameRateChanged (0);
    EXPECT_TRUE (toast.getText().contains ("could not be saved")) << toast.getText();
    // The folder must not stay, or TearDown could not write the kept file back under this name.
    prefs.deleteRecursively();

    // The layout: a failed write is told with its reason and the theme still changes.
    const auto layout = OptionsWalkRig::layoutFile();
    layout.deleteFile();
    ASSERT_TRUE (layout.createDirectory().wasOk());
    // The marker has to be replaced this time: a layout failure is told even though a preferences
    // failure was told just before.
    toast.show ("marker", 3000);
    panel().onThemeModeChanged (1);
    EXPECT_EQ (rig->processor().themeMode, 1);
    EXPECT_EQ (themeMode(), 1);
    EXPECT_TRUE (toast.getText().contains ("layout could not be saved")) << toast.getText();
    layout.deleteRecursively();
}

TEST_F (OptionsLookHooksTest, ParticlesOffEmptiesTheLayerAndNoteNamesReachTheStatusBar)
{
    auto* canvas = rig->editor().getCanvas();
    // The fresh-process values leave particles off, so they are switched on by hand before the
    // burst.
    Fx::particlesEnabled = true;
    ParticleEmitter burst;
    burst.x = 40.0f;
    burst.y = 40.0f;
    burst.count = 30;
    burst.life = 1.0f;
    burst.speed = 50.0f;
    burst.colour = 0xFFFF0000;
    canvas->particleLayer.emit (burst);
    // With no live particles to begin with, the check for an empty layer would pass without
    // proving anything.
    ASSERT_FALSE (canvas->particleLayer.liveParticles().empty());
    panel().onParticlesChanged (false);
    EXPECT_TRUE (canvas->particleLayer.liveParticles().empty());
    EXPECT_FALSE (Fx::particlesEnabled);
    panel().onParticlesChanged (true);
    EXPECT_TRUE (Fx::particlesEnabled) << "the switch follows the preference";

    // Styles are limited to 0..9 in both places: 7 stays 7, -1 becomes 0 and 12 becomes 9.
    for (int style : { 7, -1, 12 })
    {
        panel().onParticleStyleChanged (style);
        EXPECT_EQ (Fx::currentParticleStyle, juce::jlimit (0, 9, style));
        EXPECT_EQ (rig->processor().particleStyle, juce::jlimit (0, 9, style));
    }

    // Unlike the particle style, the processor keeps the 5 as it was given, and only the
    // process-wide scheme is limited, to 2.
    panel().onNoteNamesChanged (5);
    EXPECT_EQ (rig->processor().noteNames, 5);
    EXPECT_EQ (noteNamingScheme(), 2) << "the process-wide scheme is clamped";
}

TEST_F (OptionsLookHooksTest, ALightThemeReachesTheOpenWindow)
{
    auto& open = rig->openOptions();
    open.showPage (6);
    // The mean brightness of the drawn window from 0 to 1, taken from every fourth pixel in both
    // directions to keep it quick. The divisor is at least 1, so an empty image gives 0 instead of
    // a division by zero.
    auto brightness = [&open]
    {
        const auto image = editortest::snapshotOf (open, juce::Colours::black);
        double sum = 0.0;
        int n = 0;
        for (int y = 0; y < image.getHeight(); y += 4)
            for (int x = 0; x < image.getWidth(); x += 4, ++n)
                sum += image.getPixelAt (x, y).getBrightness();
        return sum / juce::jmax (1, n);
    };
    const double dark = brightness();
    open.themeModeControl.setSelectedIndex (1, true);
    rig->pump (20);
    const double light = brightness();
    // A margin of 0.3 on a scale of 0 to 1 needs the large surfaces to change; lighter text or a
    // few repainted controls would not reach it.
    EXPECT_GT (light, dark + 0.3) << "dark " << dark << ", light " << light;
    // The slot is read after the change, so the window's own background has to have followed the
    // new theme too, not just the panel drawn on it.
    EXPECT_EQ (rig->editor().optionsWindow->getBackgroundColour(), optionsInk::slot (11));
}
