#include "app/ParentConsole.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS

 #include <cstdio>
 #include <windows.h>

namespace
{
/** Sent to a file or a pipe by whoever started us: the C runtime picked
    that up at start-up, and it stays. */
bool isRedirected (DWORD standardHandle)
{
    const auto handle = ::GetStdHandle (standardHandle);

    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;

    const auto type = ::GetFileType (handle);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}
} // namespace

void attachToParentConsole()
{
    const auto outputRedirected = isRedirected (STD_OUTPUT_HANDLE);
    const auto errorRedirected = isRedirected (STD_ERROR_HANDLE);

    if (outputRedirected && errorRedirected)
        return;

    if (::AttachConsole (ATTACH_PARENT_PROCESS) == 0)
        return;

    if (! outputRedirected)
        std::freopen ("CONOUT$", "w", stdout);

    if (! errorRedirected)
        std::freopen ("CONOUT$", "w", stderr);
}

#else

void attachToParentConsole()
{
}

#endif
