#pragma once

#include <juce_core/juce_core.h>

#include <string>

#if ! JUCE_WINDOWS
 #include <csignal>
 #include <sys/resource.h>
#endif

/** A fresh, empty folder under the temporary directory, removed with
    everything in it when the test ends. */
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    [[nodiscard]] juce::File operator/ (const char* name) const { return folder.getChildFile (name); }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("PinnavoxWizardTest", "", false);
};

/** The whole content of a file. */
[[nodiscard]] inline std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return { static_cast<const char*> (data.getData()), data.getSize() };
}

#if ! JUCE_WINDOWS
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
