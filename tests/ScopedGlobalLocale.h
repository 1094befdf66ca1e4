#pragma once

#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

/** Switches the whole process to a German locale, whose decimal separator is
    a comma, for as long as it lives: the C locale and, where the C++ library
    knows named locales, the C++ global one too. (MinGW's knows only "C";
    Windows names the locale differently.) active says whether a German
    locale was found; tools/install-deps.sh generates one on Linux, so a test
    should fail rather than skip without it. */
class ScopedGermanLocale final
{
public:
    ScopedGermanLocale()
    {
        for (const auto* name : { "de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252" })
        {
            if (std::setlocale (LC_ALL, name) == nullptr)
                continue;

            active = true;

            try
            {
                previousGlobal = std::locale::global (std::locale (name));
            }
            catch (const std::runtime_error&)
            {
            }

            return;
        }
    }

    ~ScopedGermanLocale()
    {
        if (! active)
            return;

        std::locale::global (previousGlobal);
        std::setlocale (LC_ALL, previousC.c_str());
    }

    ScopedGermanLocale (const ScopedGermanLocale&) = delete;
    ScopedGermanLocale& operator= (const ScopedGermanLocale&) = delete;

    bool active = false;

private:
    const std::string previousC = std::setlocale (LC_ALL, nullptr);
    std::locale previousGlobal = std::locale();
};
