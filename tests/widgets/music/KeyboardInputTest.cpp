/*
 * Checks how notes get into the keyboard component: from the mouse, from the table of computer
 * keys and from real key presses sent through the X server. The tests act on the component and
 * then read the shared juce::MidiKeyboardState back through notesOn, so they judge what sounds and
 * not what is drawn. The real key cases share a fixture that skips itself in the parent run, where
 * RealKeys starts them in a child process. In that child the fixture must hold the keyboard focus
 * before a key is pressed, and it lets go of the keys before the component is destroyed.
 */
#include "support/HangGuard.h"
#include "support/PrivateXServer.h"
#include "support/SelfProcess.h"
#include "support/TestSupport.h"
#include "support/XTestKeys.h"
#include "theory/ChordIdentify.h"
#include "widgets/music/KeyboardTestSupport.h"
#include "widgets/music/VorlaKeyboardComponent.h"

#include <gtest/gtest.h>

using harmolux::test::mouseAt;

namespace
{
// The mask 0xffff covers all 16 MIDI channels, so a note counts whichever channel it was played
// on. The result is in ascending order with no duplicates, which lets the tests compare it with a
// literal list.
std::vector<int> notesOn (const juce::MidiKeyboardState& state)
{
    std::vector<int> notes;
    for (int n = 0; n < 128; ++n)
        if (state.isNoteOnForChannels (0xffff, n))
            notes.push_back (n);
    return notes;
}

juce::MouseEvent withButton (juce::Component& c, juce::Point<float> p, juce::ModifierKeys::Flags button)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys (button), 0.0f, 0.0f,
                             0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1, false);
}

TEST (KeyboardInput, OnlyTheLeftButtonPlays)
{
    juce::MidiKeyboardState state;
    VorlaKeyboardComponent keyboard (state, juce::KeyboardComponentBase::horizontalKeyboard);
    keyboard.setAvailableRange (48, 72);
    keyboard.setScrollButtonsVisible (false);
    keyboard.setBounds (0, 0, 600, 120);
    keyboard.setVisible (true);
    // Mouse positions are resolved against the window the keyboard sits in.
    juce::Component host;
    host.setBounds (0, 0, 600, 120);
    host.addAndMakeVisible (keyboard);
    if (harmolux::test::hasDisplay())
    {
        host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        host.setVisible (true);
        harmolux::test::pumpMessages (20);
    }
    // A height of 100 out of 120 puts the point near the front edge of the key.
    const auto onC = keyboard.getRectangleForKey (60).getCentre().withY (100.0f);

    for (auto button : { juce::ModifierKeys::rightButtonModifier, juce::ModifierKeys::middleButtonModifier })
    {
        keyboard.mouseDown (withButton (keyboard, onC, button));
        keyboard.mouseDrag (withButton (keyboard, onC.translated (30.0f, 0.0f), button));
        EXPECT_TRUE (notesOn (state).empty()) << "button " << (int) button;
        // Each button is let go before the next is tried, so the second round does not start in
        // the middle of a drag.
        keyboard.mouseUp (withButton (keyboard, onC, juce::ModifierKeys::noModifiers));
    }

    // The same point with the left button must sound 60. That shows the silence above came from
    // the button and not from a point that missed the key.
    keyboard.mouseDown (mouseAt (keyboard, onC, true));
    EXPECT_EQ (notesOn (state), std::vector<int> { 60 });
    keyboard.mouseUp (mouseAt (keyboard, onC, false));
    EXPECT_TRUE (notesOn (state).empty());
    host.removeChildComponent (&keyboard);
    host.removeFromDesktop();
}

TEST (KeyboardInput, ComputerKeysMapFromC6)
{
    // The keys climb in semitones in the order awsedftgyhujkolp; from 72, so ';' at index 16 gives
    // 72 + 16 = 88. Upper case counts as lower case, and a code with no note gives -1.
    EXPECT_EQ (VorlaKeyboardComponent::noteForComputerKey ('a'), 72);
    EXPECT_EQ (VorlaKeyboardComponent::noteForComputerKey ('W'), 73);
    EXPECT_EQ (VorlaKeyboardComponent::noteForComputerKey (';'), 88);
    EXPECT_EQ (VorlaKeyboardComponent::noteForComputerKey ('z'), -1);
    EXPECT_EQ (VorlaKeyboardComponent::noteForComputerKey (0x10000), -1);
}

// Real key presses go to whichever window has the X server's input focus, of which a display has
// one: on the display the suites share they could land in another test's window, and another
// test's window could take the focus from this one. The cases run in a child on a display of
// their own.
TEST (RealKeys, OnADisplayOfItsOwn)
{
    harmolux::test::runInChildOnDisplayOfItsOwn ("RealKeysTest.*");
}

class RealKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! harmolux::test::adoptParentHomeIfChild())
            GTEST_SKIP() << "runs in a child of RealKeys.OnADisplayOfItsOwn";
        if (! harmolux::test::hasDisplay() || ! keys.available())
            GTEST_SKIP() << "needs an X display with the XTest extension";
        keyboard = std::make_unique<VorlaKeyboardComponent> (state, juce::KeyboardComponentBase::horizontalKeyboard);
        keyboard->setAvailableRange (60, 96);
        keyboard->setBounds (40, 40, 800, 120);
        keyboard->addToDesktop (0);
        keyboard->setVisible (true);
        keyboard->toFront (true);
        // The focus is asked for again each time the condition is tested, since a request made
        // before the window is ready to take it has no effect.
        const bool focused = harmolux::test::pumpUntil ([this]
                                                        {
                                                            keyboard->grabKeyboardFocus();
                                                            return keyboard->hasKeyboardFocus (false);
                                                        },
                                                        harmolux::test::hangGuardMs);
        ASSERT_TRUE (focused) << "the test window could not take the keyboard focus";
    }

    void TearDown() override
    {
        // A failed ASSERT leaves the test body with keys still down, and the X server keeps that
        // state beyond the test. All 17 note keys are therefore released, and messages pumped,
        // while the component still exists.
        for (char c : std::string ("awsedftgyhujkolp;"))
            keys.release (c);
        keys.sync();
        harmolux::test::pumpMessages (50);
        keyboard.reset();
    }

    harmolux::test::XTestKeys keys;
    juce::MidiKeyboardState state;
    std::unique_ptr<VorlaKeyboardComponent> keyboard;
};

TEST_F (RealKeysTest, FastChordsLeaveNothingHeldAndEveryChordIsNamed)
{
    struct Chord
    {
        const char* keys;
        const char* name;
    };
    // Chords that follow each other share no key: "adg" is 72, 76, 79 and "sfh" is 74, 77, 81. A
    // note left over from one chord would therefore be an extra note in the next.
    const Chord chords[] = { { "adg", "C" }, { "sfh", "Dm" }, { "dgj", "Em" }, { "fhk", "F" }, { "gjl", "G" },
                             { "hk;", "Am" } };
    int named = 0;
    for (int i = 0; i < 100; ++i)
    {
        const auto& chord = chords[i % 6];
        for (const char* k = chord.keys; *k != 0; ++k)
            keys.press (*k);
        keys.sync();
        harmolux::test::pumpMessages (20);
        ASSERT_TRUE (keyboard->hasKeyboardFocus (false)) << "the keyboard lost the focus after " << i << " chords";
        const auto name = identifyChord (notesOn (state)).name;
        if (name == chord.name)
            ++named;
        else
            ADD_FAILURE() << "chord " << i << ": expected " << chord.name << ", heard \"" << name << "\"";

        // The releases go straight on to the next chord's presses, with no time between them.
        for (const char* k = chord.keys; *k != 0; ++k)
            keys.release (*k);
    }
    keys.sync();
    EXPECT_TRUE (harmolux::test::pumpUntil ([this] { return notesOn (state).empty(); }, harmolux::test::hangGuardMs))
        << notesOn (state).size() << " notes still sound";
    EXPECT_EQ (named, 100);
}

TEST_F (RealKeysTest, KeysHeldWhenTheFocusGoesAreReleased)
{
    keys.press ('a');
    keys.press ('g');
    keys.sync();
    ASSERT_TRUE (harmolux::test::pumpUntil ([this] { return notesOn (state).size() == 2; }, harmolux::test::hangGuardMs));
    ASSERT_TRUE (keyboard->hasKeyboardFocus (false));

    // Both keys are still down here, so no key release can end the notes. The state is read
    // without pumping messages, so losing the focus must silence them at once.
    keyboard->giveAwayKeyboardFocus();
    EXPECT_TRUE (notesOn (state).empty());
}
} // namespace
