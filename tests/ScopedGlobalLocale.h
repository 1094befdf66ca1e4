#pragma once

#include <clocale>
#include <locale>
#include <string>

/** Switches the whole process, C and C++ alike, to another locale for as long
    as it lives. active says whether that locale is installed; if not, nothing
    changed and the test should skip. */
class ScopedGlobalLocale final
{
public:
    explicit ScopedGlobalLocale (const char* name)
    {
        if (std::setlocale (LC_ALL, name) == nullptr)
            return;

        previousGlobal = std::locale::global (std::locale (name));
        active = true;
    }

    ~ScopedGlobalLocale()
    {
        if (! active)
            return;

        std::locale::global (previousGlobal);
        std::setlocale (LC_ALL, previousC.c_str());
    }

    ScopedGlobalLocale (const ScopedGlobalLocale&) = delete;
    ScopedGlobalLocale& operator= (const ScopedGlobalLocale&) = delete;

    bool active = false;

private:
    const std::string previousC = std::setlocale (LC_ALL, nullptr);
    std::locale previousGlobal;
};
