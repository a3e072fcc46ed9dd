// Compiled into the standalone program only: SIGTERM, SIGINT and SIGHUP quit as the window's close
// button does, the state saved first. The handlers go in once JUCE has started (the editor's first
// registration of the standalone hooks runs this), as JUCE installs its own SIGINT handler while
// it starts, one that quits without the save.

#include "editor/QuitSignals.h"
#include "editor/StandaloneHooks.h"

namespace
{
void takeQuitSignals()
{
    QuitSignals::install ([] (int signalNumber)
                          { quitStandaloneAsTheCloseButtonDoes (juce::String (QuitSignals::name (signalNumber)) + " received"); });
}

struct QuitOnSignals
{
    QuitOnSignals() { standaloneQuitSignalsHook = &takeQuitSignals; }
};

const QuitOnSignals quitOnSignals;
} // namespace
