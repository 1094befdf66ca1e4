#include "PseudoTerminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal()
{
    masterFd = ::posix_openpt (O_RDWR | O_NOCTTY | O_CLOEXEC);

    if (masterFd < 0)
        return;

    if (::grantpt (masterFd) != 0 || ::unlockpt (masterFd) != 0)
    {
        unplug();
        return;
    }

    char name[128] = {};

    if (::ptsname_r (masterFd, name, sizeof (name)) != 0)
    {
        unplug();
        return;
    }

    slavePath = name;

    // A device does not wait for a reader: when the driver's buffer is full,
    // what the device sends is lost. Writes that would block fail instead.
    ::fcntl (masterFd, F_SETFL, ::fcntl (masterFd, F_GETFL) | O_NONBLOCK);

    // Until some process has opened the slave side, bytes written into the
    // master are not buffered for it; keep one descriptor open so that
    // everything written before the code under test opens the port arrives,
    // as it would from a device that streams from power-on. Raw mode keeps
    // the line discipline from echoing or translating anything.
    slaveKeepAliveFd = ::open (name, O_RDWR | O_NOCTTY | O_CLOEXEC);

    if (slaveKeepAliveFd >= 0)
    {
        termios settings {};
        ::tcgetattr (slaveKeepAliveFd, &settings);
        ::cfmakeraw (&settings);
        ::tcsetattr (slaveKeepAliveFd, TCSANOW, &settings);
    }
}

PseudoTerminal::~PseudoTerminal()
{
    unplug();
}

bool PseudoTerminal::write (const juce::String& text)
{
    return write (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool PseudoTerminal::write (const void* data, size_t size)
{
    if (masterFd < 0)
        return false;

    const auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto written = ::write (masterFd, bytes, size);

        if (written <= 0)
            return false;

        bytes += written;
        size -= static_cast<size_t> (written);
    }

    return true;
}

void PseudoTerminal::unplug()
{
    if (slaveKeepAliveFd >= 0)
        ::close (slaveKeepAliveFd);

    if (masterFd >= 0)
        ::close (masterFd);

    slaveKeepAliveFd = -1;
    masterFd = -1;
}
