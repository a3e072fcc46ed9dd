// The editor as a window: painting, the layout of its toolbar and children on every resize, and
// its keys.

#include "editor/PluginEditor.h"

#include "canvas/WidgetCanvas.h"
#include "engine/Log.h"
#include "engine/PluginProcessor.h"
#include "fx/Bloom.h"
#include "fx/SoftwareTargetBlit.h"
#include "look/FontRegistry.h"
#include "look/Fonts.h"
#include "look/ThemePalette.h"
#include "theory/ChordDefinition.h"
#include "theory/ChordShapeTable.h"

namespace
{
// Both limits are compared with `<`, so a window of exactly 620 is no longer narrow and one of
// 1040 no longer medium. Narrow implies medium: at 500 both flags in layoutToolbar are true.
constexpr int narrowWidth = 620;
constexpr int mediumWidth = 1040;
constexpr juce::uint32 greenSwatch = 0xFF3DDC8A;
constexpr juce::uint32 fileSwatch = 0xFF5FD0BD;

/** Sets the bounds of a button ending at `right`; returns its width. */
int placeEndingAt (juce::Component& c, int right, int y, int width)
{
    c.setBounds (right - width, y, width, 28);
    return width;
}
} // namespace

// Used both to measure the wordmark in brandWidth() and to draw it in paint(), so the room kept
// for it follows the font in use.
juce::Font AudioPluginAudioProcessorEditor::wordmarkFont() const
{
    if (appFontName().isNotEmpty())
        return fontForFamily (appFontName(), 13.0f, 600);
    return fontFromTypeface (FontRegistry::instance().monoTypeface (600), 13.0f);
}

// The left offset the toolbar's controls are placed from. A wordmark 70 px wide gives 85: the
// text, drawn from 27, ends at 97, and the source control starts at 85 + 25 = 110. Below
// narrowWidth paint() draws no wordmark, so 8 is enough to clear the accent square, which ends at
// 20, before the control at 33.
int AudioPluginAudioProcessorEditor::brandWidth() const
{
    if (getWidth() < narrowWidth)
        return 8;
    return juce::roundToInt (wordmarkFont().getStringWidthFloat ("HARMOLUX")) + 15;
}

// A stored colour of 0 means none is set, and the theme decides, with a different shade in edit
// mode. A stored colour wins in both modes and may be translucent, which is why callers test
// isOpaque().
juce::Colour AudioPluginAudioProcessorEditor::canvasBackgroundColour() const
{
    if (processor.canvasBgColour != 0)
        return juce::Colour (processor.canvasBgColour);
    const auto& palette = themePalette();
    const bool editing = canvas != nullptr && canvas->editMode;
    return juce::Colour (editing ? palette.backgroundAlt : palette.background);
}

// The look-and-feel objects take the new theme before the change is sent, so components that react
// to it read the new values. The layout follows because toolbar widths depend on the buttons'
// ideal widths, and the window's size has not changed to trigger it.
void AudioPluginAudioProcessorEditor::refreshLookAndFeel()
{
    lookAndFeel.applyTheme();
    sharedLookAndFeel().applyTheme();
    sendLookAndFeelChange();
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
        top->sendLookAndFeelChange();
    resized();
    repaint();
    if (canvas != nullptr)
        canvas->refreshAccents();
}

//==============================================================================
void AudioPluginAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Every paint of the window passes here first and ends in paintOverChildren.
    frameStats.paintStarted();
    const auto& palette = themePalette();
    if (! transparentApplied)
    {
        // An opaque canvas colour covers the canvas's area below: the window colour goes only
        // around it (a chord change repaints mostly canvas, and each fill is a pass over it).
        juce::Graphics::ScopedSaveState state (g);
        // A translucent canvas colour needs the window colour beneath it, so the canvas's area is
        // left out only when its colour is opaque.
        if (canvas != nullptr && canvasBackgroundColour().isOpaque())
            g.excludeClipRegion (canvas->getBounds());
        fillRectOpaque (g, g.getClipBounds(), juce::Colour (palette.background));
    }

    if (canvas != nullptr)
    {
        const auto area = canvas->getBounds();
        if (transparentApplied)
        {
            // Alpha 1: invisible, but the window still gets the clicks there in edit mode.
            if (canvas->editMode)
            {
                g.setColour (canvasBackgroundColour().withAlpha ((juce::uint8) 1));
                g.fillRect (area);
            }
        }
        // Otherwise the canvas paints its backdrop itself (paintCanvasBackdrop), under the frames
        // in the picture it keeps.
    }

    // resized() empties toolbarBounds in focus mode, which is what stops the bar from being drawn
    // there.
    if (! toolbarBounds.isEmpty())
    {
        const auto bar = toolbarBounds;
        g.setColour (juce::Colour (palette.barBackground));
        g.fillRect (bar);
        g.setColour (juce::Colour (palette.divider));
        g.fillRect (bar.getX(), bar.getBottom() - 1, bar.getWidth(), 1);

        g.setColour (juce::Colour (palette.accent));
        g.fillRoundedRectangle ((float) bar.getX() + 12.0f, (float) bar.getCentreY() - 4.0f, 8.0f, 8.0f, 2.0f);

        if (getWidth() >= narrowWidth)
        {
            g.setColour (juce::Colour (palette.text));
            g.setFont (wordmarkFont().withExtraKerningFactor (0.02f));
            // The text starts 7 px after the accent square (12 + 8 + 7 = 27) and the 39 taken off
            // leaves 12 px at the right edge.
            g.drawText ("HARMOLUX", juce::Rectangle<int> (bar.getX() + 27, bar.getY(), juce::jmax (0, bar.getWidth() - 39), bar.getHeight()),
                        juce::Justification::centredLeft, false);
        }

        g.setColour (juce::Colour (palette.dividerStrong));
        // A separator stands 7 px left of each of these. layoutToolbar leaves 13 px between the
        // focus button and whatever ends to its left, so the line falls inside that gap.
        for (auto* c : { static_cast<juce::Component*> (&sourceModeControl), static_cast<juce::Component*> (&focusButton) })
            if (c->isVisible())
                g.fillRect (c->getX() - 7, bar.getCentreY() - 9, 1, 18);
    }
}

// The key folds together what paintCanvasBackdrop draws from: image, colour, transparency, fit and
// dim. Anything new that changes the backdrop has to go into it, or two different backdrops would
// share a key. Dim counts in steps of 1/10000, so 0.35 enters as 3500. The second value says
// whether the backdrop covers its area completely.
CanvasBackdropLook AudioPluginAudioProcessorEditor::canvasBackdropLook() const
{
    const auto colour = canvasBackgroundColour();
    auto key = (juce::uint64) processor.canvasBgImage.hashCode64();
    for (const juce::uint64 v : { (juce::uint64) colour.getARGB(), (juce::uint64) transparentApplied, (juce::uint64) processor.canvasBgFit,
                                  (juce::uint64) juce::roundToInt (processor.canvasBgDim * 10000.0f) })
        key = hashCombine (key, v);
    return { (juce::int64) key, ! transparentApplied && colour.isOpaque() };
}

// Draws in the canvas's own coordinates, hence getLocalBounds() where paint() uses getBounds(). In
// a transparent window nothing is drawn, so what lies behind stays visible.
void AudioPluginAudioProcessorEditor::paintCanvasBackdrop (juce::Graphics& g)
{
    if (transparentApplied || canvas == nullptr)
        return;
    const auto area = canvas->getLocalBounds();
    fillRectOpaque (g, area, canvasBackgroundColour());
    backdropImage.draw (g, area, processor.canvasBgImage, processor.canvasBgFit, processor.canvasBgDim);
}

void AudioPluginAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    // Closes the measurement paint() opened, so it must come before the early return below, which
    // is taken whenever no MIDI file hint is showing.
    frameStats.paintEnded();
    // Something on the window changed: frames that rest run again (a paint at the end of a
    // frame only keeps them running).
    ++paintsCounted;
    pacer.wake (false);
    if (! midiDropHint)
        return;
    const auto accent = juce::Colour (themePalette().accent);
    // Inset by 6 px on each side; the lower bound of 0 keeps a window under 12 px from giving a
    // negative size.
    const juce::Rectangle<float> box (6.0f, 6.0f, (float) juce::jmax (0, getWidth() - 12), (float) juce::jmax (0, getHeight() - 12));
    g.setColour (accent.withAlpha ((juce::uint8) 26));
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (accent);
    g.drawRoundedRectangle (box, 6.0f, 2.0f);
    g.setFont (appFontName().isNotEmpty() ? fontForFamily (appFontName(), 15.0f, 600)
                                          : fontFromTypeface (FontRegistry::instance().sansTypeface (600), 15.0f));
    g.drawText ("Drop a MIDI file to load it", getLocalBounds(), juce::Justification::centred, false);
}

//==============================================================================
void AudioPluginAudioProcessorEditor::resized()
{
    if (frameClock != nullptr)
        frameClock->displayMayHaveChanged(); // a window resized or moved may be on another screen
    const int W = getWidth(), H = getHeight();
    const bool narrow = W < narrowWidth;

    themePalette().uiScale = uiScale;
    contentConstrainer.topBorder = windowChromeHeight();
    contentConstrainer.sideBorder = windowChromeWidth();

    // Focus mode gives the whole window to the canvas and returns early. The size tracking further
    // down is therefore skipped, and a resize made here does not mark the preset dirty in this
    // pass.
    if (focusApplied)
    {
        toolbarBounds = editBarBounds = statusBarBounds = {};
        editBar.setVisible (false);
        widgetPalette.setVisible (false);
        statusBar.setVisible (false);
        if (canvas != nullptr)
        {
            canvas->setBounds (0, 0, W, H);
            canvas->documentWidth = W;
            canvas->documentHeight = H;
        }
        // One button is kept as the corner control: full screen if it is visible, otherwise focus.
        // With floating controls present, those are shown in its place.
        auto& corner = fullScreenButton.isVisible() ? fullScreenButton : focusButton;
        if (floatingControls != nullptr)
        {
            corner.setVisible (false);
            floatingControls->show (*this, getLocalBounds());
        }
        else
        {
            corner.setBounds (W - 40, 8, 28, 28);
            corner.toFront (false);
        }
        recordOverlay.setTarget (this, getLocalBounds(), 36);
        layoutBugReportDialog();
        return;
    }

    if (floatingControls != nullptr)
        floatingControls->hide();

    // Heights are handed out from the top: toolbar, edit bar, status bar, then the canvas gets the
    // rest. Each is limited to what is left, so none goes negative in a very short window.
    const int T = juce::jmin (46, H);
    toolbarBounds = { 0, 0, W, T };
    layoutToolbar (W, T);

    const int top = T + layoutEditBar (W, H, T);
    // With H = 120, a 46 px toolbar and a 44 px edit bar, top is 90: the status bar gets 30
    // instead of 48 and the canvas 0.
    const int statusHeight = processor.statusBarVisible ? juce::jlimit (0, 48, H - top) : 0;
    statusBarBounds = statusHeight > 0 ? juce::Rectangle<int> (0, H - statusHeight, W, statusHeight) : juce::Rectangle<int>();
    statusBar.setBounds (statusBarBounds);
    statusBar.setVisible (! statusBarBounds.isEmpty());
    const int rest = juce::jmax (0, H - top - statusHeight);
    if (canvas != nullptr)
    {
        canvas->setBounds (0, top, W, rest);
        canvas->documentWidth = W;
        // The document size is the whole window's, not the canvas's: the canvas itself is shorter
        // by the bars above and below it.
        canvas->documentHeight = H;
    }
    recordOverlay.setTarget (this, { 0, top, W, rest }, 0);

    if (sizeTrackingReady && canvas != nullptr && (W != armedWidth || H != armedHeight))
    {
        // The first tracked size is only a baseline. If 1000x700 is stored here, a later pass at
        // 1100x700 counts as a resize and, when armed and not suppressed, marks the preset dirty
        // and schedules a save.
        if (armedWidth == 0 && armedHeight == 0)
        {
            armedWidth = W;
            armedHeight = H;
        }
        else
        {
            // Stored before deciding whether to persist, so a suppressed size becomes the new
            // baseline and is not taken for a user's resize on the next pass.
            armedWidth = W;
            armedHeight = H;
            if (resizeTrackerArmed && ! suppressResizePersist)
            {
                setPresetDirty (true);
                scheduleLayoutSave();
            }
            else
            {
                logMessage ("Resize NOT persisted (" + juce::String (W) + "x" + juce::String (H) + "): settled="
                            + juce::String (resizeTrackerArmed ? 1 : 0) + " suppressed=" + juce::String (suppressResizePersist ? 1 : 0) + ".");
            }
        }
    }

    layoutPalette (top, rest);
    layoutInspector (W, top, rest);

    // An open prompt covers the whole window and must stay above the palette, which has just been
    // brought to the front; true also gives it the keyboard focus.
    if (promptDialog.isVisible())
    {
        promptDialog.setBounds (getLocalBounds());
        promptDialog.toFront (true);
    }
    layoutBugReportDialog();
    juce::ignoreUnused (narrow);
}

// Works inwards from both ends. The right cluster is placed first, with R as the moving right
// edge; the source controls then share what is left between the brand and R. Changing a width or
// gap on the right therefore changes which source controls fit.
void AudioPluginAudioProcessorEditor::layoutToolbar (int W, int T)
{
    const bool narrow = W < narrowWidth;
    const bool medium = W < mediumWidth;
    const int y = (T - 28) / 2;
    const bool standalone = processor.isStandalone();

    // Visibility by width.
    settingsButton.setVisible (! narrow);
    fullScreenButton.setVisible (standalone && ! narrow);
    focusButton.setVisible (true);
    // Takes the place of the settings and full-screen buttons, which are hidden when narrow.
    moreButton.setVisible (narrow);
    saveButton.setVisible (presetDirty);
    saveButton.setIcon (narrow ? 18 : 0);
    saveButton.setIconOnly (narrow);
    layoutButton.setIcon (medium ? 14 : 0);
    layoutButton.setIconOnly (medium);

    // Right cluster, leftwards from the right edge.
    int R;
    if (moreButton.isVisible())
    {
        moreButton.setBounds (W - 40, y, 28, 28);
        R = W - 46;
    }
    else
    {
        R = W - 12;
    }
    // The order runs from right to left, so the focus button ends up leftmost. Each step is the 28
    // px button plus a 6 px gap; hidden buttons take no room.
    for (auto* b : { &settingsButton, &fullScreenButton, &focusButton })
        if (b->isVisible())
        {
            b->setBounds (R - 28, y, 28, 28);
            R -= 34;
        }
    // Widens the gap left of the focus button from 6 to 13 px, making room for the separator
    // paint() draws there.
    R -= 7;
    if (editButton.isVisible())
        R -= placeEndingAt (editButton, R, y, juce::jmax (editButton.getIdealWidth(), 56)) + 6;
    if (saveButton.isVisible())
        R -= placeEndingAt (saveButton, R, y, juce::jmax (saveButton.getIdealWidth(), narrow ? 30 : 52)) + 6;
    const int B = brandWidth();
    if (layoutButton.isVisible())
    {
        // The caption may take its ideal width only as far as the left cluster can spare it, and
        // never gets less than 40. At W = 400 with a 56 px edit button and no save button, R is
        // 251 and B is 8: the cap 251 - 8 - 156 - 109 is negative, so the width is 40 and R moves
        // to 205.
        const int width = juce::jmin (juce::jmax (layoutButton.getIdealWidth(), medium ? 40 : 110),
                                      juce::jmax (40, R - B - 156 * (narrow ? 1 : 0) - 109));
        R -= placeEndingAt (layoutButton, R, y, width) + 6;
    }

    // Left cluster.
    for (auto* c : std::initializer_list<juce::Component*> { &instrumentModeControl, &volumeSlider, &internalInstrumentButton,
                                                             &externalInstrumentButton, &openPluginButton, &scanButton,
                                                             &midiInButton, &audioButton, &midiFileButton, &ejectButton })
        c->setVisible (false);
    // Not among the controls hidden above: it stays in place at any width, so the source can still
    // be changed when no source control fits.
    sourceModeControl.setBounds (B + 25, y, 140, 28);

    externalInstrumentButton.setIconOnly (narrow);
    externalInstrumentButton.setSwatchColour (medium ? greenSwatch : 0);
    midiInButton.setIconOnly (narrow);
    audioButton.setIconOnly (narrow);
    settingsButton.setSwatchColour (updateAvailable ? themePalette().accent : 0);
    midiFileButton.setIconOnly (narrow);
    const bool hasSong = processor.midiFilePlayer.hasSong();
    midiFileButton.setSwatchColour (hasSong ? fileSwatch : themePalette().textFaint);

    // Source-specific controls.
    const int X0 = B + 173;
    // The room from X0 to R, less a gap of 8 px: X0 is B + 173, hence 181. With R = 205 and B = 8
    // it is 16, under the 34 px minimum, so no source control is shown and toolbarCompact is set.
    const int A = R - B - 181;
    toolbarCompact = false;
    auto showAt = [y] (juce::Component& c, int x, int width)
    {
        c.setBounds (x, y, width, 28);
        c.setVisible (true);
    };

    // The source controls were all hidden above, so each case shows only those that fit; one that
    // is not passed to showAt stays hidden.
    switch (sourceMode)
    {
        case 0:
        case 1:
        {
            auto& button = sourceMode == 0 ? midiInButton : audioButton;
            if (A < 34)
                toolbarCompact = true;
            else
                showAt (button, X0, juce::jmin (A, juce::jmax (button.getIdealWidth(), medium ? 44 : (sourceMode == 0 ? 150 : 160))));
            break;
        }
        case 3:
        {
            if (A < 34)
            {
                toolbarCompact = true;
                break;
            }
            const int w = juce::jmin (A, juce::jmax (midiFileButton.getIdealWidth(), medium ? 44 : 160));
            showAt (midiFileButton, X0, w);
            // Eject starts 4 px after the file button and ends at B + w + 203, which must stay 8
            // px clear of R. It is also left out when no song is loaded.
            if (hasSong && R - 8 >= B + w + 203)
                showAt (ejectButton, B + w + 177, 26);
            break;
        }
        default:
        {
            const int P = juce::jmax (externalInstrumentButton.getIdealWidth(), medium ? 34 : 120);
            const int I = juce::jmax (internalInstrumentButton.getIdealWidth(), medium ? 34 : 120);
            const int S = medium ? 64 : 160;
            // For the internal instrument, 72 and 168 are the volume slider's width S plus a gap
            // of 8.
            const int needed = pluginMode == 1 ? P : I + (medium ? 72 : 168);
            // The extra 80 is the mode switch, 72 wide, and its gap of 8. If that does not fit,
            // the switch goes and only the current mode's button is shown, shrunk to A if need be.
            // With medium and I = 34, needed is 106, so the full set takes an A of at least 186.
            if (A < needed + 80)
            {
                if (A < 34)
                    toolbarCompact = true;
                else if (pluginMode == 1)
                    showAt (externalInstrumentButton, X0, juce::jmin (A, P));
                else
                    showAt (internalInstrumentButton, X0, juce::jmin (A, I));
                break;
            }
            showAt (instrumentModeControl, X0, 72);
            // What A leaves after the mode switch: A - 80, counted from B + 253 to 8 px before R.
            const int F = juce::jmax (R - B - 261, 24);
            if (pluginMode == 1)
            {
                const int p = juce::jmin (F, P);
                showAt (externalInstrumentButton, B + 253, p);
                if (! medium)
                {
                    const int O = juce::jmax (openPluginButton.getIdealWidth(), 46);
                    const int N = juce::jmax (scanButton.getIdealWidth(), 40);
                    // Open and scan appear together or not at all; the sum is where scan would
                    // end, with 8 px before each of the two.
                    if (R >= B + p + O + N + 269)
                    {
                        showAt (openPluginButton, B + p + 261, O);
                        openPluginButton.setEnabled (processor.externalInstrument.hasPlugin());
                        showAt (scanButton, B + p + O + 269, N);
                    }
                }
            }
            else
            {
                const int i = juce::jmin (F, I);
                showAt (internalInstrumentButton, B + 253, i);
                const int sliderX = B + i + 261;
                // Passing the test on needed means F is at least I + S + 8, so the button has its
                // full width here and the slider gets all of S.
                showAt (volumeSlider, sliderX, juce::jmin (juce::jmax (R - sliderX - 8, 24), S));
            }
            break;
        }
    }
}

//==============================================================================
bool AudioPluginAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Either modifier counts, so the shortcuts work with Cmd on macOS and Ctrl elsewhere.
    const bool ctrl = mods.isCommandDown() || mods.isCtrlDown();
    const bool shift = mods.isShiftDown();
    const bool alt = mods.isAltDown();
    const int code = key.getKeyCode();
    // Accepts a letter's key code in upper or lower case, whichever arrives.
    const auto letter = [code] (char c) { return code == c || code == juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) c); };
    const bool dialogShowing = promptDialog.isVisible() || (chordLabelDialog != nullptr && chordLabelDialog->isVisible());

    if (ctrl && letter ('S'))
    {
        saveLayoutClicked();
        return true;
    }
    if (ctrl && letter ('R'))
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now - lastRecordKeyMs > 299)
        {
            lastRecordKeyMs = now;
            logMessage ("key: Ctrl/Cmd-R -> toggleRecording");
            toggleRecording();
        }
        else
        {
            logMessage ("key: Ctrl/Cmd-R ignored (key repeat within 300 ms)");
        }
        // An ignored repeat is still consumed, so it does not travel on to other key handlers.
        return true;
    }
    if (ctrl && letter ('O'))
    {
        importMidiFile();
        return true;
    }
    if (shift && ! ctrl && code == juce::KeyPress::spaceKey && ! dialogShowing)
    {
        // Switching on restarts the beat (MetronomeEngine::setEnabled).
        processor.metronome.setEnabled (! processor.metronome.enabled.load());
        return true;
    }
    if (alt && ! ctrl && letter ('D') && ! dialogShowing)
    {
        auto notes = processor.getSoundingNotes();
        // Lets the user label a chord just after releasing it: when the sounding notes give an
        // empty mask, the last chord is used if it is under 6 seconds old. If that is empty too,
        // the key falls through unhandled.
        if (chordMask (notes) == 0 && juce::Time::getMillisecondCounterHiRes() - music.lastChordMs < 6000.0)
            notes = music.lastChordNotes;
        if (chordMask (notes) != 0)
        {
            music.captureTarget = 1;
            openChordLabelDialog (notes, findChordDefinition (notes));
            return true;
        }
    }
    if (! ctrl && ! shift && ! alt && code == juce::KeyPress::spaceKey && ! dialogShowing
        && processor.midiFilePlayer.hasSong())
    {
        processor.midiFilePlayer.setPlaying (false);
        return true;
    }
    // Outside edit mode these keys are not consumed, so Delete or Ctrl+A cannot change the layout.
    if (canvas != nullptr && canvas->editMode)
    {
        if (! ctrl && ! shift && ! alt && (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey))
        {
            canvas->deleteSelected();
            return true;
        }
        if (ctrl && letter ('A'))
        {
            canvas->selectAll();
            return true;
        }
        if (ctrl && letter ('Z'))
        {
            if (shift)
                canvas->redo();
            else
                canvas->undo();
            return true; // also with nothing to undo or redo
        }
        // The brace is tested too because Shift can turn the bracket's key code into it. Shift
        // moves the selection all the way, without it one step.
        if (ctrl && (code == ']' || code == '}'))
        {
            canvas->moveSelectionInZOrder (shift ? WidgetCanvas::bringToFront : WidgetCanvas::bringForward);
            return true;
        }
        if (ctrl && (code == '[' || code == '{'))
        {
            canvas->moveSelectionInZOrder (shift ? WidgetCanvas::sendToBack : WidgetCanvas::sendBackward);
            return true;
        }
    }
    // Leaves one state per press: full screen first, then focus mode on the next Escape. With
    // neither active the key is passed on.
    if (code == juce::KeyPress::escapeKey && ! ctrl && ! shift && ! alt)
    {
        auto* top = getTopLevelComponent();
        if (top != nullptr && juce::Desktop::getInstance().getKioskModeComponent() == top)
        {
            toggleFullScreen();
            return true;
        }
        if (focusRequested)
        {
            focusRequested = false;
            syncFocusMode();
            // A component that is not showing cannot take the keyboard focus.
            if (isShowing())
                grabKeyboardFocus();
            return true;
        }
        return false;
    }
    return false;
}

//==============================================================================
// Toolbar captions.
void AudioPluginAudioProcessorEditor::updateLayoutButton()
{
    // "LAYOUT" stands in while there is no presets object. The caption feeds the button's ideal
    // width, which layoutToolbar reads; this method does not run the layout itself.
    const juce::String caption = presets != nullptr ? presets->buttonCaption() : juce::String ("LAYOUT");
    if (layoutButton.getButtonText() != caption)
        layoutButton.setButtonText (caption);
}
