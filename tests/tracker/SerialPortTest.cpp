#include "tracker/SerialPort.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#if ! JUCE_WINDOWS
 #include "tracker-simulator/PseudoTerminal.h"
 #include "tracker/PosixSerialBackend.h"
#endif

namespace
{
std::string dosDeviceList (std::initializer_list<const char*> names)
{
    std::string list;

    for (const auto* name : names)
    {
        list += name;
        list.push_back ('\0');
    }

    list.push_back ('\0');
    return list;
}

/** Hands out one port and notes, in flags that outlive it, what became of it. */
class RecordingBackend final : public SerialBackend
{
public:
    struct Record
    {
        bool closed = false;
        bool destroyed = false;
    };

    explicit RecordingBackend (Record& r)
        : record (r)
    {
    }
    ~RecordingBackend() override { record.destroyed = true; }

    std::optional<juce::StringArray> listDevicePaths() override { return juce::StringArray ("port"); }
    SerialHandle open (const juce::String&, int) override { return 7; }
    int read (SerialHandle, char*, int) override { return 0; }
    void close (SerialHandle) override { record.closed = true; }

private:
    Record& record;
};
} // namespace

TEST (SerialPortLayer, ItsBackendEndsWithJuceAndClosesWhatItOpened)
{
    // JUCE deletes its process-wide objects when the application (or a test
    // program) shuts it down, before static destruction, where its leak
    // counters report whatever of theirs is still alive. The serial backend
    // must go then, closing the port it has open. The shutdown happens in a
    // child process of its own, which then ends.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT (
        {
            RecordingBackend::Record record;
            setSerialBackend (std::make_unique<RecordingBackend> (record));

            if (scanSerialPorts() != 1 || ! openSerialPort (0, 115200))
                std::_Exit (2);

            juce::DeletedAtShutdown::deleteAll();
            std::_Exit (record.destroyed && record.closed ? 0 : 1);
        },
        ::testing::ExitedWithCode (0),
        "");
}

TEST (SerialPortNames, WalksTheWindowsDeviceList)
{
    const struct
    {
        const char* description;
        std::string list;
        std::vector<int> numbers;
    } cases[] = {
        { "COM names in list order, others skipped", dosDeviceList ({ "COM3", "COM12", "LPT1", "COM100" }), { 3, 12, 100 } },
        { "COM0 ends the walk", dosDeviceList ({ "COM4", "COM0", "COM5" }), { 4 } },
        { "a bare COM ends the walk", dosDeviceList ({ "COM4", "COM", "COM5" }), { 4 } },
        { "more than three digits or letters are not ports", dosDeviceList ({ "COM1000", "COMX", "COM7A", "com8", "AUX", "COM9" }), { 9 } },
        { "leading zeros", dosDeviceList ({ "COM007" }), { 7 } },
        { "no serial ports", dosDeviceList ({ "C:", "PRN", "NUL" }), {} },
        { "empty list", dosDeviceList ({}), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        EXPECT_EQ (serialPortNumbersFromDosDeviceList (c.list.data(), c.list.size()), c.numbers);
    }

    std::string many;
    for (int i = 1; i <= 80; ++i)
        many += "COM" + std::to_string (i) + '\0';
    many.push_back ('\0');
    EXPECT_EQ (serialPortNumbersFromDosDeviceList (many.data(), many.size()).size(), 64u);

    // A list cut off without its terminator still ends cleanly.
    const char truncated[] = { 'C', 'O', 'M', '3', 0, 'C', 'O', 'M', '4' };
    EXPECT_EQ (serialPortNumbersFromDosDeviceList (truncated, sizeof (truncated)), (std::vector<int> { 3, 4 }));

    EXPECT_EQ (windowsSerialDevicePath (5), "//./COM5");
    EXPECT_EQ (windowsSerialDevicePath (12), "//./COM12");
}

#if ! JUCE_WINDOWS

TEST (SerialPortNames, ListsLinuxSerialDevicesUsbFirstInNaturalOrder)
{
    juce::TemporaryFile devFolder, sysFolder;
    const auto dev = devFolder.getFile();
    const auto sys = sysFolder.getFile();
    ASSERT_TRUE (dev.createDirectory());

    for (const auto* name : { "ttyACM10", "ttyACM2", "ttyUSB0", "ttyS0", "ttyS1", "ttyS2", "ttyAMA0", "rfcomm0",
                              "ttyACM", "ttyUSBx", "tty0", "console", "ttyprintk" })
        ASSERT_TRUE (dev.getChildFile (name).create());

    // The serial core reports UART type 0 for a legacy port with no hardware.
    for (const auto& [name, type] : { std::pair { "ttyS0", "4\n" }, std::pair { "ttyS1", "0\n" }, std::pair { "ttyAMA0", "91\n" } })
    {
        ASSERT_TRUE (sys.getChildFile (name).createDirectory());
        ASSERT_TRUE (sys.getChildFile (name).getChildFile ("type").replaceWithText (type));
    }

    const auto paths = listLinuxSerialDevices (dev, sys);
    juce::StringArray names;
    for (const auto& path : paths)
        names.add (juce::File (path).getFileName());

    EXPECT_EQ (names.joinIntoString (" "), "ttyACM2 ttyACM10 ttyUSB0 rfcomm0 ttyS0 ttyAMA0");
}

/** The real serial layer over pseudo-terminals: the tests own the device side. */
class SerialPortOverPseudoTerminals : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (auto& device : devices)
            ASSERT_TRUE (device.isOpen());

        setSerialBackend (std::make_unique<PosixSerialBackend> ([this]() -> std::optional<juce::StringArray>
                                                                {
            if (listUnavailable)
                return std::nullopt;

            juce::StringArray paths;
            for (auto& device : devices)
                if (! noDevices)
                    paths.add (device.devicePath());
            paths.addArray (extraPaths);
            return paths; }));
    }

    void TearDown() override { setSerialBackend (nullptr); }

    PseudoTerminal devices[2];
    juce::StringArray extraPaths;
    bool listUnavailable = false;
    bool noDevices = false;
};

TEST_F (SerialPortOverPseudoTerminals, ScansOpensReadsAndCloses)
{
    ASSERT_EQ (scanSerialPorts(), 2);
    EXPECT_EQ (serialDevicePath (0), devices[0].devicePath());
    EXPECT_EQ (serialDevicePath (1), devices[1].devicePath());

    char buffer[kSerialReadChunk + 1] = {};

    // Nothing waiting: the read comes back at once with nothing.
    ASSERT_TRUE (openSerialPort (1, 115200));
    const auto before = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (readSerialPort (1, buffer), 0);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 500.0);

    // Raw: carriage returns and line feeds arrive untranslated, nothing echoes.
    const char line[] = "123,1,2,3,4,5,6,7,8,9,\r\n";
    ASSERT_TRUE (devices[1].write (line, std::strlen (line)));
    juce::Thread::sleep (50);
    const auto received = readSerialPort (1, buffer);
    ASSERT_EQ (received, static_cast<int> (std::strlen (line)));
    EXPECT_EQ (std::memcmp (buffer, line, std::strlen (line)), 0);

    // A read never takes more than one chunk.
    const std::string flood (5000, 'x');
    ASSERT_TRUE (devices[1].write (flood.data(), flood.size()));
    juce::Thread::sleep (50);
    EXPECT_EQ (readSerialPort (1, buffer), kSerialReadChunk);

    // The other port stays closed until opened; closing twice is harmless.
    EXPECT_EQ (readSerialPort (0, buffer), 0);
    closeSerialPort (1);
    closeSerialPort (1);
    EXPECT_EQ (readSerialPort (1, buffer), 0);

    // Reopening works once closed.
    EXPECT_TRUE (openSerialPort (1, 115200));
    EXPECT_TRUE (openSerialPort (1, 115200)) << "opening an open row closes it first";
    closeSerialPort (1);
}

TEST_F (SerialPortOverPseudoTerminals, OpensForExclusiveUse)
{
    ASSERT_EQ (scanSerialPorts(), 2);
    ASSERT_TRUE (openSerialPort (0, 115200));

    PosixSerialBackend other;
    EXPECT_EQ (other.open (devices[0].devicePath(), 115200), kNoSerialHandle)
        << "a second program must not read the tracker's bytes away";

    closeSerialPort (0);
    const auto handle = other.open (devices[0].devicePath(), 115200);
    EXPECT_NE (handle, kNoSerialHandle);
    other.close (handle);
}

TEST_F (SerialPortOverPseudoTerminals, InvalidRowsAndMissingDevicesDoNothing)
{
    extraPaths.add ("/dev/pinnavox-no-such-port");
    ASSERT_EQ (scanSerialPorts(), 3);

    char buffer[kSerialReadChunk] = {};

    for (const int index : { -1, 3, 64, 1000 })
    {
        SCOPED_TRACE (index);
        EXPECT_FALSE (openSerialPort (index, 115200));
        EXPECT_EQ (readSerialPort (index, buffer), 0);
        EXPECT_TRUE (serialDevicePath (index).isEmpty());
        closeSerialPort (index);
    }

    EXPECT_FALSE (openSerialPort (2, 115200)) << "a vanished device cannot be opened";
    EXPECT_EQ (readSerialPort (2, buffer), 0);
    EXPECT_FALSE (openSerialPort (0, 12345)) << "a rate the line cannot run at is refused";
}

TEST_F (SerialPortOverPseudoTerminals, RescansReplaceTheTable)
{
    ASSERT_EQ (scanSerialPorts(), 2);

    // A list that cannot be had keeps what the last scan found.
    listUnavailable = true;
    EXPECT_EQ (scanSerialPorts(), 0);
    EXPECT_EQ (serialDevicePath (1), devices[1].devicePath());

    // A list without serial ports empties the table.
    listUnavailable = false;
    noDevices = true;
    EXPECT_EQ (scanSerialPorts(), 0);
    EXPECT_TRUE (serialDevicePath (0).isEmpty());

    // The table holds the first 64 of a longer list.
    noDevices = false;
    for (int i = 0; i < 70; ++i)
        extraPaths.add ("/dev/pinnavox-fake-" + juce::String (i));
    EXPECT_EQ (scanSerialPorts(), kMaxSerialPorts);
    EXPECT_EQ (serialDevicePath (kMaxSerialPorts - 1), "/dev/pinnavox-fake-61");
}

// A device that says nothing reads as nothing; one that was unplugged reads
// as failed, though its reads, too, return no bytes (the terminal was hung
// up), so that the tracker's loss can be told from its silence.
TEST_F (SerialPortOverPseudoTerminals, AnUnpluggedDeviceReadsAsFailedNotAsSilent)
{
    ASSERT_EQ (scanSerialPorts(), 2);
    ASSERT_TRUE (openSerialPort (0, 115200));
    ASSERT_TRUE (openSerialPort (1, 115200));
    devices[0].unplug();

    char buffer[kSerialReadChunk] = {};
    EXPECT_EQ (readSerialPort (0, buffer), kSerialReadFailed);
    EXPECT_EQ (readSerialPort (1, buffer), 0);
    closeSerialPort (0);
    closeSerialPort (1);
    EXPECT_EQ (readSerialPort (0, buffer), 0) << "a closed port reads nothing";
}

#endif
