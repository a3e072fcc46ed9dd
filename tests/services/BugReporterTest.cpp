/*
 * Follows a bug report from its parts to the server's answer. The single steps are called directly
 * with tables of inputs: reading a reply, writing the request body, cutting and scrubbing the log
 * tail, and trimming the system facts to their budget. The fixture then runs whole sends against a
 * local HTTP server, where a reply has to be queued before the send that consumes it. Log captures
 * are opened before the call they watch, and the request count shows whether anything left the
 * program. The expected platform is Linux throughout.
 */
#include "services/BugReporter.h"

#include "engine/DeviceIdentity.h"
#include "engine/LogCapture.h"
#include "services/SystemFacts.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using harmolux::test::LocalHttpServer;
using harmolux::test::LogCapture;

namespace
{
// Builds the parsed reply for a table row. No text, or text that does not parse, gives a void
// value, which stands for an answer without usable JSON.
juce::var bugReplyJson (const char* text)
{
    if (text == nullptr)
        return {};
    const juce::String s (text);
    if (s == "true")
        return true;
    // Bare numbers and true are converted by hand because this form of juce::JSON::parse accepts
    // only an object or an array at the top level.
    if (s.containsOnly ("0123456789"))
        return s.getLargeIntValue();
    juce::var parsed;
    return juce::JSON::parse (s, parsed).wasOk() ? parsed : juce::var();
}

/** Writes the text byte for byte (replaceWithText would turn line feeds into CR LF). */
bool bugWriteLog (const juce::File& file, const juce::String& text)
{
    // The byte count leaves out the terminating zero, so the file is exactly as long as the UTF-8
    // text. The size checks at the 65536 limit depend on that.
    return file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::File bugTestFolder (const juce::String& name)
{
    auto folder = harmolux::test::testHome().getChildFile ("bug-report-tests").getChildFile (name);
    // Emptied first, so a log left by an earlier run cannot be read by mistake. Each test passes
    // its own name and so gets its own folder.
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}
} // namespace

TEST (BugReporterReplies, StatusAndMessageMapToCodesAndSentences)
{
    // A null in logged means that the exact log line is not checked for that row. Whether a
    // rejection was logged at all is still checked for each row.
    struct Case { bool connected; int status; const char* reply; int code; juce::int64 id; const char* sentence; const char* logged; };
    const char* sentSentence = "Your report has been sent. We'll look into it.";
    const char* refused = "The server couldn't accept the report. Please try again later.";
    const char* limited = "Too many reports have been sent recently. Please try again later.";
    const char* badEmail = "That email address doesn't look right.";
    const char* longText = "Please keep the description under 5000 characters.";
    // The rows fix the order of the rules as well as the codes. Letter case is ignored. With
    // status 400, "you hit the rate limit" gives 4, because that phrase counts only at the start
    // of the message, while email is found anywhere and wins over description. A number is a
    // report id only with a success status: 42 with 200 is stored, 42 with 500 is refused. A
    // message that is itself an object is searched too.
    const Case cases[] = {
        { false, 0, nullptr, 1, 0, "Couldn't reach the server. Check your connection and try again.", nullptr },
        { true, 200, "42", 0, 42, sentSentence, nullptr },
        { true, 201, "7", 0, 7, sentSentence, nullptr },
        { true, 200, R"({"message":"RATE LIMIT reached"})", 2, 0, limited, "Bug report rejected: RATE LIMIT reached" },
        { true, 400, R"({"message":"you hit the rate limit"})", 4, 0, refused, "Bug report rejected: you hit the rate limit" },
        { true, 400, R"({"message":"over the rate limit, and the EMAIL is odd"})", 3, 0, badEmail, nullptr },
        { true, 400, R"({"message":"email and description are both wrong"})", 3, 0, badEmail, nullptr },
        { true, 400, R"({"message":"Description too long"})", 3, 0, longText, nullptr },
        { true, 200, "true", 4, 0, refused, "Bug report rejected: (no message)" },
        { true, 200, "{}", 4, 0, refused, "Bug report rejected: (no message)" },
        { true, 200, nullptr, 4, 0, refused, "Bug report rejected: (no message)" },
        // The status counts: a number on an error page is no stored report, 429 is a rate limit
        // whatever the body says, other errors are read through their message.
        { true, 500, "42", 4, 0, refused, "Bug report rejected: (no message)" },
        { true, 429, "{}", 2, 0, limited, nullptr },
        { true, 429, R"({"message":"email"})", 2, 0, limited, nullptr },
        { true, 503, R"({"message":"bad email"})", 3, 0, badEmail, nullptr },
        { true, 500, R"({"message":{"email":"missing"}})", 3, 0, badEmail, nullptr },
    };
    for (const auto& c : cases)
    {
        // A capture for each row keeps the counts below to this one reply.
        LogCapture log;
        const auto result = BugReporter::resultOfReply (c.connected, c.status, bugReplyJson (c.reply));
        const auto label = juce::String (c.status) + " " + (c.reply != nullptr ? c.reply : "(none)");
        EXPECT_EQ (result.code, c.code) << label;
        EXPECT_EQ (result.reportId, c.id) << label;
        EXPECT_EQ (result.message, juce::String (c.sentence)) << label;
        if (c.logged != nullptr)
        {
            EXPECT_EQ (log.count (c.logged), 1) << label << "\n" << log.text();
        }
        // One rejection line is expected for each answered failure, and none for a success or when
        // no connection was made.
        EXPECT_EQ (log.count ("Bug report rejected"), c.connected && c.code != 0 ? 1 : 0) << label;
    }
}

// The body is compared as text, so the order of the keys and the spacing count too. A missing part
// is sent as null, except the log tail, which becomes an empty string.
TEST (BugReporterBody, KeysInOrderWithNullsForMissingParts)
{
    BugReporter::Request bare;
    bare.description = "It froze";
    const auto hash = harmolux::deviceHash();
    // The device hash differs between machines, so it is taken from the same function rather than
    // written into the expected text.
    EXPECT_EQ (BugReporter::requestBody (bare, {}),
               "{\"p_device_hash\": \"" + hash + "\", \"p_app_version\": null, \"p_platform\": \"Linux\", \"p_wrapper\": null, "
               "\"p_host\": null, \"p_description\": \"It froze\", \"p_contact_email\": null, \"p_system_info\": null, \"p_log_tail\": \"\"}");

    juce::DynamicObject::Ptr info (new juce::DynamicObject());
    info->setProperty ("appVersion", "0.1.8");
    info->setProperty ("wrapper", "VST3");
    info->setProperty ("host", "Reaper");
    BugReporter::Request full;
    full.description = "No sound";
    full.contactEmail = "a@b";
    full.diagnostics = juce::var (info.get());
    // The version, wrapper and host are lifted out of the diagnostics into keys of their own, and
    // also stay inside p_system_info. The line feed of the tail appears escaped in the JSON.
    EXPECT_EQ (BugReporter::requestBody (full, "line\n"),
               "{\"p_device_hash\": \"" + hash + "\", \"p_app_version\": \"0.1.8\", \"p_platform\": \"Linux\", \"p_wrapper\": \"VST3\", "
               "\"p_host\": \"Reaper\", \"p_description\": \"No sound\", \"p_contact_email\": \"a@b\", "
               "\"p_system_info\": {\"appVersion\": \"0.1.8\", \"wrapper\": \"VST3\", \"host\": \"Reaper\"}, \"p_log_tail\": \"line\\n\"}");
}

TEST (BugReporterLogTail, CutsAtTheLimitOnAWholeLine)
{
    const auto folder = bugTestFolder ("tail-size");
    const auto log = folder.getChildFile ("Harmolux.log");
    // A home folder that does not occur in the text, so scrubbing changes nothing and only the cut
    // is measured.
    const juce::File elsewhere ("/nonexistent-home");

    // Exactly 65536 bytes: whole, first line included.
    juce::String exact = "first line\n";
    // Plain ASCII, so characters and bytes agree: 11 characters of first line, 65524 of x and the
    // closing line feed make 65536.
    while (exact.length() < 65536 - 1)
        exact << "x";
    exact = exact.substring (0, 65535) + "\n";
    ASSERT_TRUE (bugWriteLog (log, exact));
    ASSERT_EQ (log.getSize(), 65536);
    EXPECT_EQ (BugReporter::readLogTail (log, elsewhere, {}), exact);

    // One byte more: the part before the first line feed of the last 65536 bytes goes.
    const juce::String longer = "0" + exact;
    ASSERT_TRUE (bugWriteLog (log, longer));
    ASSERT_EQ (log.getSize(), 65537);
    // The extra 0 falls outside the last 65536 bytes, so those bytes equal exact again. As the
    // file was cut, the part up to the first line feed still goes, and only the x line is left.
    const auto tail = BugReporter::readLogTail (log, elsewhere, {});
    EXPECT_TRUE (tail.startsWith ("xxx")) << tail.substring (0, 20);
    EXPECT_EQ (tail, exact.fromFirstOccurrenceOf ("\n", false, false));

    // A cut part with no line feed at all gives nothing rather than half a line.
    juce::String noBreak;
    // 70000 bytes are over the limit, so the cut applies. Reserving them first saves growing the
    // string again and again in the loop.
    noBreak.preallocateBytes (70000);
    for (int i = 0; i < 70000; ++i)
        noBreak << "y";
    ASSERT_TRUE (bugWriteLog (log, noBreak));
    EXPECT_TRUE (BugReporter::readLogTail (log, elsewhere, {}).isEmpty());
}

TEST (BugReporterLogTail, ScrubsHomeFolderAndKeys)
{
    const auto folder = bugTestFolder ("tail-scrub");
    const auto log = folder.getChildFile ("Harmolux.log");
    const juce::File home ("/home/Alice");
    const juce::String key = "eyJ.secret-key-value.sig";
    // The lines cover the home folder as written, the same folder in other letter case and with
    // backslashes, an apikey value ended by & or by a semicolon, and a known key in the middle of
    // a sentence. Only the value after apikey= is replaced, so the name and the rest of the
    // address stay readable.
    ASSERT_TRUE (bugWriteLog (log, "opened /home/Alice/Music/a.mid\n"
                                      "opened /HOME/alice/x and \\home\\ALICE\\y\n"
                                      "GET https://x.org/v1?apikey=abc123&b=1 APIKEY=Zz9;\n"
                                      "sent " + key + " once\n"));
    const auto tail = BugReporter::readLogTail (log, home, { key });
    // Line feeds become bars on both sides, so a mismatch is printed on one line.
    EXPECT_EQ (tail.replace ("\n", "|"), juce::String ( "opened ~/Music/a.mid\n"
                     "opened ~/x and ~\\y\n"
                     "GET https://x.org/v1?apikey=[redacted]&b=1 APIKEY=[redacted];\n"
                     "sent [redacted] once\n").replace ("\n", "|"));

    // A home folder given with a trailing separator is the same folder.
    EXPECT_EQ (BugReporter::readLogTail (log, juce::File ("/home/Alice/"), {}).upToFirstOccurrenceOf ("\n", false, false),
               "opened ~/Music/a.mid");
}

TEST (BugReporterLogTail, NoFileOrAFolderGivesNoTail)
{
    const auto folder = bugTestFolder ("tail-missing");
    EXPECT_TRUE (BugReporter::readLogTail (folder.getChildFile ("none.log"), {}, {}).isEmpty());
    EXPECT_TRUE (BugReporter::readLogTail (folder, {}, {}).isEmpty());
    // A default File has an empty path, the third way to have no log besides a missing file and a
    // folder. All three give empty text.
    EXPECT_TRUE (BugReporter::readLogTail (juce::File(), {}, {}).isEmpty());
}

TEST (BugReporterLogTail, ConfiguredKeysAreTheHarmoluxKeySettings)
{
    // Both names share the HARMOLUX_ prefix, so it is the ending that decides: the _KEY value is
    // collected as a secret and the _URL value is not.
    setenv ("HARMOLUX_TEST_ONLY_KEY", "k-123-value", 1);
    setenv ("HARMOLUX_TEST_ONLY_URL", "https://not-a-key", 1);
    const auto secrets = BugReporter::configuredSecrets();
    // Removed before the checks, so a failure cannot leave the variables behind for later tests in
    // the same process.
    unsetenv ("HARMOLUX_TEST_ONLY_KEY");
    unsetenv ("HARMOLUX_TEST_ONLY_URL");
    EXPECT_TRUE (secrets.contains ("k-123-value"));
    EXPECT_FALSE (secrets.contains ("https://not-a-key"));
}

namespace
{
/** An object whose JSON text is exactly `length` characters, with the given arrays before the pad. */
juce::var bugTrimInfo (int length, juce::Array<juce::var> crashes, juce::Array<juce::var> inputs, bool withCrashes, bool withInputs)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("appVersion", "0.1.8");
    if (withInputs)
        object->setProperty ("midiInputs", inputs);
    if (withCrashes)
        object->setProperty ("recentCrashes", crashes);
    object->setProperty ("pad", "");
    // Measured with the pad present but empty, so each p then adds exactly one character. If the
    // base were 100 and the length 14000, the pad would get 13900. A length below the base leaves
    // the pad empty and the text longer than asked; the test of the trimming order uses a length
    // of 0 for that.
    const int base = BugReporter::jsonLength (juce::var (object.get()));
    object->setProperty ("pad", juce::String::repeatedString ("p", juce::jmax (0, length - base)));
    return juce::var (object.get());
}

// An object with a single text property of the given size, so an element can be told from its
// neighbours by its length.
juce::var bugTrimElement (const char* key, int size)
{
    juce::DynamicObject::Ptr element (new juce::DynamicObject());
    element->setProperty (key, juce::String::repeatedString ("e", size));
    return juce::var (element.get());
}

// Gives -1 when the key is gone or holds no array, which keeps a removed key apart from an empty
// array, counted as 0.
int bugTrimCount (const juce::var& info, const char* key)
{
    const auto* array = info[key].getArray();
    return array != nullptr ? array->size() : -1;
}
} // namespace

// The budget is 14000 characters inclusive: at 14000 the value comes back without a marker, at
// 14001 it is marked as truncated.
TEST (BugReporterTrim, BudgetEdgeAndDeepCopy)
{
    const auto exact = bugTrimInfo (14000, {}, {}, false, false);
    ASSERT_EQ (BugReporter::jsonLength (exact), 14000);
    const auto same = BugReporter::trimSystemInfo (exact);
    EXPECT_FALSE (same.hasProperty ("truncated"));
    // Compared as JSON text, which shows equal content whether or not both values share one
    // object.
    EXPECT_EQ (juce::JSON::toString (same, true), juce::JSON::toString (exact, true));

    const auto over = bugTrimInfo (14001, {}, {}, false, false);
    ASSERT_EQ (BugReporter::jsonLength (over), 14001);
    // There are no crash records or MIDI inputs here to remove, so the marker is the only change
    // and the pad keeps its full length.
    const auto marked = BugReporter::trimSystemInfo (over);
    EXPECT_TRUE ((bool) marked["truncated"]);
    EXPECT_EQ (marked["pad"].toString().length(), over["pad"].toString().length()) << "nothing else is cut";
    EXPECT_FALSE (over.hasProperty ("truncated")) << "the original is never changed";

    // A value that is not an object passes through as it is.
    EXPECT_EQ (juce::JSON::toString (BugReporter::trimSystemInfo ("text"), true), "\"text\"");
}

TEST (BugReporterTrim, CrashRecordsGoFirstThenInputsFromTheEnd)
{
    // The sizes all differ, so each record and each input has a cost of its own and a removal from
    // the wrong end would show.
    const juce::Array<juce::var> crashes { bugTrimElement ("summary", 1000), bugTrimElement ("summary", 1001), bugTrimElement ("summary", 1002) };
    juce::Array<juce::var> inputs;
    for (int i = 0; i < 4; ++i)
        inputs.add (bugTrimElement ("name", 300 + i));
    // What removing the last element frees: its own text plus two characters for the comma and
    // space before it.
    const int crashStep = BugReporter::jsonLength (crashes[2]) + 2;
    const int crashStep2 = BugReporter::jsonLength (crashes[1]) + 2;
    const int inputStep = BugReporter::jsonLength (inputs[3]) + 2;

    // Measures the cost of the whole recentCrashes key by building the same object twice, with an
    // empty pad, and taking the key out of one of them.
    juce::var withoutCrashKey = bugTrimInfo (0, crashes, inputs, true, true);
    withoutCrashKey.getDynamicObject()->removeProperty ("recentCrashes");
    const int crashKeyCost = BugReporter::jsonLength (bugTrimInfo (0, crashes, inputs, true, true)) - BugReporter::jsonLength (withoutCrashKey);

    struct Case { int over; int crashesLeft; int inputsLeft; };
    // Each step is tested at its edge. Over by crashStep, dropping the last record just fits and
    // two stay; one character more costs a second record. Over by crashKeyCost + 1, even the whole
    // key is not enough and the last input goes too, leaving three. With inputStep more, one input
    // is again a character short, so two stay.
    const Case cases[] = {
        { 1, 2, 4 },
        { crashStep, 2, 4 },
        { crashStep + 1, 1, 4 },
        { crashStep + crashStep2 + 1, -1, 4 },                // the last record is not enough: the key goes
        { crashKeyCost + 1, -1, 3 },
        { crashKeyCost + inputStep + 1, -1, 2 },
        { 20000, -1, -1 },                                    // the pad alone is over: both keys go
    };
    for (const auto& c : cases)
    {
        // The pad fills the object up to exactly 14000 + over characters, whatever the arrays
        // take.
        const auto info = bugTrimInfo (14000 + c.over, crashes, inputs, true, true);
        const auto trimmed = BugReporter::trimSystemInfo (info);
        EXPECT_EQ (bugTrimCount (trimmed, "recentCrashes"), c.crashesLeft) << "over by " << c.over;
        EXPECT_EQ (bugTrimCount (trimmed, "midiInputs"), c.inputsLeft) << "over by " << c.over;
        EXPECT_TRUE ((bool) trimmed["truncated"]);
        if (c.inputsLeft >= 0)
        {
            // The truncated marker is not counted against the 14000, so it is removed before
            // measuring. The clone keeps trimmed itself unchanged for the checks that follow.
            auto measured = trimmed.clone();
            measured.getDynamicObject()->removeProperty ("truncated");
            EXPECT_LE (BugReporter::jsonLength (measured), 14000) << "over by " << c.over;
        }
        EXPECT_EQ (bugTrimCount (info, "recentCrashes"), 3) << "the request's own value stays whole";
        if (c.inputsLeft > 0)
        {
            // Input i has a name of 300 + i characters, so 300 at index 0 proves that the first
            // input survived.
            EXPECT_EQ (trimmed["midiInputs"][0]["name"].toString().length(), 300) << "inputs go from the end";
        }
    }
}

TEST (BugReporterFacts, MemoryLanguageAndProcessor)
{
    // 16 GiB are 16384 whole megabytes and the reported figure is one higher, so 0 bytes give 1.
    // That is why the check on the real machine asks for more than 1.
    EXPECT_EQ (harmolux::reportedMemoryMegabytesOf (16ull * 1024 * 1024 * 1024), 16385);
    EXPECT_EQ (harmolux::reportedMemoryMegabytesOf (0), 1);
    EXPECT_GT (harmolux::reportedMemoryMegabytes(), 1);

    struct Case { const char* locale; const char* language; };
    // The language is the part before the territory or encoding, in lower case and not limited to
    // two letters, as ast shows. C, POSIX and blank locales count as English.
    const Case cases[] = { { "de_AT.UTF-8@euro", "de" }, { "fr_FR", "fr" }, { "pt", "pt" }, { "C", "en" }, { "POSIX", "en" },
                           { "C.UTF-8", "en" }, { "", "en" }, { "  ", "en" }, { "ast_ES.UTF-8", "ast" }, { "EN_gb", "en" } };
    for (const auto& c : cases)
        EXPECT_EQ (harmolux::languageOfLocale (c.locale), juce::String (c.language)) << c.locale;

   #if defined(__x86_64__)
    const auto brand = harmolux::processorBrand();
    EXPECT_TRUE (brand.isNotEmpty());
    // Equal to its own trimmed form, so the brand carries no spaces at either end.
    EXPECT_EQ (brand, brand.trim());
   #endif
}

//==============================================================================
namespace
{
// Googletest makes a new fixture for each test, so every test starts with its own server and a
// request count of zero.
struct BugReportServerFixture : ::testing::Test
{
    LocalHttpServer server;
    BugReporter::Endpoint endpoint;
    const juce::String key = "test-key-9f8e7d.abc";

    BugReportServerFixture()
    {
        endpoint.url = server.origin() + "/rest/v1/rpc/submit_bug_report";
        endpoint.key = key;
        // Short enough for the silent case to end soon, and well below the 3000 ms that its reply
        // is held back.
        endpoint.timeoutMs = 1000;
    }

    // No diagnostics are set, and the log is left out unless a test turns it on. The direct sends
    // pass their tail as an argument instead.
    static BugReporter::Request request()
    {
        BugReporter::Request r;
        r.description = "Chords flicker";
        r.contactEmail = "me@example.org";
        r.includeLog = false;
        return r;
    }
};
} // namespace

TEST_F (BugReportServerFixture, SendsTheProcedureCallAndReadsEachAnswer)
{
    struct Case { LocalHttpServer::Reply reply; int code; juce::int64 id; };
    // A reply holds the status, extra header lines, the body, a delay in milliseconds and a flag
    // that closes the connection unanswered. Code 1 covers every case in which no usable answer
    // arrived, even if the server did receive the request.
    const Case cases[] = {
        { { 200, {}, "42" }, 0, 42 },
        { { 429, {}, "{}" }, 2, 0 },
        { { 400, {}, R"({"message":"rate limit: wait"})" }, 2, 0 },
        { { 400, {}, R"({"message":"invalid email"})" }, 3, 0 },
        { { 500, {}, "<html>oops</html>" }, 4, 0 },
        { { 200, {}, "not json" }, 4, 0 },
        { { 200, {}, "42", 0, true }, 1, 0 },          // the connection closes without an answer
        { { 200, {}, "42", 3000 }, 1, 0 },             // silent past the time-out
        // A redirect to another origin is not followed: the report never reached the backend.
        { { 307, "Location: http://localhost:9/rest/v1/rpc/submit_bug_report\r\n", {} }, 1, 0 },
    };
    int sentSoFar = 0;
    for (const auto& c : cases)
    {
        // Queued first, because send returns only when it has its result.
        server.pushReply (c.reply);
        const auto result = BugReporter::send (request(), "tail", endpoint);
        ++sentSoFar;
        EXPECT_EQ (result.code, c.code) << c.reply.status << " " << c.reply.body;
        EXPECT_EQ (result.reportId, c.id) << c.reply.body;
    }

    const auto requests = server.recorded();
    // One recorded request for each send, so neither the time-out nor the dropped connection led
    // to a second attempt.
    ASSERT_EQ ((int) requests.size(), sentSoFar);
    const auto& first = requests.front();
    EXPECT_EQ (first.method, "POST");
    EXPECT_EQ (first.path, "/rest/v1/rpc/submit_bug_report");
    EXPECT_EQ (first.header ("apikey"), key);
    EXPECT_EQ (first.header ("Authorization"), "Bearer " + key);
    EXPECT_EQ (first.header ("Content-Type"), "application/json");
    const auto body = juce::JSON::parse (first.body);
    EXPECT_EQ (body["p_description"].toString(), "Chords flicker");
    EXPECT_EQ (body["p_contact_email"].toString(), "me@example.org");
    EXPECT_EQ (body["p_platform"].toString(), "Linux");
    EXPECT_EQ (body["p_log_tail"].toString(), "tail");
    // The request has no diagnostics, so the body carries null, which JUCE parses to a void value.
    EXPECT_TRUE (body["p_system_info"].isVoid());
}

TEST_F (BugReportServerFixture, NoEndpointSendsNothing)
{
    // An endpoint left at its defaults means reporting is switched off: send returns its own
    // message and the running server sees no request.
    BugReporter::Endpoint off;
    const auto result = BugReporter::send (request(), {}, off);
    EXPECT_NE (result.code, 0);
    EXPECT_EQ (result.message, juce::String (BugReporter::switchedOffMessage));
    EXPECT_EQ (server.requestCount(), 0);
}

TEST_F (BugReportServerFixture, KeyNeverTravelsInClearToAnotherMachine)
{
    LogCapture log;
    auto plain = endpoint;
    // Aims at the port of the running server, but by the name localhost over plain http. The send
    // is refused before anything goes out and gives the same code as a failed connection.
    plain.url = "http://localhost:" + juce::String (server.port()) + "/rest/v1/rpc/submit_bug_report";
    const auto result = BugReporter::send (request(), {}, plain);
    EXPECT_EQ (result.code, 1);
    EXPECT_EQ (server.requestCount(), 0);
    // The refusal must not put the key into the log either.
    EXPECT_FALSE (log.text().contains (key));
}

TEST_F (BugReportServerFixture, AsyncJobLogsAndCallsBackOnTheMessageThread)
{
    LogCapture log;
    server.pushReply ({ 200, {}, "42" });
    auto alive = std::make_shared<std::atomic<bool>> (true);
    // Stays empty until the callback runs, so a missing callback cannot be mistaken for a result.
    std::optional<BugReporter::Result> got;
    bool onMessageThread = false;
    auto r = request();
    r.includeLog = true;
    BugReporter::submitAsync (r, alive, [&] (BugReporter::Result result)
    {
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        got = result;
    }, endpoint);
    // The callback comes through the message queue, so this thread has to keep pumping; simply
    // waiting here would never let it run.
    ASSERT_TRUE (harmolux::test::pumpUntil ([&] { return got.has_value(); }, 10000));
    EXPECT_TRUE (onMessageThread);
    EXPECT_EQ (got->code, 0);
    EXPECT_EQ (log.count ("Bug report submitted, id=42 (with log)"), 1) << log.text();
}
