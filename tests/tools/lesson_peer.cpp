// Test tool: the other player of a lesson.
//   harmolux_lesson_peer <backend url> <key> <code> [--delay ms] [--script steps] [--leave-at ms]
//                        [--duration ms]
// Joins the lesson through the given backend (the test relay) and, counting from the moment the
// join is confirmed, plays the script: steps "ms:note,note,...:pedal" separated by ";" (for
// example "200:60,64,67:0;900::0"). It prints, one line each and flushed at once:
//   "state <n> <counterMs>"                           on every change of the client's state
//   "track <counterMs> <note>/<velocity>/<h|s> ..."   on every change of its partner track
//   "sent <counterMs> <step>"                         when a script step is handed to the client
// It leaves at --leave-at and exits at --duration, both in ms after the join (so a slow start on a
// loaded machine shortens nothing); without a join within 20 s it prints "no join" and exits 3.

#include "midi/PerformerTrack.h"
#include "services/LessonClient.h"
#include "services/LessonClock.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <vector>

namespace
{
struct PeerStep
{
    double atMs = 0.0;
    std::vector<int> notes;
    bool pedal = false;
};

std::vector<PeerStep> readPeerScript (const juce::String& text)
{
    std::vector<PeerStep> steps;
    for (const auto& item : juce::StringArray::fromTokens (text, ";", {}))
    {
        const auto parts = juce::StringArray::fromTokens (item, ":", {});
        if (parts.size() < 1 || parts[0].isEmpty())
            continue;
        PeerStep step;
        step.atMs = parts[0].getDoubleValue();
        if (parts.size() > 1)
            for (const auto& n : juce::StringArray::fromTokens (parts[1], ",", {}))
                if (n.isNotEmpty())
                    step.notes.push_back (n.getIntValue());
        step.pedal = parts.size() > 2 && parts[2].getIntValue() != 0;
        steps.push_back (step);
    }
    return steps;
}

void printLine (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: harmolux_lesson_peer <backend url> <key> <code> [options]\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    LessonClient::Config config;
    config.backendUrl = argv[1];
    config.backendKey = argv[2];
    const juce::String code (argv[3]);
    int delay = 0;
    double leaveAt = -1.0, duration = 10000.0;
    std::vector<PeerStep> steps;
    for (int i = 4; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);
        if (option == "--delay")
            delay = value.getIntValue();
        else if (option == "--script")
            steps = readPeerScript (value);
        else if (option == "--leave-at")
            leaveAt = value.getDoubleValue();
        else if (option == "--duration")
            duration = value.getDoubleValue();
    }

    auto* track = defaultPerformerTrack();
    LessonClient client (std::move (config));
    client.setDelayMs (delay);
    client.onStateChange = [&client] { printLine ("state " + juce::String ((int) client.getState()) + " " + juce::String (harmolux::counterMs(), 3)); };
    client.join (code);

    const double start = harmolux::counterMs();
    double joinedAt = -1.0;
    size_t nextStep = 0;
    bool left = false;
    std::vector<int> held;
    bool pedal = false;
    auto lastChanges = track->changes.load();
    for (;;)
    {
        if (joinedAt < 0.0 && harmolux::counterMs() - start > 20000.0)
        {
            printLine ("no join");
            client.onStateChange = nullptr;
            return 3;
        }
        if (joinedAt >= 0.0 && harmolux::counterMs() - joinedAt >= duration)
            break;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        const double now = harmolux::counterMs();
        if (joinedAt < 0.0 && client.isJoined())
            joinedAt = now;
        if (joinedAt >= 0.0 && ! left)
        {
            while (nextStep < steps.size() && now - joinedAt >= steps[nextStep].atMs)
            {
                held = steps[nextStep].notes;
                pedal = steps[nextStep].pedal;
                printLine ("sent " + juce::String (now, 3) + " " + juce::String ((int) nextStep));
                ++nextStep;
            }
            client.setLocalNotes (held, pedal);
            if (leaveAt >= 0.0 && now - joinedAt >= leaveAt)
            {
                client.leave();
                left = true;
            }
        }
        const auto changes = track->changes.load();
        if (changes != lastChanges)
        {
            lastChanges = changes;
            juce::String line = "track " + juce::String (now, 3);
            for (int n = 0; n < 128; ++n)
                if (const int v = track->velocity[(size_t) n].load())
                    line << " " << n << "/" << v << "/" << (track->held[(size_t) n].load() ? "h" : "s");
            printLine (line);
        }
    }
    client.onStateChange = nullptr;
    client.leave();
    // Let the last frames go out before the connection closes with the process.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    return 0;
}
