/*
 * Checks the stacking of overlapping frames, the frame menu that changes it, and moving a widget
 * into its own window and back. The canvas's frames list is the stacking order, bottom first, and
 * the child components have to follow it. The fixture names three overlapping frames A, B and C,
 * so order() can show a result as a string such as "BCA". Closing a pop-out window is a posted
 * request, so those tests run pumpMessages() before they look at the outcome.
 */
#include "CanvasTestSupport.h"
#include "LayoutStoreTestSupport.h"
#include "RecordingWidget.h"
#include "canvas/PlaceholderWidget.h"
#include "look/FontRegistry.h"
#include "look/ThemePalette.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace harmolux::test;

namespace
{
struct MenuItemInfo
{
    int id;
    juce::String text;
    bool enabled;
};

// Copies the entries out, so the result outlives the menu, which is often a temporary. Submenus
// are walked too, and separators and headings are left out, so a size or an index counts real
// entries.
std::vector<MenuItemInfo> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItemInfo> items;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator || item.isSectionHeader)
            continue;
        items.push_back ({ item.itemID, item.text, item.isEnabled });
    }
    return items;
}

const MenuItemInfo* findItem (const std::vector<MenuItemInfo>& items, int id)
{
    for (const auto& i : items)
        if (i.id == id)
            return &i;
    return nullptr;
}

// Comparator for frames.sort(), which the tests use to get back to A, B, C without going through
// the canvas's own moves.
struct ByName
{
    static int compareElements (WidgetFrame* a, WidgetFrame* b) { return a->displayName.compare (b->displayName); }
};

class CanvasZOrderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clearLayoutStore();
        canvas.setSize (1200, 800);
        canvas.onLayoutChanged = [this] { ++layoutChanges; };
        for (auto* name : { "A", "B", "C" })
        {
            canvas.createFrame ("rec", 1, 1, 4, 4, {}); // all three overlap
            canvas.frames.getLast()->displayName = name;
        }
    }
    void TearDown() override { clearLayoutStore(); }

    // Reads from bottom to top: the last letter is the frame in front.
    juce::String order() const
    {
        juce::String s;
        for (auto* f : canvas.frames)
            s << f->displayName;
        return s;
    }

    WidgetFrame* frame (const char* name)
    {
        for (auto* f : canvas.frames)
            if (f->displayName == name)
                return f;
        return nullptr;
    }

    WidgetCanvas canvas { recordingFactory() };
    ByName byName;
    int layoutChanges = 0;
};

// Every row starts from "ABC" with an empty undo history. A real move adds one undo step and one
// change report; a move that leads nowhere, or the unknown kind 7, adds neither.
TEST_F (CanvasZOrderTest, MovesInTheZOrderRestackAndTakeOneStepEach)
{
    struct Case
    {
        const char* frame;
        int kind;
        const char* expected;
        bool moves;
    };
    const Case cases[] = {
        { "A", WidgetCanvas::bringToFront, "BCA", true },
        { "A", WidgetCanvas::bringForward, "BAC", true },
        { "C", WidgetCanvas::sendBackward, "ACB", true },
        { "C", WidgetCanvas::sendToBack, "CAB", true },
        { "C", WidgetCanvas::bringForward, "ABC", false }, // already on top
        { "C", WidgetCanvas::bringToFront, "ABC", false },
        { "A", WidgetCanvas::sendToBack, "ABC", false },
        { "B", 7, "ABC", false },
    };
    for (const auto& c : cases)
    {
        // Back to A, B, C (bottom to top).
        canvas.frames.sort (byName, true);
        canvas.clearUndoHistory();
        layoutChanges = 0;

        canvas.moveInZOrder (frame (c.frame), c.kind);
        EXPECT_EQ (order(), c.expected) << c.frame << " " << c.kind;
        EXPECT_EQ (canvas.undoStack.size(), c.moves ? 1 : 0);
        EXPECT_EQ (layoutChanges, c.moves ? 1 : 0);

        // The sort above reorders only the list, not the child components. After a row that moves
        // nothing, the children may still stand as an earlier row left them, so comparing them
        // would mean nothing.
        if (! c.moves)
            continue;
        // The children follow the frames, with the particle layer above them all.
        for (int i = 0; i < canvas.frames.size(); ++i)
            EXPECT_LT (canvas.getIndexOfChildComponent (canvas.frames[i]), canvas.getIndexOfChildComponent (&canvas.particleLayer));
        for (int i = 1; i < canvas.frames.size(); ++i)
            EXPECT_LT (canvas.getIndexOfChildComponent (canvas.frames[i - 1]), canvas.getIndexOfChildComponent (canvas.frames[i]));
    }
    canvas.moveInZOrder (nullptr, WidgetCanvas::bringToFront);
}

// The frames move one after another, so the sequence matters. To the front, B goes first (ACB),
// then A (CBA). Forward, again B first (ACB), then A (CAB); with A first, B would only step back
// over it and nothing would change. To the back, A is tried first and stays, then B passes below
// it (BAC).
TEST_F (CanvasZOrderTest, MovingASelectionReversesOrKeepsItsOrder)
{
    canvas.selectFrame (frame ("A"));
    canvas.toggleSelected (frame ("B"));
    canvas.moveSelectionInZOrder (WidgetCanvas::bringToFront);
    EXPECT_EQ (order(), "CBA") << "to the front: A ends on top";

    canvas.frames.sort (byName, true);
    canvas.moveSelectionInZOrder (WidgetCanvas::bringForward);
    EXPECT_EQ (order(), "CAB") << "forward keeps their order";

    canvas.frames.sort (byName, true);
    canvas.clearUndoHistory();
    canvas.moveSelectionInZOrder (WidgetCanvas::sendToBack);
    EXPECT_EQ (order(), "BAC");
    EXPECT_EQ (canvas.undoStack.size(), 1) << "A was already at the back; only B moved";

    canvas.clearSelection();
    canvas.moveSelectionInZOrder (WidgetCanvas::sendToBack);
    EXPECT_EQ (order(), "BAC");
}

// Ids 1 to 5 are fixed actions: 1 pops out or brings back, 2 and 3 move up, 4 and 5 move down. Ids
// from 100 on list the frames behind the clicked point. The three frames cover pixels 100 to 500,
// so (200, 200) hits them all and (1100, 700) hits none.
TEST_F (CanvasZOrderTest, TheFrameMenuOffersWhatApplies)
{
    const juce::Point<int> inside { 200, 200 };
    auto items = itemsOf (canvas.buildFrameMenu (frame ("C"), inside));
    ASSERT_NE (findItem (items, 1), nullptr);
    EXPECT_EQ (findItem (items, 1)->text, "Pop out to window");
    EXPECT_FALSE (findItem (items, 2)->enabled) << "the top frame cannot come further forward";
    EXPECT_FALSE (findItem (items, 3)->enabled);
    EXPECT_TRUE (findItem (items, 4)->enabled);
    EXPECT_TRUE (findItem (items, 5)->enabled);
    ASSERT_NE (findItem (items, 100), nullptr);
    EXPECT_EQ (findItem (items, 100)->text, "B") << "select behind: top to bottom";
    EXPECT_EQ (findItem (items, 101)->text, "A");
    EXPECT_EQ (findItem (items, 102), nullptr);

    items = itemsOf (canvas.buildFrameMenu (frame ("A"), { 1100, 700 }));
    EXPECT_EQ (findItem (items, 100), nullptr) << "nothing behind an empty point";
    EXPECT_FALSE (findItem (items, 4)->enabled);

    canvas.handleFrameMenu (3, frame ("C"), inside);
    EXPECT_EQ (order(), "ABC") << "Bring Forward on the top frame does nothing";

    // Id 101 is the second frame behind C, which is A. The id means something only together with
    // the point the menu was built for, so the handler is given the same one.
    canvas.handleFrameMenu (101, frame ("C"), inside);
    ASSERT_EQ (canvas.selection.size(), 1);
    EXPECT_EQ (canvas.selection[0], frame ("A")) << "choosing an entry selects only it";
    EXPECT_TRUE (canvas.gestureArmed);

    canvas.handleFrameMenu (2, frame ("A"), inside);
    EXPECT_EQ (order(), "BCA");
    // JUCE reports 0 for a menu closed without a choice, and 50 belongs to no entry; both must
    // leave the order alone.
    canvas.handleFrameMenu (0, frame ("A"), inside);
    canvas.handleFrameMenu (50, frame ("A"), inside);
    EXPECT_EQ (order(), "BCA");

    WidgetCanvas single { recordingFactory() };
    single.createFrame ("rec", 0, 0, 2, 2, {});
    EXPECT_EQ (itemsOf (single.buildFrameMenu (single.frames[0], { 10, 10 })).size(), 1u) << "one frame: only pop out";
}

TEST_F (CanvasZOrderTest, PoppingOutAndBringingBack)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    auto* a = frame ("A");
    // Held as a plain pointer to prove that the same widget object moves into the window and back,
    // and is not made anew.
    auto* widget = a->widget.get();
    canvas.selectFrame (a);

    canvas.handleFrameMenu (1, a, { 10, 10 });
    ASSERT_TRUE (a->poppedOut);
    EXPECT_TRUE (canvas.selection.isEmpty()) << "popping out a selected frame deselects it";
    ASSERT_EQ (canvas.popOuts.size(), 1);
    EXPECT_EQ (a->popOut, canvas.popOuts[0]);
    EXPECT_TRUE (a->popBackButton.isVisible());
    EXPECT_EQ (widget->getParentComponent(), &canvas.popOuts[0]->holder);
    EXPECT_EQ (itemsOf (canvas.buildFrameMenu (a, { 10, 10 }))[0].text, "Bring back to canvas");
    canvas.popOut (a); // already out: nothing
    EXPECT_EQ (canvas.popOuts.size(), 1);

    // The window's close button: the widget is docked after the click, the window deleted then.
    canvas.popOuts[0]->closeButtonPressed();
    EXPECT_TRUE (a->poppedOut) << "not inside the window's own callback";
    pumpMessages (50);
    EXPECT_FALSE (a->poppedOut);
    EXPECT_TRUE (canvas.popOuts.isEmpty());
    EXPECT_EQ (a->popOut, nullptr);
    EXPECT_EQ (widget->getParentComponent(), a);
    EXPECT_FALSE (a->popBackButton.isVisible());

    canvas.popOut (a);
    canvas.popOut (frame ("B"));
    EXPECT_TRUE (canvas.hasPopOuts());
    // Unlike the close button, this docks at once: the checks follow without pumping messages.
    canvas.bringAllBack();
    EXPECT_FALSE (canvas.hasPopOuts());
    EXPECT_FALSE (a->poppedOut);
    canvas.bringBack (a); // docked: nothing
}

// Two things are checked. The widget has to take clicks in its window even while the canvas is in
// edit mode. And a posted close request belongs to the window that sent it, not to the frame: when
// the frame has been docked and popped out again in the meantime, the late request must leave the
// new window open.
TEST_F (CanvasZOrderTest, APoppedOutWidgetTakesItsClicksAndAStaleCloseLeavesTheNextWindowAlone)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    auto* a = frame ("A");
    canvas.setEditMode (true);
    canvas.popOut (a);
    bool own = false, children = false;
    a->widget->getInterceptsMouseClicks (own, children);
    EXPECT_TRUE (own && children) << "edit mode must not make the window deaf";

    canvas.popOuts[0]->closeButtonPressed(); // posted
    canvas.bringBack (a);                    // docked another way before it runs
    canvas.popOut (a);                       // and out in a new window
    auto* second = a->popOut;
    pumpMessages (50);
    EXPECT_TRUE (a->poppedOut) << "the first window's request must not dock the second";
    EXPECT_EQ (a->popOut, second);
    canvas.setEditMode (false);
    canvas.bringAllBack();
}

TEST_F (CanvasZOrderTest, DeletingPoppedOutFramesLeavesNoWindowBehind)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    canvas.popOut (frame ("A"));
    canvas.popOut (frame ("C"));
    auto* window = canvas.popOuts[0];
    window->closeButtonPressed(); // a close request already on its way

    canvas.selectAll();
    canvas.deleteSelected();
    EXPECT_TRUE (canvas.frames.isEmpty());
    EXPECT_TRUE (canvas.popOuts.isEmpty());
    pumpMessages (50); // the posted close finds neither frame nor window

    // A menu result for a frame that has gone does nothing.
    canvas.createFrame ("rec", 0, 0, 2, 2, {});
    // A SafePointer turns null when its component is deleted, so the handler below receives a null
    // frame.
    juce::Component::SafePointer<WidgetFrame> gone (canvas.frames[0]);
    canvas.selectAll();
    canvas.deleteSelected();
    canvas.handleFrameMenu (1, gone.getComponent(), { 1, 1 });
    EXPECT_TRUE (canvas.popOuts.isEmpty());

    // And a canvas destroyed with a widget popped out closes its window cleanly.
    auto other = std::make_unique<WidgetCanvas> (recordingFactory());
    other->createFrame ("rec", 0, 0, 2, 2, {});
    other->popOut (other->frames[0]);
    other.reset();
    pumpMessages (20);
}

TEST (CanvasZOrderPicture, OverlappingFramesAfterAMoveAndAPopOut)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";
    loadEmbeddedFonts();
    setTheme (0, AccentPaint::solid (AccentPaint::defaultColour));
    clearLayoutStore();

    // The host goes on the desktop, so the canvas sits in a real window while a frame is popped
    // out. Its factory returns null for a type that is not registered.
    struct Host : juce::Component
    {
        Host()
            : canvas ([] (const juce::String& type) -> std::unique_ptr<VizWidget>
              {
                  if (const auto* info = findWidgetType (type))
                      return std::make_unique<PlaceholderWidget> (info->id, info->displayName);
                  return nullptr;
              })
        {
            addAndMakeVisible (canvas);
            setSize (900, 600);
        }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (themePalette().backgroundAlt)); }
        void resized() override { canvas.setBounds (getLocalBounds()); }
        WidgetCanvas canvas;
    } host;
    host.addToDesktop (0);
    host.setVisible (true);

    auto& canvas = host.canvas;
    canvas.setGutter (8);
    canvas.createFrame ("spectrum", 1, 1, 5, 4, {});
    canvas.createFrame ("vuMeter", 3, 2, 5, 4, {});
    canvas.createFrame ("chordName", 5, 3, 5, 4, {});
    canvas.createFrame ("keyboard", 0, 6, 12, 2, {});
    canvas.setEditMode (true);

    // Spectrum moves from the first to the last place, which leaves VU meter, chord name,
    // keyboard, spectrum. Index 2 in the next line is therefore the keyboard.
    canvas.moveInZOrder (canvas.frames[0], WidgetCanvas::bringToFront); // Spectrum now covers the others
    canvas.popOut (canvas.frames[2]);                                  // the keyboard's frame waits
    ASSERT_EQ (canvas.frames.getLast()->typeId, "spectrum");
    canvas.selectFrame (canvas.frames.getLast());

    const auto image = host.createComponentSnapshot (host.getLocalBounds());
    savePng (image, "canvas-zorder-popout");
    // Spectrum on top: its interior shows where it overlaps the VU meter.
    EXPECT_EQ (canvas.getComponentAt (juce::Point<int> (300, 250)), canvas.frames.getLast());

    canvas.bringAllBack();
    host.removeFromDesktop();
    clearLayoutStore();
}
} // namespace
