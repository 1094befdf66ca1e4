#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX
 #include <csignal>
 #include <sched.h>
 #include <string>
 #include <sys/mount.h>
 #include <sys/resource.h>

/** Makes writes into a folder fail for want of room, the way a full disk
    does, for as long as it lives.

    When asked to, and where the process may mount file systems (as root,
    as CI runs), the folder becomes a small tmpfs of roomBytes, mounted in a
    mount namespace private to the calling thread (and to threads it starts
    later) so that nothing outside the test sees it, even if the test dies:
    writes fail with ENOSPC once it is full, and fill() takes every byte left
    at once. Elsewhere the process's file size limit stands in: limit() and
    fill() lower it so that no file grows past roomBytes, and writes fail with
    EFBIG or stop short, as they do on a disk that fills up part way.

    A thread started before the mount still sees the folder beneath it by
    name, but writes through a file it was handed go to the tmpfs. */
class FullDisk final
{
public:
    FullDisk (const juce::File& folderToFill, bool mayMount, rlim_t roomBytes)
        : folder (folderToFill)
        , limitBytes (roomBytes)
    {
        const auto options = "size=" + std::to_string (juce::jmax<rlim_t> (roomBytes, 4096));
        mounted = mayMount
            && ::unshare (CLONE_NEWNS) == 0
            && ::mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }

    ~FullDisk()
    {
        if (limited)
        {
            ::setrlimit (RLIMIT_FSIZE, &previousLimit);
            std::signal (SIGXFSZ, previousHandler);
        }

        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    [[nodiscard]] const char* how() const noexcept { return mounted ? "a small tmpfs" : "a file size limit"; }

    /** Lets the disk fill as files grow: nothing to do on a tmpfs, and the
        file size limit lowered to roomBytes elsewhere. */
    [[nodiscard]] bool limit() { return mounted || lowerFileSizeLimit (limitBytes); }

    /** Takes the room that is left; where the file size limit stands in, no
        file may grow past fileSizeLimit from now on. */
    [[nodiscard]] bool fill() { return fill (limitBytes); }

    [[nodiscard]] bool fill (rlim_t fileSizeLimit)
    {
        if (! mounted)
            return lowerFileSizeLimit (fileSizeLimit);

        // Page by page, then byte by byte: tmpfs hands out whole pages.
        juce::FileOutputStream filler (folder.getChildFile ("filler"));
        const std::string page (4096, 'x');

        while (filler.write (page.data(), page.size()) && filler.getStatus().wasOk())
            filler.flush();

        while (filler.write ("x", 1) && filler.getStatus().wasOk())
            filler.flush();

        return true;
    }

private:
    bool lowerFileSizeLimit (rlim_t bytes)
    {
        if (! limited)
        {
            // Without the signal ignored, a write past the limit ends the process.
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);

            if (::getrlimit (RLIMIT_FSIZE, &previousLimit) != 0)
                return false;
        }

        auto lowered = previousLimit;
        lowered.rlim_cur = bytes;
        limited = ::setrlimit (RLIMIT_FSIZE, &lowered) == 0;
        return limited;
    }

    const juce::File folder;
    const rlim_t limitBytes;
    bool mounted = false;
    bool limited = false;
    rlimit previousLimit {};
    void (*previousHandler) (int) = SIG_DFL;
};
#endif
