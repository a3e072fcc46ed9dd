/*
 * Lays out, paints and handles the status bar: recording, clip grabbing, sustain, MIDI activity,
 * metronome, transport, a seek strip, timed messages and the key. Setters that affect the layout
 * store the new value and call relayout, which works out the areas that paint and the mouse
 * handlers then read. User actions leave through callbacks, except seeking, which writes targets
 * and request flags straight into the player. The player belongs to someone else and may be
 * absent, so the code that uses it tests for null.
 */
#include "editor/StatusBar.h"

#include "look/BarInk.h"
#include "engine/Log.h"
#include "look/Fonts.h"
#include "look/TextMetrics.h"
#include "look/ClickFocus.h"
#include "midi/MetronomeEngine.h"
#include "midi/MidiFilePlayer.h"
#include "services/DesktopOpen.h"
#include "theory/KeySpelling.h"
#include "theory/NoteNames.h"

#include <cmath>

namespace
{
juce::Font itemFont (int weight = 500) { return uiFont (14.5f, weight); }
juce::Font messageFont() { return uiFont (12.5f, 500); }

const juce::String ellipsis = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
// The same height as itemFont, handed to the metronome and transport bars so that their text
// matches the painted items.
constexpr float barFontHeight = 14.5f;
} // namespace

StatusBar::StatusBar()
{
    recordControl.setTooltip (juce::String (juce::CharPointer_UTF8 ("Start / stop recording \xe2\x80\x94 click the \xe2\x96\xbe to pick a format")));
    recordControl.onRecord = [this]
    {
        // The callback is looked up at click time, so the owner may set or replace it after
        // construction.
        if (onRecordClicked != nullptr)
            onRecordClicked();
    };
    recordControl.onFormatMenu = [this] { showRecordFormatMenu(); };
    addAndMakeVisible (recordControl);

    grabButton.setName ("Grab");
    grabButton.setButtonText ("Grab " + juce::String (clipSeconds) + " s");
    grabButton.setVariant (3);
    grabButton.setIcon (17);
    grabButton.dashedBorder = true;
    grabButton.setTooltip (juce::String (juce::CharPointer_UTF8 ("Audio only \xe2\x80\x94 click to save the last N seconds, or drag it into your DAW")));
    grabButton.getFiles = [this]
    {
        // Cleared before the grab so that nothingGrabbed cannot show the reason left by an earlier
        // one.
        grabFailure.clear();
        return grabClip != nullptr ? grabClip() : juce::Array<juce::File>();
    };
    grabButton.onNothingToDrag = [this] { nothingGrabbed(); };
    grabButton.onClick = [this] { grabClicked(); };
    addAndMakeVisible (grabButton);

    swatchAccent = themePalette().accent;
    sustainButton.setVariant (3);
    sustainButton.setSwatchColour (swatchAccent);
    sustainButton.setTooltip ("Toggle sustain");
    sustainButton.onClick = [this]
    {
        // Passes on the wanted state and leaves sustainOn alone. The button changes its look when
        // the owner answers with setSustain.
        if (onSustainToggled != nullptr)
            onSustainToggled (! sustainOn);
    };
    addAndMakeVisible (sustainButton);

    revealButton.setVariant (3);
    revealButton.setTooltip ("Reveal the saved file in the file manager");
    revealButton.onClick = [this] { revealClicked(); };
    // Added hidden: layoutMessage shows it while a message with a saved path is up.
    addChildComponent (revealButton);
}

StatusBar::~StatusBar()
{
    // The timer and the child bars go first, then the callbacks. The buttons' lambdas hold a raw
    // this, so clearing them keeps a child from calling into a bar that is being taken apart.
    stopTimer();
    transportBar.reset();
    metronomeBar.reset();
    recordControl.onRecord = nullptr;
    recordControl.onFormatMenu = nullptr;
    grabButton.getFiles = nullptr;
    grabButton.onNothingToDrag = nullptr;
    grabButton.onClick = nullptr;
    sustainButton.onClick = nullptr;
    revealButton.onClick = nullptr;
    onRecordClicked = nullptr;
    onRecordFormatChosen = nullptr;
    grabClip = nullptr;
    onClipSaved = nullptr;
    onSustainToggled = nullptr;
    onKeyChosen = nullptr;
}

//==============================================================================
void StatusBar::attachMetronome (MetronomeEngine* engine)
{
    if (engine == nullptr)
        return;
    // The bar is built once and stays on its engine. Call detachEngines before attaching another
    // one.
    if (metronomeBar == nullptr)
    {
        metronomeBar = std::make_unique<MetronomeBar> (*engine);
        metronomeBar->fixedFontSize = barFontHeight;
        metronomeBar->resized();
        metronomeBar->repaint();
        keepFocusOnClicks (*metronomeBar);
        addChildComponent (*metronomeBar);
    }
    relayout();
}

void StatusBar::attachPlayer (MidiFilePlayer* newPlayer)
{
    if (newPlayer == nullptr)
        return;
    player = newPlayer;
    if (transportBar == nullptr)
    {
        transportBar = std::make_unique<TransportBar> (*player);
        transportBar->setFontHeight (barFontHeight);
        keepFocusOnClicks (*transportBar);
        // Starts hidden: the relayout below shows it if the player item is on and a song is
        // loaded.
        addChildComponent (*transportBar);
    }
    relayout();
}

// To be called before the engine or the player is destroyed. The relayout at the end finds no
// player and empties the seek strip, which turns off its painting, progress updates and seeking.
void StatusBar::detachEngines()
{
    transportBar.reset();
    metronomeBar.reset();
    player = nullptr;
    relayout();
}

void StatusBar::setPlayerHasSong (bool hasSong)
{
    if (playerHasSong == hasSong)
        return;
    playerHasSong = hasSong;
    relayout();
}

void StatusBar::setItemVisible (int index, bool visible)
{
    // An index outside the item table is ignored, as is a call that changes nothing.
    if (index < 0 || index >= numItems || itemVisible[(size_t) index] == visible)
        return;
    itemVisible[(size_t) index] = visible;
    relayout();
}

void StatusBar::setNamingScheme (int scheme)
{
    if (namingScheme == scheme)
        return;
    namingScheme = scheme;
    // The key's text depends on the scheme, so its width has to be measured again.
    relayout();
}

void StatusBar::setKeyIndex (int index)
{
    if (keyIndex == index)
        return;
    keyIndex = index;
    relayout();
}

void StatusBar::setRecording (bool isRecording)
{
    if (recording == isRecording)
        return;
    recording = isRecording;
    recordControl.setRecording (isRecording);
    relayout();
}

void StatusBar::setRecordFormat (int format)
{
    if (recordFormat == format)
        return;
    recordFormat = format;
    // The clamp is for the control alone. recordFormat keeps the value as given, and the menu
    // ticks an entry by comparing with that.
    recordControl.setFormat (juce::jlimit (0, 2, format));
    relayout();
}

void StatusBar::setRecordElapsed (int seconds)
{
    recordControl.setElapsedSeconds (seconds);
}

void StatusBar::setSustain (bool on)
{
    if (sustainOn == on)
        return;
    sustainOn = on;
    sustainButton.setVariant (on ? 2 : 3);
    sustainButton.repaint();
}

void StatusBar::setClipSeconds (int seconds)
{
    if (clipSeconds == seconds)
        return;
    clipSeconds = seconds;
    grabButton.setButtonText ("Grab " + juce::String (seconds) + " s");
    relayout();
}

void StatusBar::setVideoAvailable (bool available)
{
    videoAvailable = available;
}

void StatusBar::setMidiActivity (bool active)
{
    if (midiActive == active)
        return;
    midiActive = active;
    // The halo of an active dot reaches 3 pixels left of the area, so the repaint is widened by 4
    // to draw and erase it whole.
    if (itemVisible[midiInItem])
        repaint (midiInArea.expanded (4));
}

// The played part of the song from 0 to 1, for example 0.25 at 30 s of 120 s. Without a player, or
// with a length or position that cannot be used, it is 0.
double StatusBar::seekFraction() const
{
    if (player == nullptr)
        return 0.0;
    const double d = player->songLengthSeconds;
    // Written as a negated comparison so that a NaN length is caught along with zero and negative
    // ones.
    if (! (d > 0.0) || ! std::isfinite (d))
        return 0.0;
    const double position = player->publishedPosition.load();
    if (! std::isfinite (position))
        return 0.0;
    return juce::jlimit (0.0, 1.0, juce::jmax (position, 0.0) / d);
}

void StatusBar::updateProgress()
{
    if (seekStrip.isEmpty() || player == nullptr)
        return;
    const int pixels = juce::roundToInt (seekStrip.getWidth() * seekFraction());
    // Repaints when the position has moved by a whole pixel. On a strip 800 pixels wide a song of
    // 200 s moves 4 pixels a second, so calls in between cost no painting.
    if (pixels == lastProgressPixels)
        return;
    lastProgressPixels = pixels;
    repaint (seekStrip);
}

void StatusBar::showSavedMessage (const juce::String& path, int extraFiles)
{
    if (path.isEmpty())
        return;
    // A non-empty savedPath is what makes layoutMessage add the reveal button and what
    // revealClicked opens. Starting the timer again gives a new message its full time even if an
    // older one is still showing.
    savedPath = path;
    message = "Saved to " + path + (extraFiles > 0 ? " +" + juce::String (extraFiles) + " stems" : juce::String());
    startTimer (messageMilliseconds);
    relayout();
}

void StatusBar::showMessage (const juce::String& text)
{
    if (text.isEmpty())
        return;
    // Without a path the reveal button stays away, so it cannot point at the file of an earlier
    // message.
    savedPath.clear();
    message = text;
    startTimer (messageMilliseconds);
    relayout();
}

void StatusBar::timerCallback()
{
    messageExpired();
}

void StatusBar::messageExpired()
{
    // A JUCE timer repeats until stopped. The relayout below also brings back the items that had
    // made room for the message.
    stopTimer();
    message.clear();
    savedPath.clear();
    relayout();
}

//==============================================================================
juce::String StatusBar::keyText() const
{
    // An empty table would give the clamp below an upper limit of -1, so it is handled first.
    if (keyTable().empty())
        return {};
    return keyDisplayName (juce::jlimit (0, (int) keyTable().size() - 1, keyIndex), namingScheme);
}

// Shortens a text from the front, so that the file name at the end of a path stays readable. One
// character is dropped per round, with the ellipsis counted in the width. At least one character
// is kept, so the result can still be wider than asked when the width is tiny.
juce::String StatusBar::elideStart (const juce::String& text, const juce::Font& font, int width)
{
    if (glyphRunPixels (font, text) <= width)
        return text;
    auto rest = text;
    while (rest.length() >= 2 && glyphRunPixels (font, ellipsis + rest) > width)
        rest = rest.substring (1);
    return ellipsis + rest;
}

void StatusBar::resized()
{
    relayout();
}

// Works out the whole bar again: measures the items, drops those that do not fit, places the rest
// from the left with the key at the right, and gives the remaining gap to the message. If the
// message needs more room, a second pass keeps just the recorder and the transport. The choice
// starts afresh from itemVisible on each call, so dropped items return once there is space.
void StatusBar::relayout()
{
    ++layoutCount;
    const int W = getWidth(), H = getHeight();

    const bool playerShown = itemVisible[playerItem] && player != nullptr && playerHasSong;
    seekStrip = playerShown ? juce::Rectangle<int> (0, 0, W, juce::jmin (H, 6)) : juce::Rectangle<int>();
    const int stripHeight = seekStrip.getHeight();
    const juce::Rectangle<int> content (12, stripHeight, juce::jmax (0, W - 24), juce::jmax (0, H - stripHeight));
    // No real pixel count is -1, so the next updateProgress repaints even if the new width gives
    // the old number.
    lastProgressPixels = -1;

    // The 14 covers the 6 pixels paint leaves between label and key name, plus 8 spare.
    const int keyWidth = glyphRunPixels (itemFont (700), keyText()) + glyphRunPixels (itemFont(), "Key") + 14;
    // Paint starts the text 15 pixels in, after the dot. The other 8 are spare.
    const int midiWidth = glyphRunPixels (itemFont(), "MIDI in") + 23;
    const int metroHeight = juce::jmax (0, juce::jmin (H - 8, 34));
    const int metroWidth = metronomeBar != nullptr ? metronomeBar->getIdealWidth (metroHeight) : 0;
    const int transportHeight = juce::jmax (0, juce::jmin (content.getHeight() - 4, 30));
    const int transportWidth = transportBar != nullptr ? transportBar->getPreferredWidth (transportHeight) : 0;
    const int recordWidth = recordControl.getIdealWidth();
    const int grabWidth = grabButton.getIdealWidth();
    const int sustainWidth = sustainButton.getIdealWidth();

    bool rec = itemVisible[recordItem], grab = itemVisible[grabClipItem], sus = itemVisible[sustainItem],
         midi = itemVisible[midiInItem], key = itemVisible[keyItem];
    bool metro = itemVisible[metronomeItem] && metronomeBar != nullptr;
    const bool transport = playerShown && transportBar != nullptr;

    // The width the items still switched on would take. It reads the flags by reference, so each
    // call sees what the loop below has dropped so far.
    const auto required = [&]
    {
        int sum = 0;
        const std::pair<bool, int> items[] = { { rec, recordWidth }, { grab, grabWidth }, { sus, sustainWidth },
                                               { midi, midiWidth }, { metro, metroWidth }, { transport, transportWidth } };
        for (const auto& [on, width] : items)
            sum += on ? width + 8 : 0;
        // The 16 is the room for the separator. With a key there are 8 more for the gap beside it.
        return sum + (key ? keyWidth + 24 : 16);
    };
    // The order is the order of sacrifice: metronome first, key last, stopping as soon as the rest
    // fits. With 500 pixels of room and 620 required, dropping a metronome of 150 frees 158 with
    // its gap, and the remaining 462 fit. The recorder and the transport are not in the list and
    // stay.
    for (bool* item : { &metro, &grab, &midi, &sus, &key })
        if (content.getWidth() < required())
            *item = false;

    auto area = content;
    keyArea = {};
    if (key)
    {
        // Cut off before the other items are placed, so that their right limit already leaves out
        // the key and its gap.
        keyArea = area.removeFromRight (juce::jmin (area.getWidth(), keyWidth));
        area.removeFromRight (juce::jmin (8, area.getWidth()));
    }

    midiInArea = {};
    // A negative position means no separator, which is what paint tests.
    separatorX = -1;
    int x = area.getX();
    const int right = area.getRight();
    // Takes a slot at the left edge of the free room and moves x past it and an 8 pixel gap. Both
    // steps are capped, so x cannot pass right: at x 90 with right at 100, a width of 30 gives a
    // slot of 10 and leaves x at 100. The slot carries no vertical position, which the callers
    // add.
    const auto consume = [&x, right] (int width)
    {
        const int used = juce::jmin (width, right - x);
        const int start = x;
        x += used;
        x += juce::jmin (8, right - x);
        return juce::Rectangle<int> (start, 0, used, 0);
    };
    const auto centredIn = [&area] (juce::Rectangle<int> slot, int width, int height)
    {
        // The component keeps its full width around the slot's centre, so in a slot that was cut
        // short it sticks out on both sides instead of shrinking.
        return juce::Rectangle<int> (slot.getCentreX() - width / 2, area.getY() + (area.getHeight() - height) / 2, width, height);
    };
    const auto placeRecordAndTransport = [&] (bool withOthers)
    {
        if (rec)
            recordControl.setBounds (centredIn (consume (recordWidth), recordWidth, 28));
        if (withOthers)
        {
            if (grab)
                grabButton.setBounds (centredIn (consume (grabWidth), grabWidth, 28));
            // The line is drawn when there is something on both sides of it. At x 200 it stands at
            // 208, in the middle of its 16 pixels, and the next item starts at 216.
            if ((rec || grab) && (sus || midi || metro || transport))
            {
                const int slot = juce::jmin (16, right - x);
                separatorX = x + slot / 2;
                x += slot;
            }
            if (sus)
                sustainButton.setBounds (centredIn (consume (sustainWidth), sustainWidth, 28));
            if (midi)
            {
                const auto slot = consume (midiWidth);
                midiInArea = { slot.getX(), area.getY(), slot.getWidth(), area.getHeight() };
            }
            if (metro)
            {
                const auto slot = consume (metroWidth);
                metronomeBar->setBounds (slot.getX(), area.getY() + (area.getHeight() - metroHeight) / 2, slot.getWidth(), metroHeight);
            }
        }
        if (transport)
        {
            const auto slot = consume (transportWidth);
            transportBar->setBounds (slot.getX(), area.getY() + (area.getHeight() - transportHeight) / 2, slot.getWidth(), transportHeight);
        }
    };
    placeRecordAndTransport (true);

    // Items that were dropped keep their old bounds, so hiding them here is what takes them off
    // the bar.
    recordControl.setVisible (rec);
    grabButton.setVisible (grab);
    sustainButton.setVisible (sus);
    if (metronomeBar != nullptr)
        metronomeBar->setVisible (metro);
    if (transportBar != nullptr)
        transportBar->setVisible (transport);

    // The message gets what is left after the last item, with 4 pixels of air at both ends. A
    // false result means it is too little to read, and the simpler layout below replaces the first
    // one.
    if (! layoutMessage ({ x + 4, area.getY(), juce::jmax (0, right - x - 8), area.getHeight() }))
    {
        grabButton.setVisible (false);
        sustainButton.setVisible (false);
        if (metronomeBar != nullptr)
            metronomeBar->setVisible (false);
        // Empty areas stop paint from drawing the two items and mouseUp from opening the key menu
        // on a key that is not shown.
        midiInArea = keyArea = {};
        separatorX = -1;
        x = content.getX();
        // The key's room is free now, so this pass runs to the content's full right edge.
        const int fullRight = content.getRight();
        const auto placeAgain = [&] (juce::Component& c, int width, int height)
        {
            const int used = juce::jmin (width, fullRight - x);
            c.setBounds (x + used / 2 - width / 2, area.getY() + (area.getHeight() - height) / 2, width, height);
            x += used;
            x += juce::jmin (8, fullRight - x);
        };
        if (rec)
            placeAgain (recordControl, recordWidth, 28);
        if (transport)
        {
            const int used = juce::jmin (transportWidth, fullRight - x);
            // Unlike the recorder, the transport is given the shortened width when the room runs
            // out.
            transportBar->setBounds (x, area.getY() + (area.getHeight() - transportHeight) / 2, used, transportHeight);
            x += used;
            x += juce::jmin (8, fullRight - x);
        }
        // The result is not needed: nothing more is given up, and the message is elided to what
        // there is.
        layoutMessage ({ x + 4, area.getY(), juce::jmax (0, fullRight - x - 8), area.getHeight() });
    }
    repaint();
}

// Places the message and its reveal button in the area and returns whether there was enough room.
// A message that does not fit is still placed, and no message counts as fitting, so an empty one
// does not push items away.
bool StatusBar::layoutMessage (juce::Rectangle<int> area)
{
    revealButton.setVisible (false);
    elidedMessage.clear();
    messageArea = area;
    if (message.isEmpty())
        return true;

    const bool withPath = savedPath.isNotEmpty();
    const int revealWidth = withPath ? revealButton.getIdealWidth() : 0;
    // Both cases ask for 92 pixels of text: the 100 is those 92 plus the 8 pixel gap before the
    // button. A button of 60 therefore needs an area of 160.
    const bool fits = area.getWidth() >= (withPath ? revealWidth + 100 : 92);
    const int width = withPath ? juce::jmax (20, area.getWidth() - revealWidth - 8) : juce::jmax (20, area.getWidth());
    elidedMessage = elideStart (message, messageFont(), width);
    // Shrunk to the text's real width, so that the reveal button stands right behind a short
    // message and not at the far end.
    messageArea = { area.getX(), area.getY(), juce::jmax (0, juce::jmin (width, glyphRunPixels (messageFont(), elidedMessage))),
                    area.getHeight() };
    if (withPath)
    {
        revealButton.setBounds (messageArea.getRight() + 8, area.getY() + (area.getHeight() - 28) / 2, revealWidth, 28);
        revealButton.setVisible (true);
    }
    return fits;
}

void StatusBar::lookAndFeelChanged()
{
    const auto accent = themePalette().accent;
    // The swatch colour is set when the accent has changed. The relayout runs either way, since
    // fonts and widths may differ, and its repaint picks up new colours.
    if (accent != swatchAccent)
    {
        swatchAccent = accent;
        sustainButton.setSwatchColour (accent);
    }
    relayout();
}

//==============================================================================
std::vector<int> StatusBar::barLineXs() const
{
    std::vector<int> xs;
    if (seekStrip.isEmpty() || player == nullptr)
        return xs;
    const double d = player->songLengthSeconds;
    const auto bars = player->sharedBarTimes; // held while in use
    if (! (d > 0.0) || bars == nullptr)
        return xs;
    const int n = (int) bars->size();
    const double spacing = seekStrip.getWidth() / (double) juce::jmax (n, 1);
    // Bar lines closer than 5 pixels on average are thinned out. 400 bars on 800 pixels are 2
    // pixels apart, so the step is 3 and the lines stand about 6 apart.
    const int step = spacing >= 5.0 ? 1 : juce::jmax (1, (int) std::ceil (5.0 / spacing));
    for (int i = 0; i < n; i += step)
    {
        const double t = (*bars)[(size_t) i];
        // Lines at the very start or end would sit on the strip's edges, so they are left out.
        if (t > 0.0 && t < d)
            xs.push_back (seekStrip.getX() + (int) (t / d * seekStrip.getWidth()));
    }
    return xs;
}

void StatusBar::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.fillAll (barInk::barBackground());
    g.setColour (barInk::divider());
    // The seek strip also starts at the top row, so it covers this line when a song is loaded.
    g.fillRect (0, 0, W, 1);

    if (! seekStrip.isEmpty() && player != nullptr)
    {
        g.setColour (barInk::stripBackground());
        g.fillRect (seekStrip);
        const double f = seekFraction();
        if (f > 0.0)
        {
            g.setColour (barInk::accent());
            g.fillRect (juce::Rectangle<float> ((float) seekStrip.getX(), (float) seekStrip.getY(),
                                                (float) (f * seekStrip.getWidth()), (float) seekStrip.getHeight()));
        }
        g.setColour (juce::Colour (0x57FFFFFFu));
        for (const int x : barLineXs())
            g.fillRect (x, seekStrip.getY(), 1, seekStrip.getHeight());
        g.setColour (juce::Colours::white);
        // The playhead is 2 pixels wide and centred on the position. It comes after the bar lines
        // so that they do not cut through it.
        g.fillRect (juce::Rectangle<float> ((float) (seekStrip.getX() + f * seekStrip.getWidth() - 1.0), (float) seekStrip.getY(),
                                            2.0f, (float) seekStrip.getHeight()));
    }

    if (separatorX >= 0)
    {
        g.setColour (barInk::separator());
        g.fillRect (separatorX, H / 2 - 9, 1, 18);
    }

    if (itemVisible[midiInItem] && ! midiInArea.isEmpty())
    {
        const float x = (float) midiInArea.getX();
        // Half of the 7 pixel dot, which centres it in the area. The halo below adds 3 pixels on
        // each side, hence 13.
        const float y = (float) (midiInArea.getY() + midiInArea.getHeight() / 2) - 3.5f;
        if (midiActive)
        {
            g.setColour (juce::Colour (0x403DDC8Au));
            g.fillEllipse (x - 3.0f, y - 3.0f, 13.0f, 13.0f);
        }
        g.setColour (juce::Colour (midiActive ? 0xFF3DDC8Au : 0x663DDC8Au));
        g.fillEllipse (x, y, 7.0f, 7.0f);
        g.setColour (barInk::textSecondary());
        g.setFont (itemFont());
        g.drawText ("MIDI in", midiInArea.getX() + 15, midiInArea.getY(), juce::jmax (0, midiInArea.getWidth() - 15),
                    midiInArea.getHeight(), juce::Justification::centredLeft, false);
    }

    if (elidedMessage.isNotEmpty() && ! messageArea.isEmpty())
    {
        g.setColour (barInk::textMuted());
        g.setFont (messageFont());
        g.drawText (elidedMessage, messageArea, juce::Justification::centredLeft, false);
    }

    if (itemVisible[keyItem] && ! keyArea.isEmpty())
    {
        // Measured with the same font as in relayout, so that label and name fill the width
        // reserved there.
        const int keyLabelWidth = glyphRunPixels (itemFont(), "Key");
        g.setColour (barInk::textSecondary());
        g.setFont (itemFont());
        g.drawText ("Key", keyArea.getX(), keyArea.getY(), keyLabelWidth + 4, keyArea.getHeight(), juce::Justification::centredLeft, false);
        g.setColour (barInk::textPrimary());
        g.setFont (itemFont (700));
        const int textX = keyArea.getX() + keyLabelWidth + 6;
        g.drawText (keyText(), textX, keyArea.getY(), juce::jmax (0, keyArea.getRight() - textX), keyArea.getHeight(),
                    juce::Justification::centredLeft, false);
    }
}

//==============================================================================
void StatusBar::mouseDown (const juce::MouseEvent& e)
{
    // The strip is at most 6 pixels high, so 4 pixels below it also count as a hit. A press
    // further down is left to mouseUp.
    if (seekStrip.isEmpty() || player == nullptr || e.y >= seekStrip.getBottom() + 4)
        return;
    scrubbing = true;
    // The player is marked as scrubbed and stopped before the first seek is requested.
    player->scrubbing = true;
    player->releaseAllRequest = true;
    player->playing = false;
    seekTo (e.x);
}

void StatusBar::mouseDrag (const juce::MouseEvent& e)
{
    // A drag counts if it began on the strip. It may then leave the strip, as seekTo clamps the
    // position.
    if (scrubbing)
        seekTo (e.x);
}

void StatusBar::mouseUp (const juce::MouseEvent& e)
{
    if (scrubbing)
    {
        scrubbing = false;
        // The engines may have been detached during the drag, so the player is tested again.
        if (player != nullptr)
        {
            player->scrubbing = false;
            player->retriggerRequest = true;
        }
        // Returning here keeps a scrub that ends over the key from opening the key menu.
        return;
    }
    if (itemVisible[keyItem] && keyArea.contains (e.getPosition()))
        showKeyMenu();
}

void StatusBar::seekTo (int x)
{
    if (player == nullptr || seekStrip.isEmpty() || ! (player->songLengthSeconds > 0.0))
        return;
    // Pixels to seconds: x 200 on a strip of 800 that starts at 0 is 30 s of a 120 s song. A
    // position outside the strip gives the start or the end.
    const double target = juce::jlimit (0.0, 1.0, (x - seekStrip.getX()) / (double) seekStrip.getWidth()) * player->songLengthSeconds;
    player->seekTarget = juce::jmax (target, 0.0);
    // Raised after the target is stored, so that whoever acts on the request finds the new
    // position.
    player->seekRequest = true;
    repaint();
}

//==============================================================================
juce::PopupMenu StatusBar::buildRecordFormatMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("RECORD AS");
    // The ids are the format plus one, because a popup menu returns 0 when it is dismissed.
    menu.addItem (1, "Audio (wav)", true, recordFormat == 0);
    menu.addItem (2, "Video + audio (mp4)", videoAvailable, recordFormat == 1);
    menu.addItem (3, "MIDI performance (mid)", true, recordFormat == 2);
    menu.addSeparator();
    // A note, not a choice: disabled, so its id of 0 cannot come back as a pick.
    menu.addItem (juce::PopupMenu::Item ("Video captures the visualization plus audio.").setID (0).setEnabled (false));
    return menu;
}

void StatusBar::handleRecordFormatResult (int result)
{
    if (result <= 0)
        return;
    // The bar takes the format over before the callback runs, so the owner finds it up to date.
    // The callback also runs when the current format is picked again.
    setRecordFormat (result - 1);
    if (onRecordFormatChosen != nullptr)
        onRecordFormatChosen (result - 1);
}

void StatusBar::showRecordFormatMenu()
{
    // The menu is answered later, when the bar may be gone. The safe pointer is null by then and
    // the answer is dropped.
    buildRecordFormatMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&recordControl),
                                           [safe = juce::Component::SafePointer<StatusBar> (this)] (int result)
                                           {
                                               if (safe != nullptr)
                                                   safe->handleRecordFormatResult (result);
                                           });
}

juce::PopupMenu StatusBar::buildKeyMenu() const
{
    juce::PopupMenu menu, major, minor;
    menu.addSectionHeader ("Key");
    const auto& keys = keyTable();
    // The ids run through both submenus as table index plus one, so index 5 is id 6 wherever it
    // appears and the result needs no lookup.
    for (int i = 0; i < (int) keys.size(); ++i)
        (keys[(size_t) i].minor != 0 ? minor : major)
            .addItem (i + 1, localizeNoteName (keys[(size_t) i].name, namingScheme), true, i == keyIndex);
    menu.addSubMenu ("Major", major);
    menu.addSubMenu ("Minor", minor);
    return menu;
}

void StatusBar::handleKeyMenuResult (int result)
{
    if (result <= 0)
        return;
    setKeyIndex (result - 1);
    if (onKeyChosen != nullptr)
        onKeyChosen (result - 1);
}

void StatusBar::showKeyMenu()
{
    // The key is painted, not a component, so the menu is tied to its area on the screen.
    buildKeyMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (keyArea)),
                                  [safe = juce::Component::SafePointer<StatusBar> (this)] (int result)
                                  {
                                      if (safe != nullptr)
                                          safe->handleKeyMenuResult (result);
                                  });
}

//==============================================================================
void StatusBar::grabClicked()
{
    grabFailure.clear();
    const auto files = grabClip != nullptr ? grabClip() : juce::Array<juce::File>();
    // The first file decides: if it is not on disk the grab counts as failed and onClipSaved is
    // not called. Further files are not checked here.
    if (files.isEmpty() || files[0].getFullPathName().isEmpty() || ! files[0].existsAsFile())
    {
        nothingGrabbed();
        return;
    }
    // The files after the first are reported as stems, so four files read as +3 stems.
    showSavedMessage (files[0].getFullPathName(), files.size() - 1);
    if (onClipSaved != nullptr)
        onClipSaved (files);
}

// The shared end of a click or a drag that gave no clip. A reason set in grabFailure during the
// grab is preferred to the general text.
void StatusBar::nothingGrabbed()
{
    const auto text = grabFailure.isNotEmpty() ? grabFailure : juce::String ("No clip saved - nothing has been recorded yet");
    logMessage ("Grab clip: " + text);
    showMessage (text);
}

void StatusBar::revealClicked()
{
    const juce::File file (savedPath);
    // The path is cleared when the message expires and the file may have been moved or deleted
    // since the save. In these cases the click does nothing.
    if (savedPath.isEmpty() || ! juce::File::isAbsolutePath (savedPath) || ! file.existsAsFile())
        return;
    juce::String problem;
    if (! harmolux::revealInFileManager (file, problem, openerSearchPath))
    {
        logMessage ("Reveal failed: " + problem);
        // This replaces the saved message and clears its path, so the reveal button disappears
        // with it.
        showMessage ("Could not show the file: " + problem);
    }
}
