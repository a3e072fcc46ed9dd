#include "editor/StandaloneHooks.h"

#include "editor/EditorRig.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
struct Tree
{
    Tree()
    {
        root.addChildComponent (bar);
        bar.addChildComponent (lower);      // "options" (other case)
        bar.addChildComponent (dots);       // "Options..."
        bar.addChildComponent (inner);
        inner.addChildComponent (first);    // the first exact match, depth first
        root.addChildComponent (later);     // an exact match after the bar's subtree
        for (auto* b : { &lower, &dots, &first, &later })
            b->setVisible (true);
    }

    juce::Component root, bar, inner;
    juce::TextButton lower { "options" }, dots { "Options..." }, first { "Options" }, later { "Options" };
};
} // namespace

TEST (StandaloneHooks, HideOptionsFindsTheFirstExactButtonDepthFirst)
{
    Tree t;
    EXPECT_TRUE (hideStandaloneOptionsButton (&t.root));
    EXPECT_FALSE (t.first.isVisible());
    EXPECT_TRUE (t.later.isVisible()) << "only the first match is hidden";
    EXPECT_TRUE (t.lower.isVisible());
    EXPECT_TRUE (t.dots.isVisible());
}

TEST (StandaloneHooks, HideOptionsWithoutAMatchOrRoot)
{
    EXPECT_FALSE (hideStandaloneOptionsButton (nullptr));
    juce::Component root;
    juce::TextButton options ("Options");
    EXPECT_FALSE (hideStandaloneOptionsButton (&options)) << "the root itself is not tested";
    juce::TextButton other ("Options...");
    root.addAndMakeVisible (other);
    EXPECT_FALSE (hideStandaloneOptionsButton (&root));
    EXPECT_TRUE (other.isVisible());
}

TEST (StandaloneHooks, OutsideTheStandaloneProgramThereIsNoHolder)
{
    // The test program is no standalone application: the pointers stay null and the functions
    // find no holder.
    EXPECT_EQ (standaloneSaveHook, nullptr);
    EXPECT_EQ (standaloneHideOptionsHook, nullptr);
    EXPECT_EQ (standaloneDeviceManagerHook, nullptr);
    EXPECT_EQ (standaloneQuitSignalsHook, nullptr);
    EXPECT_EQ (standaloneDeviceManager(), nullptr);
    saveStandaloneState(); // nothing to save, no crash
    saveStandaloneStateForQuit();
}

TEST (StandaloneHooks, AnEditorOutsideTheStandaloneProgramLeavesTheQuitSignalsAlone)
{
    // A plug-in lives in its host's process: the signals that end it are the host's.
    const auto handlers = []
    {
        std::vector<void (*) (int)> found;
        for (const int signalNumber : { SIGTERM, SIGINT, SIGHUP })
        {
            struct sigaction action {};
            sigaction (signalNumber, nullptr, &action);
            found.push_back (action.sa_handler);
        }
        return found;
    };
    const auto before = handlers();
    for (const auto type : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone })
    {
        EditorRig rig (type);
        harmolux::test::pumpMessages (50);
    }
    EXPECT_EQ (handlers(), before);
}
