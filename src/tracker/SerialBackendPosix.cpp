#include "tracker/SerialPort.h"

#if ! JUCE_WINDOWS

 #include "tracker/PosixSerialBackend.h"

 #include <cerrno>
 #include <fcntl.h>
 #include <poll.h>
 #include <sys/file.h>
 #include <sys/ioctl.h>
 #include <termios.h>
 #include <unistd.h>

namespace
{
speed_t termiosSpeed (int baudRate)
{
    switch (baudRate)
    {
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        default: return B0;
    }
}

/** Legacy 8250 UART nodes (ttyS0 to ttyS31) exist whether or not a UART is
    behind them, and opening a phantom one can stall for seconds. The serial
    core reports the UART type in sysfs; 0 means no hardware was found. */
bool isRealUart (const juce::File& sysfsTtyDirectory, const juce::String& name)
{
    const auto typeFile = sysfsTtyDirectory.getChildFile (name).getChildFile ("type");

    if (! typeFile.existsAsFile())
        return false;

    return typeFile.loadFileAsString().trim().getIntValue() != 0;
}

struct DeviceFamily
{
    const char* prefix;
    bool mayBePhantom;
};

// USB devices come first: a tracker is almost always one, and every port
// probed before it costs the user a two-second wait.
const DeviceFamily deviceFamilies[] = {
    { "ttyACM", false },
    { "ttyUSB", false },
    { "rfcomm", false },
    { "ttyS", true },
    { "ttyAMA", true },
};
} // namespace

juce::StringArray listLinuxSerialDevices (const juce::File& deviceDirectory, const juce::File& sysfsTtyDirectory)
{
    juce::StringArray paths;

    for (const auto& family : deviceFamilies)
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (deviceDirectory, false, juce::String (family.prefix) + "*",
                                                                juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        {
            const auto name = entry.getFile().getFileName();
            const auto suffix = name.substring (juce::String (family.prefix).length());

            if (suffix.isEmpty() || ! suffix.containsOnly ("0123456789"))
                continue;

            if (family.mayBePhantom && ! isRealUart (sysfsTtyDirectory, name))
                continue;

            names.add (name);
        }

        // Natural order, so that ttyACM2 comes before ttyACM10.
        names.sortNatural();

        for (const auto& name : names)
            paths.add (deviceDirectory.getChildFile (name).getFullPathName());
    }

    return paths;
}

PosixSerialBackend::PosixSerialBackend (DeviceLister deviceLister)
    : listDevices (std::move (deviceLister))
{
    if (! listDevices)
        listDevices = []
        { return std::optional<juce::StringArray> (listLinuxSerialDevices()); };
}

std::optional<juce::StringArray> PosixSerialBackend::listDevicePaths()
{
    auto paths = listDevices();

    if (paths.has_value())
        paths->removeRange (kMaxSerialPorts, paths->size());

    return paths;
}

SerialHandle PosixSerialBackend::open (const juce::String& devicePath, int baudRate)
{
    const auto speed = termiosSpeed (baudRate);

    if (speed == B0)
        return kNoSerialHandle;

    // O_NONBLOCK both for the open (a modem-control line must not hold it up)
    // and for every read afterwards, which must return at once.
    const int fd = ::open (devicePath.toRawUTF8(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return kNoSerialHandle;

    const auto fail = [fd]
    {
        ::close (fd);
        return kNoSerialHandle;
    };

    // Exclusive use: flock keeps out other well-behaved programs, TIOCEXCL
    // makes the kernel refuse further opens by anyone but root.
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl (fd, TIOCEXCL) != 0)
        return fail();

    termios settings {};

    if (::tcgetattr (fd, &settings) != 0)
        return fail();

    ::cfmakeraw (&settings); // no echo, no line editing, no translation of CR or LF
    settings.c_cflag &= ~static_cast<tcflag_t> (CSIZE | PARENB | CSTOPB);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;

    if (::cfsetispeed (&settings, speed) != 0 || ::cfsetospeed (&settings, speed) != 0
        || ::tcsetattr (fd, TCSANOW, &settings) != 0)
        return fail();

    return fd;
}

int PosixSerialBackend::read (SerialHandle handle, char* dest, int maxBytes)
{
    if (handle == kNoSerialHandle || dest == nullptr || maxBytes <= 0)
        return 0;

    const auto fd = static_cast<int> (handle);

    for (;;)
    {
        const auto received = ::read (fd, dest, static_cast<size_t> (maxBytes));

        if (received > 0)
            return static_cast<int> (received);

        if (received < 0 && errno == EINTR)
            continue;

        if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return kSerialReadFailed; // EIO, ENXIO, ENODEV: the device has gone

        // With reads that never wait, "nothing yet" and "hung up" both read
        // as 0 bytes: a USB adapter that was pulled out, or a pseudo-terminal
        // whose other side closed, leaves the terminal hung up, which only
        // poll() tells apart.
        pollfd state { fd, POLLIN, 0 };

        if (::poll (&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return kSerialReadFailed;

        return 0;
    }
}

void PosixSerialBackend::close (SerialHandle handle)
{
    if (handle == kNoSerialHandle)
        return;

    const auto fd = static_cast<int> (handle);
    ::ioctl (fd, TIOCNXCL);
    ::close (fd);
}

std::unique_ptr<SerialBackend> createPlatformSerialBackend()
{
    return std::make_unique<PosixSerialBackend>();
}

#endif
