#pragma once

#include "tracker/SerialPort.h"

#include <functional>

/** The serial devices of a Linux machine under a device folder: USB modems
    and adapters (ttyACM, ttyUSB), Bluetooth serial links (rfcomm), and the
    built-in UARTs (ttyS, ttyAMA) that really have hardware behind them. USB
    families first, each in natural order. */
juce::StringArray listLinuxSerialDevices (const juce::File& deviceDirectory = juce::File ("/dev"),
                                          const juce::File& sysfsTtyDirectory = juce::File ("/sys/class/tty"));

/** Serial ports through termios. The device list comes from a lister that
    tests replace to offer pseudo-terminals; by default it is the machine's
    serial devices under /dev. One thread at a time, like the whole layer. */
class PosixSerialBackend final : public SerialBackend
{
public:
    /** Gives the device paths, or nothing when the list cannot be had. */
    using DeviceLister = std::function<std::optional<juce::StringArray>()>;

    explicit PosixSerialBackend (DeviceLister deviceLister = {});

    std::optional<juce::StringArray> listDevicePaths() override;
    SerialHandle open (const juce::String& devicePath, int baudRate) override;
    int read (SerialHandle handle, char* dest, int maxBytes) override;
    void close (SerialHandle handle) override;

private:
    DeviceLister listDevices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PosixSerialBackend)
};
