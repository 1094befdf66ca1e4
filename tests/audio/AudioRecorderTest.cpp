#include "../ChildOutputLines.h"
#include "../FullDisk.h"
#include "AudioTestSupport.h"
#include "StalledWriter.h"

#include <cmath>
#include <vector>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

#if JUCE_LINUX
 #include <fcntl.h>
 #include <linux/fs.h>
 #include <sys/ioctl.h>
 #include <unistd.h>
#endif

namespace
{
constexpr int kBlock = 2048;

/** One block of the test pattern, from pattern index `first` on. */
struct PatternBlock
{
    explicit PatternBlock (juce::int64 first, int length = kBlock)
        : samples (2, length)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                samples.setSample (c, i, patternSample (c, first + i));
    }

    const float* const* channels() const { return samples.getArrayOfReadPointers(); }

    juce::AudioBuffer<float> samples;
};

/** Calls the recorder the way a device calls it: these inputs, two output
    channels of which the second is missing (a null pointer), which must come
    back zeroed. */
void deliver (AudioRecorder& recorder, const float* const* inputs, int numInputs, int numSamples = kBlock)
{
    std::vector<float> output (static_cast<size_t> (numSamples), 1.0f);
    float* outputs[] = { output.data(), nullptr };
    recorder.audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, 2, numSamples, {});

    for (const auto sample : output)
        ASSERT_EQ (sample, 0.0f) << "the recorder never makes a sound";
}

/** A device of the simulated card, opened but never started: what the
    recorder's audioDeviceAboutToStart is given, for tests that then call the
    recorder directly. */
struct StoppedDevice
{
    StoppedDevice()
    {
        type.scanForDevices();
        device.reset (type.createDevice ({}, kSoundCardInputName));
        device->open (0b11, {}, 48000.0, kBlock);
    }

    SimulatedAudioDeviceType type { true };
    std::unique_ptr<juce::AudioIODevice> device;
};

/** The process-wide capture as it was at start-up, before and after each test. */
class CaptureTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset()
    {
        captureComplete = false;
        captureBuffer.setZero();
    }

    AudioRecorder recorder;
};
} // namespace

//==============================================================================
TEST_F (SimulatedCardTest, RecordsEveryBlockSampleExactReplacingAnOldFile)
{
    openCard();
    card->setSpeed (4.0);

    // A file of that name already there is replaced, not appended to.
    const auto take = scratch.file ("take.wav");
    ASSERT_TRUE (take.replaceWithText ("an older file of the same name"));

    ASSERT_TRUE (recorder.startRecording (take));
    EXPECT_TRUE (recorder.isRecording());
    ASSERT_TRUE (card->deliverBlocks (30));

    // While recording, the capture is left alone.
    EXPECT_EQ (recorder.captureCount.load(), 0);
    EXPECT_FALSE (captureComplete.load());
    EXPECT_EQ (captureBuffer.cwiseAbs().maxCoeff(), 0.0);

    recorder.stop();
    EXPECT_FALSE (recorder.isRecording());
    EXPECT_EQ (recorder.getSamplesDropped(), 0);
    EXPECT_FALSE (recorder.wasInterrupted());

    const auto facts = wavFacts (take);
    EXPECT_EQ (facts.sampleRate, 48000.0);
    EXPECT_EQ (facts.channels, 2);
    EXPECT_EQ (facts.bitsPerSample, 16);
    EXPECT_FALSE (facts.floatingPoint);
    EXPECT_TRUE (holdsPattern (take, 0, 30 * kBlock));

    // Between recordings the blocks go to the capture again.
    ASSERT_TRUE (card->deliverBlocks (2));
    EXPECT_EQ (recorder.captureCount.load(), 2 * kBlock);
}

TEST_F (SimulatedCardTest, StartingWhileRecordingCompletesTheFirstFile)
{
    openCard();
    card->setSpeed (4.0);
    const auto first = scratch.file ("first.wav");
    const auto second = scratch.file ("second.wav");

    ASSERT_TRUE (recorder.startRecording (first));
    ASSERT_TRUE (card->deliverBlocks (5));
    ASSERT_TRUE (recorder.startRecording (second));

    // Complete before the second recording has received anything.
    EXPECT_TRUE (holdsPattern (first, 0, 5 * kBlock));

    ASSERT_TRUE (card->deliverBlocks (7));
    recorder.stop();
    EXPECT_TRUE (holdsPattern (second, 5 * kBlock, 7 * kBlock));
}

TEST_F (SimulatedCardTest, ReportsARecordingThatCannotStart)
{
    // No device has started yet: no file.
    const auto early = scratch.file ("early.wav");
    EXPECT_FALSE (recorder.startRecording (early));
    EXPECT_FALSE (early.exists());
    EXPECT_FALSE (recorder.isRecording());

    openCard();

    const auto occupied = scratch.file ("occupied.wav");
    ASSERT_TRUE (occupied.getChildFile ("inside.txt").create());

    struct Case
    {
        const char* what;
        juce::File file;
    };

    const Case cases[] = {
        { "in a folder that does not exist", scratch.file ("missing").getChildFile ("take.wav") },
        { "where a folder with files in it has the name", occupied },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (recorder.startRecording (c.file));
        EXPECT_FALSE (recorder.isRecording());
        EXPECT_FALSE (c.file.existsAsFile());
    }

    EXPECT_TRUE (occupied.getChildFile ("inside.txt").existsAsFile());

    // A device that has stopped again is no device either.
    deviceManager.closeAudioDevice();
    EXPECT_FALSE (recorder.startRecording (early));
    EXPECT_FALSE (early.exists());
}

// A card pulled out in minute 14: the manager closes its device. The file
// keeps what came before, is completed as usual, and says it was cut short;
// what a device opened later delivers does not join it after the gap.
TEST_F (SimulatedCardTest, ACardPulledOutEndsTheFileWhereItStopped)
{
    openCard();
    card->setSpeed (4.0);
    const auto take = scratch.file ("take.wav");

    ASSERT_TRUE (recorder.startRecording (take));
    ASSERT_TRUE (card->deliverBlocks (10));

    card->unplug();
    EXPECT_EQ (deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (recorder.wasInterrupted());
    EXPECT_TRUE (recorder.isRecording()) << "the wizard still stops the measurement as usual";

    card->plugIn();
    ASSERT_TRUE (openSoundCard (deviceManager, recorder));
    ASSERT_TRUE (card->deliverBlocks (5));
    EXPECT_EQ (recorder.captureCount.load(), 0);

    recorder.stop();
    EXPECT_TRUE (recorder.wasInterrupted());
    EXPECT_EQ (recorder.getSamplesDropped(), 0);
    EXPECT_TRUE (holdsPattern (take, 0, 10 * kBlock));

    // The next recording starts clean.
    ASSERT_TRUE (recorder.startRecording (scratch.file ("next.wav")));
    EXPECT_FALSE (recorder.wasInterrupted());
    recorder.stop();
}

#if JUCE_LINUX
// A disk that fills during a recording: JUCE's WAV writer gives up on the
// first write refused and says nothing. The recorder notices, and the file
// keeps a header that claims exactly the audio it holds, whether the disk
// filled between two writes or in the middle of one; a disk with no room for
// even the header refuses the recording and leaves no file.
TEST_F (SimulatedCardTest, ADiskThatFillsCutsTheFileShortAndSaysSo)
{
    const struct
    {
        const char* name;
        bool mayMount;
        rlim_t roomBytes;
        bool fullFromTheStart;
        bool fullBetweenTwoWrites = false;
    } cases[] = {
        { "the disk fills part way", true, 64 * 1024, false },
        { "a file may grow no further, in the middle of a write", false, 40001, false },
        { "no room for the header", true, 4096, true },

        // The file's next write finds no room at all: the writer rewrites
        // the header on a stream that has failed.
        { "a file may grow no further, between two writes", false, 0, false, true },
    };

    openCard();
    const auto firstBlock = card->getBlocksDelivered();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = scratch.file ("disk");
        ASSERT_TRUE (folder.createDirectory());
        const auto take = folder.getChildFile ("take.wav");

        {
            FullDisk disk (folder, c.mayMount, c.roomBytes);
            SCOPED_TRACE (disk.how());
            ASSERT_TRUE (c.fullFromTheStart ? disk.fill() : c.fullBetweenTwoWrites || disk.limit());

            if (c.fullFromTheStart)
            {
                EXPECT_FALSE (recorder.startRecording (take));
                EXPECT_FALSE (take.exists());
                continue;
            }

            ASSERT_TRUE (recorder.startRecording (take));

            if (c.fullBetweenTwoWrites)
            {
                ASSERT_TRUE (card->deliverBlocks (6));

                for (int i = 0; i < 500 && take.getSize() < 32768; ++i)
                    juce::Thread::sleep (10);

                ASSERT_TRUE (disk.fill (static_cast<rlim_t> (take.getSize())));
                ASSERT_TRUE (card->deliverBlocks (6));
            }
            else
            {
                ASSERT_TRUE (card->deliverBlocks (12)); // 96 KB
            }

            recorder.stop();

            EXPECT_TRUE (recorder.wasWriteRefused());
            EXPECT_EQ (recorder.getSamplesDropped(), 0) << "the FIFO kept up";
            EXPECT_GT (recorder.getSamplesInFile(), 0);
            EXPECT_LT (recorder.getSamplesInFile(), 12 * kBlock);
            EXPECT_TRUE (headerMatchesData (take));
            EXPECT_TRUE (holdsPattern (take, (card->getBlocksDelivered() - firstBlock - 12) * kBlock, recorder.getSamplesInFile()));
        }

        folder.deleteRecursively();
    }

    // With room again, the next recording starts clean.
    ASSERT_TRUE (recorder.startRecording (scratch.file ("next.wav")));
    EXPECT_FALSE (recorder.wasWriteRefused());
    ASSERT_TRUE (card->deliverBlocks (2));
    recorder.stop();
    EXPECT_FALSE (recorder.wasWriteRefused());
    EXPECT_EQ (recorder.getSamplesInFile(), 2 * kBlock);
    EXPECT_TRUE (headerMatchesData (scratch.file ("next.wav")));
}
#endif

#if JUCE_LINUX
namespace
{
/** Whether the audio in a WAV file, read from just after its data chunk's
    header and whatever length that header claims, is `frames` samples of the
    test pattern from `firstIndex` on. */
::testing::AssertionResult audioIsPattern (const juce::File& file, juce::int64 firstIndex, juce::int64 frames)
{
    juce::FileInputStream in (file);
    in.setPosition (12);

    while (in.getPosition() + 8 <= in.getTotalLength() && in.readInt() != static_cast<int> (juce::ByteOrder::littleEndianInt ("data")))
        in.setPosition (in.getPosition() + 4 + in.readInt());

    in.readInt();

    if (in.getTotalLength() - in.getPosition() < frames * 4)
        return ::testing::AssertionFailure() << file.getFileName() << " holds fewer than " << frames << " frames after its header";

    for (juce::int64 i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            if (const auto read = static_cast<int> (in.readShort()); read != patternPcm16 (c, firstIndex + i))
                return ::testing::AssertionFailure() << "channel " << c << ", sample " << i << ": " << read;

    return ::testing::AssertionSuccess();
}

/** Makes a file immutable for as long as it lives: no one, root included,
    may open it for writing or delete it. What the recorder meets when
    another program holds its file and will not share it. */
struct ImmutableFile
{
    explicit ImmutableFile (const juce::File& fileToHold)
        : file (fileToHold)
    {
        held = change (true);
    }

    ~ImmutableFile()
    {
        if (held)
            change (false);
    }

    bool change (bool immutable) const
    {
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
        int flags = 0;
        const auto changed = fd >= 0 && ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0
            && ::ioctl (fd, FS_IOC_SETFLAGS, &(flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL))) == 0;

        if (fd >= 0)
            ::close (fd);

        return changed;
    }

    const juce::File file;
    bool held = false;
};
} // namespace

// The disk fills, and when the recording stops its file cannot be opened
// again to bring the header in line with what it holds. The recorder keeps
// trying for a while, then leaves the file as it is: with all the audio it
// holds, never deleted, and says so.
TEST_F (SimulatedCardTest, ARecordingThatCannotBeCompletedIsKeptAsItIs)
{
    openCard();
    AudioRecorderTestAccess::setCompletionPatience (recorder, 300);
    const auto folder = scratch.file ("disk");
    ASSERT_TRUE (folder.createDirectory());
    const auto take = folder.getChildFile ("take.wav");

    {
        FullDisk disk (folder, true, 64 * 1024);
        SCOPED_TRACE (disk.how());
        ASSERT_TRUE (disk.limit());
        ASSERT_TRUE (recorder.startRecording (take));
        ASSERT_TRUE (card->deliverBlocks (12)); // 96 KB

        for (int i = 0; i < 500 && ! recorder.wasWriteRefused(); ++i)
            juce::Thread::sleep (10);

        ASSERT_TRUE (recorder.wasWriteRefused());
        const ImmutableFile held (take);
        ASSERT_TRUE (held.held);

        const auto stopping = juce::Time::getMillisecondCounter();
        recorder.stop();
        EXPECT_GE (juce::Time::getMillisecondCounter() - stopping, 300u) << "it kept trying";

        EXPECT_TRUE (recorder.wasLeftIncomplete());
        EXPECT_TRUE (take.existsAsFile());
        EXPECT_GT (recorder.getSamplesInFile(), 0);
        EXPECT_LT (recorder.getSamplesInFile(), 12 * kBlock);
        EXPECT_TRUE (audioIsPattern (take, 0, recorder.getSamplesInFile()));
    }

    folder.deleteRecursively();

    // The next recording starts clean.
    ASSERT_TRUE (recorder.startRecording (scratch.file ("next.wav")));
    ASSERT_TRUE (card->deliverBlocks (2));
    recorder.stop();
    EXPECT_FALSE (recorder.wasLeftIncomplete());
    EXPECT_TRUE (headerMatchesData (scratch.file ("next.wav")));
}
#endif

#if JUCE_WINDOWS
// Another program (a scanner, a sync client) opens the recording while it
// is being written, and still holds it, without sharing it for reading,
// when the recording stops. The recording is complete all the same, and all
// of it is still there once that program lets go.
TEST_F (SimulatedCardTest, ARecordingAnotherProgramHoldsWhenItStopsKeepsEverySample)
{
    const auto holder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("file_holder.exe");
    ASSERT_TRUE (holder.existsAsFile()) << holder.getFullPathName();

    openCard();
    const auto take = scratch.file ("take.wav");
    ASSERT_TRUE (recorder.startRecording (take));
    ASSERT_TRUE (card->deliverBlocks (10));

    juce::ChildProcess other;
    ASSERT_TRUE (other.start (juce::StringArray { holder.getFullPathName(), take.getFullPathName(), "20000" }, juce::ChildProcess::wantStdOut));
    ChildOutputLines output (other);
    ASSERT_EQ (output.next().value_or ("nothing"), "holding");
    EXPECT_FALSE (take.createInputStream() != nullptr) << "the holder shares the file for reading";

    ASSERT_TRUE (card->deliverBlocks (5));
    recorder.stop();
    EXPECT_TRUE (other.isRunning()) << "the file was still held when the recording stopped";
    EXPECT_FALSE (recorder.wasLeftIncomplete());
    EXPECT_EQ (recorder.getSamplesInFile(), 15 * kBlock);

    // It lets go (Windows closes a killed program's files).
    ASSERT_TRUE (other.kill());
    ASSERT_TRUE (other.waitForProcessToFinish (10000));
    EXPECT_TRUE (holdsPattern (take, 0, 15 * kBlock));
}
#endif

// The disk stops taking the recording for a while (an antivirus scan, a
// sync client holding the file, a slow disk syncing): the writer thread is
// held up, and what the card delivers waits in the FIFO. Two and a half
// seconds of it later the writer goes on, and the file holds every sample
// in its place.
TEST_F (CaptureTest, AWriterHeldUpForMoreThanTwoSecondsLosesNothing)
{
    StoppedDevice device;
    recorder.audioDeviceAboutToStart (device.device.get());
    ScratchFolder scratch;
    const auto take = scratch.file ("take.wav");
    ASSERT_TRUE (recorder.startRecording (take));

    const auto blocksIn = [] (double seconds)
    { return static_cast<int> (std::ceil (seconds * 48000.0 / kBlock)); };
    int block = 0;

    const auto deliverFor = [&] (double seconds)
    {
        for (const auto last = block + blocksIn (seconds); block < last; ++block)
        {
            const PatternBlock samples (block * kBlock);
            deliver (recorder, samples.channels(), 2);
        }
    };

    deliverFor (0.5);

    {
        StalledWriter stall (AudioRecorderTestAccess::writerThread (recorder));
        ASSERT_TRUE (stall.stalled);
        deliverFor (2.5);
        EXPECT_EQ (recorder.getSamplesDropped(), 0);
    }

    deliverFor (0.5);
    recorder.stop();
    EXPECT_EQ (recorder.getSamplesDropped(), 0);
    EXPECT_EQ (recorder.getSamplesReceived(), block * kBlock);
    EXPECT_TRUE (holdsPattern (take, 0, block * kBlock));
}

// A writer held up for longer than the FIFO lasts: the FIFO takes what
// fits, whole blocks that do not fit are lost, and the loss is counted so
// the wizard can say so.
TEST_F (CaptureTest, CountsTheSamplesAFullFifoDrops)
{
    StoppedDevice device;
    recorder.audioDeviceAboutToStart (device.device.get());
    ScratchFolder scratch;
    const auto take = scratch.file ("take.wav");

    // The FIFO keeps one slot free: room for this many whole blocks.
    constexpr int kFitting = (AudioRecorder::kWriterFifoSamples - 1) / kBlock;

    {
        StalledWriter stall (AudioRecorderTestAccess::writerThread (recorder));
        ASSERT_TRUE (stall.stalled);
        ASSERT_TRUE (recorder.startRecording (take));

        for (int block = 0; block < kFitting + 5; ++block)
        {
            const PatternBlock samples (block * kBlock);
            deliver (recorder, samples.channels(), 2);
        }

        EXPECT_EQ (recorder.getSamplesDropped(), 5 * kBlock);
    }

    recorder.stop();
    EXPECT_EQ (recorder.getSamplesDropped(), 5 * kBlock) << "still there after the recording, for the wizard";
    EXPECT_TRUE (holdsPattern (take, 0, kFitting * kBlock));

    ASSERT_TRUE (recorder.startRecording (scratch.file ("next.wav")));
    EXPECT_EQ (recorder.getSamplesDropped(), 0);
    recorder.stop();
}

#if JUCE_WINDOWS
// The writer keeps the FIFO drained on a busy computer: its thread runs at
// the highest priority of the app's below-normal class, the level of other
// programs' normal threads. (Linux schedules all the app's threads alike.)
TEST_F (CaptureTest, TheWriterThreadRunsAtHighPriority)
{
    struct PriorityProbe final : juce::TimeSliceClient
    {
        int useTimeSlice() override
        {
            priority = ::GetThreadPriority (::GetCurrentThread());
            seen.signal();
            return -1; // once
        }

        int priority = THREAD_PRIORITY_ERROR_RETURN;
        juce::WaitableEvent seen;
    } probe;

    AudioRecorderTestAccess::writerThread (recorder).addTimeSliceClient (&probe);
    ASSERT_TRUE (probe.seen.wait (5000));
    AudioRecorderTestAccess::writerThread (recorder).removeTimeSliceClient (&probe);
    EXPECT_EQ (probe.priority, THREAD_PRIORITY_HIGHEST);
}
#endif

//==============================================================================
TEST_F (CaptureTest, FillsOneSecondThenHoldsItUntilTheFlagIsCleared)
{
    captureBuffer.setConstant (-2.0);
    recorder.captureCount = 47000;

    // 1000 samples complete the second; the other 1048 of the block are dropped.
    const PatternBlock last (47000);
    deliver (recorder, last.channels(), 2);

    EXPECT_TRUE (captureComplete.load());
    EXPECT_EQ (recorder.captureCount.load(), 0);

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (captureBuffer (c, 47000 + i), static_cast<double> (last.samples.getSample (c, i))) << c << ", " << i;

        EXPECT_EQ (captureBuffer.row (c).head (47000).maxCoeff(), -2.0);
        EXPECT_EQ (captureBuffer.row (c).head (47000).minCoeff(), -2.0);
    }

    // While the flag is set, blocks change nothing but the outputs.
    const CaptureMatrix held = captureBuffer;
    const PatternBlock next (49048);

    for (int block = 0; block < 3; ++block)
        deliver (recorder, next.channels(), 2);

    EXPECT_TRUE (captureComplete.load());
    EXPECT_EQ (recorder.captureCount.load(), 0);
    EXPECT_TRUE (captureBuffer == held);

    // Cleared: the next block starts the next second.
    captureComplete = false;
    deliver (recorder, next.channels(), 2);
    EXPECT_EQ (recorder.captureCount.load(), kBlock);
    EXPECT_EQ (captureBuffer (1, 0), static_cast<double> (next.samples.getSample (1, 0)));
    EXPECT_FALSE (captureComplete.load());

    // A second is exactly 48000 samples: 23 blocks and 896 samples of the 24th.
    for (int block = 1; block < 24; ++block)
        deliver (recorder, next.channels(), 2);

    EXPECT_TRUE (captureComplete.load());
    EXPECT_EQ (captureBuffer (0, 47999), static_cast<double> (next.samples.getSample (0, 895)));
}

// The capture and the file have room for two channels. A device may deliver
// fewer, or more; the recorder reads no pointer it was not given and stores
// silence for a channel it lacks.
TEST_F (CaptureTest, TakesTwoChannelsWhateverTheDeviceDelivers)
{
    const PatternBlock block (0);
    const float* const three[] = { block.channels()[0], block.channels()[1], nullptr };
    const float* const secondMissing[] = { block.channels()[0], nullptr };

    struct Case
    {
        const char* what;
        const float* const* inputs;
        int numInputs;
        bool hasLeft, hasRight;
    };

    const Case cases[] = {
        { "no inputs", nullptr, 0, false, false },
        { "one input", block.channels(), 1, true, false },
        { "a null pointer for the second", secondMissing, 2, true, false },
        { "three inputs", three, 3, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        captureBuffer.setConstant (-2.0);
        recorder.captureCount = 0;

        deliver (recorder, c.inputs, c.numInputs);
        EXPECT_EQ (recorder.captureCount.load(), kBlock);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto present = channel == 0 ? c.hasLeft : c.hasRight;
            const auto stored = captureBuffer.row (channel).head (kBlock);
            EXPECT_EQ (stored.cwiseAbs().maxCoeff() == 0.0, ! present) << "channel " << channel;

            if (present)
            {
                EXPECT_EQ (stored (5), static_cast<double> (patternSample (channel, 5)));
            }
        }
    }

    // The same in a file: the missing channel is recorded as silence.
    StoppedDevice device;
    recorder.audioDeviceAboutToStart (device.device.get());
    ScratchFolder scratch;
    ASSERT_TRUE (recorder.startRecording (scratch.file ("one.wav")));
    deliver (recorder, block.channels(), 1);
    recorder.stop();

    const auto reader = openWav (scratch.file ("one.wav"));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> read (2, kBlock);
    ASSERT_TRUE (reader->read (&read, 0, kBlock, 0, true, true));
    EXPECT_EQ (read.getSample (0, 9), patternSample (0, 9));
    EXPECT_EQ (read.getMagnitude (1, 0, kBlock), 0.0f);
}
