// A library that breaks the linking rules on purpose: it pulls in a library a
// plug-in must not need and starts a process. It is never loaded.

#include <sndfile.h>
#include <unistd.h>

extern "C" int lint_fixture_entry()
{
    if (fork() == 0)
        _exit(sf_format_check(nullptr));
    return 0;
}
