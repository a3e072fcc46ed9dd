// The hosted plug-in's editor window, holding an editor that lives in this process, closed in
// every way the program closes it while it shows. Run under AddressSanitizer too: a window
// deleted inside its own close-button callback, or a plug-in editor deleted after its plug-in,
// is a use of freed memory there.

#include "editor/EditorRig.h"
#include "editor/HostedPluginWindow.h"
#include "editor/InProcessTestPlugin.h"
#include "support/HangGuard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace editortest;
using harmolux::test::pumpMessages;
using harmolux::test::pumpUntil;

namespace
{
// Two of these go through the window itself, two through the instrument that owns the plug-in, and
// the last through the editor that owns the window.
enum class CloseBy
{
    closeButton,
    closeButtonThenUnloadAtOnce,
    unload,
    anotherPlugin,
    editorGoes,
};

// Names the way in a failure's trace. The switch has no default, so a compiler can warn when a new
// way lacks a text; the last return only serves a value outside the enum.
const char* describe (CloseBy way)
{
    switch (way)
    {
        case CloseBy::closeButton: return "the window's close button";
        case CloseBy::closeButtonThenUnloadAtOnce: return "the close button, then an unload before the next message";
        case CloseBy::unload: return "unloading the plug-in";
        case CloseBy::anotherPlugin: return "hosting another plug-in";
        case CloseBy::editorGoes: return "closing Harmolux's editor";
    }
    return "";
}
} // namespace

TEST (InProcessPluginWindow, ClosesWhileShowingInEveryWayWithoutTouchingFreedMemory)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";

    for (auto way : { CloseBy::closeButton, CloseBy::closeButtonThenUnloadAtOnce, CloseBy::unload, CloseBy::anotherPlugin,
                      CloseBy::editorGoes })
    {
        SCOPED_TRACE (describe (way));
        // Built anew on each pass, so a window or plug-in left by one way of closing cannot help
        // or spoil the next.
        EditorRig rig;
        auto& editor = *rig.editor;
        auto& external = rig.processor().externalInstrument;
        external.prepare (48000.0, 256);
        external.hostInstance (std::make_unique<InProcessTestPlugin>());
        ASSERT_TRUE (external.hasPlugin());

        // The counters are static and keep growing from pass to pass, so the checks below compare
        // with these starting values instead of fixed numbers.
        const int createdBefore = InProcessTestPlugin::editorsCreated, deletedBefore = InProcessTestPlugin::editorsDeleted;
        const int destroyedBefore = InProcessTestPlugin::destroyed;
        editor.openPluginButton.triggerClick();
        // triggerClick only posts the click, so the window appears once messages have run.
        ASSERT_TRUE (pumpUntil ([&] { return editor.pluginWindow != nullptr; }, harmolux::test::hangGuardMs));
        // Kept raw to prove identity and to reach the close button. After the switch below it may
        // dangle, so it is not used there.
        auto* window = editor.pluginWindow.get();
        EXPECT_EQ (window->getName(), "In-Process Synth");
        EXPECT_TRUE (window->isOnDesktop());
        EXPECT_TRUE (window->isVisible());
        EXPECT_EQ (InProcessTestPlugin::editorsCreated, createdBefore + 1);
        pumpMessages (100); // shown and painted

        editor.openPluginEditor();
        EXPECT_EQ (editor.pluginWindow.get(), window) << "a second open brings the same window to the front";
        EXPECT_EQ (InProcessTestPlugin::editorsCreated, createdBefore + 1);

        switch (way)
        {
            case CloseBy::closeButton:
                window->getCloseButton()->triggerClick();
                ASSERT_TRUE (pumpUntil ([&] { return editor.pluginWindow == nullptr; }, harmolux::test::hangGuardMs));
                EXPECT_TRUE (external.hasPlugin()) << "closing the window keeps the plug-in";
                break;
            case CloseBy::closeButtonThenUnloadAtOnce:
                // Called directly, not through a click, so that no message can run between the
                // close and the unload.
                window->closeButtonPressed(); // as the button's click handler runs it
                EXPECT_EQ (editor.pluginWindow, nullptr);
                // The plug-in dies here while the window object still waits for deletion, so the
                // window must already have let go of the plug-in's editor: that editor's
                // destructor writes to its plug-in.
                external.unloadPlugin(); // the window's deletion is still queued
                EXPECT_EQ (InProcessTestPlugin::destroyed, destroyedBefore + 1);
                break;
            case CloseBy::unload:
                external.unloadPlugin();
                EXPECT_EQ (editor.pluginWindow, nullptr) << "the window goes at once, before the plug-in";
                EXPECT_EQ (InProcessTestPlugin::destroyed, destroyedBefore + 1);
                break;
            case CloseBy::anotherPlugin:
                // Hosting a second instance destroys the first, hence one more destruction while
                // hasPlugin stays true.
                external.hostInstance (std::make_unique<InProcessTestPlugin>());
                EXPECT_EQ (editor.pluginWindow, nullptr);
                EXPECT_EQ (InProcessTestPlugin::destroyed, destroyedBefore + 1);
                EXPECT_TRUE (external.hasPlugin());
                break;
            case CloseBy::editorGoes:
                // Only the editor goes. The processor and its instrument live on, so the plug-in
                // must stay and the instrument must not keep a callback into the deleted editor.
                rig.editor.reset();
                EXPECT_TRUE (external.hasPlugin());
                EXPECT_FALSE (static_cast<bool> (external.onCloseEditorWindow)) << "the editor's callbacks went with it";
                break;
        }
        // The plug-in's editor is always gone at once, never after its plug-in.
        EXPECT_EQ (InProcessTestPlugin::editorsDeleted, deletedBefore + 1);
        // Run before the desktop is searched, because a window still queued for deletion could
        // otherwise be found there.
        pumpMessages (100); // any queued deletion runs now

        auto& desktop = juce::Desktop::getInstance();
        // Searches by name, since the editor's own pointer being null does not prove that the
        // window is gone from the desktop.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            EXPECT_NE (desktop.getComponent (i)->getName(), "In-Process Synth") << "the window left the desktop";
    }
}
