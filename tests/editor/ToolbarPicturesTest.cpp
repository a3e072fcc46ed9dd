// Pictures of the toolbar before and after a MIDI file is loaded, and of the MIDI inputs menu,
// written to build/test-output/ for a person to look at; each asserts what it must show.

#include "editor/EditorRig.h"
#include "editor/FakeAudioDevices.h"
#include "midi/MidiFixtures.h"
#include "support/FakeMidiPorts.h"
#include "support/HangGuard.h"

#include <gtest/gtest.h>

namespace toolbarpicturestest
{
using namespace editortest;

// Creates the folder on each call, which does nothing when it exists, so callers need no
// preparation.
juce::File pictureFile (const juce::String& name)
{
    const juce::File folder (HARMOLUX_TEST_OUTPUT_DIR);
    folder.createDirectory();
    return folder.getChildFile (name);
}

void savePng (const juce::Image& image, const juce::String& name)
{
    const auto file = pictureFile (name);
    // FileOutputStream appends to an existing file, so without this a second run would write the
    // new picture behind the old one's bytes.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int n = 0;
    // Keeps the loops inside the image; an area wholly outside it counts 0.
    const auto clipped = area.getIntersection (image.getBounds());
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // The sum is compared first and then picks 1 or 0: differences of 10, 10 and 9 make 29
            // and count, 10 each do not.
            n += std::abs (c.getRed() - colour.getRed()) + std::abs (c.getGreen() - colour.getGreen())
                         + std::abs (c.getBlue() - colour.getBlue()) < 30 ? 1 : 0;
        }
    return n;
}

TEST (ToolbarPictures, TheFileButtonBeforeAndAfterALoad)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    // Declared before the rig, so it is destroyed after the editor that loads the song from it.
    harmolux::test::MidiScratch scratch;
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    editor.setSize (1100, 740);
    editor.sourceMode = 3;
    editor.sourceModeControl.setSelectedIndex (3, true);
    // Called directly because setSize() with an unchanged size would not lay the editor out again.
    editor.resized();
    // Falls back to the top 48 rows, since a snapshot of an empty area would hold no pixels.
    const auto toolbar = editor.toolbarBounds.isEmpty() ? juce::Rectangle<int> (0, 0, 1100, 48) : editor.toolbarBounds;

    // Has to be taken before the drop below, as the two pictures are compared.
    const auto before = editor.createComponentSnapshot (toolbar);
    savePng (before, "toolbar-before-load.png");
    const auto song = harmolux::test::writeSimpleSong (scratch.file ("Take 1.mid"));
    editor.filesDropped ({ song.getFullPathName() }, 5, 5);
    const auto after = editor.createComponentSnapshot (toolbar);
    savePng (after, "toolbar-after-load.png");

    ASSERT_TRUE (editor.midiFileButton.isVisible());
    // The snapshots start at the toolbar's corner, so the button's position is made relative to
    // it: with a toolbar at y 10, a button at y 18 is found in row 8.
    const auto button = editor.midiFileButton.getBounds().translated (-toolbar.getX(), -toolbar.getY());
    const juce::Colour loaded (0xFF5FD0BD);
    // Zero here means the colour found afterwards comes from the load and not from the toolbar's
    // usual drawing.
    EXPECT_EQ (pixelsNear (before, button, loaded), 0) << "no loaded swatch before";
    EXPECT_GT (pixelsNear (after, button, loaded), 4) << "the swatch dot turns to the loaded colour";
    EXPECT_EQ (editor.midiFileButton.getButtonText(), "Take 1.mid");
    EXPECT_TRUE (editor.ejectButton.isVisible());
}

TEST (ToolbarPictures, TheMidiInputsMenu)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    // The fakes are declared before the rig and so outlive the editor that uses them.
    harmolux::test::FakeMidiPorts ports;
    ScopedMidiPorts scoped (ports);
    FakeAudioSystem audio;
    ports.plugInput ("Keystation 61", "k1");
    ports.plugInput ("Pad Controller", "p1");
    EditorRig rig (juce::AudioProcessor::wrapperType_Standalone);
    auto& editor = *rig.editor;
    editor.setSize (1100, 740);
    editor.addToDesktop (0);
    editor.setVisible (true);
    editor.reconcileMidiInputs();
    editor.applyMidiInputSilent ({ "Pad Controller", "p1" }, true);

    editor.showMidiInputsMenu();
    // Takes the first showing desktop component other than the editor that is taller than 40
    // pixels. It returns null while there is none, so it also serves as the wait condition.
    auto findMenu = [&editor]() -> juce::Component*
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); c != &editor && c->isShowing() && c->getHeight() > 40)
                return c;
        return nullptr;
    };
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return findMenu() != nullptr; }, harmolux::test::hangGuardMs)) << "the menu opens";
    // Snapshot at once: a test program is not the foreground process, so JUCE soon closes the menu.
    auto* menu = findMenu();
    // Looked up afresh after the wait, so it is checked again before being dereferenced.
    ASSERT_NE (menu, nullptr);
    const auto picture = menu->createComponentSnapshot (menu->getLocalBounds());
    savePng (picture, "midi-inputs-menu.png");
    // Three rows of at least 18 pixels make 54.
    EXPECT_GE (menu->getHeight(), 3 * 18) << "two inputs and the submenu";
    juce::PopupMenu::dismissAllActiveMenus();
    // Lets the messages of the closing menu run before the editor leaves the desktop.
    harmolux::test::pumpMessages (100);
    editor.removeFromDesktop();
}
} // namespace toolbarpicturestest
