#pragma once

#include <memory>

/** What the wizard asks of the operating system itself, beyond its devices
    and files: a lower priority for the whole process, so that a measurement
    on a laptop keeps out of the way of the audio and tracker work rather
    than competing with it; and a computer and display that stay awake
    through a quarter of an hour in which nobody touches them.

    One implementation per platform (HostPlatformWin32.cpp, and
    HostPlatformLinux.cpp for every other); tests hand the panel one of
    their own to see what it asks. Message thread only: on Windows the
    request to stay awake belongs to the thread that makes it. */
class HostPlatform
{
public:
    virtual ~HostPlatform() = default;

    /** Lowers the process's scheduling priority, once, at start-up. */
    virtual void lowerProcessPriority() = 0;

    /** Keeps the system and the display from going to sleep while `awake`
        holds, until it is called again with false. */
    virtual void keepAwake (bool awake) = 0;
};

/** The running platform's implementation. */
[[nodiscard]] std::unique_ptr<HostPlatform> createHostPlatform();
