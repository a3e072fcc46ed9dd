// A report outlives the form that sent it: the job still sends and logs, and nothing reaches the
// form (run under AddressSanitizer too).

#include "editor/BugReportDialog.h"

#include "engine/LogCapture.h"
#include "support/HangGuard.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

// The inner scope destroys the dialog while its state is still sending, so the outcome can only be
// read from the log and the server.
TEST (BugReportLifetime, FormDestroyedBeforeTheAnswer)
{
    harmolux::test::LogCapture log;
    harmolux::test::LocalHttpServer server;
    // The last field delays the answer by 300 ms, which leaves time to leave the scope first.
    server.setDefaultReply ({ 200, {}, "42", 300 });
    {
        auto dialog = std::make_unique<BugReportDialog>();
        dialog->endpoint.url = server.origin() + "/rest/v1/rpc/submit_bug_report";
        dialog->endpoint.key = "lifetime-key";
        dialog->endpoint.timeoutMs = 5000;
        dialog->setSize (800, 600);
        dialog->descriptionEditor.setText ("Gone before the answer", false);
        dialog->includeLogSwitch.setOn (false, true);
        dialog->submit();
        ASSERT_EQ (dialog->getState(), BugReportDialog::sending);
    }
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return log.count ("Bug report submitted, id=42 (no log)") == 1; }, 10000));
    // Keeps delivering messages for a while, so a late call into the destroyed form would run
    // inside this test.
    harmolux::test::pumpMessages (200);
    EXPECT_EQ (server.requestCount(), 1);
}

TEST (BugReportLifetime, ClearedAliveFlagDropsTheResult)
{
    harmolux::test::LocalHttpServer server;
    server.setDefaultReply ({ 200, {}, "5", 300 });
    BugReporter::Endpoint endpoint;
    endpoint.url = server.origin() + "/rest/v1/rpc/submit_bug_report";
    endpoint.key = "lifetime-key";
    auto alive = std::make_shared<std::atomic<bool>> (true);
    int calls = 0;
    BugReporter::Request request;
    request.description = "x";
    request.includeLog = false;
    BugReporter::submitAsync (request, alive, [&] (BugReporter::Result) { ++calls; }, endpoint);
    ASSERT_TRUE (server.waitForRequests (1, harmolux::test::hangGuardMs));
    // The request has arrived but its answer is still held back for 300 ms, so the flag falls
    // between sending and delivery. The longer pump below outlasts that delay.
    alive->store (false);
    harmolux::test::pumpMessages (1000);
    EXPECT_EQ (calls, 0);

    // The same job with the flag left alone calls back once.
    alive->store (true);
    // Success adds 1 and any other code adds 100, so calls reaches exactly 1 only through a single
    // successful callback.
    BugReporter::submitAsync (request, alive, [&] (BugReporter::Result r) { calls += r.code == 0 ? 1 : 100; }, endpoint);
    EXPECT_TRUE (harmolux::test::pumpUntil ([&] { return calls == 1; }, harmolux::test::hangGuardMs));
}
