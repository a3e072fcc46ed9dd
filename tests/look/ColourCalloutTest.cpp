// The colour picker's call-out. JUCE closes a call-out while the program is not the one holding
// the X server's input focus, of which a display has one, and another test process's window on
// the shared display could take it mid-case: the cases run in a child process on an X server of
// their own.

#include "look/ColourCallout.h"

#include "support/HangGuard.h"
#include "support/PrivateXServer.h"
#include "support/SelfProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using harmolux::test::pumpMessages;
using harmolux::test::pumpUntil;

/** A component that owns a picker the way the inspector and the options window do. */
struct CalloutOwner : juce::Component
{
    CalloutOwner()
    {
        setBounds (200, 200, 240, 40);
        addToDesktop (0);
        setVisible (true);
        EXPECT_TRUE (harmolux::test::holdInputFocus (*this));
        callout.onColourChanged = [this] (juce::Colour c) { picked.push_back (c); };
    }
    ColourCallout callout;
    std::vector<juce::Colour> picked;
};

class ColourCalloutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! harmolux::test::adoptParentHomeIfChild())
            GTEST_SKIP() << "runs in a child of ColourCallout.OnADisplayOfItsOwn";
    }
};
} // namespace

TEST (ColourCallout, OnADisplayOfItsOwn)
{
    harmolux::test::runInChildOnDisplayOfItsOwn ("ColourCalloutTest.*");
}

namespace
{

TEST_F (ColourCalloutTest, OpensAsDesktopWindowAtTheColourAndReportsOpaquePicks)
{
    CalloutOwner owner;
    owner.callout.open (owner, juce::Colour (0xFF3366CCu));
    ASSERT_TRUE (owner.callout.isOpen());
    auto* selector = owner.callout.getSelector();
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (selector->getCurrentColour().getARGB(), 0xFF3366CCu);
    EXPECT_EQ (selector->getWidth(), 260);
    EXPECT_EQ (selector->getHeight(), 280);
    ASSERT_NE (owner.callout.getCallOutBox(), nullptr);
    EXPECT_TRUE (owner.callout.getCallOutBox()->isOnDesktop()) << "the picker is a window of its own";
    EXPECT_TRUE (owner.picked.empty()) << "opening reports nothing";

    pumpMessages (30);
    selector->setCurrentColour (juce::Colour (0x8012AB34u));
    ASSERT_TRUE (pumpUntil ([&] { return ! owner.picked.empty(); }, harmolux::test::hangGuardMs));
    EXPECT_EQ (owner.picked.back().getARGB(), 0xFF12AB34u) << "alpha is forced to FF";

    owner.callout.dismiss();
    EXPECT_FALSE (owner.callout.isOpen());
}

// The owner moves on while the picker is open (a new target, no target, or the owner goes):
// whatever the picker still does reaches nobody, and the picker closes.
TEST_F (ColourCalloutTest, NothingReachesTheOwnerOnceDismissedOrGone)
{
    for (int way : { 0, 1, 2 })
    {
        SCOPED_TRACE (way);
        auto owner = std::make_unique<CalloutOwner>();
        int callsAfter = 0;
        owner->callout.open (*owner, juce::Colours::red);
        juce::Component::SafePointer<juce::ColourSelector> selector (owner->callout.getSelector());
        juce::Component::SafePointer<juce::CallOutBox> box (owner->callout.getCallOutBox());
        pumpMessages (30);

        // A pick posted just before the owner moves on is still on its way.
        selector->setCurrentColour (juce::Colours::green);
        if (way == 0)
            owner->callout.dismiss();
        else if (way == 1)
            owner->callout.open (*owner, juce::Colours::blue); // reopened for another target
        else
            owner.reset();

        if (owner != nullptr)
            owner->callout.onColourChanged = [&] (juce::Colour) { ++callsAfter; };
        if (selector != nullptr)
            selector->setCurrentColour (juce::Colours::yellow);
        EXPECT_TRUE (pumpUntil ([&] { return box == nullptr; }, harmolux::test::hangGuardMs)) << "the old picker closes";
        EXPECT_EQ (callsAfter, 0);
        if (owner != nullptr)
        {
            EXPECT_TRUE (owner->picked.empty());
        }
        if (way == 1)
        {
            ASSERT_TRUE (owner->callout.isOpen()) << "the new picker stays";
            owner->callout.getSelector()->setCurrentColour (juce::Colours::white);
            EXPECT_TRUE (pumpUntil ([&] { return callsAfter == 1; }, harmolux::test::hangGuardMs)) << "only the new picker reports";
            owner->callout.dismiss();
            pumpMessages (30);
        }
    }
}

TEST_F (ColourCalloutTest, ClosedByTheUserIsNoLongerOpen)
{
    CalloutOwner owner;
    owner.callout.open (owner, juce::Colours::red);
    juce::Component::SafePointer<juce::CallOutBox> box (owner.callout.getCallOutBox());
    pumpMessages (30);
    box->dismiss(); // as a click outside or Escape does
    EXPECT_TRUE (pumpUntil ([&] { return box == nullptr; }, harmolux::test::hangGuardMs));
    EXPECT_FALSE (owner.callout.isOpen());
    owner.callout.dismiss(); // harmless with nothing open
}
} // namespace
