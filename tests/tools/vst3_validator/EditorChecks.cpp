// The editor: opened and closed while another thread processes audio, resized, and left alive
// after the plug-in is gone (a host may tear down in that order).

#include "Validator.h"
#include "support/HangGuard.h"

#include <atomic>
#include <thread>

namespace validator
{
namespace
{
/** Processes blocks with notes on its own thread, as a host's audio thread does. */
struct AudioThread
{
    explicit AudioThread (Rig& r) : rig (r)
    {
        worker = std::thread ([this]
        {
            for (int b = 0; running.load(); ++b)
            {
                std::vector<std::pair<int, juce::MidiMessage>> events;
                if (b % 8 == 0)
                    events.push_back ({ 0, juce::MidiMessage::noteOn (1, 48 + (b / 8) % 24, (juce::uint8) 100) });
                if (b % 8 == 4)
                    events.push_back ({ 0, juce::MidiMessage::noteOff (1, 48 + (b / 8) % 24, (juce::uint8) 0) });
                signal.add (rig.run (rig.block, events));
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }

    ~AudioThread()
    {
        running = false;
        worker.join();
    }

    Rig& rig;
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    Signal signal;
    std::thread worker;
};

/** A host's window around the plug-in's editor; the editor is deleted apart from it, so that
    the order of deletion is the check's. */
struct ShownEditor
{
    explicit ShownEditor (juce::AudioPluginInstance& plugin) : editor (plugin.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
    }

    ~ShownEditor() { close(); }

    void close()
    {
        // JUCE 7's X embedding posts calls to itself from the window's X events without a guard:
        // they are let run while the embedding still exists.
        window.setVisible (false);
        pumpMessages (100);
        window.clearContentComponent();
        editor.reset();
    }

    juce::DocumentWindow window { "Harmolux validator", juce::Colours::black, 0, true };
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

void editorChecks (Subject& subject, Report& report)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        report.skip ("editor", "no display (set DISPLAY)");
        return;
    }

    {
        Rig rig;
        juce::String error;
        if (! rig.open (subject, 48000.0, 512, error))
        {
            report.fail ("editor open/close x10", error);
            return;
        }
        int opened = 0;
        juce::String sizes;
        {
            AudioThread audio (rig);
            for (int i = 0; i < 10; ++i)
            {
                ShownEditor shown (*rig.plugin);
                opened += shown.editor != nullptr ? 1 : 0;
                pumpMessages (150);
                shown.close();
                pumpMessages (30);
            }

            // Resizing within sensible limits: the editor takes each size or keeps to its own.
            ShownEditor shown (*rig.plugin);
            if (auto* editor = shown.editor.get())
            {
                pumpMessages (150);
                bool sane = true;
                for (const auto& size : { juce::Point<int> (900, 600), juce::Point<int> (1400, 900), juce::Point<int> (600, 400) })
                {
                    editor->setSize (size.x, size.y);
                    pumpMessages (120);
                    const auto got = editor->getBounds();
                    sane = sane && got.getWidth() > 0 && got.getHeight() > 0 && got.getWidth() <= 16384 && got.getHeight() <= 16384;
                    sizes << (sizes.isEmpty() ? "" : ", ") << size.x << "x" << size.y << " -> " << got.getWidth() << "x" << got.getHeight();
                }
                report.check (sane, "editor resize within limits", sizes + (editor->isResizable() ? " (resizable)" : " (fixed size)"));
                shown.close();
            }
            else
            {
                report.fail ("editor resize within limits", "no editor");
            }
            audio.running = false;
            pumpMessages (20);
            report.check (opened == 10 && audio.signal.finite && audio.blocks.load() > 0, "editor open/close x10 with audio on another thread",
                          juce::String (opened) + " opened, " + juce::String (audio.blocks.load()) + " blocks meanwhile, "
                              + audio.signal.describe());
        }
        rig.plugin->releaseResources();
    }

    // Another client's windows taking the keyboard focus and closing, as on a shared desktop:
    // the editor's windows get a focus event for each change and ask the server about a window
    // that may be gone by then. Under a host without an X error handler, an error that raises
    // on the plug-in's connection ends the host.
    {
        Rig rig;
        juce::String error;
        if (! rig.open (subject, 48000.0, 512, error))
        {
            report.fail ("editor beside another client's focus changes", error);
            return;
        }
        ShownEditor shown (*rig.plugin);
        pumpMessages (200);
        const auto pointer = shown.window.getScreenBounds().getCentre();
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        juce::ChildProcess churn;
        constexpr int churnMs = 3000;
        if (shown.editor == nullptr
            || ! churn.start ({ self, "--focus-churn-child", juce::String (pointer.x), juce::String (pointer.y), juce::String (churnMs) },
                              juce::ChildProcess::wantStdOut))
        {
            report.fail ("editor beside another client's focus changes", shown.editor == nullptr ? "no editor" : "the other client did not start");
            return;
        }
        // The editor's events are handled while the other client works.
        const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32) (churnMs + harmolux::test::hangGuardMs);
        while (churn.isRunning() && juce::Time::getMillisecondCounter() < giveUp)
            pumpMessages (50);
        const bool ended = ! churn.isRunning();
        if (! ended)
            churn.kill();
        const auto changes = churn.readAllProcessOutput().trim();
        pumpMessages (200);
        shown.close();
        report.check (ended && changes.getIntValue() > 0, "editor beside another client's focus changes",
                      (ended ? changes : juce::String ("the other client hung; ")) + " focus changes by another client in "
                          + juce::String (churnMs / 1000) + " s while the editor ran");
    }

    // The plug-in deleted before its editor. JUCE's host window keeps naming the host-side
    // instance until it goes, so that object is destroyed in place and its storage kept (leaked
    // on purpose); the plug-in itself is released and destroyed as in any host.
    {
        Rig rig;
        juce::String error;
        if (! rig.open (subject, 48000.0, 512, error))
        {
            report.fail ("plug-in deleted before its editor", error);
            return;
        }
        ShownEditor shown (*rig.plugin);
        pumpMessages (200);
        rig.plugin->releaseResources();
        auto* instance = rig.plugin.release();
        instance->~AudioPluginInstance();
        pumpMessages (500); // the editor's timers and frames keep running meanwhile
        // JUCE's host window would name the destroyed host instance as it goes: it is hidden and
        // left alone (leaked with the storage above) instead.
        shown.window.setVisible (false);
        pumpMessages (100);
        shown.window.clearContentComponent();
        (void) shown.editor.release();
        pumpMessages (100);
        report.pass ("plug-in deleted before its editor", "editor ran 500 ms after the plug-in went");
    }
}
} // namespace validator
