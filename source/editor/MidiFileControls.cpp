// The editor's side of the MIDI file player: file drops, the import chooser, loading and
// ejecting, the MIDI file button's menu and caption, and the standalone window's title.

#include "editor/PluginEditor.h"

#include "editor/BrowseStartFolder.h"
#include "editor/WindowTitleText.h"
#include "engine/Log.h"
#include "engine/PluginProcessor.h"
#include "look/ThemePalette.h"
#include "services/DesktopOpen.h"
#include "services/HarmoluxAnalytics.h"

namespace
{
constexpr juce::uint32 loadedSwatch = 0xFF5FD0BD;

// Gives the last part of the stored path, so "/music/song.mid" becomes "song.mid". An empty result
// means no file is set; the button caption and the window title both test for that.
juce::String loadedFileName (const AudioPluginAudioProcessor& processor)
{
    const auto path = processor.playerFile.get();
    // juce::File knows this platform's separators: a backslash is part of a name here.
    return path.isNotEmpty() ? juce::File (path).getFileName() : juce::String();
}
} // namespace

// Judges by the suffix alone and ignores case, so "SONG.MID" and "a.midi" pass. A folder with such
// a name passes as well, which is why loadMidiFile looks at the disk before it parses.
bool isMidiFileName (const juce::String& path)
{
    return path.endsWithIgnoreCase (".mid") || path.endsWithIgnoreCase (".midi");
}

//==============================================================================
bool AudioPluginAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One MIDI file among the dragged files is enough; filesDropped later picks it out of the
    // rest.
    for (const auto& f : files)
        if (isMidiFileName (f))
            return true;
    return false;
}

void AudioPluginAudioProcessorEditor::fileDragEnter (const juce::StringArray& files, int, int)
{
    // Repaints only on the change from no hint to hint, and leaves the hint off for a drag that
    // holds nothing loadable.
    if (midiDropHint || ! isInterestedInFileDrag (files))
        return;
    midiDropHint = true;
    repaint();
}

void AudioPluginAudioProcessorEditor::fileDragExit (const juce::StringArray&)
{
    if (! midiDropHint)
        return;
    midiDropHint = false;
    repaint();
}

void AudioPluginAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    // A drop ends the drag without a fileDragExit, so the hint has to be cleared here too.
    midiDropHint = false;
    repaint();
    // Only the first MIDI file is loaded: dropping notes.txt, a.mid and b.mid loads a.mid and
    // ignores the other two. If that load fails, b.mid is not tried.
    for (const auto& f : files)
        if (isMidiFileName (f))
        {
            loadMidiFile (juce::File (f), "drop");
            return;
        }
}

//==============================================================================
void AudioPluginAudioProcessorEditor::importMidiFile()
{
    // Starts from the path that loadMidiFile stored at the last successful load, with the user's
    // music folder passed as the alternative.
    const auto start = browseStartFolder (processor.midiBrowsePath.get(), juce::File::userMusicDirectory);
    // The chooser is a member because launchAsync returns at once and the dialog lives only as
    // long as its FileChooser. A local one would close the dialog as this method ends.
    midiChooser = std::make_unique<juce::FileChooser> ("Import a MIDI file", start, "*.mid;*.midi", true);
    // The editor can be closed while the dialog is still open, so the callback holds a
    // SafePointer, which turns null then, rather than a bare this.
    juce::Component::SafePointer<AudioPluginAudioProcessorEditor> safe (this);
    midiChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safe] (const juce::FileChooser& chooser)
                              {
                                  if (safe == nullptr)
                                      return;
                                  const auto file = chooser.getResult();
                                  // A cancelled dialog yields an empty File. This is not an error,
                                  // so it ends without a message.
                                  if (file == juce::File() || file.getFullPathName().isEmpty() || ! file.existsAsFile())
                                      return;
                                  safe->loadMidiFile (file, "import");
                              });
}

// Shared end of drops and imports; via names the route for analytics only. On failure it shows a
// message and returns before the browse path, the source mode or the captions are touched.
bool AudioPluginAudioProcessorEditor::loadMidiFile (const juce::File& file, const juce::String& via)
{
    juce::String error;
    // A folder named like a MIDI file, or a file that has gone, never reaches the parser.
    if (! file.existsAsFile())
        error = file.isDirectory() ? "That is a folder, not a MIDI file" : "That MIDI file is not there any more";
    // The order matters: an error already set above short-circuits the test, so the processor is
    // asked to load only a path that is a regular file. On failure the processor may fill in the
    // error itself.
    if (error.isNotEmpty() || ! processor.loadMidiFile (file.getFullPathName(), error))
    {
        // Logs only the refusals made here, where the path is not a regular file.
        if (error.isNotEmpty() && ! file.existsAsFile())
            logMessage ("MidiFilePlayer: load failed -- " + error + ": " + file.getFullPathName());
        // The general wording covers a processor that fails without giving a reason.
        showProblem (error.isNotEmpty() ? error : juce::String ("Could not load that MIDI file"), 3000);
        return false;
    }

    HarmoluxAnalytics::trackProperty ("midi_file_loaded", "via", via);
    // Stored as the full file path and saved at once, so the next import can start from here even
    // in a later session.
    processor.midiBrowsePath.set (file.getFullPathName());
    processor.savePreferences();

    // The mode is set before the refresh, so that the source controls are brought up to date with
    // the new value.
    sourceMode = 3;
    refreshSourceControls();
    updateMidiFileButton();
    updateWindowTitle();
    showMessage ("Loaded " + file.getFileName(), 3000);
    return true;
}

// The song is cleared first, because the caption and the title are both worked out from what the
// processor still holds. The source mode stays as it is.
void AudioPluginAudioProcessorEditor::ejectMidiFile()
{
    processor.clearMidiFile();
    updateMidiFileButton();
    updateWindowTitle();
}

//==============================================================================
juce::PopupMenu AudioPluginAudioProcessorEditor::buildMidiFileMenu() const
{
    // The item ids 400 to 406 are a contract with handleMidiFileMenuResult and with the range
    // check in showMidiFileMenu; a new item needs all three changed. Without a song the menu ends
    // after the import item.
    juce::PopupMenu menu;
    menu.addItem (400, "Import MIDI file...");
    auto& player = processor.midiFilePlayer;
    if (! player.hasSong())
        return menu;
    menu.addSeparator();
    menu.addItem (401, player.playing.load() ? "Pause" : "Play");
    menu.addItem (402, "Stop");
    menu.addItem (403, "Loop", true, player.loop.load());
    menu.addSeparator();
    menu.addItem (404, "Mute drums (channel 10)", true, player.muteChannel10.load());
    menu.addSeparator();
    menu.addItem (405, "Reveal in file manager");
    menu.addItem (406, "Eject " + loadedFileName (processor));
    return menu;
}

void AudioPluginAudioProcessorEditor::showMidiFileMenu()
{
    juce::Component::SafePointer<AudioPluginAudioProcessorEditor> safe (this);
    buildMidiFileMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&midiFileButton),
                                       [safe] (int id)
                                       {
                                           // Dismissing the menu gives id 0, which the range test
                                           // drops, and the editor may have gone while the menu
                                           // was open.
                                           if (safe != nullptr && id >= 400 && id <= 406)
                                               safe->handleMidiFileMenuResult (id);
                                       });
}

void AudioPluginAudioProcessorEditor::handleMidiFileMenuResult (int id)
{
    auto& player = processor.midiFilePlayer;
    switch (id)
    {
        case 400: importMidiFile(); break;
        // Play, loop and mute flip the state found at the click, not the one shown when the menu
        // was built. If the song ended by itself in between, "Pause" therefore starts it.
        case 401: player.setPlaying (! player.playing.load()); break;
        case 402:
            player.playing = false;
            // The target is written before the request flag, so that whoever sees the request
            // finds the position already in place.
            player.seekTarget = 0.0;
            player.seekRequest = true;
            break;
        case 403: player.loop = ! player.loop.load(); break;
        case 404: player.muteChannel10 = ! player.muteChannel10.load(); break;
        case 405: revealLoadedMidiFile(); break;
        case 406: ejectMidiFile(); break;
        default: break;
    }
}

void AudioPluginAudioProcessorEditor::revealLoadedMidiFile()
{
    const auto path = processor.playerFile.get();
    if (path.isEmpty())
        return;
    // The folder reaches xdg-open as one argument of its own: no shell ever sees the name (JUCE 7's
    // revealToUser would hand it to /bin/sh inside double quotes, where $(...) still runs).
    juce::String problem;
    if (! harmolux::revealInFileManager (juce::File (path), problem))
    {
        logMessage ("Reveal in file manager: " + problem);
        showProblem ("Could not open the file manager: " + problem, 4000);
    }
}

//==============================================================================
void AudioPluginAudioProcessorEditor::updateMidiFileButton()
{
    const auto name = loadedFileName (processor);
    const auto caption = name.isNotEmpty() ? name : juce::String ("No file");
    // Caption and swatch are each compared first, so an unchanged button is not repainted. They
    // have separate sources: the caption follows the stored path, the swatch whether the player
    // has a song.
    if (midiFileButton.getButtonText() != caption)
        midiFileButton.setButtonText (caption);
    const auto swatch = processor.midiFilePlayer.hasSong() ? loadedSwatch : themePalette().textFaint;
    if (midiFileButton.getSwatchColour() != swatch)
    {
        midiFileButton.setSwatchColour (swatch);
        midiFileButton.repaint();
    }
    // Lays the editor out again, since the caption may now need a different width.
    resized();
}

void AudioPluginAudioProcessorEditor::updateWindowTitle()
{
    // Without a document window around the editor there is no title to set.
    auto* window = findDocumentWindow();
    if (window == nullptr)
        return;
    const auto name = loadedFileName (processor);
    // The three escaped bytes are the UTF-8 form of an em dash and need CharPointer_UTF8 to be
    // read as one character. With song.mid loaded the title is "Harmolux", the dash, then
    // "song.mid".
    const auto title = name.isNotEmpty() ? "Harmolux " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94 ")) + name
                                         : juce::String ("Harmolux");
    if (window->getName() != title)
    {
        // Has to run before setName, and is reached only when the title really changes.
        prepareWindowTitleText();
        window->setName (title);
    }
}
