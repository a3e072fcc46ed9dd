#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

class AudioPluginAudioProcessor;

/*  Bug reports: the machine's part of the diagnostics, and one report sent as one call of the
    backend's "submit_bug_report" procedure on the background pool. No state is kept between
    reports. */
namespace BugReporter
{
/** One report, moved into its job. */
struct Request
{
    juce::String description;   // trimmed, not empty
    juce::String contactEmail;  // trimmed, may be empty
    juce::var diagnostics;      // the diagnostics snapshot, or void
    bool includeLog = true;
};

/** Outcome codes of a report. */
enum Code
{
    sent = 0,
    noConnection = 1,
    rateLimited = 2,
    invalidInput = 3,
    serverRefused = 4
};

struct Result
{
    int code = serverRefused;
    juce::int64 reportId = 0;   // the stored report's number; 0 unless sent
    juce::String message;       // the whole sentence for the user
};

/** Where reports go: the backend's procedure address, its key and the time-out of the call. */
struct Endpoint
{
    juce::String url;           // empty: reports are switched off
    juce::String key;
    int timeoutMs = 15000;

    bool configured() const { return url.isNotEmpty() && key.isNotEmpty(); }
    /** The configured backend's "submit_bug_report" address and key (off when either is missing). */
    static Endpoint fromSettings();
};

/** What the dialog says when no backend is configured. */
inline constexpr const char* switchedOffMessage = "Bug reports are switched off in this build.";

/** Cleared by the report's owner when it goes away; a result then is dropped. */
using AliveFlag = std::shared_ptr<std::atomic<bool>>;
using ResultCallback = std::function<void (Result)>;

/** Queues the report on the background pool and returns at once. The callback runs later on the
    message thread, at most once, and not at all once the alive flag reads false. */
void submitAsync (Request request, AliveFlag alive, ResultCallback onResult, Endpoint endpoint = Endpoint::fromSettings());

/** The job's body: reads the log tail when asked, sends, logs a stored report, and posts the
    result while the owner is alive. Blocking; runs on a pool thread. */
void run (Request request, const AliveFlag& alive, ResultCallback onResult, const Endpoint& endpoint);

/** Builds the body, posts it and maps the reply. Blocks for the whole call. */
Result send (const Request& request, const juce::String& logTail, const Endpoint& endpoint);

/** The request body as single-line JSON text (for send and for tests). */
juce::String requestBody (const Request& request, const juce::String& logTail);

/** The outcome of a reply: whether a response arrived, its HTTP status and its JSON body. Logs
    "Bug report rejected: ..." for every refusal. */
Result resultOfReply (bool connected, int httpStatus, const juce::var& reply);

/** The last part of the program's log (at most 65536 bytes, starting on a whole line), with the
    home folder written "~" and every configured key and "apikey=" value redacted. Empty when
    there is no log file. */
juce::String readLogTail();
/** The same for a given log file, home folder and list of secret values (for tests). */
juce::String readLogTail (const juce::File& logFile, const juce::File& homeFolder, const juce::StringArray& secrets);
/** The values of every HARMOLUX_..._KEY setting of this process. */
juce::StringArray configuredSecrets();

/** A deep copy of the diagnostics fitted to 14000 characters of JSON: crash records go first
    (down to one, then the key), then MIDI inputs from the end, then both keys; a fitted copy is
    marked "truncated". */
juce::var trimSystemInfo (const juce::var& diagnostics);
inline constexpr int systemInfoBudget = 14000;

/** Characters (code points) of the value's single-line JSON text. */
int jsonLength (const juce::var& value);

/** The platform this build reports. */
juce::String platformName();

/** The machine's and the processor's part of a bug report's diagnostics, in this order:
    appVersion, os, osIs64Bit, device, cpu, cpuCores, ramMB, language, wrapper, host (not in the
    standalone program), sampleRate, blockSize. No service key or address is ever part of it. */
juce::DynamicObject::Ptr collectSystemInfo (const AudioPluginAudioProcessor& processor);

/** "Standalone" in the standalone program, else the wrapper's own name ("VST3"). */
juce::String wrapperName (const AudioPluginAudioProcessor& processor);
/** The description of a wrapper type ("VST3", "Standalone", ...). */
juce::String wrapperName (juce::AudioProcessor::WrapperType type);
} // namespace BugReporter
