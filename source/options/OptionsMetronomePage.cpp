// The Metronome page: the tempo bar and the click's settings. The controls write the processor's
// metronome directly; the audio thread reads those atomics at its next block.

#include "look/MetronomeBar.h"
#include "midi/MetronomeEngine.h"
#include "options/OptionsLabels.h"
#include "options/OptionsPanel.h"

namespace
{
const char* const metronomeFileBlurb = "While a file plays, the click takes its tempo, its bar lines and its time signature "
                                       "from the file, including any tempo changes inside it. The BPM above is locked and "
                                       "shows the file's own tempo; pause and it is yours again.";
} // namespace

// Runs once, from the panel's constructor, before setMetronome has handed over an engine. The
// handlers therefore test the pointer each time they fire and drop the change while it is null.
void OptionsPanel::buildMetronomeControls()
{
    setUpOptionsLabel (metroSoundLabel, "Sound", 13.0f, 13);
    setUpOptionsLabel (metroVolumeLabel, "Volume", 13.0f, 13);
    setUpOptionsLabel (metroSubdivLabel, "Subdivision", 13.0f, 13);
    metroSoundChoice.addItemList ({ "Click", "Beep", "Wood", "Tick" }, 1);
    metroSubdivChoice.addItemList ({ "Beats", "Eighths", "Triplets", "Sixteenths" }, 1);
    metroVolumeSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    metroVolumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    metroVolumeSlider.setRange (0.0, 1.0, 0.01);

    metroSoundChoice.onChange = [this]
    {
        // JUCE keeps item id 0 for "nothing selected", so the list starts at 1 while the stored
        // sound starts at 0: "Click" has id 1 and is stored as 0, "Tick" has id 4 and is stored as
        // 3.
        const int id = metroSoundChoice.getSelectedId();
        if (metronome != nullptr && id > 0)
            metronome->sound.store (juce::jlimit (0, 3, id - 1), std::memory_order_release);
    };
    metroVolumeSlider.onValueChange = [this]
    {
        if (metronome != nullptr)
            metronome->volume.store ((float) juce::jlimit (0.0, 1.0, metroVolumeSlider.getValue()), std::memory_order_release);
    };
    metroSubdivChoice.onChange = [this]
    {
        // Unlike the sound, the subdivision is stored as the item id itself, from 1 for "Beats" to
        // 4 for "Sixteenths".
        const int id = metroSubdivChoice.getSelectedId();
        if (metronome != nullptr && id > 0)
            metronome->subdivision.store (juce::jlimit (1, 4, id), std::memory_order_release);
    };
    metroAccentSwitch.onChange = [this] (bool on)
    {
        if (metronome != nullptr)
            metronome->accent.store (on, std::memory_order_release);
    };
    metroAudibleSwitch.onChange = [this] (bool on)
    {
        if (metronome != nullptr)
            metronome->audible.store (on, std::memory_order_release);
    };
    metroInCaptureSwitch.onChange = [this] (bool on)
    {
        if (metronome != nullptr)
            metronome->inCapture.store (on, std::memory_order_release);
    };
    metroHostSyncSwitch.onChange = [this] (bool on)
    {
        if (metronome != nullptr)
            metronome->hostSync.store (on, std::memory_order_release);
    };
    // This choice is not a field of the engine: it goes out through a callback, and
    // setFollowMidiFile brings the state back in.
    followMidiFileSwitch.onChange = [this] (bool on)
    {
        if (onFollowMidiFileChanged)
            onFollowMidiFileChanged (on);
    };
    // The controls join the content hidden. buildPage shows those the current page has listed and
    // hides the rest, so a new control must be added here and also placed by a page.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &metroSoundLabel, &metroVolumeLabel, &metroSubdivLabel, &metroSoundChoice, &metroSubdivChoice,
             &metroVolumeSlider, &metroAccentSwitch, &metroAudibleSwitch, &metroInCaptureSwitch, &metroHostSyncSwitch,
             &followMidiFileSwitch })
        content.addChildComponent (*c);
}

// Takes the engine, copies its state into the controls and lays the page out again. A null engine
// leaves the control values alone, and the page then shows only its callout.
void OptionsPanel::setMetronome (MetronomeEngine* engine, bool hostTempo)
{
    metronome = engine;
    hostTempoAvailable = hostTempo;
    if (engine != nullptr)
    {
        // The tempo bar needs an engine to be constructed, so it is made at the first non-null one
        // and kept for later calls.
        if (tempoBar == nullptr)
        {
            tempoBar = std::make_unique<MetronomeBar> (*engine);
            content.addChildComponent (*tempoBar);
        }
        // Loading must not fire the change handlers, which would write the values straight back to
        // the engine. The +1 undoes the -1 of the sound handler, and the limit keeps the id within
        // the four items.
        metroSoundChoice.setSelectedId (juce::jlimit (0, 3, engine->sound.load()) + 1, juce::dontSendNotification);
        metroVolumeSlider.setValue (engine->volume.load(), juce::dontSendNotification);
        metroSubdivChoice.setSelectedId (juce::jlimit (1, 4, engine->subdivision.load()), juce::dontSendNotification);
        metroAccentSwitch.setOn (engine->accent.load(), false);
        metroAudibleSwitch.setOn (engine->audible.load(), false);
        metroInCaptureSwitch.setOn (engine->inCapture.load(), false);
        metroHostSyncSwitch.setOn (engine->hostSync.load(), false);
    }
    // The layout depends on both arguments: the engine decides between callout and full page, the
    // host flag decides whether the host tempo row exists.
    resized();
}

void OptionsPanel::setFollowMidiFile (bool on)
{
    followMidiFileSwitch.setOn (on, false);
}

// Places the existing controls in sections from top to bottom; the order of the calls is the order
// on the page. Nothing is created here, so it can run at each layout.
void OptionsPanel::buildMetronomePage (PageLayout& layout, juce::Rectangle<int>& area)
{
    styleOwnPageLabels();
    if (metronome == nullptr)
    {
        layout.addCallout ("The metronome is still starting up.");
        return;
    }
    // The text width inside a card, with 16 pixels off each side. It must match the width the
    // blurbs are drawn in, since the row height is computed from it.
    const int w = area.getWidth() - 32;
    auto& parts = layout.parts;
    auto labelRow = [&] (juce::Label& label, juce::Component& control, int controlWidth)
    { placeLabelAndControl (parts, layout.nextRow (46), label, 120, control, controlWidth); };
    auto toggleRow = [&] (const char* title, const char* blurb, ToggleSwitch& toggle)
    { layout.addToggleRow (layout.nextRow (toggleRowHeight (blurb, w)), title, blurb, toggle); };

    layout.beginSection ("Transport");
    // The bar is 44 high in a row of 52, which leaves 4 pixels above and below.
    const auto bar = layout.nextRowWithoutDivider (52);
    if (tempoBar != nullptr)
        parts.showOnPage (*tempoBar, bar.withSizeKeepingCentre (bar.getWidth(), 44));
    layout.endSection();

    layout.beginSection ("Click");
    labelRow (metroSoundLabel, metroSoundChoice, 160);
    labelRow (metroVolumeLabel, metroVolumeSlider, 240);
    labelRow (metroSubdivLabel, metroSubdivChoice, 160);
    toggleRow ("Accent downbeat", "Louder click on beat 1.", metroAccentSwitch);
    layout.endSection();

    layout.beginSection ("Output");
    toggleRow ("Play click out loud", "Through your monitoring output.", metroAudibleSwitch);
    toggleRow ("Include in recordings & meters", "Off keeps the click out of your bounces and out of the visualizers.",
               metroInCaptureSwitch);
    // Without a host tempo the switch gets no row, so buildPage keeps it hidden.
    if (hostTempoAvailable)
        toggleRow ("Follow host tempo", "Take the tempo from the DAW instead of the tap control above.", metroHostSyncSwitch);
    layout.endSection();

    layout.beginSection ("MIDI file");
    toggleRow ("Follow the MIDI file", metronomeFileBlurb, followMidiFileSwitch);
    layout.endSection();
}
