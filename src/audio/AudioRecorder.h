#pragma once

#include "audio/AudioRecords.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

/** The process's only audio device callback, the microphones' way into the
    app. While a recording is open it streams both input channels into a
    16-bit stereo WAV file, through a FIFO that a writer thread of its own
    empties; the rest of the time it fills the one-second capture
    (captureBuffer) that the audio check analyses. It never makes a sound:
    every output buffer it is given is zeroed.

    Input channel 0 is recorded as the left channel, input channel 1 as the
    right; a channel the device does not deliver is recorded and captured as
    silence.

    Threads: the device callbacks come from the device manager, the I/O
    callback on the audio thread, where nothing allocates, touches a file or
    waits for the writer thread. Start and stop recordings on the message
    thread. The queries and captureCount may be used from any thread. Detach
    the recorder from its device manager before destroying it. */
class AudioRecorder final : public juce::AudioIODeviceCallback
{
public:
    /** Samples per channel that the writer's FIFO holds: four seconds at
        48 kHz. The disk may stop answering for a while (an antivirus scan, a
        sync client holding the file, a slow disk syncing): the recording
        waits in the FIFO meanwhile, and a writer that has stalled for two
        seconds still finds half of it free. A block that finds no room is
        dropped whole. */
    static constexpr int kWriterFifoSamples = 4 * 48000;

    /** Bytes the file stream collects before it writes to the disk. */
    static constexpr int kFileBufferBytes = 32768;

    /** How much of a recording, at most, is not yet readable in its file
        while the writer keeps up: the WAV header is rewritten and the file
        synced to the disk often enough that a process killed, or a computer
        losing power, loses no more than this. */
    static constexpr double kMaxUnreadableSeconds = 1.0;

    /** How long stop() goes on trying to bring a file's header in line with
        the audio it holds when the file cannot be opened for that (another
        program holds it) before it leaves the file as it is. */
    static constexpr int kCompletionPatienceMs = 3000;

    /** Starts the writer thread, at a priority above the app's other work so
        that it keeps the FIFO drained while the computer is busy. */
    AudioRecorder();

    /** Completes any open recording and stops the writer thread. */
    ~AudioRecorder() override;

    /** Stops any current recording (completing its file), then starts a new
        one into `file`, replacing a file of that name. Returns whether the
        recording started: not without a running device, nor when the file
        cannot be replaced, created or written as WAV (then no file is left
        behind). The file's rate is the device's. Message thread only. */
    [[nodiscard]] bool startRecording (const juce::File& file);

    /** Ends the current recording, if any: everything received so far is
        written and the file is completed before this returns. Message thread only. */
    void stop();

    /** True from a successful startRecording() until stop(), even when the
        device has stopped in between. */
    [[nodiscard]] bool isRecording() const noexcept { return activeWriter.load() != nullptr; }

    /** Samples per channel of the current or last recording that were lost
        because the writer thread fell behind and the FIFO was full. Zero
        means every block the device delivered is in the file. */
    [[nodiscard]] juce::int64 getSamplesDropped() const noexcept { return samplesDropped.load(); }

    /** True when the device stopped while the current or last recording was
        open. The file then ends where the device stopped: blocks of a device
        started later (the card back, or another one opened in its place) are
        not appended to it, because after the gap they would no longer line
        up in time with what came before. */
    [[nodiscard]] bool wasInterrupted() const noexcept { return interrupted.load(); }

    /** True when the file system refused part of the current or last
        recording, most often because the disk was full. The recording then
        ends where the disk filled, and the WAV header, once stop() has
        completed the file, says so. */
    [[nodiscard]] bool wasWriteRefused() const noexcept { return writeRefused.load(); }

    /** Samples per channel that the device has delivered to the current or
        last recording, whether or not they reached the file. It stands still
        while the device delivers nothing. Any thread. */
    [[nodiscard]] juce::int64 getSamplesReceived() const noexcept { return samplesReceived.load(); }

    /** The file of the current or last recording. Message thread only. */
    [[nodiscard]] const juce::File& getFile() const noexcept { return recordingFile; }

    /** Samples per channel in the file of the last recording, as stop()
        completed it. Message thread only. */
    [[nodiscard]] juce::int64 getSamplesInFile() const noexcept { return samplesInFile; }

    /** True when stop() could not bring the last recording's header in line
        with the audio the file holds (another program kept the file from
        being opened for longer than kCompletionPatienceMs). The file is then
        left as it is, never deleted: its audio is all there, but its header
        may claim more or less of it. Message thread only. */
    [[nodiscard]] bool wasLeftIncomplete() const noexcept { return leftIncomplete; }

    /** Samples per channel already in the current capture, 0 to
        kCaptureLength - 1. To start a fresh capture, clear captureComplete
        and then set this to 0, from any thread: a block the audio thread is
        storing at that moment is simply overwritten by the fresh capture. */
    std::atomic<int> captureCount { 0 };

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                           int numInputChannels,
                                           float* const* outputChannelData,
                                           int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

private:
    friend struct AudioRecorderTestAccess;

    using ThreadedWriter = juce::AudioFormatWriter::ThreadedWriter;

    void writeBlock (ThreadedWriter& writer, const float* const* channels, int numSamples) noexcept;
    void captureBlock (const float* const* channels, int numSamples) noexcept;
    void completeFile();

    juce::TimeSliceThread backgroundThread { "Audio Recorder Thread" };
    std::unique_ptr<ThreadedWriter> threadedWriter;
    std::atomic<double> sampleRate { 0.0 };

    // Held by the audio callback for its whole body and by the message thread
    // only to change activeWriter, so once stop() has cleared the pointer no
    // callback can still be using the writer. The writer thread never takes it.
    juce::CriticalSection writerLock;
    std::atomic<ThreadedWriter*> activeWriter { nullptr };

    std::atomic<juce::int64> samplesDropped { 0 };
    std::atomic<juce::int64> samplesReceived { 0 };
    std::atomic<bool> interrupted { false };

    // Set by the file stream on the writer thread, read by the message thread.
    std::atomic<bool> writeRefused { false };
    juce::File recordingFile;
    juce::int64 samplesInFile = 0;
    bool leftIncomplete = false;

    // The header the recording started with; the audio follows it.
    juce::MemoryBlock recordingHeader;
    int completionPatienceMs = kCompletionPatienceMs;

    // 16-bit stereo.
    static constexpr int kBytesPerFrame = 4;

    // Zeros that stand in for a channel the device does not deliver.
    static constexpr int kSilenceSamples = 4096;
    juce::HeapBlock<float> silence { kSilenceSamples, true };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioRecorder)
};
