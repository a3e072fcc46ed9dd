/*
 * Checks the update feed from the version text up to the editor. The first tests compare versions
 * and read appcast XML directly; the next run an updater against a local server and count its
 * answers, pumping the message loop because the answers arrive there. The last ones put an updater
 * behind a real editor and look at its toast, swatch dot and options page. An updater answers only
 * between init and shutdown, so tests call them in that order. The feed's address reaches the
 * editor's updater through an environment variable, which these tests clear again.
 */
#include "services/AutoUpdater.h"
#include "services/UpdateFeed.h"

#include "editor/EditorRig.h"
#include "engine/LogCapture.h"
#include "look/ThemePalette.h"
#include "support/HangGuard.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using harmolux::test::LocalHttpServer;

namespace
{
// Wraps each body in an item without escaping or checking it, so a test can put in broken or
// unusual content. With no bodies the result is a valid feed without items.
juce::String updaterAppcast (std::initializer_list<const char*> itemBodies)
{
    juce::String xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n<channel>\n"
                       "<title>Harmolux</title>\n";
    for (const auto* body : itemBodies)
        xml << "<item>" << body << "</item>\n";
    return xml + "</channel>\n</rss>\n";
}

juce::String updaterItem (const char* version)
{
    return "<title>Version</title><enclosure url=\"https://example.org/h.AppImage\" sparkle:version=\"" + juce::String (version)
           + "\" length=\"1\" type=\"application/octet-stream\"/>";
}

// The length passed is in UTF-8 bytes, not characters, to match the raw pointer.
harmolux::AppcastReading updaterRead (const juce::String& text)
{
    return harmolux::readAppcast (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** Counts each answer an updater gives. */
struct UpdaterAnswers
{
    int found = 0, none = 0, errors = 0;
    int total() const { return found + none + errors; }
    // The callbacks point at this object, so it has to live for as long as the updater may still
    // answer.
    void attach (AutoUpdater& updater)
    {
        updater.onUpdateFound = [this] { ++found; };
        updater.onNoUpdate = [this] { ++none; };
        updater.onError = [this] { ++errors; };
    }
};

// The running version is fixed at 0.1.8, so a feed's version alone decides between found and none.
// The 2 s time-out is kept short for the test with a silent server.
AutoUpdater::Settings updaterSettings (const LocalHttpServer& server)
{
    AutoUpdater::Settings settings;
    settings.feedUrl = server.origin() + "/appcast.xml";
    settings.runningVersion = "0.1.8";
    settings.timeoutMs = 2000;
    return settings;
}
} // namespace

TEST (UpdateVersions, ComparePartByPartAsNumbers)
{
    struct Case { const char* a; const char* b; int expected; bool readable; };
    const Case cases[] = {
        { "0.1.10", "0.1.8", 1, true },  { "0.2", "0.1.8", 1, true },     { "0.1.8.1", "0.1.8", 1, true },
        { "0.1.8", "0.1.8", 0, true },   { "0.1.8.0", "0.1.8", 0, true }, { "0.1.7", "0.1.8", -1, true },
        { "0.1.08", "0.1.8", 0, true },  { "1", "0.9.9", 1, true },       { " 0.1.9 ", "0.1.8", 1, true },
        { "junk", "0.1.8", 0, false },   { "0.1.x", "0.1.8", 0, false },  { "", "0.1.8", 0, false },
        { "1..2", "0.1.8", 0, false },   { "-1", "0.1.8", 0, false },     { "0.1.8-beta", "0.1.8", 0, false },
        { "99999999999999999999", "0.1.8", 0, false },
    };
    for (const auto& c : cases)
    {
        const auto order = harmolux::compareVersionTexts (c.a, c.b);
        EXPECT_EQ (order.has_value(), c.readable) << c.a;
        if (order.has_value() && c.readable)
        {
            EXPECT_EQ (*order, c.expected) << c.a;
            // Swapping the two sides must flip the sign; without this a comparison that favours
            // one side could pass.
            EXPECT_EQ (*harmolux::compareVersionTexts (c.b, c.a), -c.expected) << c.a;
        }
    }
}

TEST (UpdateFeedReading, NewestReadableItemWins)
{
    // A feed counts as ok only if at least one item has a readable version; otherwise newest stays
    // empty and problem says why.
    struct Case { juce::String xml; bool ok; const char* newest; };
    // The raw pointers come from temporary strings. That works because updaterAppcast copies the
    // text before the temporaries are destroyed; keeping the pointers for later would not.
    const Case cases[] = {
        { updaterAppcast ({ updaterItem ("0.1.9").toRawUTF8(), updaterItem ("0.1.10").toRawUTF8(), updaterItem ("0.1.2").toRawUTF8() }), true, "0.1.10" },
        // The short version string is the one people read, so it wins over the build number.
        { updaterAppcast ({ "<enclosure url=\"u\" sparkle:version=\"345\" sparkle:shortVersionString=\"0.2.0\"/>" }), true, "0.2.0" },
        { updaterAppcast ({ "<sparkle:version>0.3</sparkle:version>" }), true, "0.3" },
        { updaterAppcast ({ updaterItem ("junk").toRawUTF8(), updaterItem ("0.1.9").toRawUTF8() }), true, "0.1.9" },
        { updaterAppcast ({ updaterItem ("junk").toRawUTF8(), "<title>none</title>" }), false, "" },
        { updaterAppcast ({}), false, "" },
        { "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY v \"9.9\">]><rss><channel><item><sparkle:version>&v;</sparkle:version></item></channel></rss>", false, "" },
        { "this is not xml", false, "" },
        { "", false, "" },
    };
    // 0.1.10 must win from the middle of its list, so neither position nor text order decides. An
    // unreadable item is passed over while others remain, and a feed that declares an entity is
    // refused even though it is otherwise well formed.
    for (const auto& c : cases)
    {
        const auto reading = updaterRead (c.xml);
        EXPECT_EQ (reading.ok, c.ok) << c.xml;
        EXPECT_EQ (reading.newestVersion, juce::String (c.newest)) << c.xml;
        if (! c.ok)
        {
            EXPECT_TRUE (reading.problem.isNotEmpty());
        }
    }
}

TEST (UpdateChecks, EachFeedGivesOneAnswer)
{
    // The three numbers are the expected counts of each answer, and every row adds up to exactly
    // one.
    struct Case { LocalHttpServer::Reply reply; int found, none, errors; };
    // An equal or older version both give "none". The padding is 16 bytes repeated 70,000 times,
    // 1,120,000 in all and so above the 1,048,576 of 1 MiB. The last reply is held for 5 s, longer
    // than the 2 s time-out.
    const Case cases[] = {
        { { 200, {}, updaterAppcast ({ updaterItem ("0.1.10").toRawUTF8() }) }, 1, 0, 0 },
        { { 200, {}, updaterAppcast ({ updaterItem ("0.1.8").toRawUTF8() }) }, 0, 1, 0 },
        { { 200, {}, updaterAppcast ({ updaterItem ("0.1.7").toRawUTF8() }) }, 0, 1, 0 },
        { { 404, {}, "not here" }, 0, 0, 1 },
        { { 200, {}, "junk" }, 0, 0, 1 },
        { { 200, {}, "<?xml version=\"1.0\"?><!DOCTYPE rss SYSTEM \"file:///etc/passwd\"><rss/>" }, 0, 0, 1 },
        { { 200, {}, juce::String::repeatedString ("<!-- padding -->", 70000) }, 0, 0, 1 },   // over 1 MiB
        { { 200, {}, "x", 5000 }, 0, 0, 1 },                                                     // silent past the time-out
    };
    for (const auto& c : cases)
    {
        // A fresh server for each case keeps the recorded requests apart, so front() is this
        // case's own request.
        LocalHttpServer server;
        server.setDefaultReply (c.reply);
        AutoUpdater updater (updaterSettings (server));
        UpdaterAnswers answers;
        answers.attach (updater);
        updater.init();
        ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return answers.total() > 0; }, 10000)) << c.reply.status;
        // Keeps the message loop running a little after the first answer, so that a second one
        // would be counted.
        harmolux::test::pumpMessages (50);
        EXPECT_EQ (answers.found, c.found) << c.reply.body.substring (0, 80);
        EXPECT_EQ (answers.none, c.none) << c.reply.body.substring (0, 80);
        EXPECT_EQ (answers.errors, c.errors) << c.reply.body.substring (0, 80);
        EXPECT_EQ (server.recorded().front().path, "/appcast.xml");
        EXPECT_EQ (server.recorded().front().method, "GET");
        updater.shutdown();
    }
}

TEST (UpdateChecks, StartsOnceAndAnswersNothingAfterShutdown)
{
    LocalHttpServer server;
    // The 400 ms delay leaves room to shut down after the request has arrived but before the
    // answer.
    server.setDefaultReply ({ 200, {}, updaterAppcast ({ updaterItem ("0.2").toRawUTF8() }), 400 });
    {
        AutoUpdater updater (updaterSettings (server));
        UpdaterAnswers answers;
        answers.attach (updater);
        // Before init even an asked check is ignored.
        updater.checkNow();
        EXPECT_EQ (updater.checksStarted(), 0) << "nothing before init";

        updater.init();
        // Neither a repeated init nor a repeated shutdown may have an effect: one check is
        // started, and the second shutdown finds nothing left to stop.
        updater.init();
        EXPECT_TRUE (updater.checksScheduled());
        EXPECT_EQ (updater.checksStarted(), 1);
        // Shutting down only once the request has reached the server makes sure that an answer
        // really is on its way.
        ASSERT_TRUE (server.waitForRequests (1, harmolux::test::hangGuardMs));
        updater.shutdown();
        updater.shutdown();
        EXPECT_FALSE (updater.checksScheduled());
        // Three times the server's delay, so a late answer has had time to arrive and be ignored.
        harmolux::test::pumpMessages (1200);
        EXPECT_EQ (answers.total(), 0) << "a \"found\" after shut-down calls nothing";
        EXPECT_EQ (server.requestCount(), 1);

        // Started again, it answers again.
        updater.init();
        EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return answers.found == 1; }, harmolux::test::hangGuardMs));
    }

    // An updater destroyed while its answer is on the way is not reached either.
    const int before = server.requestCount();
    // Declared outside the block, so it outlives the updater and can count an answer that comes
    // after the updater is destroyed.
    UpdaterAnswers answers;
    {
        auto updater = std::make_unique<AutoUpdater> (updaterSettings (server));
        answers.attach (*updater);
        updater->init();
        ASSERT_TRUE (server.waitForRequests (before + 1, harmolux::test::hangGuardMs));
    }
    harmolux::test::pumpMessages (1000);
    EXPECT_EQ (answers.total(), 0);
}

TEST (UpdateChecks, CheckAgainAfterTheInterval)
{
    LocalHttpServer server;
    server.setDefaultReply ({ 200, {}, updaterAppcast ({ updaterItem ("0.1.8").toRawUTF8() }) });
    auto settings = updaterSettings (server);
    // The first "none" comes from the check that init starts, the second only if the one-second
    // interval starts another.
    settings.intervalSeconds = 1;
    AutoUpdater updater (settings);
    UpdaterAnswers answers;
    answers.attach (updater);
    updater.init();
    EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return answers.none >= 2; }, harmolux::test::hangGuardMs));
    EXPECT_GE (server.requestCount(), 2);
}

// Without a feed, init succeeds but schedules nothing and stays silent. A check the user asks for
// still gets an answer, an error, and no request reaches the server in either case.
TEST (UpdateChecks, NoFeedMeansNoRequestAndAnAskedCheckFails)
{
    LocalHttpServer server;
    AutoUpdater::Settings settings;
    settings.runningVersion = "0.1.8";
    AutoUpdater updater (settings);
    UpdaterAnswers answers;
    answers.attach (updater);
    updater.init();
    // Being initialised and having checks scheduled are separate states: here the first holds
    // without the second.
    EXPECT_TRUE (updater.isInitialised());
    EXPECT_FALSE (updater.checksScheduled());
    harmolux::test::pumpMessages (200);
    EXPECT_EQ (answers.total(), 0);

    updater.checkNow();
    EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return answers.errors == 1; }, harmolux::test::hangGuardMs));
    // This flag tells the receiver that the answer belongs to a check someone asked for, so the
    // failure may be shown and not kept quiet.
    EXPECT_TRUE (updater.answeringAskedCheck());
    EXPECT_EQ (answers.total(), 1);
    EXPECT_EQ (server.requestCount(), 0);
}

// Plain http is taken for the local machine only; elsewhere the address must be https. A refused
// value leaves the feed address empty, the same as no setting at all.
TEST (UpdateChecks, FeedSettingTakesHttpsOrThisMachineOnly)
{
    struct Case { const char* value; bool taken; };
    const Case cases[] = { { "https://updates.example.org/appcast.xml", true }, { "http://127.0.0.1:8000/a.xml", true },
                           { "http://updates.example.org/appcast.xml", false }, { "ftp://x/a.xml", false }, { "", false } };
    for (const auto& c : cases)
    {
        // The last argument replaces the value left by the case before.
        setenv ("HARMOLUX_UPDATE_FEED_URL", c.value, 1);
        EXPECT_EQ (AutoUpdater::Settings::fromEnvironment().feedUrl.isNotEmpty(), c.taken) << c.value;
    }
    // The environment belongs to the whole process, so a value left here would reach the tests
    // that follow.
    unsetenv ("HARMOLUX_UPDATE_FEED_URL");
}

//==============================================================================
TEST (UpdateNoticeInEditor, NewerVersionShowsToastOnceAndTheSwatchDot)
{
    LocalHttpServer server;
    server.setDefaultReply ({ 200, {}, updaterAppcast ({ updaterItem ("0.9").toRawUTF8() }) });
    // Set before the rig is built and kept until init has run, so the editor's updater finds it
    // whichever of the two reads it.
    setenv ("HARMOLUX_UPDATE_FEED_URL", (server.origin() + "/appcast.xml").toRawUTF8(), 1);
    editortest::EditorRig rig;
    auto& editor = *rig.editor;
    auto& updater = rig.processor().autoUpdater;
    EXPECT_FALSE (updater.isInitialised()) << "only the standalone program starts the checks";

    std::vector<bool> answered;
    // This is called after each answer, so the test can wait on the list's size; true means that a
    // newer version was reported.
    editor.onUpdateCheckAnswered = [&] (bool reported) { answered.push_back (reported); };
    updater.init();
    unsetenv ("HARMOLUX_UPDATE_FEED_URL");
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return ! answered.empty(); }, 10000));
    EXPECT_TRUE (answered.back());
    EXPECT_EQ (editor.recordOverlay.getToast().getText(), "A new version of Harmolux is available - see Settings");
    EXPECT_EQ (editor.settingsButton.getSwatchColour(), themePalette().accent);
    // Laying the editor out again must not reset the swatch to its plain state.
    editor.resized();
    EXPECT_EQ (editor.settingsButton.getSwatchColour(), themePalette().accent) << "the dot stays on relayout";

    // Replaces the notice with another text, so that a repeated notice would show as a change.
    editor.showMessage ("something else");
    editor.checkForUpdates();
    // The second answer has to arrive before the toast is checked, otherwise the unchanged text
    // would prove nothing.
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return answered.size() == 2; }, 10000));
    EXPECT_EQ (editor.recordOverlay.getToast().getText(), "something else") << "the notice shows once per editor";
    updater.shutdown();
}

TEST (UpdateNoticeInEditor, AskedChecksAnswerWithAToast)
{
    LocalHttpServer server;
    // One reply for each check, in order: the check at start-up, an asked check that finds nothing
    // newer, and an asked check that fails.
    server.pushReply ({ 200, {}, updaterAppcast ({ updaterItem ("0.1.8").toRawUTF8() }) });
    server.pushReply ({ 200, {}, updaterAppcast ({ updaterItem ("0.1.8").toRawUTF8() }) });
    server.pushReply ({ 500, {}, "down" });
    setenv ("HARMOLUX_UPDATE_FEED_URL", (server.origin() + "/appcast.xml").toRawUTF8(), 1);
    editortest::EditorRig rig;
    auto& editor = *rig.editor;
    auto& updater = rig.processor().autoUpdater;
    int answers = 0;
    editor.onUpdateCheckAnswered = [&] (bool) { ++answers; };

    // The check at start-up answers quietly.
    updater.init();
    unsetenv ("HARMOLUX_UPDATE_FEED_URL");
    // Both this check and the next find the same version. Only the asked one may say so in a
    // toast.
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return answers == 1; }, 10000));
    EXPECT_NE (editor.recordOverlay.getToast().getText(), AutoUpdater::upToDateMessage);

    editor.checkForUpdates();
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return answers == 2; }, 10000));
    EXPECT_EQ (editor.recordOverlay.getToast().getText(), AutoUpdater::upToDateMessage);
    // Zero stands for no dot, as there is no newer version to point to.
    EXPECT_EQ (editor.settingsButton.getSwatchColour(), 0u);

    editor.checkForUpdates();
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return answers == 3; }, 10000));
    EXPECT_EQ (editor.recordOverlay.getToast().getText(), AutoUpdater::checkFailedMessage);
    EXPECT_EQ (editor.recordOverlay.getToast().getKind(), ToastKind::problem) << "a failed check is not shown as done";
    updater.shutdown();
}

TEST (UpdateNoticeInEditor, CheckForUpdatesIsOfferedOnlyWithAFeedAndTheAboutPageSaysWhy)
{
    LocalHttpServer server;
    server.setDefaultReply ({ 200, {}, updaterAppcast ({ updaterItem ("0.1.8").toRawUTF8() }) });
    // started says whether init was called, as the standalone program does. The button needs both
    // a feed and a started updater, and the note names the one that is lacking.
    struct Case
    {
        bool feed, started;
        bool offered;
        const char* note;
    };
    // The feed's absence is the reason given once the checks have started; when they were not
    // started, the note points to the standalone program instead.
    for (auto c : { Case { false, true, false, "Update checks are off: this build has no update feed configured" },
                    Case { true, true, true, "Harmolux looks for a newer version" },
                    Case { false, false, false, "made by the standalone Harmolux program" } })
    {
        if (c.feed)
            setenv ("HARMOLUX_UPDATE_FEED_URL", (server.origin() + "/appcast.xml").toRawUTF8(), 1);
        editortest::EditorRig rig;
        auto& editor = *rig.editor;
        auto& updater = rig.processor().autoUpdater;
        if (c.started)
            updater.init();
        // Clears the variable before the next case, which may need to run without a feed.
        unsetenv ("HARMOLUX_UPDATE_FEED_URL");
        editor.showOptions();
        auto& panel = *editor.optionsPanel;
        // The updater's own answer and the button's visibility must agree, so the page cannot
        // offer a check that the updater would not make.
        EXPECT_EQ (updater.canCheck(), c.offered);
        EXPECT_EQ (panel.checkUpdatesButton.isVisible(), c.offered) << c.note;
        EXPECT_TRUE (panel.updatesLabel.getText().contains (c.note)) << panel.updatesLabel.getText();

        // Usage reporting has no service configured here: the switch shows off and says why.
        EXPECT_FALSE (panel.shareUsageSwitch.isOn());
        EXPECT_FALSE (panel.shareUsageSwitch.isEnabled());
        // The options page is closed and the updater stopped before the rig that owns them goes
        // out of scope.
        editor.closeOptions();
        updater.shutdown();
    }
}
