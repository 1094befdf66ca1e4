// The Win32 serial layer and tracker discovery against COM ports with devices
// behind them. Under Wine these are pseudo-terminals fed by simulated devices,
// which ctest's fixture starts and registers as COM ports
// (tools/wine-serial-ports.sh); PINNAVOX_TEST_COM_PORTS says which port has
// which device. Without it, the tests skip.

#include "TrackerTestSupport.h"

#include "tracker/Bridge.h"
#include "tracker/TrackerDiscovery.h"
#include "tracker/Win32SerialBackend.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
/** The COM port numbers of the simulated devices. */
struct SimulatedComPorts
{
    int tracker = 0; // a head tracker streaming its lines
    int chatty = 0; // a device printing "hello,world" lines
    int silent = 0; // a device that sends nothing
    int missing = 0; // registered, but its device has gone
};

/** Reads "tracker=12,chatty=10,silent=3,missing=4"; nothing when unset. */
std::optional<SimulatedComPorts> simulatedComPortsFromEnvironment()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("PINNAVOX_TEST_COM_PORTS", {});

    if (text.isEmpty())
        return std::nullopt;

    SimulatedComPorts ports;

    for (const auto& item : juce::StringArray::fromTokens (text, ",", {}))
    {
        const auto role = item.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto number = item.fromFirstOccurrenceOf ("=", false, false).getIntValue();

        if (role == "tracker")
            ports.tracker = number;
        else if (role == "chatty")
            ports.chatty = number;
        else if (role == "silent")
            ports.silent = number;
        else if (role == "missing")
            ports.missing = number;
    }

    return ports;
}

/** The device paths of the port table's rows, in row order. */
juce::StringArray scannedPaths()
{
    juce::StringArray paths;

    for (int row = 0; row < kMaxSerialPorts && serialDevicePath (row).isNotEmpty(); ++row)
        paths.add (serialDevicePath (row));

    return paths;
}

/** The port table row of a COM port; -1 when the last scan did not list it. */
int rowOf (int portNumber)
{
    return scannedPaths().indexOf (windowsSerialDevicePath (portNumber));
}

// SystemExtendedHandleInformation, which the SDK headers leave out.
constexpr auto kSystemExtendedHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS> (64);
constexpr auto kStatusInfoLengthMismatch = static_cast<NTSTATUS> (0xC0000004L);

struct HandleEntry
{
    PVOID object;
    ULONG_PTR processId;
    ULONG_PTR handleValue;
    ULONG grantedAccess;
    USHORT creatorBackTraceIndex;
    USHORT objectTypeIndex;
    ULONG handleAttributes;
    ULONG reserved;
};

struct HandleTable
{
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};

/** How many files and devices this process has open, as the system counts
    its handles: whether a port was really closed shows here, also where a
    second open of a port would succeed anyway (Wine does not enforce
    exclusive opens). -1 when the system does not say. */
int openFileHandleCount()
{
    // A handle of our own tells which object type files and devices have.
    const auto reference = ::CreateFileA ("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);

    if (reference == INVALID_HANDLE_VALUE)
        return -1;

    std::vector<char> buffer (1 << 16);
    NTSTATUS status;

    while ((status = ::NtQuerySystemInformation (kSystemExtendedHandleInformation, buffer.data(), static_cast<ULONG> (buffer.size()), nullptr))
           == kStatusInfoLengthMismatch)
        buffer.resize (buffer.size() * 2);

    ::CloseHandle (reference);

    if (status < 0)
        return -1;

    const auto& table = *reinterpret_cast<const HandleTable*> (buffer.data());
    const auto* begin = table.entries;
    const auto* end = table.entries + table.count;
    const auto self = static_cast<ULONG_PTR> (::GetCurrentProcessId());

    const auto referenceEntry = std::find_if (begin, end, [&] (const HandleEntry& e)
                                              { return e.processId == self && e.handleValue == reinterpret_cast<ULONG_PTR> (reference); });

    if (referenceEntry == end)
        return -1;

    const auto files = std::count_if (begin, end, [&] (const HandleEntry& e)
                                      { return e.processId == self && e.objectTypeIndex == referenceEntry->objectTypeIndex; });

    return static_cast<int> (files) - 1;
}

/** The device settings of a closed port, through a handle of our own. */
std::optional<DCB> commStateOf (int portNumber)
{
    const auto port = ::CreateFileA (windowsSerialDevicePath (portNumber).toRawUTF8(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);

    if (port == INVALID_HANDLE_VALUE)
        return std::nullopt;

    DCB dcb {};
    dcb.DCBlength = sizeof (dcb);
    const auto ok = ::GetCommState (port, &dcb);
    ::CloseHandle (port);
    return ok ? std::optional<DCB> (dcb) : std::nullopt;
}

bool setCommStateOf (int portNumber, DCB dcb)
{
    const auto port = ::CreateFileA (windowsSerialDevicePath (portNumber).toRawUTF8(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);

    if (port == INVALID_HANDLE_VALUE)
        return false;

    const auto ok = ::SetCommState (port, &dcb);
    ::CloseHandle (port);
    return ok != FALSE;
}

double millisecondsNow()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

/** The platform's serial layer, scanned, over the simulated devices. */
class SimulatedComPortsTest : public TrackerStateTest
{
protected:
    void SetUp() override
    {
        TrackerStateTest::SetUp();

        const auto simulated = simulatedComPortsFromEnvironment();

        if (! simulated.has_value())
            GTEST_SKIP() << "No simulated COM ports: PINNAVOX_TEST_COM_PORTS is not set. ctest in the Windows build "
                            "provides them under Wine (tools/wine-serial-ports.sh).";

        ports = *simulated;
        setSerialBackend (nullptr);
        scanSerialPorts();

        for (const auto& [role, number] : { std::pair { "tracker", ports.tracker }, std::pair { "chatty", ports.chatty },
                                            std::pair { "silent", ports.silent }, std::pair { "missing", ports.missing } })
            ASSERT_GE (rowOf (number), 0) << "COM" << number << " (" << role << ") is not among the serial ports; "
                                          << "the test fixture should have registered it";
    }

    void TearDown() override
    {
        setSerialBackend (nullptr);
        TrackerStateTest::TearDown();
    }

    static constexpr int kProbeWaitMs = 200;

    // A read that came back after this long waited for data; one that waits
    // for data on a silent port never comes back, and the test's timeout ends it.
    static constexpr double kPromptReadMs = 250.0;

    SimulatedComPorts ports;
};

TEST_F (SimulatedComPortsTest, ScanListsEachPortOnceByItsDevicePath)
{
    const auto paths = scannedPaths();

    for (const auto number : { ports.tracker, ports.chatty, ports.silent, ports.missing })
    {
        const auto path = "//./COM" + juce::String (number);
        EXPECT_EQ (std::count (paths.begin(), paths.end(), path), 1) << path;
    }

    // The device list is read into a buffer that doubles until the list
    // fits; from 16 bytes it has to grow several times, and the list must
    // come out whole all the same.
    const auto fromSmallBuffer = Win32SerialBackend (16).listDevicePaths();
    ASSERT_TRUE (fromSmallBuffer.has_value());
    EXPECT_EQ (*fromSmallBuffer, paths);
}

TEST_F (SimulatedComPortsTest, ReadsTakeWhatHasArrivedAndNeverWait)
{
    // One chunk and a guard band that no read may touch.
    char buffer[kSerialReadChunk + 64];
    constexpr char kGuard = '\x5a';

    // A device with nothing to say: each read comes back at once, empty.
    const auto silent = rowOf (ports.silent);
    ASSERT_TRUE (openSerialPort (silent, Bridge::kBaudRate));

    for (int i = 0; i < 3; ++i)
    {
        const auto started = millisecondsNow();
        EXPECT_EQ (readSerialPort (silent, buffer), 0);
        EXPECT_LT (millisecondsNow() - started, kPromptReadMs);
    }

    closeSerialPort (silent);

    // The tracker has streamed since long before the port was opened; the
    // first read finds those bytes waiting, and no read takes more than one
    // chunk, however much has arrived.
    const auto tracker = rowOf (ports.tracker);
    ASSERT_TRUE (openSerialPort (tracker, Bridge::kBaudRate));
    EXPECT_GT (readSerialPort (tracker, buffer), 0);

    juce::Thread::sleep (600); // 100 lines a second: well over a chunk
    std::memset (buffer, kGuard, sizeof (buffer));
    const auto started = millisecondsNow();
    const auto received = readSerialPort (tracker, buffer);
    EXPECT_LT (millisecondsNow() - started, kPromptReadMs);
    ASSERT_EQ (received, kSerialReadChunk);
    EXPECT_TRUE (std::all_of (buffer + kSerialReadChunk, std::end (buffer), [=] (char c)
                              { return c == kGuard; }));
    EXPECT_TRUE (looksLikeTrackerOutput (std::string_view (buffer, static_cast<size_t> (received))))
        << std::string (buffer, static_cast<size_t> (received));

    // Closed, twice: nothing more is read. Then it opens again.
    closeSerialPort (tracker);
    closeSerialPort (tracker);
    EXPECT_EQ (readSerialPort (tracker, buffer), 0);
    EXPECT_TRUE (openSerialPort (tracker, Bridge::kBaudRate));
    EXPECT_TRUE (openSerialPort (tracker, Bridge::kBaudRate)) << "opening an open row closes it first";
    closeSerialPort (tracker);
}

TEST_F (SimulatedComPortsTest, APortWhoseDeviceHasGoneIsRefusedAndLeftClosed)
{
    // Wine still opens such a port; then every communications call fails.
    const auto filesBefore = openFileHandleCount();
    const auto row = rowOf (ports.missing);
    char buffer[kSerialReadChunk];

    EXPECT_FALSE (openSerialPort (row, Bridge::kBaudRate));
    EXPECT_EQ (readSerialPort (row, buffer), 0);
    EXPECT_EQ (openFileHandleCount(), filesBefore) << "the half-opened port must be closed again";
}

TEST_F (SimulatedComPortsTest, OpenSetsTheTrackersFramingAndKeepsTheHandshake)
{
    // Put the device on other settings first, with a handshake and XON/XOFF
    // characters of its own, as a driver might have left it.
    const auto original = commStateOf (ports.silent);
    ASSERT_TRUE (original.has_value());

    auto other = *original;
    other.BaudRate = 9600;
    other.StopBits = TWOSTOPBITS;
    other.fOutxCtsFlow = TRUE;
    other.fOutX = TRUE;
    other.fInX = TRUE;
    other.XonChar = 0x12;
    other.XoffChar = 0x14;
    ASSERT_TRUE (setCommStateOf (ports.silent, other));

    const auto row = rowOf (ports.silent);
    ASSERT_TRUE (openSerialPort (row, Bridge::kBaudRate));
    closeSerialPort (row);

    // A pseudo-terminal keeps 8 data bits and no parity whatever it is told,
    // so those cannot be seen to change here; rate and stop bits can.
    const auto applied = commStateOf (ports.silent);
    ASSERT_TRUE (applied.has_value());
    EXPECT_EQ (applied->BaudRate, static_cast<DWORD> (Bridge::kBaudRate));
    EXPECT_EQ (applied->StopBits, ONESTOPBIT);
    EXPECT_EQ (applied->ByteSize, 8);
    EXPECT_EQ (applied->Parity, NOPARITY);
    EXPECT_TRUE (applied->fBinary);

    EXPECT_TRUE (applied->fOutxCtsFlow);
    EXPECT_TRUE (applied->fOutX);
    EXPECT_TRUE (applied->fInX);
    EXPECT_EQ (applied->XonChar, 0x12);
    EXPECT_EQ (applied->XoffChar, 0x14);

    EXPECT_TRUE (setCommStateOf (ports.silent, *original));
}

TEST_F (SimulatedComPortsTest, DiscoveryKeepsTheTrackerAndClosesEveryOtherPort)
{
    const auto filesBefore = openFileHandleCount();
    ASSERT_GE (filesBefore, 0);

    Bridge bridge;
    ASSERT_TRUE (connectTracker (bridge, kProbeWaitMs));
    EXPECT_TRUE (bridge.isConnected());
    EXPECT_TRUE (bridge.isPolling());
    ASSERT_EQ (serialDevicePath (bridge.getPortIndex()), windowsSerialDevicePath (ports.tracker));

    // Discovery goes down the ports in the order Windows lists them; the
    // fixture's port numbers are chosen to come before the tracker's, so that
    // each device is probed and turned down.
    for (const auto number : { ports.chatty, ports.silent, ports.missing })
        ASSERT_LT (rowOf (number), bridge.getPortIndex())
            << "COM" << number << " is listed after the tracker: choose port numbers that Windows lists before it";

    // Turned down means closed, in the table and in the system: the chatty
    // device's bytes are no longer read, and only the tracker's port is open.
    char buffer[kSerialReadChunk];
    EXPECT_EQ (readSerialPort (rowOf (ports.chatty), buffer), 0);
    EXPECT_EQ (openFileHandleCount(), filesBefore + 1);

    // Polling steps read the tracker's lines as they arrive. (Called here
    // rather than by the timer: under Wine, timer messages need a display.)
    for (int step = 0; step < 50; ++step)
    {
        juce::Thread::sleep (2 * Bridge::kPollIntervalMs);
        bridge.poll();
    }

    EXPECT_GT (bridge.getParser().getSampleCounter(), 40u);

    bridge.closePort();
    EXPECT_EQ (openFileHandleCount(), filesBefore);
}

// The wizard's discovery probes on a thread of its own: the same ports, the
// same choice, and only the tracker's port left open for the bridge.
TEST_F (SimulatedComPortsTest, DiscoveryOnItsOwnThreadFindsTheSameTracker)
{
    const auto filesBefore = openFileHandleCount();
    ASSERT_GE (filesBefore, 0);

    Bridge bridge;
    TrackerDiscovery discovery (kProbeWaitMs);
    ASSERT_TRUE (discovery.start());

    std::optional<bool> found;
    int portsReported = 0;

    for (int waited = 0; ! (found = discovery.finish (bridge)).has_value() && waited < 30000; waited += 10)
    {
        juce::Thread::sleep (10);
        portsReported = juce::jmax (portsReported, discovery.getProgress().portIndex + 1);
    }

    ASSERT_TRUE (found.has_value());
    EXPECT_TRUE (*found);
    EXPECT_TRUE (bridge.isPolling());
    ASSERT_EQ (serialDevicePath (bridge.getPortIndex()), windowsSerialDevicePath (ports.tracker));
    EXPECT_EQ (portsReported, bridge.getPortIndex() + 1) << "each port is reported as it is probed";
    EXPECT_EQ (openFileHandleCount(), filesBefore + 1);

    bridge.closePort();
    EXPECT_EQ (openFileHandleCount(), filesBefore);
}
