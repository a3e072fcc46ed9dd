// Module pinning on Linux: find our own shared object from an address inside it and take one
// more reference to it that dlclose can never drop.

#include "engine/ModulePin.h"

#include <dlfcn.h>

namespace harmolux
{
bool pinModule()
{
    Dl_info info {};
    if (dladdr (reinterpret_cast<const void*> (&pinModule), &info) == 0 || info.dli_fname == nullptr)
        return false;

    // RTLD_NOLOAD: only a module that is already loaded; RTLD_NODELETE: never unmapped again.
    // For the executable itself dli_fname is the program path, which dlopen also accepts.
    void* handle = dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    if (handle == nullptr)
        handle = dlopen (nullptr, RTLD_LAZY | RTLD_NOLOAD);
    return handle != nullptr;
}
} // namespace harmolux
