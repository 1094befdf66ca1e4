#include "tracker/Win32SerialBackend.h"

#if JUCE_WINDOWS

 #include <windows.h>

namespace
{
// The list of MS-DOS device names is a few kilobytes, a few hundred on a
// machine with many volumes. A list that still does not fit in this much is
// not one to wait for.
constexpr size_t kMaxDeviceListBytes = static_cast<size_t> (64) << 20;

HANDLE toWin32 (SerialHandle handle)
{
    return reinterpret_cast<HANDLE> (handle);
}

/** Reads return at once with whatever has arrived, possibly nothing. */
bool makeReadsNonBlocking (HANDLE port)
{
    COMMTIMEOUTS timeouts {};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    return ::SetCommTimeouts (port, &timeouts) != FALSE;
}

/** 8 data bits, no parity, one stop bit at the given rate, binary, errors
    ignored. Flow control, the DTR and RTS lines and the XON/XOFF settings stay
    as the driver reports them: the tracker needs none of them, and we have
    no better values to give a driver than its own. */
bool applyTrackerFraming (HANDLE port, int baudRate)
{
    DCB dcb {};
    dcb.DCBlength = sizeof (dcb);

    if (! ::GetCommState (port, &dcb))
        return false;

    dcb.BaudRate = static_cast<DWORD> (baudRate);
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fAbortOnError = 0;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.EvtChar = '\n';
    return ::SetCommState (port, &dcb) != FALSE;
}
} // namespace

Win32SerialBackend::Win32SerialBackend (size_t initialBufferSize)
    : initialListBufferSize (juce::jmax (static_cast<size_t> (1), initialBufferSize))
{
}

std::optional<juce::StringArray> Win32SerialBackend::listDevicePaths()
{
    juce::HeapBlock<char> names;
    DWORD length = 0;

    // Whether a call that did not fit also returns a count is not something to
    // rely on; the last error alone says whether the list needs more room.
    for (auto size = initialListBufferSize;; size *= 2)
    {
        if (size > kMaxDeviceListBytes)
            return std::nullopt;

        // On failure the table keeps the ports of the last scan.
        names.malloc (size);

        if (names == nullptr)
            return std::nullopt;

        ::SetLastError (0);
        length = ::QueryDosDeviceA (nullptr, names.get(), static_cast<DWORD> (size));

        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            break;
    }

    if (length == 0)
        return std::nullopt;

    juce::StringArray paths;

    for (const auto number : serialPortNumbersFromDosDeviceList (names.get(), length))
        paths.add (windowsSerialDevicePath (number));

    return paths;
}

SerialHandle Win32SerialBackend::open (const juce::String& devicePath, int baudRate)
{
    // No sharing: while the tracker's port is open, no other program can read
    // its bytes away. Synchronous, so that the timeouts below govern ReadFile.
    const auto port = ::CreateFileA (devicePath.toRawUTF8(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);

    if (port == INVALID_HANDLE_VALUE)
        return kNoSerialHandle;

    // Only a recommendation, which some drivers decline; the port works either way.
    ::SetupComm (port, 64, 64);

    // A port whose timeouts did not take would make the poller's reads wait
    // on the message thread, so it is refused like one that cannot be
    // configured. (Wine even opens a COM port whose device has gone, and
    // only the communications calls fail.)
    if (! makeReadsNonBlocking (port) || ! applyTrackerFraming (port, baudRate))
    {
        ::CloseHandle (port);
        return kNoSerialHandle;
    }

    return reinterpret_cast<SerialHandle> (port);
}

int Win32SerialBackend::read (SerialHandle handle, char* dest, int maxBytes)
{
    if (handle == kNoSerialHandle || dest == nullptr || maxBytes <= 0)
        return 0;

    const auto port = toWin32 (handle);
    DWORD received = 0;

    // A USB serial adapter that was pulled out fails every call on its handle
    // from then on (the device is gone; ERROR_ACCESS_DENIED,
    // ERROR_DEVICE_NOT_CONNECTED, ERROR_GEN_FAILURE or ERROR_BAD_COMMAND,
    // depending on the driver).
    if (! ::ReadFile (port, dest, static_cast<DWORD> (maxBytes), &received, nullptr))
        return kSerialReadFailed;

    if (received > 0)
        return static_cast<int> (received);

    // Some drivers keep returning nothing from a removed device without
    // failing the read; asking for the port's state fails there.
    DWORD errors = 0;
    COMSTAT status {};

    if (! ::ClearCommError (port, &errors, &status))
        return kSerialReadFailed;

    return 0;
}

void Win32SerialBackend::close (SerialHandle handle)
{
    if (handle != kNoSerialHandle)
        ::CloseHandle (toWin32 (handle));
}

std::unique_ptr<SerialBackend> createPlatformSerialBackend()
{
    return std::make_unique<Win32SerialBackend>();
}

#endif
