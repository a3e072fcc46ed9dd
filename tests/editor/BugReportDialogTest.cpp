// The bug report form: its layout and pictures in both themes, the keys and limits, and reports
// sent through it to a local server; then the form inside the real editor.

#include "editor/BugReportDialog.h"

#include "editor/EditorRig.h"
#include "engine/CrashHistory.h"
#include "engine/LogCapture.h"
#include "look/ThemePalette.h"
#include "support/FakeMidiPorts.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using harmolux::test::LocalHttpServer;

namespace
{
// A text character of 0 matches any character when JUCE compares key presses, so only the key and
// its modifiers count.
const juce::KeyPress dialogCtrlReturn (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0);
const juce::KeyPress dialogReturn (juce::KeyPress::returnKey);
const juce::KeyPress dialogEscape (juce::KeyPress::escapeKey);

/** A form over a window-sized area, pointed at a local server that answers with the queued replies. */
struct DialogBench
{
    // The server is declared before the form and so is destroyed after it: a form with a report
    // still under way never outlives the address it talks to.
    LocalHttpServer server;
    BugReportDialog dialog;
    juce::File revealed;

    explicit DialogBench (int width = 900, int height = 640)
    {
        dialog.endpoint.url = server.origin() + "/rest/v1/rpc/submit_bug_report";
        dialog.endpoint.key = "dialog-test-key";
        // One second is the measure for the reply delays in these tests: 400 and 500 ms still
        // arrive, 4000 ms is a timeout.
        dialog.endpoint.timeoutMs = 1000;
        // The file is only noted down, so no file manager opens during the tests.
        dialog.revealFile = [this] (const juce::File& f) { revealed = f; };
        dialog.setSize (width, height);
        dialog.show ({}, {});
    }

    /** A key into a field; a field answers Return and Escape asynchronously. */
    bool press (juce::TextEditor& field, const juce::KeyPress& key)
    {
        // The key goes straight to the field, so no keyboard focus is needed. The result says
        // whether the field used the key; its effect on the form is there only after the pump.
        const bool used = field.keyPressed (key);
        harmolux::test::pumpMessages (30);
        return used;
    }

    void type (juce::TextEditor& field, const juce::String& text)
    {
        // Text is added at the end, so calls build on each other. Inserting at the caret passes
        // through the field's input filter, as typing does, which setText would skip; the length
        // limits are tested through this.
        field.setCaretPosition (field.getTotalNumChars());
        field.insertTextAtCaret (text);
        harmolux::test::pumpMessages (30); // a field reports its change asynchronously
    }

    // Every state but sending ends the wait, so the caller still has to check whether the report
    // was sent or the form went back to idle. False means that ten seconds passed.
    bool waitWhileSending() { return harmolux::test::pumpUntil ([this] { return dialog.getState() != BugReportDialog::sending; }, 10000); }

    // At scale 1 a pixel of the picture has the same coordinates as in the form. The file name
    // carries the theme, so the two rounds do not overwrite each other.
    juce::Image picture (const juce::String& name)
    {
        auto image = dialog.createComponentSnapshot (dialog.getLocalBounds(), true, 1.0f);
        harmolux::test::savePng (image, "bug-report-" + name + (themeMode() == 1 ? "-light" : "-dark") + ".png");
        return image;
    }
};

juce::uint32 dialogPixel (const juce::Image& image, juce::Point<int> at)
{
    return image.getPixelAt (at.x, at.y).getARGB();
}
} // namespace

TEST (BugReportDialogLayout, CardFollowsTheWindowAndTheState)
{
    struct Case { int w, h; BugReportDialog::State state; juce::Rectangle<int> card; };
    // The expected cards follow from the window less 48 in width and 32 in height, held between
    // 280 and 520 wide and 160 and 470 high, then centred. For 400 x 420 that is 352 x 388 at (24,
    // 16). At 200 x 150 the minimum is larger than the window, so x is (200 - 280) / 2 = -40 and
    // the card hangs over the edges. A sent report always has the height 160. The last window is
    // the smallest that gives the full card.
    const Case cases[] = {
        { 900, 640, BugReportDialog::idle, { 190, 85, 520, 470 } },
        { 900, 640, BugReportDialog::sent, { 190, 240, 520, 160 } },
        { 400, 420, BugReportDialog::idle, { 24, 16, 352, 388 } },
        { 200, 150, BugReportDialog::idle, { -40, -5, 280, 160 } },
        { 568, 502, BugReportDialog::sending, { 24, 16, 520, 470 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (BugReportDialog::cardBounds (c.w, c.h, c.state), c.card) << c.w << "x" << c.h << " state " << c.state;

    BugReportDialog dialog;
    dialog.setSize (568, 502);
    EXPECT_EQ (dialog.descriptionEditor.getHeight(), 166) << "the largest card";
    EXPECT_EQ (dialog.emailEditor.getHeight(), 36);
    // The card starts at x = 24 and is 520 wide; the button ends 24 inside its right edge, at 520.
    EXPECT_EQ (dialog.sendButton.getRight(), 24 + 520 - 24);
    EXPECT_GE (dialog.sendButton.getWidth(), 120);
    EXPECT_EQ (dialog.cancelButton.getRight(), dialog.sendButton.getX() - 10);
    EXPECT_EQ (dialog.includeLogSwitch.getBounds().getWidth(), 36);
    EXPECT_EQ (dialog.includeLogSwitch.getBounds().getHeight(), 20);

    // Here the card is 280 x 168, far less than the full layout's 470 in height.
    dialog.setSize (300, 200);
    for (auto* child : dialog.getChildren())
        EXPECT_GE (child->getHeight(), 0);
}

TEST (BugReportDialogPictures, EveryStateInBothThemes)
{
    if (! harmolux::test::hasDisplay())
        GTEST_SKIP() << "needs a display";
    const int savedMode = themeMode();
    for (int mode : { 0, 1 })
    {
        // The theme is set before the form is built, with a fixed accent colour, so the expected
        // colours can be taken from the palette copied on the next line.
        setThemeWithColour (mode, 0xFFFF5B5B);
        const auto palette = themePalette();
        DialogBench bench;
        auto& dialog = bench.dialog;
        dialog.sendLookAndFeelChange();
        const auto card = BugReportDialog::cardBounds (900, 640, BugReportDialog::idle);

        auto idle = bench.picture ("idle");
        // Nothing lies behind the form in a snapshot, so the pixel is the backdrop's own
        // half-clear black, not a blend with an editor.
        EXPECT_EQ (dialogPixel (idle, { 5, 5 }), juce::Colour (0xC8000000).getARGB()) << "the backdrop dims";
        EXPECT_EQ (dialogPixel (idle, card.getTopLeft() + juce::Point<int> (12, 12)), palette.popupBackground) << "card fill";
        EXPECT_FALSE (dialog.sendButton.isEnabled());

        // The Send button is disabled, but submit can also be reached by key, so it checks the
        // description itself.
        dialog.submit();
        EXPECT_EQ (dialog.statusLabel.getText(), "Please describe the problem first.");
        EXPECT_EQ (dialog.statusLabel.findColour (juce::Label::textColourId).getARGB(), palette.accent);
        bench.picture ("error");

        // The reply waits 400 ms, which keeps the form in its sending state long enough to check
        // it and take its picture.
        bench.server.setDefaultReply ({ 200, {}, "42", 400 });
        bench.type (dialog.descriptionEditor, "The chord name lags behind when I play fast.");
        EXPECT_TRUE (dialog.statusLabel.getText().isEmpty()) << "typing clears the error";
        bench.type (dialog.emailEditor, "player@example.org");
        dialog.submit();
        EXPECT_EQ (dialog.getState(), BugReportDialog::sending);
        EXPECT_EQ (dialog.sendButton.getButtonText(), "Sending...");
        EXPECT_FALSE (dialog.sendButton.isEnabled());
        EXPECT_TRUE (dialog.descriptionEditor.isReadOnly());
        bench.picture ("sending");

        ASSERT_TRUE (bench.waitWhileSending());
        ASSERT_EQ (dialog.getState(), BugReportDialog::sent);
        auto sent = bench.picture ("sent");
        const auto small = BugReportDialog::cardBounds (900, 640, BugReportDialog::sent);
        EXPECT_EQ (small.getHeight(), 160);
        EXPECT_EQ (dialogPixel (sent, small.getTopLeft() + juce::Point<int> (12, 12)), palette.popupBackground);
        // Six pixels above the small card is y = 234. The idle card covered 85 to 555, so backdrop
        // here proves that the card was laid out again.
        EXPECT_EQ (dialogPixel (sent, { small.getCentreX(), small.getY() - 6 }), juce::Colour (0xC8000000).getARGB()) << "the card shrank";
        EXPECT_EQ (dialog.cancelButton.getButtonText(), "Close");
        EXPECT_FALSE (dialog.sendButton.isVisible());
        EXPECT_FALSE (dialog.descriptionEditor.isVisible());
        EXPECT_EQ (dialog.statusLabel.getText(), "Your report has been sent. We'll look into it.");
        EXPECT_EQ (dialog.statusLabel.findColour (juce::Label::textColourId).getARGB(), BugReportDialog::successColour);
        EXPECT_TRUE (small.contains (dialog.cancelButton.getBounds()));

        // 330 - 48 = 282, well under the full 520. The buttons share one row, so Cancel is the one
        // that could be pushed out past the card's left edge.
        DialogBench narrow (330, 520);
        narrow.dialog.sendLookAndFeelChange();
        narrow.type (narrow.dialog.descriptionEditor, "Narrow window");
        auto narrowPicture = narrow.picture ("narrow");
        EXPECT_EQ (BugReportDialog::cardBounds (330, 520, BugReportDialog::idle).getWidth(), 282);
        EXPECT_TRUE (narrow.dialog.sendButton.isEnabled());
        EXPECT_GE (narrow.dialog.cancelButton.getX(), BugReportDialog::cardBounds (330, 520, BugReportDialog::idle).getX());
    }
    // The theme is process-wide, so the mode found at the start is set again.
    setThemeWithColour (savedMode, 0xFFFF5B5B);
}

TEST (BugReportDialogKeys, ValidationKeysAndLimits)
{
    DialogBench bench;
    auto& dialog = bench.dialog;

    bench.type (dialog.descriptionEditor, "   ");
    EXPECT_FALSE (dialog.sendButton.isEnabled()) << "spaces are no description";
    // The field itself takes Ctrl+Return and submits. The description is judged without its
    // surrounding spaces, so three spaces count as empty.
    EXPECT_TRUE (bench.press (dialog.descriptionEditor, dialogCtrlReturn));
    EXPECT_EQ (dialog.statusLabel.getText(), "Please describe the problem first.");
    EXPECT_FALSE (dialog.descriptionEditor.getText().containsChar ('\n')) << "Ctrl+Return is no line break";
    EXPECT_TRUE (bench.press (dialog.emailEditor, dialogReturn));
    EXPECT_EQ (dialog.statusLabel.getText(), "Please describe the problem first.");

    // This is added to the three spaces typed before, which is why the text further down reads "
    // Crackles".
    bench.type (dialog.descriptionEditor, "Crackles");
    EXPECT_TRUE (dialog.statusLabel.getText().isEmpty());
    bench.type (dialog.emailEditor, "not-an-address");
    EXPECT_TRUE (bench.press (dialog.emailEditor, dialogReturn));
    EXPECT_EQ (dialog.statusLabel.getText(), "That email address doesn't look right.");
    EXPECT_TRUE (dialog.isErrorShown());
    // Only typing in the description clears an error. The e-mail error stays until the next
    // attempt, even while the address is being changed.
    bench.type (dialog.emailEditor, "x");
    EXPECT_EQ (dialog.statusLabel.getText(), "That email address doesn't look right.") << "the e-mail field clears nothing";
    // All attempts so far failed the form's own checks, so none may have reached the server.
    EXPECT_EQ (bench.server.requestCount(), 0);

    // Escape hides without losing anything.
    EXPECT_TRUE (dialog.keyPressed (dialogEscape));
    EXPECT_FALSE (dialog.isVisible());
    // What show is given fills empty fields only; both fields hold typed text here, so neither
    // argument is used.
    dialog.show ("other@example.org", "Another text");
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_EQ (dialog.descriptionEditor.getText(), "   Crackles") << "a typed description stays";
    EXPECT_EQ (dialog.emailEditor.getText(), "not-an-addressx");
    // Escape closes only without modifiers. With Shift the key is left for others to handle.
    EXPECT_FALSE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (bench.press (dialog.descriptionEditor, dialogEscape));
    EXPECT_FALSE (dialog.isVisible());
    dialog.show ({}, {});
    EXPECT_TRUE (bench.press (dialog.emailEditor, dialogEscape));
    EXPECT_FALSE (dialog.isVisible());
    dialog.show ({}, {});
    EXPECT_FALSE (dialog.keyPressed (juce::KeyPress ('a')));

    // Limits: what does not fit is not taken.
    dialog.descriptionEditor.clear();
    bench.type (dialog.descriptionEditor, juce::String::repeatedString ("d", 6000));
    // The first 5000 of the 6000 characters are kept; the rest is cut off instead of the whole
    // insert being refused.
    EXPECT_EQ (dialog.descriptionEditor.getTotalNumChars(), 5000);
    dialog.emailEditor.clear();
    bench.type (dialog.emailEditor, "a@" + juce::String::repeatedString ("e", 300));
    // The text offered is 2 + 300 = 302 characters long, of which 254 fit.
    EXPECT_EQ (dialog.emailEditor.getTotalNumChars(), 254);

    // A single letter and an at-sign pass; while sending the keys do nothing.
    dialog.emailEditor.clear();
    bench.type (dialog.emailEditor, "a@");
    // The reply takes 500 ms, so the next two key presses fall within the sending state.
    bench.server.setDefaultReply ({ 200, {}, "7", 500 });
    EXPECT_TRUE (bench.press (dialog.descriptionEditor, dialogCtrlReturn));
    ASSERT_EQ (dialog.getState(), BugReportDialog::sending);
    bench.press (dialog.emailEditor, dialogReturn); // read-only while sending: nothing happens
    // The form reports the key as used while sending but starts no second report; the request
    // count below shows that.
    EXPECT_TRUE (dialog.keyPressed (dialogCtrlReturn));
    ASSERT_TRUE (bench.waitWhileSending());
    EXPECT_EQ (bench.server.requestCount(), 1) << "one report only";
    EXPECT_EQ (dialog.getState(), BugReportDialog::sent);

    // Once sent, Ctrl+Return closes and the next report starts empty, e-mail kept.
    EXPECT_TRUE (dialog.keyPressed (dialogCtrlReturn));
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_EQ (dialog.getState(), BugReportDialog::idle);
    EXPECT_TRUE (dialog.descriptionEditor.isEmpty());
    EXPECT_EQ (dialog.emailEditor.getText(), "a@");
    EXPECT_TRUE (dialog.statusLabel.getText().isEmpty());
}

TEST (BugReportDialogSending, AnswersThroughTheForm)
{
    // A reply holds the status, headers, body, a delay in milliseconds and a flag that drops the
    // connection without an answer. The last two cases, a dropped connection and 4000 ms against a
    // timeout of 1000, must read the same to the user. The 400 case shows that the server's own
    // message is used to pick the text: it names the e-mail, so the form does too.
    struct Case { LocalHttpServer::Reply reply; BugReportDialog::State state; const char* status; };
    const Case cases[] = {
        { { 200, {}, "42" }, BugReportDialog::sent, "Your report has been sent. We'll look into it." },
        { { 429, {}, "{}" }, BugReportDialog::idle, "Too many reports have been sent recently. Please try again later." },
        { { 400, {}, R"({"message":"email is invalid"})" }, BugReportDialog::idle, "That email address doesn't look right." },
        { { 500, {}, "Internal error" }, BugReportDialog::idle, "The server couldn't accept the report. Please try again later." },
        { { 200, {}, "", 0, true }, BugReportDialog::idle, "Couldn't reach the server. Check your connection and try again." },
        { { 200, {}, "42", 4000 }, BugReportDialog::idle, "Couldn't reach the server. Check your connection and try again." },
    };
    for (const auto& c : cases)
    {
        DialogBench bench;
        auto& dialog = bench.dialog;
        // A small fixed set stands in for the editor's diagnostics. It has no host entry, which is
        // why p_host is expected to be void below.
        dialog.diagnosticsProvider = []
        {
            juce::DynamicObject::Ptr info (new juce::DynamicObject());
            info->setProperty ("appVersion", "0.1.8");
            info->setProperty ("wrapper", "Standalone");
            return info;
        };
        dialog.includeLogSwitch.setOn (false, true);
        bench.server.setDefaultReply (c.reply);
        // The spaces around both texts test two things: the request carries them trimmed, while
        // the field keeps them as typed if sending fails.
        bench.type (dialog.descriptionEditor, "  Stuck note after panic  ");
        bench.type (dialog.emailEditor, " me@example.org ");
        dialog.submit();
        ASSERT_TRUE (bench.waitWhileSending()) << c.reply.status;
        EXPECT_EQ (dialog.getState(), c.state) << c.reply.status << " " << c.reply.body;
        EXPECT_EQ (dialog.statusLabel.getText(), juce::String (c.status)) << c.reply.status << " " << c.reply.body;
        EXPECT_EQ (dialog.isErrorShown(), c.state != BugReportDialog::sent);
        if (c.state == BugReportDialog::idle)
        {
            EXPECT_EQ (dialog.descriptionEditor.getText(), "  Stuck note after panic  ") << "the typed text stays";
            EXPECT_TRUE (dialog.sendButton.isEnabled());
            EXPECT_FALSE (dialog.descriptionEditor.isReadOnly());
        }

        // One request in every case, the failed ones included: the form does not try again by
        // itself.
        ASSERT_EQ (bench.server.requestCount(), 1);
        const auto request = bench.server.recorded().front();
        EXPECT_EQ (request.path, "/rest/v1/rpc/submit_bug_report");
        EXPECT_EQ (request.header ("apikey"), "dialog-test-key");
        EXPECT_EQ (request.header ("Authorization"), "Bearer dialog-test-key");
        const auto body = juce::JSON::parse (request.body);
        EXPECT_EQ (body["p_description"].toString(), "Stuck note after panic");
        EXPECT_EQ (body["p_contact_email"].toString(), "me@example.org");
        EXPECT_EQ (body["p_app_version"].toString(), "0.1.8");
        EXPECT_EQ (body["p_wrapper"].toString(), "Standalone");
        // JUCE reads a JSON null as a void value, so this holds for a null as well as for an
        // absent key.
        EXPECT_TRUE (body["p_host"].isVoid());
        EXPECT_EQ (body["p_system_info"]["appVersion"].toString(), "0.1.8");
        // With the log switched off the key holds an empty text, not log lines.
        EXPECT_EQ (body["p_log_tail"].toString(), "") << "the log was switched off";
    }
}

TEST (BugReportDialogSending, SwitchedOffWithoutABackend)
{
    DialogBench bench;
    // An endpoint without address and key is how a build without a backend looks to the form. A
    // valid description still gets a message and no request.
    bench.dialog.endpoint = {};
    bench.type (bench.dialog.descriptionEditor, "Anything");
    bench.dialog.submit();
    EXPECT_EQ (bench.dialog.getState(), BugReportDialog::idle);
    EXPECT_EQ (bench.dialog.statusLabel.getText(), "Bug reports are switched off in this build.");
    // A request sent by mistake would need a moment to arrive, so the count is read after a short
    // wait.
    harmolux::test::pumpMessages (100);
    EXPECT_EQ (bench.server.requestCount(), 0);
}

TEST (BugReportDialogSending, RevealLogShowsTheFileOrItsFolder)
{
    DialogBench bench;
    // Logging has to be started first, since the button can only show the log file itself once it
    // exists.
    initLoggingOnce();
    const auto log = logFile();
    ASSERT_TRUE (log.existsAsFile());
    bench.dialog.revealLogButton.triggerClick();
    // triggerClick posts the click as a message, so nothing is revealed until the loop has run.
    harmolux::test::pumpMessages (50);
    EXPECT_EQ (bench.revealed, log);
}

//==============================================================================
TEST (BugReportInEditor, OpensOverTheEditorAndTakesEveryClick)
{
    editortest::EditorRig rig;
    auto& editor = *rig.editor;
    editor.setSize (1100, 760);
    EXPECT_EQ (editor.bugReportDialog, nullptr) << "made when first opened";

    editor.showBugReportDialog ({});
    ASSERT_NE (editor.bugReportDialog, nullptr);
    auto& dialog = *editor.bugReportDialog;
    EXPECT_EQ (dialog.getParentComponent(), &editor);
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_EQ (dialog.getBounds(), editor.getLocalBounds());
    // JUCE paints children in order, so the last one lies on top.
    EXPECT_EQ (editor.getChildComponent (editor.getNumChildComponents() - 1), &dialog) << "in front";
    // The backdrop and the card's empty parts are the dialog's: nothing underneath gets a click.
    editor.setVisible (true);
    // The first two points are on the backdrop near opposite corners, the third is on the card. A
    // hit on a child of the form is fine too.
    for (const auto point : { juce::Point<int> (4, 4), juce::Point<int> (1090, 750), juce::Point<int> (550, 380) })
    {
        auto* hit = editor.getComponentAt (point);
        EXPECT_TRUE (hit == &dialog || dialog.isParentOf (hit))
            << point.toString() << " " << (hit != nullptr ? typeid (*hit).name() : "none");
    }

    editor.setSize (900, 700);
    EXPECT_EQ (dialog.getBounds(), editor.getLocalBounds()) << "kept over the editor on relayout";

    // The crash prompt's text comes in only when nothing is typed.
    dialog.close();
    // The form is opened again with its description still empty, so the prompt's text is filled
    // in. Next time the field holds typed words and they stay.
    editor.reportCrash();
    EXPECT_EQ (dialog.descriptionEditor.getText(), "Harmolux closed unexpectedly. What I was doing just before: ");
    dialog.descriptionEditor.setText ("my own words", false);
    dialog.close();
    editor.reportCrash();
    EXPECT_EQ (dialog.descriptionEditor.getText(), "my own words");
}

TEST (BugReportInEditor, ProviderSendsTheEditorsSnapshotWithCrashes)
{
    CrashRecord crash;
    // Months count from 0 in juce::Time, so 11 is December; the time is local. The 250 ms check
    // that the snapshot keeps milliseconds.
    crash.when = juce::Time (2026, 11, 13, 9, 30, 15, 250);
    crash.version = "0.1.7";
    crash.exception = "0x0000000B";
    // 3500 characters are more than a snapshot carries: the summary is expected cut to 3000.
    crash.summary = juce::String::repeatedString ("s", 3500);
    // The crash history is process-wide and the snapshot reads it when the provider is called, so
    // it has to be filled before that.
    replaceCrashHistory ({ crash });
    // The fake ports come before the scope that uses them, and both before the rig. The editor
    // thus sees no real MIDI inputs at any time, and the fakes are still there while it is taken
    // down.
    harmolux::test::FakeMidiPorts noInputs;
    ScopedMidiPorts scopedPorts (noInputs);
    editortest::EditorRig rig;
    rig.editor->showBugReportDialog ({});
    ASSERT_NE (rig.editor->bugReportDialog, nullptr);
    auto& dialog = *rig.editor->bugReportDialog;
    ASSERT_TRUE (dialog.diagnosticsProvider != nullptr);
    const auto snapshot = dialog.diagnosticsProvider();
    // Emptying the history here does not touch the snapshot already taken. It prepares the second
    // snapshot below and leaves nothing for later tests.
    replaceCrashHistory ({});
    ASSERT_NE (snapshot, nullptr);
    const auto crashes = snapshot->getProperty ("recentCrashes");
    ASSERT_EQ (crashes.size(), 1);
    juce::StringArray keys;
    for (const auto& p : crashes[0].getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    // A JUCE object keeps its properties in the order they were set, so this fixes the order of
    // the keys as well as their names.
    EXPECT_EQ (keys.joinIntoString (" "), "when process version exception inHost summary");
    EXPECT_EQ (crashes[0]["summary"].toString().length(), 3000);
    EXPECT_EQ (crashes[0]["when"].toString(), crash.when.toISO8601 (true));
    EXPECT_TRUE (crashes[0]["when"].toString().contains ("T09:30:15.250"));
    EXPECT_EQ (snapshot->getProperty ("os").toString(), juce::SystemStats::getOperatingSystemName());
    EXPECT_FALSE (snapshot->getProperty ("os").toString().containsIgnoreCase ("windows"));

    // With no MIDI inputs the list is there and empty; with no crashes there is no key.
    const auto plain = rig.editor->diagnosticsSnapshot();
    EXPECT_FALSE (plain->hasProperty ("recentCrashes"));
    ASSERT_TRUE (plain->getProperty ("midiInputs").isArray());
    EXPECT_EQ (plain->getProperty ("midiInputs").size(), 0);
}
