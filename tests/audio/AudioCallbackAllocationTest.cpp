#include "AudioTestSupport.h"
#include "ThreadAllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <thread>

// The audio thread must never allocate: the allocator may take a lock that
// another thread holds, or ask the system for memory, and a late block is a
// lost block. Every path of the recorder's callback, and the simulated card's
// rendering that drives it in the tests and the demonstration mode, is run
// here under a count of this thread's allocations.

namespace
{
constexpr int kBlock = 2048;

// Where a test puts what it allocated, so that the allocation stays.
void* volatile allocationSink = nullptr;

struct Block
{
    Block()
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                samples.setSample (c, i, patternSample (c, i));
    }

    juce::AudioBuffer<float> samples { 2, kBlock };
    juce::AudioBuffer<float> outputs { 2, kBlock };
};

/** Runs `blocks` callbacks of the recorder, counting this thread's
    allocations over all of them. */
std::size_t allocationsIn (AudioRecorder& recorder, Block& block, int numInputs, int blocks)
{
    const ScopedAllocationCount allocations;

    for (int i = 0; i < blocks; ++i)
        recorder.audioDeviceIOCallbackWithContext (block.samples.getArrayOfReadPointers(), numInputs,
                                                   block.outputs.getArrayOfWritePointers(), 2, kBlock, {});

    return allocations.count();
}

class CallbackAllocations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        captureComplete = false;

        type.scanForDevices();
        device.reset (type.createDevice ({}, kSoundCardInputName));
        ASSERT_NE (device, nullptr);
        ASSERT_TRUE (device->open (0b11, {}, 48000.0, kBlock).isEmpty());
        recorder.audioDeviceAboutToStart (device.get());
    }

    void TearDown() override
    {
        recorder.stop();
        captureComplete = false;
        captureBuffer.setZero();
    }

    SimulatedAudioDeviceType type { true };
    std::unique_ptr<juce::AudioIODevice> device;
    AudioRecorder recorder;
    Block block;
    ScratchFolder scratch;
};
} // namespace

// A counter that missed allocations would make every zero below meaningless.
TEST (ScopedAllocationCount, SeesNewAndMallocOnItsThreadOnly)
{
    std::atomic<bool> go { false };
    std::thread elsewhere ([&go]
                           {
                               while (! go.load())
                                   std::this_thread::yield();

                               auto other = std::make_unique<int> (2);
                               allocationSink = other.get(); });

    const ScopedAllocationCount allocations;

    auto viaNew = std::make_unique<int> (1);
    allocationSink = viaNew.get();
    EXPECT_EQ (allocations.count(), 1u);

    // Through a volatile pointer, so that the compiler cannot drop the pair.
    void* volatile viaMalloc = std::malloc (16);
    std::free (viaMalloc);
    EXPECT_EQ (allocations.count(), ScopedAllocationCount::countsMalloc() ? 2u : 1u);

    go = true;
    elsewhere.join();
    EXPECT_EQ (allocations.count(), ScopedAllocationCount::countsMalloc() ? 2u : 1u);
}

TEST_F (CallbackAllocations, NoneWhileCapturing)
{
    RecordProperty ("countsMalloc", ScopedAllocationCount::countsMalloc() ? "yes" : "no");

    // Filling, completing, and holding a complete capture; then with one
    // input missing.
    EXPECT_EQ (allocationsIn (recorder, block, 2, 30), 0u);
    EXPECT_TRUE (captureComplete.load());

    captureComplete = false;
    EXPECT_EQ (allocationsIn (recorder, block, 1, 30), 0u);
}

TEST_F (CallbackAllocations, NoneWhileRecording)
{
    ASSERT_TRUE (recorder.startRecording (scratch.file ("take.wav")));

    // Enough blocks to fill the FIFO and drop some: both paths count.
    EXPECT_EQ (allocationsIn (recorder, block, 2, 40), 0u);
    EXPECT_EQ (allocationsIn (recorder, block, 1, 40), 0u);
}

TEST (SimulatedSignalAllocations, NoneWhileRendering)
{
    juce::AudioBuffer<float> recorded (1, 3000);
    recorded.clear();

    struct Case
    {
        const char* what;
        std::shared_ptr<SimulatedSignal> signal;
    };

    const Case cases[] = {
        { "silence", std::make_shared<SilentSignal>() },
        { "a function", std::make_shared<FunctionSignal> (patternSample) },
        { "a looping recording", std::make_shared<BufferSignal> (recorded, 48000.0, true) },
        { "a recording that ends", std::make_shared<BufferSignal> (recorded, 44100.0, false) },
    };

    juce::AudioBuffer<float> microphones (2, kBlock);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.signal->prepare (48000.0);

        const ScopedAllocationCount allocations;

        for (int i = 0; i < 10; ++i)
            c.signal->render (microphones.getArrayOfWritePointers(), 2, kBlock);

        EXPECT_EQ (allocations.count(), 0u);
    }
}
