#pragma once

#include "tracker/SerialPort.h"

#if JUCE_WINDOWS

/** Serial ports through the Win32 communications functions, named //./COMn.
    The device list is the MS-DOS device namespace, which holds every COM port
    a driver made, USB adapters included, in the order Windows keeps them.
    One thread at a time, like the whole layer. */
class Win32SerialBackend final : public SerialBackend
{
public:
    /** The device list is read into a buffer that starts this large and
        doubles until the list fits; tests start it small to make it grow. */
    explicit Win32SerialBackend (size_t initialListBufferSize = 16384);

    std::optional<juce::StringArray> listDevicePaths() override;
    SerialHandle open (const juce::String& devicePath, int baudRate) override;
    int read (SerialHandle handle, char* dest, int maxBytes) override;
    void close (SerialHandle handle) override;

private:
    size_t initialListBufferSize;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Win32SerialBackend)
};

#endif
