// End to end: the real editor joins a lesson through the test relay from its options panel's
// join control while the harmolux_lesson_peer program plays C-E-G; the keyboard that shows the
// lesson partner lights the three keys, the chord name reads C, and with "hear lesson partner"
// on the instrument sounds them. Its own process: the backend settings are read once.

#include "editor/EditorRig.h"
#include "midi/PerformerTrack.h"
#include "services/LessonRelay.h"
#include "widgets/music/ChordNameWidget.h"
#include "widgets/music/KeyboardWidget.h"

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace editortest;

namespace
{
template <typename Widget>
Widget* lessonEditorWidget (WidgetCanvas& canvas)
{
    for (auto& frame : canvas.frames)
        if (auto* w = dynamic_cast<Widget*> (frame->widget.get()))
            return w;
    return nullptr;
}

juce::Colour lessonKeyColour (KeyboardWidget& widget, int note)
{
    auto& keys = widget.keyboard;
    const auto area = keys.getRectangleForKey (note);
    const auto point = area.getCentre().translated (0.0f, area.getHeight() * 0.3f).toInt();
    return keys.createComponentSnapshot (keys.getLocalBounds()).getPixelAt (point.x, point.y);
}

/** Near the partner track's accent (the key may shade it a little). */
bool looksLikePartnerColour (juce::Colour c)
{
    const juce::Colour partner (defaultPerformerTrack()->accentPaint.dominantColour());
    return std::abs (c.getRed() - partner.getRed()) + std::abs (c.getGreen() - partner.getGreen())
               + std::abs (c.getBlue() - partner.getBlue()) < 60;
}
} // namespace

TEST (LessonEditorIsolated, EditorJoinedThroughTheRelayShowsAndSoundsThePartnersChord)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "no display";
    harmolux::test::LessonRelay relay ("editor-relay-key");
    ::setenv ("HARMOLUX_BACKEND_URL", relay.backendUrl().toRawUTF8(), 1);
    ::setenv ("HARMOLUX_BACKEND_KEY", "editor-relay-key", 1);

    loadEmbeddedFonts();
    setAppFontName ({});
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    rig.editor->setBounds (0, 0, 1280, 720);
    rig.editor->setVisible (true);
    rig.editor->addToDesktop (0); // the canvas feeds widgets of their own source only while it shows
    auto& canvas = rig.canvas();
    auto* keyboard = lessonEditorWidget<KeyboardWidget> (canvas);
    ASSERT_NE (keyboard, nullptr) << "the default layout has a keyboard";
    keyboard->setMidiSource ("track:student", "Lesson partner");
    auto* chordName = lessonEditorWidget<ChordNameWidget> (canvas);
    if (chordName == nullptr)
    {
        canvas.createFrame ("chordName", 0, 0, 6, 2, {});
        chordName = lessonEditorWidget<ChordNameWidget> (canvas);
    }
    ASSERT_NE (chordName, nullptr);
    rig.editor->tick();
    const auto before = lessonKeyColour (*keyboard, 64);
    // The partner's colour is its own, not the app's accent.
    ASSERT_NE (defaultPerformerTrack()->accentPaint.dominantColour(), AccentPaint::defaultColour);

    ASSERT_NE (rig.editor->lesson, nullptr);
    EXPECT_TRUE (rig.editor->lesson->isAvailable());
    ASSERT_TRUE (rig.editor->optionsPanel->onLessonJoin);
    rig.editor->optionsPanel->onLessonJoin ("lsn-e2e");
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return rig.editor->lesson->isJoined(); }, 10000));
    EXPECT_EQ (rig.editor->lessonStatusLine, juce::String::fromUTF8 ("Code LSNE2E  \xc2\xb7  Waiting for the other person"));

    juce::ChildProcess peer;
    ASSERT_TRUE (peer.start (juce::StringArray { juce::String (HARMOLUX_BINARY_DIR) + "/tests/harmolux_lesson_peer",
                                                 relay.backendUrl(), "editor-relay-key", "LSNE2E",
                                                 "--script", "200:60,64,67:0", "--duration", "8000" }));
    auto* track = defaultPerformerTrack();
    const bool lit = harmolux::test::pumpUntil ([&]
    {
        rig.editor->tick();
        return track->velocity[60].load() && track->velocity[64].load() && track->velocity[67].load();
    }, 10000);
    ASSERT_TRUE (lit) << "the partner's notes never arrived";
    for (int i = 0; i < 3; ++i)
    {
        rig.editor->tick();
        harmolux::test::pumpMessages (20);
    }

    EXPECT_EQ (rig.editor->lessonStatusLine, juce::String::fromUTF8 ("Code LSNE2E  \xc2\xb7  Connected"));
    EXPECT_EQ (rig.editor->optionsPanel->lessonLinkLabel.getText(), rig.editor->lessonStatusLine)
        << "the options panel shows the lesson's status line";
    EXPECT_TRUE (rig.editor->optionsPanel->lessonSwitch.isOn());
    EXPECT_EQ (chordName->getSymbolText(), "C");
    for (const int note : { 60, 64, 67 })
    {
        const auto c = lessonKeyColour (*keyboard, note);
        EXPECT_TRUE (looksLikePartnerColour (c)) << "key " << note << " " << c.toDisplayString (true);
    }
    EXPECT_NE (lessonKeyColour (*keyboard, 64), before);
    EXPECT_FALSE (looksLikePartnerColour (lessonKeyColour (*keyboard, 62))) << "D stays dark";
    harmolux::test::savePng (rig.editor->createComponentSnapshot (rig.editor->getLocalBounds()), "lesson-partner-editor");

    // The partner's notes reach the instrument only when asked.
    rig.harness.run();
    rig.harness.run();
    const float quiet = rig.harness.peak();
    rig.processor().hearLessonPartner = true;
    float peak = 0.0f;
    for (int block = 0; block < 8; ++block)
    {
        rig.harness.run();
        peak = std::max (peak, rig.harness.peak());
    }
    EXPECT_LT (quiet, 0.001f);
    EXPECT_GT (peak, 0.01f) << "with hearLessonPartner on the output is not silent";
    rig.processor().hearLessonPartner = false;

    // Stopping from the panel leaves: the status line empties and the partner track goes dark.
    rig.editor->optionsPanel->onLessonHostChanged (false);
    EXPECT_EQ (rig.editor->lessonStatusLine, "");
    EXPECT_EQ (track->velocity[60].load(), 0);
    peer.kill();
    rig.editor->removeFromDesktop();
}
