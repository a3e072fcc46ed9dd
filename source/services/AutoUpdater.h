#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** The standalone program's update check: it reads the update feed on the background pool, at
    once and then every six hours, and tells the user when a newer version is out. It never
    downloads, opens or runs anything, and holds no signature key. Without a feed address
    (HARMOLUX_UPDATE_FEED_URL) no request is made and an asked-for check fails.

    The processor owns the one updater; the editor fills the callbacks and starts it. Answers come
    back through the process-wide callback target, so an answer that arrives after `shutdown` or
    after the updater is gone does nothing. Message thread only. */
class AutoUpdater : private juce::Timer
{
public:
    /** Where and how often to look. */
    struct Settings
    {
        juce::String feedUrl;           // empty: checks are off
        juce::String runningVersion;    // this build's version
        int timeoutMs = 15000;
        int intervalSeconds = 21600;

        /** HARMOLUX_UPDATE_FEED_URL (https, or http to 127.0.0.1) and this build's version. */
        static Settings fromEnvironment();
    };

    /** Reads its settings from the environment when it is first started. */
    AutoUpdater();
    explicit AutoUpdater (Settings settingsToUse);
    ~AutoUpdater() override;

    std::function<void()> onUpdateFound;
    std::function<void()> onNoUpdate;
    std::function<void()> onError;

    /** Starts the checks (one at once, then one per interval); nothing when already started. */
    void init();
    /** A check the user asked for. Without a feed it answers with onError. Nothing before init. */
    void checkNow();
    /** Stops the checks; answers still on their way call nothing. Safe to call more than once. */
    void shutdown();

    bool isInitialised() const noexcept { return initialised; }
    /** Whether a check can be made: started, with an update feed configured. */
    bool canCheck() const noexcept { return initialised && settings.feedUrl.isNotEmpty(); }
    /** What the update checks do here, or why there are none, for the options' About page. */
    juce::String availabilityNote() const;
    /** Whether the answer being delivered (or the last one) is to a check the user asked for. */
    bool answeringAskedCheck() const noexcept { return lastAnswerWasAsked; }
    /** The newest version the feed named in the last check that read it. */
    const juce::String& newestVersion() const noexcept { return latestVersion; }
    /** Whether the periodic check is running. */
    bool checksScheduled() const noexcept { return isTimerRunning(); }
    /** Checks started so far (for tests). */
    int checksStarted() const noexcept { return startedChecks; }
    const Settings& getSettings() const noexcept { return settings; }

    /** Points the process-wide callback target at the updater, or clears it. */
    static void setCallbackTarget (AutoUpdater* updater);

    /** What the user sees after an asked-for check that found nothing or failed. */
    static constexpr const char* upToDateMessage = "Harmolux is up to date.";
    static constexpr const char* checkFailedMessage = "Couldn't check for updates. Check your connection and try again.";

private:
    enum class Answer { found, none, error };

    void timerCallback() override;
    void startCheck (bool asked);
    static void deliver (Answer answer, bool asked, juce::String version);

    Settings settings;
    bool settingsRead = false;
    bool initialised = false;
    bool lastAnswerWasAsked = false;
    juce::String latestVersion;
    int startedChecks = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutoUpdater)
};
