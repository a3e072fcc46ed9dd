/*
 * Drives one dialog, a child of a plain 1000 x 600 parent, through its two forms: a text prompt
 * and a notice without a field. Clicks, keys and presses go straight to the dialog's handlers, so
 * their outcome can be checked on the next line; keys typed into the field are posted, so that
 * test runs the message loop. The fixture's helper installs handlers that record texts and count
 * cancels and then shows the prompt, so a test's own handler has to be set after that call.
 */
#include "editor/PromptDialog.h"
#include "editor/EditorTestSupport.h"
#include "support/HangGuard.h"

using namespace editortest;

namespace
{
class PromptDialogTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        parent.setBounds (0, 0, 1000, 600);
        parent.addChildComponent (dialog);
    }

    // Sets both handlers anew on each call, which undoes what a test or a notice left there; the
    // recorded texts and the cancel count carry on.
    void showSaveAs()
    {
        dialog.onSubmit = [this] (const juce::String& text) { submitted.add (text); };
        dialog.onCancel = [this] { ++cancels; };
        dialog.show ("Save Layout As", "Name this layout", "My Layout", "Save");
        dialog.setBounds (parent.getLocalBounds());
    }

    juce::Component parent;
    PromptDialog dialog;
    juce::StringArray submitted;
    int cancels = 0;
};
} // namespace

// The width is W - 64 held between 240 and 420, the height is 200, and the panel is centred: a 300
// px wide editor gives 236, raised to 240, and x = (300 - 240) / 2 = 30.
TEST_F (PromptDialogTest, PanelGeometryFollowsTheEditorSize)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> panel;
    };
    for (auto c : { Case { 300, 400, { 30, 100, 240, 200 } },   // never narrower than 240
                    Case { 1000, 600, { 290, 200, 420, 200 } }, // never wider than 420
                    Case { 400, 301, { 32, 50, 336, 200 } } })  // W - 64 in between, halves truncated
        EXPECT_EQ (PromptDialog::panelBounds (c.w, c.h), c.panel) << c.w << "x" << c.h;

    showSaveAs();
    // With 24 px of padding on each side, x0 = 314 and cw = 372. The confirm button starts at 314
    // + 372 - 96 = 590, and Cancel, 10 px to its left, at 484.
    const int px = 290, py = 200, x0 = px + 24, cw = 420 - 48;
    EXPECT_EQ (dialog.getTitleLabel().getBounds(), juce::Rectangle<int> (x0, py + 22, cw, 26));
    EXPECT_EQ (dialog.getMessageLabel().getBounds(), juce::Rectangle<int> (x0, py + 54, cw, 20));
    ASSERT_NE (dialog.getField(), nullptr);
    EXPECT_EQ (dialog.getField()->getBounds(), juce::Rectangle<int> (x0, py + 90, cw, 38));
    EXPECT_EQ (dialog.getConfirmButton().getBounds(), juce::Rectangle<int> (x0 + cw - 96, py + 142, 96, 34));
    EXPECT_EQ (dialog.getCancelButton().getBounds(), juce::Rectangle<int> (x0 + cw - 96 - 10 - 96, py + 142, 96, 34));
    EXPECT_EQ (dialog.getCancelButton().getButtonText(), "Cancel");
    EXPECT_EQ (dialog.getConfirmButton().getVariant(), 0);
    EXPECT_EQ (dialog.getCancelButton().getVariant(), 3);

    // The pixel read below is well outside the panel, whose corner is at (290, 200); its expected
    // red is 64 * 55 / 255 = 13.
    auto image = snapshotOf (parent, juce::Colour (0xFF404040));
    harmolux::test::savePng (image, "editor-prompt-dialog");
    // Dimmed backdrop: black at alpha 200 over the grey.
    EXPECT_NEAR (image.getPixelAt (5, 5).getRed(), 0x40 * 55 / 255, 2);
}

TEST_F (PromptDialogTest, SubmitTrimsTheTextAndHidesBeforeTheCallback)
{
    bool visibleInCallback = true;
    showSaveAs();
    dialog.onSubmit = [&] (const juce::String& text)
    {
        visibleInCallback = dialog.isVisible();
        submitted.add (text);
    };
    dialog.getField()->setText ("  My Layout  ");
    dialog.getConfirmButton().onClick();
    ASSERT_EQ (submitted.size(), 1);
    EXPECT_EQ (submitted[0], "My Layout");
    EXPECT_FALSE (visibleInCallback);
    EXPECT_FALSE (dialog.isVisible());

    // An empty name is passed on too; the caller decides.
    showSaveAs();
    // Showing again has put the recording handler back. The first text is still in the list, so
    // without a new entry the last one would be "My Layout".
    dialog.getField()->setText ("   ");
    dialog.submit();
    EXPECT_EQ (submitted[submitted.size() - 1], "");
}

TEST_F (PromptDialogTest, KeysWithoutModifiersCancelOrSubmit)
{
    showSaveAs();
    EXPECT_FALSE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (dialog.isVisible()) << "Shift+Escape is not ours";
    EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (cancels, 1);
    EXPECT_FALSE (dialog.isVisible());

    showSaveAs();
    EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    // Compares the whole list, so the untouched preset text must have been submitted exactly once.
    EXPECT_EQ (submitted, juce::StringArray ("My Layout"));
    EXPECT_FALSE (dialog.keyPressed (juce::KeyPress ('a')));
}

TEST_F (PromptDialogTest, AClickOnTheBackdropCancelsButNotOnThePanel)
{
    showSaveAs();
    // Hands the event to the dialog directly, past JUCE's hit testing, so the dialog itself must
    // tell panel from backdrop by the position. It fills its parent from (0, 0), so both share
    // coordinates.
    auto press = [&] (int x, int y)
    {
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float> ((float) x, (float) y),
                                  juce::ModifierKeys(), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &dialog, &dialog, juce::Time::getCurrentTime(),
                                  juce::Point<float> ((float) x, (float) y), juce::Time::getCurrentTime(), 1, false);
        dialog.mouseDown (e);
    };
    // The panel covers x 290 to 710 and y 200 to 400; this point is inside it, but above and left
    // of the title at (314, 222).
    press (300, 205); // the panel's margin
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_EQ (cancels, 0);
    press (100, 100); // the dimmed backdrop
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_EQ (cancels, 1);
}

TEST_F (PromptDialogTest, ACallbackMayShowTheDialogAgain)
{
    showSaveAs();
    // Clears the handler that is running, then opens a new prompt. submit() must have hidden the
    // old prompt before this call; hiding afterwards would close the new one.
    dialog.onSubmit = [&] (const juce::String&)
    {
        dialog.onSubmit = nullptr;
        dialog.show ("Rename Layout", "New name for this layout", "Wide", "Rename");
    };
    dialog.submit();
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_EQ (dialog.getTitleLabel().getText(), "Rename Layout");
    EXPECT_EQ (dialog.getConfirmButton().getButtonText(), "Rename");
    ASSERT_NE (dialog.getField(), nullptr);
    EXPECT_EQ (dialog.getField()->getText(), "Wide");
}

TEST_F (PromptDialogTest, NoticeRunsItsActionOnConfirmAndNothingOnCancel)
{
    int opened = 0;
    // Set before the notice, which has to drop it, or the count below would rise.
    dialog.onCancel = [&] { ++cancels; };
    dialog.showNotice ("Harmolux can't use the microphone", "Long message.", "Open Settings", "Not now", [&] { ++opened; });
    dialog.setBounds (parent.getLocalBounds());
    EXPECT_TRUE (dialog.isNotice());
    EXPECT_EQ (dialog.getField(), nullptr) << "a notice has no field";
    EXPECT_EQ (dialog.getCancelButton().getButtonText(), "Not now");
    EXPECT_EQ (dialog.getMessageLabel().getJustificationType(), juce::Justification::centredTop);
    dialog.getCancelButton().onClick();
    EXPECT_EQ (opened, 0);
    EXPECT_EQ (cancels, 0) << "the notice cleared the cancel action";
    EXPECT_FALSE (dialog.isVisible());

    dialog.showNotice ("T", "M", "Open Settings", "Not now", [&] { ++opened; });
    dialog.submit();
    EXPECT_EQ (opened, 1);
    EXPECT_FALSE (dialog.isVisible());

    // Back to the text prompt: the field returns and Cancel is "Cancel" again.
    showSaveAs();
    EXPECT_FALSE (dialog.isNotice());
    ASSERT_NE (dialog.getField(), nullptr);
    EXPECT_TRUE (dialog.getField()->isVisible());
    EXPECT_EQ (dialog.getCancelButton().getButtonText(), "Cancel");
}

TEST_F (PromptDialogTest, TheFieldExistsOnlyWhileThePromptIsUpAndANewOneTakesTypingAndItsKeys)
{
    EXPECT_EQ (dialog.getField(), nullptr) << "no field before the first prompt";
    // Return, Escape, Return: a new field is tried after each way of closing.
    for (const bool byReturn : { true, false, true })
    {
        SCOPED_TRACE (byReturn ? "Return" : "Escape");
        showSaveAs();
        auto* field = dialog.getField();
        ASSERT_NE (field, nullptr);
        EXPECT_EQ (field->getText(), "My Layout");
        // Without the selection the typed text would join "My Layout" instead of replacing it.
        field->selectAll();
        field->insertTextAtCaret ("Practice");
        const auto submits = submitted.size();
        const auto cancelled = cancels;
        // The field posts its Return and Escape to itself, as it does for a real key press.
        field->keyPressed (juce::KeyPress (byReturn ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey));
        // The key takes effect when the loop delivers the posted message. A timeout is not checked
        // here; the next line reports it.
        harmolux::test::pumpUntil ([&] { return ! dialog.isVisible(); }, harmolux::test::hangGuardMs);
        EXPECT_FALSE (dialog.isVisible());
        EXPECT_EQ (dialog.getField(), nullptr) << "the field went with the prompt";
        if (byReturn)
        {
            ASSERT_EQ (submitted.size(), submits + 1);
            EXPECT_EQ (submitted[submitted.size() - 1], "Practice");
        }
        else
        {
            EXPECT_EQ (cancels, cancelled + 1);
            EXPECT_EQ (submitted.size(), submits);
        }
    }
}
