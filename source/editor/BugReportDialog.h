#pragma once

#include "look/IconTextButton.h"
#include "look/ToggleSwitch.h"
#include "services/BugReporter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The "Report a bug" form over the whole editor: a dimmed backdrop and a centred card with the
    description, an optional contact e-mail, the log switch with "Reveal log", a privacy note, a
    status line and "Cancel" / "Send report". It validates the input, hands one report to the
    sender and shows the outcome. Closing only hides it, so a report in flight finishes and its
    outcome is there when the form is opened again. The editor owns one for its whole life.
    Message thread only. */
class BugReportDialog : public juce::Component
{
public:
    /** A text field that offers Ctrl+Return to the dialog first (a field would take it as a
        line break or ignore it). */
    class Field : public juce::TextEditor
    {
    public:
        std::function<bool (const juce::KeyPress&)> onKeyFirst;
        bool keyPressed (const juce::KeyPress& key) override
        {
            return (onKeyFirst && onKeyFirst (key)) || juce::TextEditor::keyPressed (key);
        }
    };

    enum State
    {
        idle = 0,
        sending = 1,
        sent = 2
    };

    BugReportDialog();
    ~BugReportDialog() override;

    /** Returns the diagnostics snapshot to send; set by the editor. */
    std::function<juce::DynamicObject::Ptr()> diagnosticsProvider;

    /** Where reports go; the configured backend unless a test points it elsewhere. */
    BugReporter::Endpoint endpoint = BugReporter::Endpoint::fromSettings();

    /** Shows the log's file (or its folder) in the file manager; a test replaces it. */
    std::function<void (const juce::File&)> revealFile;

    /** Fills the empty fields with the given texts, shows the form in front and focuses the
        description while idle. */
    void show (const juce::String& initialEmail, const juce::String& initialDescription);
    /** Hides the form; after a successful send it also clears the description for a next report. */
    void close();
    /** Validates and sends; nothing unless idle. */
    void submit();
    void setBusy (State newState);
    void showStatus (const juce::String& text, bool isError);
    /** Shows the log file in the file manager, or its folder when the file is missing. */
    void revealLog();

    State getState() const noexcept { return state; }
    bool isErrorShown() const noexcept { return errorShown; }

    /** The card for a dialog of this size in this state. */
    static juce::Rectangle<int> cardBounds (int width, int height, State state);

    static constexpr juce::uint32 successColour = 0xFF3DDC8A;
    static constexpr int maxDescriptionLength = 5000;
    static constexpr int maxEmailLength = 254;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void lookAndFeelChanged() override;

    // The children, in the order they are added; the editor and the tests reach them directly.
    juce::Label titleLabel, hintLabel;
    Field descriptionEditor, emailEditor;
    ToggleSwitch includeLogSwitch;
    juce::Label includeLogLabel;
    IconTextButton revealLogButton { "Reveal log" };
    juce::Label privacyLabel, statusLabel;
    IconTextButton cancelButton { "Cancel" }, sendButton { "Send report" };

private:
    void applyColours();
    void handleResult (const BugReporter::Result& result);
    void descriptionChanged();

    State state = idle;
    bool errorShown = false;
    BugReporter::AliveFlag alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BugReportDialog)
};
