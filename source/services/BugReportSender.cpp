// Sending one bug report: the request body, the call of the backend procedure and the reading of
// its reply, run as one job on the background pool.

#include "services/BugReporter.h"

#include "engine/BackendRpc.h"
#include "engine/BackgroundJobs.h"
#include "engine/DeviceIdentity.h"
#include "engine/Log.h"
#include "services/PlatformNames.h"

namespace
{
// Codes without a case of their own, invalidInput among them, get the refusal sentence; that is
// why resultOfReply passes its own text along with invalidInput.
juce::String bugReportSentence (int code)
{
    switch (code)
    {
        case BugReporter::sent:         return "Your report has been sent. We'll look into it.";
        case BugReporter::noConnection: return "Couldn't reach the server. Check your connection and try again.";
        case BugReporter::rateLimited:  return "Too many reports have been sent recently. Please try again later.";
        default:                        return "The server couldn't accept the report. Please try again later.";
    }
}

// An empty message picks the stock sentence for the code. reportId keeps its default of 0;
// resultOfReply fills it in for a stored report.
BugReporter::Result bugReportResult (int code, juce::String message = {})
{
    BugReporter::Result result;
    result.code = code;
    result.message = message.isNotEmpty() ? message : bugReportSentence (code);
    return result;
}

/** A property of the fitted system info, or JSON null when it is missing or there is none. */
juce::var bugReportInfoField (const juce::var& info, const char* name)
{
    if (auto* object = info.getDynamicObject(); object != nullptr && object->hasProperty (name))
        return object->getProperty (name);
    return {};
}

/** The backend's explanation of a refusal: its "message" as text. */
juce::String bugReportServerText (const juce::var& reply)
{
    auto* object = reply.getDynamicObject();
    if (object == nullptr || ! object->hasProperty ("message"))
        return {};
    const auto message = object->getProperty ("message");
    // A structured message is flattened to one line of JSON text, so the word searches in
    // resultOfReply and the log line still work on it.
    if (message.isObject() || message.isArray())
        return juce::JSON::toString (message, true);
    // A JSON null counts as no explanation; the log then shows "(no message)".
    if (message.isVoid() || message.isUndefined())
        return {};
    return message.toString();
}
} // namespace

BugReporter::Endpoint BugReporter::Endpoint::fromSettings()
{
    Endpoint endpoint;
    const auto& settings = harmolux::backendSettings();
    // If either test fails, url and key stay empty, configured() reads false and send answers
    // without making a call.
    if (settings.configured() && harmolux::serviceAddressAcceptable (settings.baseUrl))
    {
        endpoint.url = harmolux::backendRpcUrl (settings.baseUrl, "submit_bug_report");
        endpoint.key = settings.key;
    }
    else
    {
        static std::atomic<bool> told { false };
        // exchange returns the previous value, so one caller alone sees false and logs, even when
        // two threads get here together.
        if (! told.exchange (true))
            logMessage ("Bug reports: no backend is configured (HARMOLUX_BACKEND_URL as https, HARMOLUX_BACKEND_KEY); "
                        "bug reports are off.");
    }
    return endpoint;
}

juce::String BugReporter::requestBody (const Request& request, const juce::String& logTail)
{
    // The separate fields below are read from the fitted copy. Fitting removes entries of
    // recentCrashes and midiInputs, never appVersion, wrapper or host, so these survive it.
    const auto info = request.diagnostics.isVoid() ? juce::var() : trimSystemInfo (request.diagnostics);
    juce::DynamicObject::Ptr body (new juce::DynamicObject());
    body->setProperty ("p_device_hash", harmolux::deviceHash());
    body->setProperty ("p_app_version", bugReportInfoField (info, "appVersion"));
    body->setProperty ("p_platform", platformName());
    body->setProperty ("p_wrapper", bugReportInfoField (info, "wrapper"));
    body->setProperty ("p_host", bugReportInfoField (info, "host"));
    body->setProperty ("p_description", request.description);
    // A missing address goes out as JSON null rather than as an empty text.
    body->setProperty ("p_contact_email", request.contactEmail.isNotEmpty() ? juce::var (request.contactEmail) : juce::var());
    body->setProperty ("p_system_info", info.isObject() ? info : juce::var());
    body->setProperty ("p_log_tail", logTail);
    return juce::JSON::toString (juce::var (body.get()), true);
}

// The order of the tests decides the outcome: connection first, then a stored report, then the
// status and wording of the refusal. Without a connection nothing is logged here, as there is no
// reply to quote.
BugReporter::Result BugReporter::resultOfReply (bool connected, int httpStatus, const juce::var& reply)
{
    if (! connected)
        return bugReportResult (noConnection);

    const bool success = httpStatus >= 200 && httpStatus <= 299;
    // A number is a stored report only when the status says the call succeeded: an error page
    // that happens to be a number is no report.
    if (success && (reply.isInt() || reply.isInt64() || reply.isDouble()))
    {
        auto result = bugReportResult (sent);
        result.reportId = (juce::int64) reply;
        return result;
    }

    // A success status with a body that is not a number also ends up here: 200 with a JSON null
    // gives no text, matches none of the tests below and becomes serverRefused.
    const auto serverText = bugReportServerText (reply);
    logMessage ("Bug report rejected: " + (serverText.isNotEmpty() ? serverText : juce::String ("(no message)")));

    // Tested before the words below, so "Rate limit reached for this email" is reported as
    // rateLimited and not as a bad address.
    if (httpStatus == 429 || serverText.startsWithIgnoreCase ("rate limit"))
        return bugReportResult (rateLimited);
    if (serverText.containsIgnoreCase ("email"))
        return bugReportResult (invalidInput, "That email address doesn't look right.");
    if (serverText.containsIgnoreCase ("description"))
        return bugReportResult (invalidInput, "Please keep the description under 5000 characters.");
    return bugReportResult (serverRefused);
}

BugReporter::Result BugReporter::send (const Request& request, const juce::String& logTail, const Endpoint& endpoint)
{
    // The code is the same as for a real refusal; the sentence passed here is what tells the user
    // that reports are off.
    if (! endpoint.configured())
        return bugReportResult (serverRefused, switchedOffMessage);
    const auto reply = harmolux::postBackendRpcForReply (endpoint.url, requestBody (request, logTail), endpoint.key, endpoint.timeoutMs);
    return resultOfReply (reply.connected, reply.status, reply.json);
}

void BugReporter::run (Request request, const AliveFlag& alive, ResultCallback onResult, const Endpoint& endpoint)
{
    // The log is read here, on the pool thread, so the file access does not hold up the caller of
    // submitAsync.
    const auto tail = request.includeLog ? readLogTail() : juce::String();
    auto result = send (request, tail, endpoint);
    if (result.code == sent)
        logMessage ("Bug report submitted, id=" + juce::String (result.reportId) + (request.includeLog ? " (with log)" : " (no log)"));

    // The report has been sent and logged by now; a missing or cleared flag drops just the answer.
    // The message below takes its own copy of the shared flag, so the flag outlives the owner.
    if (alive == nullptr || ! alive->load())
        return;
    juce::MessageManager::callAsync ([result = std::move (result), alive, onResult = std::move (onResult)]
    {
        // The check that counts: the owner may have gone while this message waited.
        if (alive->load() && onResult)
            onResult (result);
    });
}

void BugReporter::submitAsync (Request request, AliveFlag alive, ResultCallback onResult, Endpoint endpoint)
{
    // The lambda must be mutable: in a const one the captured request and callback could not be
    // moved on into run and would be copied. The default endpoint is worked out in the caller's
    // thread, before the job is queued.
    harmolux::runBackgroundJob ([request = std::move (request), alive = std::move (alive), onResult = std::move (onResult),
                                 endpoint = std::move (endpoint)]() mutable
    {
        run (std::move (request), alive, std::move (onResult), endpoint);
    });
}
