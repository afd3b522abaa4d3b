// A library that looks like a plug-in to the loader (it exports
// lv2_descriptor alone) but breaks the other linking rules on purpose: it
// needs a library a plug-in must not need and starts a process. It is never
// loaded.

#include <sndfile.h>
#include <unistd.h>

#include <cstdint>

extern "C" __attribute__((visibility("default"))) const void* lv2_descriptor(uint32_t)
{
    if (fork() == 0)
        _exit(sf_format_check(nullptr));
    return nullptr;
}
