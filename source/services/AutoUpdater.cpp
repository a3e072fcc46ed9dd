/*
 * Asks an update feed whether a newer version exists, at start, on a timer and on request, and
 * reports through one of three callbacks. init() settles the settings, makes this object the
 * target for answers and starts the first check. Each check runs as a background job, which posts
 * its result to the message thread. There deliver() finds the updater through a weak reference, so
 * a check may outlast the object that started it.
 */
#include "services/AutoUpdater.h"

#include "engine/BackendRpc.h"
#include "engine/BackgroundJobs.h"
#include "engine/Log.h"
#include "services/UpdateFeed.h"

#include <cstdlib>

namespace
{
/** The one updater the answers go to; read and written on the message thread only. */
juce::WeakReference<AutoUpdater>& updaterCallbackTarget()
{
    static juce::WeakReference<AutoUpdater> target;
    return target;
}
} // namespace

// feedUrl stays empty when the variable is unset, blank or refused, and an empty feedUrl is what
// turns checking off elsewhere in this class.
AutoUpdater::Settings AutoUpdater::Settings::fromEnvironment()
{
    Settings s;
    s.runningVersion = HARMOLUX_VERSION_STRING;
    const char* value = std::getenv ("HARMOLUX_UPDATE_FEED_URL");
    const auto url = value != nullptr ? juce::String::fromUTF8 (value).trim() : juce::String();
    if (url.isEmpty())
        logMessage ("Updates: no update feed is configured (HARMOLUX_UPDATE_FEED_URL); update checks are off.");
    else if (! harmolux::serviceAddressAcceptable (url))
        logMessage ("Updates: the update feed address must be https (plain http only to 127.0.0.1); update checks are off.");
    else
        s.feedUrl = url;
    return s;
}

AutoUpdater::AutoUpdater() = default;

// Marks the settings as read, so init() keeps them and does not go to the environment.
AutoUpdater::AutoUpdater (Settings settingsToUse) : settings (std::move (settingsToUse)), settingsRead (true)
{
}

AutoUpdater::~AutoUpdater()
{
    // Comes before the master reference is cleared, because shutdown() compares the weak target
    // with this object.
    shutdown();
    masterReference.clear();
    onUpdateFound = nullptr;
    onNoUpdate = nullptr;
    onError = nullptr;
}

void AutoUpdater::setCallbackTarget (AutoUpdater* updater)
{
    updaterCallbackTarget() = updater;
}

void AutoUpdater::init()
{
    if (initialised)
        return;
    if (! settingsRead)
    {
        // Read on first use, so the plug-in, which never checks, never logs about the feed.
        settings = Settings::fromEnvironment();
        settingsRead = true;
    }
    // Set before the test for an empty feed, because checkNow() delivers its error through this
    // target even when no feed is configured.
    setCallbackTarget (this);
    initialised = true;
    if (settings.feedUrl.isEmpty())
        return;
    startCheck (false);
    startTimer (juce::jmax (1, settings.intervalSeconds) * 1000);
}

juce::String AutoUpdater::availabilityNote() const
{
    if (canCheck())
        return "Harmolux looks for a newer version at start and every six hours. It only tells you; it never "
               "downloads anything.";
    if (initialised)
        return "Update checks are off: this build has no update feed configured (HARMOLUX_UPDATE_FEED_URL).";
    return "Update checks are made by the standalone Harmolux program, not by the plug-in.";
}

void AutoUpdater::checkNow()
{
    if (! initialised)
        return;
    if (settings.feedUrl.isEmpty())
    {
        // The same path as a failed check, so the caller's button comes back the same way.
        juce::MessageManager::callAsync ([] { deliver (Answer::error, true, {}); });
        return;
    }
    startCheck (true);
}

void AutoUpdater::shutdown()
{
    stopTimer();
    initialised = false;
    // Gives up the target only if it is still this object, so an updater that has taken over keeps
    // it. Answers still on their way to this one are then dropped in deliver().
    if (updaterCallbackTarget().get() == this)
        setCallbackTarget (nullptr);
}

void AutoUpdater::timerCallback()
{
    startCheck (false);
}

void AutoUpdater::startCheck (bool asked)
{
    ++startedChecks;
    // The job gets copies of the settings and no pointer to the updater, which may be gone before
    // the check ends.
    harmolux::runBackgroundJob ([url = settings.feedUrl, running = settings.runningVersion, timeout = settings.timeoutMs, asked]
    {
        const auto result = harmolux::checkUpdateFeed (url, running, timeout);
        if (result.outcome == harmolux::UpdateCheckOutcome::failed)
            logMessage ("Updates: the check failed: " + result.problem + ".");
        const auto answer = result.outcome == harmolux::UpdateCheckOutcome::updateFound ? Answer::found
                            : result.outcome == harmolux::UpdateCheckOutcome::noUpdate  ? Answer::none
                                                                                        : Answer::error;
        // Goes back to the message thread, the only one on which the target may be read and the
        // callbacks run.
        juce::MessageManager::callAsync ([answer, asked, version = result.newestVersion] { deliver (answer, asked, version); });
    });
}

void AutoUpdater::deliver (Answer answer, bool asked, juce::String version)
{
    auto* updater = updaterCallbackTarget().get();
    if (updater == nullptr)
        return;
    updater->lastAnswerWasAsked = asked;
    // An answer without a version, such as an error, leaves the last known version in place.
    if (version.isNotEmpty())
        updater->latestVersion = version;
    // A copy: the callback may replace the updater's callbacks.
    const auto callback = answer == Answer::found ? updater->onUpdateFound
                          : answer == Answer::none ? updater->onNoUpdate
                                                   : updater->onError;
    if (callback)
        callback();
}
