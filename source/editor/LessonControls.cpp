// The editor's lesson link: one client for the editor's life, driven by the options panel's
// lesson controls and the per-frame tick, reporting its state to the lesson status line.

#include "editor/PluginEditor.h"
#include "engine/Log.h"
#include "engine/PluginProcessor.h"
#include "services/HarmoluxAnalytics.h"

// Creates the client first and connects the panel only if there is one, so the panel must already
// exist when this runs for its controls to work.
void AudioPluginAudioProcessorEditor::buildLesson()
{
    lesson = std::make_unique<LessonClient>();
    lesson->setDelayMs (processor.lessonDelayMs);
    lesson->onStateChange = [this] { refreshLessonStatus(); };

    if (optionsPanel == nullptr)
        return;
    auto& panel = *optionsPanel;
    panel.onLessonHostChanged = [this] (bool on)
    {
        if (on)
            startLesson();
        else
            stopLesson();
    };
    panel.onLessonJoin = [this] (const juce::String& text) { joinLessonByCode (text); };
    panel.onCopyLessonLink = [this] { copyLessonLink(); };
    panel.onLessonDelayChanged = [this] (int ms)
    {
        // Kept as chosen; the client itself waits at most 2 s.
        processor.lessonDelayMs = ms;
        if (lesson != nullptr)
            lesson->setDelayMs (juce::jlimit (0, 2000, ms));
        processor.savePreferences();
    };
}

// Undoes buildLesson in an order that matters: the panel's and the music step's callbacks go
// first, as they reach the client through this editor.
void AudioPluginAudioProcessorEditor::releaseLesson()
{
    if (optionsPanel != nullptr)
    {
        optionsPanel->onLessonHostChanged = nullptr;
        optionsPanel->onLessonJoin = nullptr;
        optionsPanel->onCopyLessonLink = nullptr;
        optionsPanel->onLessonDelayChanged = nullptr;
    }
    music.sendToLesson = nullptr;
    if (lesson == nullptr)
        return;
    // Cleared before leaving, so a state change caused by leave() cannot call back into an editor
    // that is being taken down.
    lesson->onStateChange = nullptr;
    lesson->leave();
    lesson.reset();
}

void AudioPluginAudioProcessorEditor::startLesson()
{
    if (lesson == nullptr)
        return;
    lesson->join (LessonClient::makeCode());
    // A join that left the client idle did not begin, so it is not counted.
    if (lesson->getState() != LessonClient::idle)
        HarmoluxAnalytics::trackProperty ("lesson_joined", "role", "host");
    refreshLessonStatus();
}

void AudioPluginAudioProcessorEditor::joinLessonByCode (const juce::String& text)
{
    // The length is measured on the parsed code, so text that yields fewer than four characters is
    // ignored and a running lesson is left alone.
    if (lesson == nullptr || LessonClient::parseCode (text).length() < 4)
        return;
    lesson->join (text);
    if (lesson->getState() != LessonClient::idle)
        HarmoluxAnalytics::trackProperty ("lesson_joined", "role", "guest");
    refreshLessonStatus();
}

void AudioPluginAudioProcessorEditor::stopLesson()
{
    if (lesson != nullptr)
        lesson->leave();
    // Runs without a client too, so the panel's controls fall back to the off state.
    refreshLessonStatus();
}

void AudioPluginAudioProcessorEditor::copyLessonLink()
{
    // With no code there is nothing to share, and the clipboard keeps what it held.
    if (lesson == nullptr || lesson->getCode().isEmpty())
        return;
    juce::SystemClipboard::copyTextToClipboard (lesson->shareLink());
    refreshLessonStatus();
}

juce::String AudioPluginAudioProcessorEditor::lessonStatusText() const
{
    if (lesson == nullptr)
        return {};
    // Indexed by the client's state number, so the words must stay in the order of its states; a
    // new state needs its word here and a look at the range check below.
    const char* words[] = { "", "Connecting", "Waiting for the other person", "Connected" };
    const int state = (int) lesson->getState();
    if (state <= LessonClient::idle || state > LessonClient::connected)
        return {};
    return "Code " + lesson->getCode() + juce::String::fromUTF8 ("  \xc2\xb7  ") + words[state];
}

void AudioPluginAudioProcessorEditor::refreshLessonStatus()
{
    // The player's own keys go to the lesson only while it is joined, so an idle editor's music
    // step can rest between changes.
    if (lesson != nullptr && lesson->isJoined())
    {
        // Refreshes come with each state change, so the function is installed only when none is
        // set. It looks the client up again on each call instead of holding a pointer to it.
        if (music.sendToLesson == nullptr)
            music.sendToLesson = [this] (const std::vector<int>& held, bool pedal)
            {
                if (lesson != nullptr)
                    lesson->setLocalNotes (held, pedal);
            };
    }
    else
    {
        music.sendToLesson = nullptr;
    }
    lessonStatusLine = lessonStatusText();
    // The second value is true from the moment the client leaves idle, so the panel shows the
    // lesson as on while it is still connecting, before any keys are sent.
    if (optionsPanel != nullptr)
        optionsPanel->setLessonState (lesson != nullptr && lesson->isAvailable(),
                                      lesson != nullptr && lesson->getState() != LessonClient::idle, lessonStatusLine,
                                      juce::jlimit (0, 2000, processor.lessonDelayMs));
}
