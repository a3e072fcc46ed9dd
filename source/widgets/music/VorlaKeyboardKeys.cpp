#include "widgets/music/VorlaKeyboardComponent.h"

// Computer-keyboard play. The class library's keyboard asks, at every key change, which of its
// mapped keys are down and plays the difference; a press and release that both land between two
// such polls are lost, and a lost release leaves a note sounding. Here every press event starts
// its note at once, and releases are looked for among the keys known to be held.

namespace
{
// The class library's layout: a row of white and black keys from C upward, in octave 6.
constexpr const char* computerKeyMap = "awsedftgyhujkolp;";
constexpr int computerKeyBaseNote = 12 * 6;
} // namespace

int VorlaKeyboardComponent::noteForComputerKey (int keyCode) noexcept
{
    if (keyCode <= 0 || keyCode > 0x7f)
        return -1;
    const auto c = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) keyCode);
    for (int i = 0; computerKeyMap[i] != 0; ++i)
        if ((juce::juce_wchar) computerKeyMap[i] == c)
            return juce::jmin (127, computerKeyBaseNote + i);
    return -1;
}

bool VorlaKeyboardComponent::keyPressed (const juce::KeyPress& key)
{
    // Ctrl, Alt and Meta make a letter a command (Ctrl+S, Alt+D): it travels on to the editor.
    if (key.getModifiers().testFlags (juce::ModifierKeys::ctrlAltCommandModifiers))
        return false;
    const int note = noteForComputerKey (key.getKeyCode());
    if (note < 0)
        return false;
    const auto c = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
    if (computerKeysDown.count (c) == 0) // a repeat of a held key changes nothing
    {
        computerKeysDown[c] = note;
        state.noteOn (getMidiChannel(), note, 1.0f);
    }
    return true;
}

bool VorlaKeyboardComponent::keyStateChanged (bool)
{
    // Presses arrive as keyPressed; here only releases of held keys are looked for.
    bool used = false;
    for (auto it = computerKeysDown.begin(); it != computerKeysDown.end();)
    {
        if (juce::KeyPress::isKeyCurrentlyDown ((int) it->first))
        {
            ++it;
            continue;
        }
        state.noteOff (getMidiChannel(), it->second, 0.0f);
        it = computerKeysDown.erase (it);
        used = true;
    }
    return used;
}

void VorlaKeyboardComponent::focusLost (FocusChangeType)
{
    // Releases that happen while another window has the focus never reach us.
    releaseHeldMouseNotes();
}

void VorlaKeyboardComponent::releaseComputerKeys()
{
    for (const auto& [key, note] : computerKeysDown)
        state.noteOff (getMidiChannel(), note, 0.0f);
    computerKeysDown.clear();
}
