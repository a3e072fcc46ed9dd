/* A VST3 module that misbehaves as soon as it is loaded: built twice, once crashing and once
   hanging in its entry point, to stand for plug-ins that take their scanner down. */
#include <signal.h>
#include <unistd.h>

#define EXPORT __attribute__ ((visibility ("default")))

EXPORT int ModuleEntry (void* handle)
{
    (void) handle;
#if BROKEN_MODULE_HANGS
    for (;;)
        sleep (1000);
#else
    raise (SIGSEGV);
#endif
    return 0;
}

EXPORT int ModuleExit (void)
{
    return 1;
}

EXPORT void* GetPluginFactory (void)
{
    return 0;
}
