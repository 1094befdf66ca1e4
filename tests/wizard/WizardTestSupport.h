#pragma once

#include "../TestFiles.h"

#include <juce_core/juce_core.h>

#if ! JUCE_WINDOWS
 #include <csignal>
 #include <sys/resource.h>

/** Makes every file this process writes stop growing at the given size, as
    on a full disk: a write beyond it fails (EFBIG) instead of raising
    SIGXFSZ. Files already longer are only refused further growth. */
class ScopedFileSizeLimit final
{
public:
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        if (::getrlimit (RLIMIT_FSIZE, &previous) != 0)
            return;

        auto limited = previous;
        limited.rlim_cur = bytes;
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        active = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~ScopedFileSizeLimit()
    {
        if (active)
            ::setrlimit (RLIMIT_FSIZE, &previous);

        if (previousHandler != SIG_ERR)
            std::signal (SIGXFSZ, previousHandler);
    }

    ScopedFileSizeLimit (const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator= (const ScopedFileSizeLimit&) = delete;

    bool active = false;

private:
    rlimit previous {};
    void (*previousHandler) (int) = SIG_ERR;
};
#endif
