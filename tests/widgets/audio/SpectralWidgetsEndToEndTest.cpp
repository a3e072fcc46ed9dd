// As a new user tries it: the real processor and editor load the "Meter Layout" factory layout;
// a C major chord plays through the built-in synthesiser while audio blocks and editor ticks run,
// and the spectrum, spectrogram and stereometer made by the editor's own factory show it.

#include "canvas/FactoryLayouts.h"
#include "canvas/LayoutFormat.h"
#include "editor/EditorRig.h"
#include "support/TestSupport.h"
#include "widgets/audio/SpectrogramWidget.h"
#include "widgets/audio/SpectrumWidget.h"
#include "widgets/audio/StereometerWidget.h"
#include "widgets/music/MusicInEditorTestSupport.h"

namespace
{
using Harness = harmolux::test::ProcessorHarness;
using musictest::firstWidgetOf;

class SpectralWidgetsEndToEnd : public editortest::EditorTest
{
};
} // namespace

TEST_F (SpectralWidgetsEndToEnd, MeterLayoutShowsAChordOnSpectrumSpectrogramAndStereometer)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    editortest::EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& canvas = rig.canvas();

    std::unique_ptr<juce::XmlElement> document;
    for (const auto& layout : factoryLayouts())
        if (layout.name == "Meter Layout")
            document = factoryPresetDocument (layout.text);
    ASSERT_NE (document, nullptr);
    canvas.readLayout (*document, false);

    auto* spectrum = firstWidgetOf<SpectrumWidget> (canvas, "spectrum");
    auto* spectrogram = firstWidgetOf<SpectrogramWidget> (canvas, "spectrogram");
    auto* stereo = firstWidgetOf<StereometerWidget> (canvas, "stereometer");
    ASSERT_TRUE (spectrum != nullptr && spectrogram != nullptr && stereo != nullptr) << "real widgets, not placeholders";
    EXPECT_EQ (&spectrum->getTap(), &rig.processor().analysisTap);
    EXPECT_TRUE (spectrogram->reassign) << "the layout's Sharp mode was loaded";

    rig.editor->addToDesktop (0);
    rig.editor->setVisible (true);
    harmolux::test::pumpMessages (30);
    ASSERT_TRUE (spectrogram->isReady()) << "laid out";

    // The built-in synthesiser sounds, whatever an earlier test left in the preferences.
    rig.processor().soundSource.store (0);
    rig.processor().setInternalInstrument ("synth");
    rig.processor().applyInternalInstrument();

    const editortest::WholeFrameTicks wholeFrames; // the verdicts must not depend on how fast the loop runs
    auto& h = rig.harness;
    h.midi.clear();
    for (int note : { 60, 64, 67 })
        h.midi.addEvent (Harness::on (note), 0);
    for (int block = 0; block < 120; ++block)
    {
        h.buffer.clear();
        h.processor->processBlock (h.buffer, h.midi);
        h.midi.clear();
        if (block % 2 == 1)
            rig.editor->tick();
    }
    harmolux::test::pumpMessages (30);

    const auto readout = spectrum->noteReadoutText();
    EXPECT_TRUE (readout.startsWith ("C") || readout.startsWith ("E") || readout.startsWith ("G")) << readout.toStdString();

    // The spectrogram's ring holds columns that are not the colour of silence.
    const auto& image = spectrogram->getImage();
    const auto silence = spectrogram->getColourTable()[0] | 0xFF000000u;
    int coloured = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); y += 3)
            coloured += image.getPixelAt (x, y).getARGB() != silence ? 1 : 0;
    EXPECT_GT (coloured, 100);

    EXPECT_GT (stereo->correlation, 0.9f) << "the synth plays mono";

    rig.editor->repaint();
    const auto snapshot = rig.editor->createComponentSnapshot (rig.editor->getLocalBounds());
    harmolux::test::savePng (snapshot, "meter-layout-in-editor.png");
    rig.editor->removeFromDesktop();
}
