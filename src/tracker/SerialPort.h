#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

/*  The serial layer through which the head tracker is found and read.

    A process-wide table holds the serial ports present at the last scan, at
    most kMaxSerialPorts rows addressed by index. The tracker only ever talks
    to us, so ports are only opened and read, never written.

    The table is unguarded: one thread at a time uses the layer. That is the
    message thread, except while a tracker discovery probes on a thread of its
    own (TrackerDiscovery), during which nothing else touches the layer.
    An index that is negative or not below the row count makes an operation do
    nothing (open gives false, read gives 0, the path is empty).
*/

inline constexpr int kMaxSerialPorts = 64;
inline constexpr int kSerialReadChunk = 2048;

/** What a read returns when the port no longer works: the device was
    unplugged, or its driver went away. Nothing more will come from it. */
inline constexpr int kSerialReadFailed = -1;

/** An open port as the platform knows it: a file descriptor on POSIX, a
    HANDLE on Windows. */
using SerialHandle = std::intptr_t;
inline constexpr SerialHandle kNoSerialHandle = -1;

/** The operating system's serial ports, as the tracker discovery needs them.
    One implementation per platform (termios, Win32); the device list is
    replaceable so that tests can offer pseudo-terminals. */
class SerialBackend
{
public:
    virtual ~SerialBackend() = default;

    /** The serial devices present now, by the path that opens them, in a
        stable order with the likeliest tracker ports first; at most
        kMaxSerialPorts. Nothing (std::nullopt) when the operating system's
        list could not be had at all, which is not the same as an empty list. */
    virtual std::optional<juce::StringArray> listDevicePaths() = 0;

    /** Opens a device for exclusive use, raw 8 data bits, no parity, one stop
        bit, at the given baud rate, with reads that never wait.
        Returns kNoSerialHandle on any failure, leaving nothing open. */
    virtual SerialHandle open (const juce::String& devicePath, int baudRate) = 0;

    /** Never blocks: copies up to maxBytes that have already arrived and
        returns their count; 0 when none has; kSerialReadFailed when the read
        failed because the port no longer works. */
    virtual int read (SerialHandle handle, char* dest, int maxBytes) = 0;

    virtual void close (SerialHandle handle) = 0;
};

/** The serial layer of the platform this build runs on. */
std::unique_ptr<SerialBackend> createPlatformSerialBackend();

/** Replaces the backend the functions below use; nullptr goes back to the
    platform's. Closes every open row and empties the table first, since a
    handle belongs to the backend that opened it. Not while a discovery runs. */
void setSerialBackend (std::unique_ptr<SerialBackend> backend);

/** Rebuilds the port table from the operating system's list and returns the
    new row count. When the list cannot be had, the table keeps its rows and 0
    is returned. Handles of the old rows are dropped without closing: call it
    only while no port is open. */
int scanSerialPorts();

/** The device path of a row ("//./COM3" on Windows, "/dev/ttyACM0" on Linux);
    empty for an invalid index. */
juce::String serialDevicePath (int index);

/** Opens a row's port (closing it first if it was open). True on success. */
bool openSerialPort (int index, int baudRate);

/** Closes a row's port if it is open. Harmless on a closed row. */
void closeSerialPort (int index);

/** One non-blocking read of at most kSerialReadChunk bytes into buffer.
    Returns the count received: 0 when nothing was waiting, the port is
    closed or the index is invalid; kSerialReadFailed when the open port's
    read failed (the device is gone). */
int readSerialPort (int index, char* buffer);

/** The Windows device-name list walk: the port numbers of the names of the
    form COM followed by one to three digits, in list order, in a list of
    NUL-terminated names ended by an empty name (as QueryDosDevice gives it).
    Other names are skipped. The walk stops at the end of the list, at COM0 or
    a bare "COM", or when kMaxSerialPorts numbers are found.
    Plain text processing, so it is the same on every platform. */
std::vector<int> serialPortNumbersFromDosDeviceList (const char* list, size_t size);

/** "//./COM%i": the Win32 device path of a COM port, valid above COM9 too. */
juce::String windowsSerialDevicePath (int portNumber);
