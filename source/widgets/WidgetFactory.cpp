/*
 * Creates widgets from their type ids and wires them to one processor. makeWidgetFactoryServices
 * wraps processor access in callbacks, makeWidgetOfType chooses the class and hands it those
 * callbacks or the processor's members, and createWidget adds the MIDI wake link.
 * makeWidgetFactory packs this into a single callable for the canvas. The services and the widgets
 * refer to the processor without owning it, so it must outlive them.
 */
#include "widgets/WidgetFactory.h"

#include "canvas/PlaceholderWidget.h"
#include "widgets/CameraWidget.h"
#include "engine/WidgetTypes.h"
#include "engine/PluginProcessor.h"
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
#include "widgets/music/MetronomeStripWidget.h"
#include "widgets/music/MusicStaffWidget.h"
#include "widgets/music/NotePillsWidget.h"
#include "widgets/music/PadGridWidget.h"
#include "widgets/music/PianoRollWidget.h"

WidgetFactoryServices makeWidgetFactoryServices (AudioPluginAudioProcessor& processor,
                                                 std::function<void()> repaintCanvas)
{
    // The callbacks copy this pointer, so they stay valid when the services struct is copied or
    // moved; only the processor has to stay in place.
    auto* p = &processor;
    WidgetFactoryServices services { processor, {}, {}, {} };
    services.isSustainEnabled = [p] { return p->sustainEnabled.load(); };
    // The value is stored first so that a redraw started by repaintCanvas already sees it. An
    // empty repaintCanvas is allowed and has to be tested, because calling an empty std::function
    // throws.
    services.setSustainEnabled = [p, repaintCanvas] (bool on)
    {
        p->sustainEnabled.store (on);
        if (repaintCanvas)
            repaintCanvas();
    };
    services.noteVelocity = [p] (int note)
    {
        // The range test keeps numbers such as -1 or 128 from reaching getLastVelocity.
        return (note >= 0 && note < 128) ? p->getLastVelocity (note) : 100;
    };
    return services;
}

namespace
{
std::unique_ptr<VizWidget> makeWidgetOfType (const juce::String& typeId, const WidgetFactoryServices& services)
{
    // Every type stands as a placeholder until its widget class exists; each class then takes
    // its row here with the processor members it draws from.
    if (typeId == "keyboard")
        return std::make_unique<KeyboardWidget> (services.processor.keyboardState, services.isSustainEnabled,
                                                 services.setSustainEnabled);
    if (typeId == "chordName")      return std::make_unique<ChordNameWidget>();
    if (typeId == "circleOfFifths") return std::make_unique<CircleOfFifthsWidget>();
    if (typeId == "musicStaff")     return std::make_unique<MusicStaffWidget>();
    if (typeId == "notePills")      return std::make_unique<NotePillsWidget>();
    if (typeId == "chromaticStrip") return std::make_unique<ChromaticStripWidget>();
    if (typeId == "keyBadge")       return std::make_unique<KeyBadgeWidget>();
    if (typeId == "pianoRoll")      return std::make_unique<PianoRollWidget> (&services.processor.midiFilePlayer);
    if (typeId == "padGrid")
        return std::make_unique<PadGridWidget> (&services.processor.keyboardState, services.noteVelocity);
    if (typeId == "beatBar")        return std::make_unique<BeatBarWidget> (&services.processor.metronome);
    if (typeId == "metronome")      return std::make_unique<MetronomeStripWidget> (services.processor.metronome);
    // The seven audio displays from here to the stereometer are all given the same analysisTap.
    if (typeId == "oscilloscope")   return std::make_unique<OscilloscopeWidget> (services.processor.analysisTap);
    if (typeId == "waveform")       return std::make_unique<WaveformWidget> (services.processor.analysisTap);
    if (typeId == "vuMeter")        return std::make_unique<VuMeterWidget> (services.processor.analysisTap);
    if (typeId == "loudness")       return std::make_unique<LoudnessWidget> (services.processor.analysisTap);
    if (typeId == "spectrum")       return std::make_unique<SpectrumWidget> (services.processor.analysisTap);
    if (typeId == "spectrogram")    return std::make_unique<SpectrogramWidget> (services.processor.analysisTap);
    if (typeId == "stereometer")    return std::make_unique<StereometerWidget> (services.processor.analysisTap);
    if (typeId == "camera")         return std::make_unique<CameraWidget>();
    // Reached only by ids without a row above, so a new widget class needs its row before this
    // test. An id known to findWidgetType still gets a named placeholder, while any other falls
    // through to null.
    if (const auto* info = findWidgetType (typeId))
        return std::make_unique<PlaceholderWidget> (info->id, info->displayName);
    return nullptr;
}
} // namespace

std::unique_ptr<VizWidget> createWidget (const juce::String& typeId, const WidgetFactoryServices& services)
{
    // An unknown id gives null, which is passed on, so the caller has to test the result. Setting
    // the wake pointer here rather than in the rows covers placeholders too, and a new row needs
    // no wiring of its own.
    auto widget = makeWidgetOfType (typeId, services);
    // A note on the widget's own MIDI input wakes resting frames as the processor's notes do.
    if (widget != nullptr)
        widget->midiInput.wake.store (&services.processor.noteWake, std::memory_order_release);
    return widget;
}

WidgetFactory makeWidgetFactory (AudioPluginAudioProcessor& processor, std::function<void()> repaintCanvas)
{
    // The shared pointer lets copies of the returned callable use one set of services, which lives
    // until the last copy is gone. It is needed because createWidget takes the services by
    // reference.
    auto services = std::make_shared<WidgetFactoryServices> (makeWidgetFactoryServices (processor, std::move (repaintCanvas)));
    return [services] (const juce::String& typeId) { return createWidget (typeId, *services); };
}
