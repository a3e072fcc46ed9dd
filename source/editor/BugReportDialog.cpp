/*
 * Drives the bug report form as a small state machine: idle accepts input, sending locks it while
 * a report is under way, and sent shrinks the card to a message and a Close button. Input from
 * buttons and keys ends in submit() or close(); submit() checks the fields, moves to sending and
 * hands the request to BugReporter, whose callback reaches handleResult(). State changes go
 * through setBusy(), which derives visibility, enabling and button texts from the state and then
 * lays the card out again. Paint and layout take the card from the same cardBounds(), so they must
 * be given the same state.
 */
#include "editor/BugReportDialog.h"

#include "engine/Log.h"
#include "look/Fonts.h"
#include "look/ThemePalette.h"
#include "services/DesktopOpen.h"

namespace
{
// ARGB value: black with alpha 0xC8 (200 of 255), so the editor stays faintly visible behind the
// card.
constexpr juce::uint32 bugDialogBackdrop = 0xC8000000;
// Contains UTF-8 bytes beyond ASCII, so it has to be converted with String::fromUTF8, as the
// constructor does. The sentence is a promise to the user: keep it in step with what submit() puts
// into the request.
constexpr const char* bugDialogPrivacyText =
    "Sends your message, email (if given), app/OS/audio details and, if ticked, the last part of the log "
    "\xe2\x80\x94 never audio, MIDI or your layouts.";

/** Takes up to `amount` from the top of the area, never more than is left. */
juce::Rectangle<int> takeTop (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromTop (juce::jlimit (0, area.getHeight(), amount));
}

// The take helpers clamp a request to 0 up to what is left. With 30 left, asking for 36 yields 30
// and leaves an empty area, so a card that is too small produces zero-sized children instead of
// negative ones. Gaps are made by taking a strip and discarding it.
juce::Rectangle<int> takeBottom (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromBottom (juce::jlimit (0, area.getHeight(), amount));
}

juce::Rectangle<int> takeRight (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromRight (juce::jlimit (0, area.getWidth(), amount));
}

juce::Rectangle<int> takeLeft (juce::Rectangle<int>& area, int amount)
{
    return area.removeFromLeft (juce::jlimit (0, area.getWidth(), amount));
}

// Shared by the fields' onKeyFirst filter and by keyPressed(), so both agree on the shortcut.
// Other modifiers held along with Ctrl do not prevent a match.
bool bugDialogCtrlReturn (const juce::KeyPress& key)
{
    return key.getKeyCode() == juce::KeyPress::returnKey && key.getModifiers().isCtrlDown();
}
} // namespace

BugReportDialog::BugReportDialog()
{
    // Default action for "Reveal log"; a failure goes to the log and is not shown in the form.
    revealFile = [] (const juce::File& target)
    {
        juce::String problem;
        if (! harmolux::revealInFileManager (target, problem))
            logMessage ("Bug report: could not show the log: " + problem);
    };

    titleLabel.setText ("Report a bug", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    hintLabel.setText ("What happened, and what did you expect? Steps to reproduce help most.", juce::dontSendNotification);
    hintLabel.setJustificationType (juce::Justification::topLeft);

    descriptionEditor.setMultiLine (true, true);
    // Plain Return belongs to the text here, which is why sending from this field needs
    // Ctrl+Return. The e-mail field below submits on plain Return.
    descriptionEditor.setReturnKeyStartsNewLine (true);
    descriptionEditor.setScrollbarsShown (true);
    descriptionEditor.setInputRestrictions (maxDescriptionLength);
    descriptionEditor.setIndents (10, 8);
    descriptionEditor.onTextChange = [this] { descriptionChanged(); };
    descriptionEditor.onEscapeKey = [this] { close(); };
    // Passes nothing but Ctrl+Return on to the dialog. For other keys this returns false, and the
    // field goes on to treat them as normal typing.
    descriptionEditor.onKeyFirst = [this] (const juce::KeyPress& key) { return bugDialogCtrlReturn (key) && keyPressed (key); };

    emailEditor.setMultiLine (false);
    emailEditor.setInputRestrictions (maxEmailLength);
    emailEditor.setIndents (10, 8);
    emailEditor.onReturnKey = [this] { submit(); };
    emailEditor.onEscapeKey = [this] { close(); };
    emailEditor.onKeyFirst = descriptionEditor.onKeyFirst;

    includeLogSwitch.setOn (true, false);
    includeLogLabel.setText ("Include recent diagnostic log", juce::dontSendNotification);
    includeLogLabel.setJustificationType (juce::Justification::centredLeft);
    revealLogButton.setVariant (IconTextButton::plain);
    revealLogButton.onClick = [this] { revealLog(); };
    privacyLabel.setText (juce::String::fromUTF8 (bugDialogPrivacyText), juce::dontSendNotification);
    privacyLabel.setJustificationType (juce::Justification::topLeft);
    // A scale of 1 stops the label from squeezing the glyphs horizontally to make the text fit.
    privacyLabel.setMinimumHorizontalScale (1.0f);
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    cancelButton.setVariant (IconTextButton::field);
    cancelButton.onClick = [this] { close(); };
    sendButton.setVariant (IconTextButton::filled);
    sendButton.onClick = [this] { submit(); };

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &hintLabel, &descriptionEditor, &emailEditor,
                                                                 &includeLogSwitch, &includeLogLabel, &revealLogButton,
                                                                 &privacyLabel, &statusLabel, &cancelButton, &sendButton })
        addAndMakeVisible (child);

    applyColours();
    // Brings buttons and fields in line with the idle state; as the description is still empty,
    // "Send report" starts disabled.
    setBusy (idle);
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);
    setVisible (false);
}

BugReportDialog::~BugReportDialog()
{
    // A report still in flight finds this false and drops its result.
    alive->store (false);
    // These callbacks capture this. The fields are destroyed after this body has run, so the
    // callbacks are cleared first and cannot lead back into a dialog that is half gone.
    descriptionEditor.onKeyFirst = nullptr;
    emailEditor.onKeyFirst = nullptr;
}

// Sets fonts and colours from the current palette, and is run again by lookAndFeelChanged(). It
// keeps what the form is showing: the status colour follows errorShown, and text already typed is
// restyled rather than replaced.
void BugReportDialog::applyColours()
{
    const auto& palette = themePalette();
    titleLabel.setFont (uiFont (17.0f, 600));
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (palette.text));
    hintLabel.setFont (uiFont (13.0f, 400));
    hintLabel.setColour (juce::Label::textColourId, juce::Colour (palette.textSecondary));
    includeLogLabel.setFont (uiFont (13.0f, 400));
    includeLogLabel.setColour (juce::Label::textColourId, juce::Colour (palette.text));
    privacyLabel.setFont (uiFont (12.0f, 400));
    privacyLabel.setColour (juce::Label::textColourId, juce::Colour (palette.textFaint));
    statusLabel.setFont (uiFont (13.0f, 500));
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (errorShown ? palette.accent : successColour));

    const std::pair<juce::TextEditor*, const char*> fields[] = { { &descriptionEditor, "Describe the problem..." },
                                                                 { &emailEditor, "Email (optional, so we can reply)" } };
    for (const auto& [field, placeholder] : fields)
    {
        field->setColour (juce::TextEditor::backgroundColourId, juce::Colour (palette.inputBackground));
        field->setColour (juce::TextEditor::outlineColourId, juce::Colour (palette.inputBorder));
        field->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (palette.accent));
        field->setColour (juce::TextEditor::textColourId, juce::Colour (palette.text));
        field->setColour (juce::CaretComponent::caretColourId, juce::Colour (palette.text));
        field->setFont (uiFont (14.0f, 400));
        // setFont and the text colour affect text inserted later, so existing text has to be
        // restyled explicitly.
        field->applyFontToAllText (uiFont (14.0f, 400));
        field->applyColourToAllText (juce::Colour (palette.text));
        field->setTextToShowWhenEmpty (placeholder, juce::Colour (palette.textFaint));
    }
}

void BugReportDialog::lookAndFeelChanged()
{
    applyColours();
    // Fonts may have changed, and with them the buttons' ideal widths that the layout depends on.
    resized();
    repaint();
}

void BugReportDialog::show (const juce::String& initialEmail, const juce::String& initialDescription)
{
    // A draft left from an earlier visit wins over the suggested text, because closing the form in
    // the idle state keeps what was typed.
    if (descriptionEditor.isEmpty() && initialDescription.isNotEmpty())
    {
        // The false suppresses the change notification, so descriptionChanged() does not run and
        // the Send button must be updated by hand below.
        descriptionEditor.setText (initialDescription, false);
        descriptionEditor.moveCaretToEnd();
        if (state == idle)
            sendButton.setEnabled (descriptionEditor.getText().trim().isNotEmpty());
    }
    if (emailEditor.isEmpty() && initialEmail.isNotEmpty())
        emailEditor.setText (initialEmail, false);

    // The form has to be visible before it asks for the focus, since a component that is not
    // showing cannot take it. toFront (false) leaves the focus alone.
    setVisible (true);
    toFront (false);
    resized();
    if (state == idle)
    {
        descriptionEditor.grabKeyboardFocus();
        // The window may not have the focus yet when the dialog opens from a menu: ask again once
        // the menu has gone.
        juce::Component::SafePointer<BugReportDialog> self (this);
        juce::MessageManager::callAsync ([self]
        {
            // Checked again because the form may have been deleted, closed or submitted before
            // this message ran.
            if (self != nullptr && self->isVisible() && self->isShowing() && self->state == idle)
                self->descriptionEditor.grabKeyboardFocus();
        });
    }
}

// What happens depends on the state. Idle keeps the draft and any error; sending keeps running,
// and handleResult() updates the hidden form; sent resets it for the next report. The e-mail
// address stays in each case.
void BugReportDialog::close()
{
    setVisible (false);
    if (state == sent)
    {
        descriptionEditor.clear(); // and its undo history
        errorShown = false;
        statusLabel.setText ({}, juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, juce::Colour (successColour));
        // Must follow the clear: setBusy() reads the description to decide whether Send is
        // enabled, and here it finds it empty.
        setBusy (idle);
    }
}

// errorShown is remembered as well as the colour, because applyColours() needs it to restore the
// right colour and descriptionChanged() to know whether to remove the message.
void BugReportDialog::showStatus (const juce::String& text, bool isError)
{
    errorShown = isError;
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (isError ? themePalette().accent : successColour));
}

void BugReportDialog::descriptionChanged()
{
    // An error disappears as soon as the user edits the description; other status texts stay.
    if (errorShown)
    {
        statusLabel.setText ({}, juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, juce::Colour (successColour));
        errorShown = false;
    }
    // Text of nothing but spaces or line breaks trims to empty and keeps Send disabled, matching
    // the check in submit().
    sendButton.setEnabled (state == idle && descriptionEditor.getText().trim().isNotEmpty());
}

// Checks run in order and stop at the first failure, leaving the form idle with its text intact:
// state, description, e-mail, endpoint. The request is built after they have passed.
void BugReportDialog::submit()
{
    if (state != idle)
        return;
    const auto description = descriptionEditor.getText().trim();
    // Reachable although the Send button is disabled for empty text, because Ctrl+Return and
    // Return in the e-mail field call submit() directly.
    if (description.isEmpty())
    {
        showStatus ("Please describe the problem first.", true);
        return;
    }
    const auto email = emailEditor.getText().trim();
    // An empty address is allowed. Otherwise the test is just for an "@": "name" is refused, "a@b"
    // passes.
    if (email.isNotEmpty() && ! email.containsChar ('@'))
    {
        showStatus ("That email address doesn't look right.", true);
        return;
    }
    if (! endpoint.configured())
    {
        showStatus (BugReporter::switchedOffMessage, true);
        return;
    }

    BugReporter::Request request;
    request.description = description;
    request.contactEmail = email;
    // Both the provider and its result may be null; the report then goes out without diagnostics.
    // The var holds its own reference to the object, which therefore outlives the local pointer.
    if (diagnosticsProvider)
        if (auto snapshot = diagnosticsProvider())
            request.diagnostics = juce::var (snapshot.get());
    request.includeLog = includeLogSwitch.isOn();

    // Set before handing over the request, so that a second submit() returns at the state check.
    setBusy (sending);
    // The callback may arrive after the dialog has been deleted, so it holds a SafePointer instead
    // of this. The alive flag passed along is the one the destructor turns false.
    juce::Component::SafePointer<BugReportDialog> self (this);
    BugReporter::submitAsync (std::move (request), alive, [self] (BugReporter::Result result)
    {
        if (self != nullptr)
            self->handleResult (result);
    }, endpoint);
}

// Success leads to sent, where the form is hidden. Failure returns to idle with the texts
// untouched, so the user can send again. May run while the dialog is hidden; the outcome then
// shows at the next show().
void BugReportDialog::handleResult (const BugReporter::Result& result)
{
    if (result.code == BugReporter::sent)
    {
        setBusy (sent);
        showStatus (result.message, false);
    }
    else
    {
        setBusy (idle);
        showStatus (result.message, true);
    }
    resized();
}

void BugReportDialog::setBusy (State newState)
{
    state = newState;
    // Form fields remain visible while sending, but read-only, so the user still sees what is
    // being sent.
    const bool form = state != sent;
    for (auto* child : std::initializer_list<juce::Component*> { &hintLabel, &descriptionEditor, &emailEditor, &includeLogSwitch,
                                                                 &includeLogLabel, &revealLogButton, &privacyLabel })
        child->setVisible (form);
    descriptionEditor.setReadOnly (state != idle);
    emailEditor.setReadOnly (state != idle);
    includeLogSwitch.setEnabled (state == idle);
    sendButton.setVisible (form);
    sendButton.setButtonText (state == sending ? "Sending..." : "Send report");
    sendButton.setEnabled (state == idle && descriptionEditor.getText().trim().isNotEmpty());
    cancelButton.setButtonText (state == sent ? "Close" : "Cancel");
    // Cancel stays usable while sending: it hides the form and does not stop the report.
    cancelButton.setEnabled (true);
    // Removes a message left by an earlier failed attempt.
    if (state == sending)
        showStatus ({}, false);
    // Needed after the visibility changes above: the card height depends on the state, and
    // resized() asks whether the Send button is visible.
    resized();
    repaint();
}

void BugReportDialog::revealLog()
{
    const auto file = logFile();
    if (! revealFile)
        return;
    if (file.existsAsFile())
        revealFile (file);
    else
        revealFile (file.getParentDirectory());
}

juce::Rectangle<int> BugReportDialog::cardBounds (int width, int height, State s)
{
    // Leaves margins of 24 at the sides and 16 above and below until a minimum takes over. An 800
    // x 600 dialog gives a 520 x 470 card at (140, 65) while idle and 520 x 160 at (140, 220) once
    // sent. At 300 wide, 252 is raised to 280.
    const int cardWidth = juce::jlimit (280, 520, width - 48);
    const int cardHeight = juce::jmax (160, juce::jmin (s == sent ? 160 : 470, height - 32));
    return { (width - cardWidth) / 2, (height - cardHeight) / 2, cardWidth, cardHeight };
}

void BugReportDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (bugDialogBackdrop));
    const auto& palette = themePalette();
    const auto card = cardBounds (getWidth(), getHeight(), state).toFloat();
    g.setColour (juce::Colour (palette.popupBackground));
    g.fillRoundedRectangle (card, 10.0f);
    g.setColour (juce::Colour (palette.panelBorder));
    // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it sharp.
    g.drawRoundedRectangle (card.getX() + 0.5f, card.getY() + 0.5f, juce::jmax (0.0f, card.getWidth() - 1.0f),
                            juce::jmax (0.0f, card.getHeight() - 1.0f), 10.0f, 1.0f);
}

// Cuts strips off the padded card from both ends, and the description gets what remains. The full
// 470-high card leaves 426 inside the padding; after the fixed rows and gaps the description has
// 166. The order of the cuts is the order of the rows, so moving a line moves a control.
void BugReportDialog::resized()
{
    auto area = cardBounds (getWidth(), getHeight(), state);
    area = { area.getX() + 24, area.getY() + 22, juce::jmax (0, area.getWidth() - 48), juce::jmax (0, area.getHeight() - 44) };

    auto buttons = takeBottom (area, 36);
    // Once sent, Send is hidden and takes no space, so Close moves to the right edge.
    if (sendButton.isVisible())
    {
        sendButton.setBounds (takeRight (buttons, juce::jmax (120, sendButton.getIdealWidth())));
        takeRight (buttons, 10);
    }
    cancelButton.setBounds (takeRight (buttons, juce::jmax (96, cancelButton.getIdealWidth())));

    titleLabel.setBounds (takeTop (area, 26));
    takeTop (area, 6);
    // The 160-high card has 48 left at this point, enough for the 40-high message.
    if (state == sent)
    {
        statusLabel.setBounds (takeTop (area, 40));
        return;
    }

    hintLabel.setBounds (takeTop (area, 20));
    takeTop (area, 10);
    takeBottom (area, 12);
    statusLabel.setBounds (takeBottom (area, 20));
    takeBottom (area, 6);
    privacyLabel.setBounds (takeBottom (area, 34));
    takeBottom (area, 4);
    auto switchRow = takeBottom (area, 30);
    takeBottom (area, 10);
    emailEditor.setBounds (takeBottom (area, 36));
    takeBottom (area, 10);
    // The description keeps at least 48 where the card allows it.
    descriptionEditor.setBounds (area.getHeight() >= 48 ? area : area.withHeight (juce::jmin (48, area.getHeight())));

    const int revealWidth = juce::jmax (96, revealLogButton.getIdealWidth());
    revealLogButton.setBounds (takeRight (switchRow, revealWidth).withSizeKeepingCentre (juce::jmin (revealWidth, switchRow.getWidth()), juce::jmin (28, switchRow.getHeight())));
    // The label gets the rest of the row: of 472 with a 96-wide reveal button, 376 remain, then 36
    // go to the switch and 10 to the gap, leaving 330.
    auto switchArea = takeLeft (switchRow, 36);
    includeLogSwitch.setBounds (switchArea.withSizeKeepingCentre (switchArea.getWidth(), juce::jmin (20, switchArea.getHeight())));
    takeLeft (switchRow, 10);
    includeLogLabel.setBounds (switchRow);
}

bool BugReportDialog::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Escape with Shift, Ctrl or Alt is left for others to handle.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        close();
        return true;
    }
    if (bugDialogCtrlReturn (key))
    {
        // While sending, submit() does nothing, but the key still counts as handled and goes no
        // further.
        if (state == sent)
            close();
        else
            submit();
        return true;
    }
    return false;
}
