#include "tracker/SerialPort.h"

#if JUCE_WINDOWS

 #include <windows.h>

namespace
{
HANDLE toWin32 (SerialHandle handle)
{
    return reinterpret_cast<HANDLE> (handle);
}

/** COM ports through the Win32 communications functions. The device list is
    the MS-DOS device namespace, which lists every COM port the drivers made,
    USB adapters included. */
class Win32SerialBackend final : public SerialBackend
{
public:
    std::optional<juce::StringArray> listDevicePaths() override
    {
        std::vector<char> names (16384);

        for (;;)
        {
            ::SetLastError (0);
            const auto length = ::QueryDosDeviceA (nullptr, names.data(), static_cast<DWORD> (names.size()));

            if (length != 0 || ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            {
                if (length == 0)
                    return std::nullopt;

                juce::StringArray paths;

                for (const auto number : serialPortNumbersFromDosDeviceList (names.data(), length))
                    paths.add (windowsSerialDevicePath (number));

                return paths;
            }

            if (names.size() > (static_cast<size_t> (1) << 26))
                return std::nullopt;

            names.resize (names.size() * 2);
        }
    }

    SerialHandle open (const juce::String& devicePath, int baudRate) override
    {
        const auto handle = ::CreateFileA (devicePath.toRawUTF8(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                           OPEN_EXISTING, 0, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
            return kNoSerialHandle;

        ::SetupComm (handle, 64, 64);

        // With these timeouts ReadFile returns at once with whatever has
        // arrived, possibly nothing: the poller reads on the message thread.
        COMMTIMEOUTS timeouts {};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        ::SetCommTimeouts (handle, &timeouts);

        // Only the framing changes; flow control and the XON/XOFF settings
        // stay as the driver reports them.
        DCB dcb {};
        dcb.DCBlength = sizeof (dcb);
        const auto configured = [&]
        {
            if (! ::GetCommState (handle, &dcb))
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
            return ::SetCommState (handle, &dcb) != FALSE;
        }();

        if (! configured)
        {
            ::CloseHandle (handle);
            return kNoSerialHandle;
        }

        return reinterpret_cast<SerialHandle> (handle);
    }

    int read (SerialHandle handle, char* dest, int maxBytes) override
    {
        if (handle == kNoSerialHandle || dest == nullptr || maxBytes <= 0)
            return 0;

        DWORD received = 0;

        if (! ::ReadFile (toWin32 (handle), dest, static_cast<DWORD> (maxBytes), &received, nullptr))
            return 0;

        return static_cast<int> (received);
    }

    void close (SerialHandle handle) override
    {
        if (handle != kNoSerialHandle)
            ::CloseHandle (toWin32 (handle));
    }
};
} // namespace

std::unique_ptr<SerialBackend> createPlatformSerialBackend()
{
    return std::make_unique<Win32SerialBackend>();
}

#endif
