#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** What a notice tells, and so the mark beside its text: a green check mark for something done,
    an amber exclamation mark for something that failed or was refused, a neutral "i" for news. */
enum class ToastKind
{
    done,
    problem,
    note
};

/** The short bubble of the editor's notices: a rounded card with the mark of its kind and one
    line of text, shown for a given time and then faded out over 250 ms. Its owner (the
    record overlay) positions it; it ignores the mouse and never takes the keyboard focus.

    The time is a deadline on `clock`, which the timer checks when it fires: a timer that comes a
    little early waits again for the rest, so the toast never goes before its time. A test sets
    its own clock and calls hideIfTimeIsUp() itself. Message thread only. */
class Toast : public juce::Component,
              private juce::Timer
{
public:
    Toast();
    ~Toast() override;

    /** Shows the text for that many milliseconds. A toast that is still visible or fading takes
        the new text at full opacity and starts its time again. */
    void show (const juce::String& text, int milliseconds, ToastKind kind = ToastKind::done);

    /** Width of the text in the toast font plus the room for the check mark and margins. */
    int getIdealWidth() const;

    const juce::String& getText() const noexcept { return text; }
    ToastKind getKind() const noexcept { return kind; }

    /** Starts the fade-out when the shown text's time has run out; otherwise waits for the rest.
        The toast's timer calls it. */
    void hideIfTimeIsUp();

    /** The clock the time is measured on, in milliseconds; JUCE's high-resolution counter. */
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    static constexpr int fadeMilliseconds = 250;
    static constexpr juce::uint32 checkColour = 0xFF3DDC8A;
    static constexpr juce::uint32 problemColour = 0xFFFFB13D;

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    juce::String text;
    ToastKind kind = ToastKind::done;
    double hideAtMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Toast)
};
