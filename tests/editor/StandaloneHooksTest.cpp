#include "editor/StandaloneHooks.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ (standaloneDeviceManager(), nullptr);
    saveStandaloneState(); // nothing to save, no crash
}
