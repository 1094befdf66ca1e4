/*
 * Keeps a fixed table of serial ports that the rest of the program opens, reads and closes by row
 * index rather than by handle. scanSerialPorts fills the rows with the paths the backend lists,
 * and the open, read and close calls then act on one row through that same backend. The backend is
 * created on first use and held by a JUCE singleton, which closes any handles still open when JUCE
 * shuts down. setSerialBackend closes every open row with the current backend before replacing it,
 * because a handle only means something to the backend that opened it. The file also turns a
 * Windows MS-DOS device list into COM port numbers.
 */
#include "tracker/SerialPort.h"

#include <juce_events/juce_events.h>

namespace
{
struct SerialPortEntry
{
    juce::String devicePath;
    SerialHandle handle = kNoSerialHandle;
};

struct SerialPortTable
{
    // Rows in use; rows at and beyond this index keep stale values from earlier scans and are
    // never read, because rowAt rejects them.
    int count = 0;
    SerialPortEntry rows[kMaxSerialPorts];
};

SerialPortTable portTable;

void closeOpenRows (SerialBackend& owner)
{
    for (int i = 0; i < portTable.count; ++i)
    {
        auto& row = portTable.rows[i];

        if (row.handle != kNoSerialHandle)
        {
            owner.close (row.handle);
            row.handle = kNoSerialHandle;
        }
    }
}

/** Owns the backend the serial layer uses, and is deleted with JUCE's other
    process-wide objects when the application (or a test program) shuts JUCE
    down. A function-local static would live until static destruction, after
    JUCE's leak counters have already reported it leaked; it would also leave
    open ports to the operating system rather than closing them. */
class SerialBackendOwner final : private juce::DeletedAtShutdown
{
public:
    SerialBackendOwner() = default;

    ~SerialBackendOwner() override
    {
        // A handle belongs to the backend that opened it.
        if (backend != nullptr)
            closeOpenRows (*backend);

        portTable.count = 0;
        clearSingletonInstance();
    }

    std::unique_ptr<SerialBackend> backend;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (SerialBackendOwner)
    JUCE_DECLARE_NON_COPYABLE (SerialBackendOwner)
};

JUCE_IMPLEMENT_SINGLETON (SerialBackendOwner)

SerialBackend& backend()
{
    auto& slot = SerialBackendOwner::getInstance()->backend;

    // A platform backend is made only when none has been set, so one installed beforehand through
    // setSerialBackend is used instead.
    if (slot == nullptr)
        slot = createPlatformSerialBackend();

    return *slot;
}

SerialPortEntry* rowAt (int index)
{
    if (index < 0 || index >= portTable.count)
        return nullptr;

    return &portTable.rows[index];
}
} // namespace

void setSerialBackend (std::unique_ptr<SerialBackend> newBackend)
{
    for (int i = 0; i < portTable.count; ++i)
        closeSerialPort (i);

    portTable.count = 0;
    SerialBackendOwner::getInstance()->backend = std::move (newBackend);
}

int scanSerialPorts()
{
    const auto paths = backend().listDevicePaths();

    // A listing that fails leaves the previous table, and any ports open in it, as they were.
    if (! paths.has_value())
        return 0;

    portTable.count = 0;

    for (const auto& path : *paths)
    {
        // The backend may list more paths than the table holds; the extra paths are dropped.
        if (portTable.count == kMaxSerialPorts)
            break;

        portTable.rows[portTable.count++] = { path, kNoSerialHandle };
    }

    return portTable.count;
}

juce::String serialDevicePath (int index)
{
    if (const auto* row = rowAt (index))
        return row->devicePath;

    return {};
}

bool openSerialPort (int index, int baudRate)
{
    auto* row = rowAt (index);

    if (row == nullptr)
        return false;

    // Reopening a row first closes its old handle, so a row never holds more than one.
    if (row->handle != kNoSerialHandle)
        closeSerialPort (index);

    row->handle = backend().open (row->devicePath, baudRate);
    return row->handle != kNoSerialHandle;
}

void closeSerialPort (int index)
{
    auto* row = rowAt (index);

    if (row == nullptr || row->handle == kNoSerialHandle)
        return;

    backend().close (row->handle);
    row->handle = kNoSerialHandle;
}

int readSerialPort (int index, char* buffer)
{
    const auto* row = rowAt (index);

    if (row == nullptr || row->handle == kNoSerialHandle || buffer == nullptr)
        return 0;

    const auto received = backend().read (row->handle, buffer, kSerialReadChunk);
    // Any negative result becomes kSerialReadFailed, and a count above kSerialReadChunk is clamped
    // to it; the caller's buffer must hold kSerialReadChunk bytes.
    return received < 0 ? kSerialReadFailed : juce::jmin (received, kSerialReadChunk);
}

std::vector<int> serialPortNumbersFromDosDeviceList (const char* list, size_t size)
{
    std::vector<int> numbers;

    if (list == nullptr)
        return numbers;

    size_t pos = 0;

    // Names are NUL-terminated, and the list ends at an empty name, at size, or once
    // kMaxSerialPorts numbers are found; for example "COM3\0LPT1\0COM12\0\0" gives 3 and 12.
    while (pos < size && list[pos] != 0 && numbers.size() < static_cast<size_t> (kMaxSerialPorts))
    {
        const auto* name = list + pos;
        size_t length = 0;

        while (pos + length < size && name[length] != 0)
            ++length;

        pos += length + 1;

        // A length of 3 to 6 allows "COM" plus up to three digits, so COM256 is kept and COM1000
        // is skipped.
        if (length < 3 || length > 6 || name[0] != 'C' || name[1] != 'O' || name[2] != 'M')
            continue;

        bool allDigits = true;
        int number = 0;

        for (size_t i = 3; i < length; ++i)
        {
            if (name[i] < '0' || name[i] > '9')
            {
                allDigits = false;
                break;
            }

            number = number * 10 + (name[i] - '0');
        }

        if (! allDigits)
            continue;

        // COM0 or a bare "COM" marks the end of the ports worth looking at.
        if (number == 0)
            break;

        numbers.push_back (number);
    }

    return numbers;
}

juce::String windowsSerialDevicePath (int portNumber)
{
    // For example, port 12 gives "//./COM12".
    return "//./COM" + juce::String (portNumber);
}
