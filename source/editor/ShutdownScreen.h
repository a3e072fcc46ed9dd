#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The plain "Shutting down..." panel that the standalone editor puts over its window when it
    closes, so that a slow shutdown does not look like a hang. It is a desktop window of its own,
    painted at once, and stays until JUCE shuts down (it is then deleted with the other
    shutdown-time objects, before the desktop is torn down). Message thread only. */
namespace ShutdownScreen
{
class Panel : public juce::Component
{
public:
    explicit Panel (juce::Rectangle<int> screenArea);
    ~Panel() override;

    void paint (juce::Graphics&) override;

    static constexpr juce::uint32 backgroundColour = 0xFF1A1A1E;
    static constexpr juce::uint32 textColour = 0xFF8A8A93;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Panel)
};

/** Puts the panel over the area (screen coordinates) and paints it now. Does nothing for an empty
    area, when another process owns the foreground window, or when a panel is already up. */
void show (juce::Rectangle<int> screenArea);

/** The panel on the screen, or null. */
Panel* current();

/** Takes the panel down now (JUCE's shutdown does it otherwise). */
void dismiss();
} // namespace ShutdownScreen
