/* A VST3 module that misbehaves as soon as it is loaded: built twice, once crashing and once
   hanging in its entry point, to stand for plug-ins that take their scanner down. */
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#define EXPORT __attribute__ ((visibility ("default")))

EXPORT int ModuleEntry (void* handle)
{
    (void) handle;
#if BROKEN_MODULE_HANGS
    /* A test that must act while the scanner hangs here names a folder: one empty file per
       hanging process, named by its id, tells it the hang has begun. */
    const char* markers = getenv ("HARMOLUX_TEST_HANG_MARKERS");
    if (markers != 0)
    {
        char path[4096];
        snprintf (path, sizeof (path), "%s/%ld", markers, (long) getpid());
        const int fd = open (path, O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0)
            close (fd);
    }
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
