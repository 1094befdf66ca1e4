#include "audio/AudioRecorder.h"

namespace
{
/** The recording's file stream. The WAV writer brings its header up to date
    by seeking back to the header, rewriting it and seeking back to the end;
    here each of those seeks also syncs the file to the disk: first the audio
    written so far, then the header that now counts it. So even after a power
    loss the header on the disk never claims audio that the disk does not
    hold. Used by one thread at a time: the writer thread, then the thread
    that completes the file.

    It also notes in `refused` every write the file system turns away (a
    full disk): the WAV writer then stops writing without telling anyone. */
class SyncedFileStream final : public juce::FileOutputStream
{
public:
    SyncedFileStream (const juce::File& fileToWrite, size_t bytesToBuffer, std::atomic<bool>& refusedFlag)
        : FileOutputStream (fileToWrite, bytesToBuffer)
        , refused (refusedFlag)
    {
    }

    // The header the writer wrote last, as it closes the file.
    ~SyncedFileStream() override { flush(); }

    bool write (const void* data, size_t numBytes) override
    {
        const auto written = FileOutputStream::write (data, numBytes);
        noteFailure (written);
        return written;
    }

    // JUCE's file stream takes repeated bytes into its buffer even after a
    // write has failed, while it refuses everything else: the zeros of the
    // header's padding would then land where the rest of the header should
    // have gone, over the header on the disk. One byte at a time through
    // write() they are refused like the rest.
    bool writeRepeatedByte (juce::uint8 byte, size_t numBytes) override
    {
        return OutputStream::writeRepeatedByte (byte, numBytes);
    }

    void flush() override
    {
        FileOutputStream::flush();
        noteFailure (true);
    }

    bool setPosition (juce::int64 newPosition) override
    {
        const auto backToHeader = newPosition < getPosition();

        if (backToHeader)
            flush();

        const auto moved = FileOutputStream::setPosition (newPosition);

        if (! backToHeader)
            flush();

        return moved;
    }

private:
    void noteFailure (bool succeeded) noexcept
    {
        if (! succeeded || getStatus().failed())
            refused = true;
    }

    std::atomic<bool>& refused;
};

// What a killed process leaves unreadable is what was written after the header
// was last rewritten (up to the flush interval, plus the slice the writer
// thread is on, which takes what waits in the FIFO) and what still waits in
// the FIFO. A writer that keeps up is about one block behind, so half the
// budget for the interval leaves the rest nearly half a second. Behind a
// stalled disk the backlog is larger: no file can hold what the disk has not
// taken yet.
int flushIntervalSamples (double sampleRate)
{
    return juce::jmax (1, juce::roundToInt (sampleRate * AudioRecorder::kMaxUnreadableSeconds / 2.0));
}

/** The header the WAV writer puts before a recording's audio, as it writes
    it for a file of no audio yet: its RIFF size at byte 4 and the data
    chunk's size in its last four bytes. */
juce::MemoryBlock wavHeader (double sampleRate)
{
    auto stream = std::make_unique<juce::MemoryOutputStream>();
    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, juce::AudioChannelSet::stereo(), 16, {}, 0));

    if (writer == nullptr)
        return {};

    // Written as the writer was made; the writer owns the stream now.
    return stream.release()->getMemoryBlock();
}

/** Writes the recording's header anew, counting `frames` whole frames, and
    cuts the file after them: whatever the disk refused on the way, and
    whatever it did to the header, the file then says what it holds.
    Overwriting the header and cutting the file take no new room on the
    disk. Opens the file for writing only: another program may hold it open
    for reading, as scanners and sync clients do. Returns whether the file
    could be opened and all of it written. */
bool fitHeaderToAudio (const juce::File& file, const juce::MemoryBlock& header, juce::int64 frames, int bytesPerFrame)
{
    const auto dataStart = static_cast<juce::int64> (header.getSize());
    const auto dataBytes = frames * bytesPerFrame;
    juce::MemoryBlock fitted (header);
    const auto riffSize = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (dataStart + dataBytes - 8));
    const auto dataSize = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (dataBytes));
    fitted.copyFrom (&riffSize, 4, 4);
    fitted.copyFrom (&dataSize, static_cast<int> (dataStart - 4), 4);

    juce::FileOutputStream out (file, 64);

    if (out.failedToOpen())
        return false;

    const auto written = out.setPosition (0) && out.write (fitted.getData(), fitted.getSize())
        && out.setPosition (dataStart + dataBytes) && out.truncate().wasOk();

    // The cut to the disk too, not only the header.
    out.flush();
    return written && out.getStatus().wasOk();
}
} // namespace

AudioRecorder::AudioRecorder()
{
    // On Windows the app runs in the below-normal priority class; at high
    // priority within it the writer is on a par with other programs' normal
    // threads, and a busy computer does not starve it.
    backgroundThread.startThread (juce::Thread::Priority::high);
}

AudioRecorder::~AudioRecorder()
{
    stop();
}

bool AudioRecorder::startRecording (const juce::File& file)
{
    stop();

    const auto rate = sampleRate.load();

    if (rate <= 0.0)
        return false;

    // An existing file that cannot be removed would be opened at its end, and
    // the new recording appended after the old one.
    if (! file.deleteFile())
        return false;

    writeRefused = false;
    auto stream = std::make_unique<SyncedFileStream> (file, static_cast<size_t> (kFileBufferBytes), writeRefused);

    if (stream->failedToOpen())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, juce::AudioChannelSet::stereo(), 16, {}, 0));

    if (writer == nullptr)
    {
        // An empty file would pass for a recording when the newest one is looked for.
        stream.reset();
        file.deleteFile();
        return false;
    }

    // The writer has written its header: the audio follows it. A copy of it
    // is kept, to write anew should the file's own suffer on a full disk.
    recordingHeader = wavHeader (rate);

    if (recordingHeader.getSize() == 0 || static_cast<juce::int64> (recordingHeader.getSize()) != stream->getPosition())
    {
        jassertfalse;
        stream.release(); // the writer's to delete
        writer.reset();
        file.deleteFile();
        return false;
    }

    // The header goes to the disk at once: a disk too full to take it
    // refuses the recording now, not after the user has spent minutes on it.
    stream.release()->flush(); // the writer owns it now

    if (writeRefused.load())
    {
        writer.reset();
        file.deleteFile();
        return false;
    }

    recordingFile = file;

    threadedWriter = std::make_unique<ThreadedWriter> (writer.release(), backgroundThread, kWriterFifoSamples);
    threadedWriter->setFlushInterval (flushIntervalSamples (rate));

    samplesDropped = 0;
    samplesReceived = 0;
    interrupted = false;
    leftIncomplete = false;
    samplesInFile = 0;

    const juce::ScopedLock lock (writerLock);
    activeWriter = threadedWriter.get();
    return true;
}

void AudioRecorder::stop()
{
    {
        const juce::ScopedLock lock (writerLock);
        activeWriter = nullptr;
    }

    // Outside the lock: writing what is left in the FIFO and completing the
    // header takes a while, and no callback can reach the writer any more.
    if (threadedWriter == nullptr)
        return;

    threadedWriter.reset();
    completeFile();
}

void AudioRecorder::completeFile()
{
    // The file's length comes from the file system without opening the file,
    // so another program holding it open does not stand in the way. When
    // everything the FIFO took is there, the writer's header already says so.
    const auto dataStart = static_cast<juce::int64> (recordingHeader.getSize());
    const auto fileBytes = recordingFile.getSize();
    const auto frames = juce::jmax<juce::int64> (0, fileBytes - dataStart) / kBytesPerFrame;
    const auto taken = samplesReceived.load() - samplesDropped.load();
    samplesInFile = frames;

    if (! writeRefused.load() && fileBytes == dataStart + taken * kBytesPerFrame)
        return;

    // Something was refused on the way (a full disk): the header must count
    // what the file does hold. A file without even a whole header holds no
    // audio and would only pass for a recording.
    if (fileBytes < dataStart)
    {
        writeRefused = true;
        recordingFile.deleteFile();
        return;
    }

    // Another program may hold the file for a moment (an antivirus scanner,
    // a sync client). Whatever happens, a file that holds audio is never
    // deleted: if it cannot be opened in time, it stays as it is.
    const auto giveUpAt = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (completionPatienceMs);

    while (! fitHeaderToAudio (recordingFile, recordingHeader, frames, kBytesPerFrame))
    {
        if (static_cast<juce::int32> (giveUpAt - juce::Time::getMillisecondCounter()) <= 0)
        {
            leftIncomplete = true;
            return;
        }

        juce::Thread::sleep (100);
    }
}

void AudioRecorder::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    sampleRate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
}

void AudioRecorder::audioDeviceStopped()
{
    sampleRate = 0.0;

    if (isRecording())
        interrupted = true;
}

void AudioRecorder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                      int numInputChannels,
                                                      float* const* outputChannelData,
                                                      int numOutputChannels,
                                                      int numSamples,
                                                      const juce::AudioIODeviceCallbackContext&)
{
    const juce::ScopedLock lock (writerLock);

    if (numSamples > 0)
    {
        // Only the pointers the device delivered are read; two is all the file
        // and the capture have room for.
        const float* channels[2] {};

        for (int c = 0; c < 2 && c < numInputChannels && inputChannelData != nullptr; ++c)
            channels[c] = inputChannelData[c];

        if (auto* writer = activeWriter.load())
        {
            if (! interrupted.load())
            {
                writeBlock (*writer, channels, numSamples);
                samplesReceived.fetch_add (numSamples);
            }
        }
        else if (! captureComplete.load (std::memory_order_acquire))
        {
            captureBlock (channels, numSamples);
        }
    }

    for (int c = 0; c < numOutputChannels && outputChannelData != nullptr; ++c)
        if (auto* output = outputChannelData[c])
            juce::FloatVectorOperations::clear (output, juce::jmax (0, numSamples));
}

void AudioRecorder::writeBlock (ThreadedWriter& writer, const float* const* channels, int numSamples) noexcept
{
    const auto complete = channels[0] != nullptr && channels[1] != nullptr;

    // A missing channel is written from the silence buffer, a piece at a time.
    for (int done = 0; done < numSamples;)
    {
        const auto count = complete ? numSamples - done : juce::jmin (kSilenceSamples, numSamples - done);
        const float* piece[2] = { channels[0] != nullptr ? channels[0] + done : silence.get(),
                                  channels[1] != nullptr ? channels[1] + done : silence.get() };

        if (! writer.write (piece, count))
            samplesDropped.fetch_add (count);

        done += count;
    }
}

void AudioRecorder::captureBlock (const float* const* channels, int numSamples) noexcept
{
    const auto seen = captureCount.load();

    // captureCount may be written from outside; never let it lead out of the buffer.
    const auto start = seen >= 0 && seen < kCaptureLength ? seen : 0;
    const auto count = juce::jmin (numSamples, kCaptureLength - start);

    for (int c = 0; c < 2; ++c)
    {
        auto row = captureBuffer.row (c).segment (start, count);

        if (const auto* input = channels[c])
            for (int j = 0; j < count; ++j)
                row[j] = static_cast<double> (input[j]);
        else
            row.setZero();
    }

    // A reset to 0 that arrived while this block was stored wins: the exchange
    // fails, and the fresh capture overwrites what was just stored.
    auto expected = seen;

    if (start + count == kCaptureLength)
    {
        if (captureCount.compare_exchange_strong (expected, 0))
            captureComplete.store (true, std::memory_order_release);
    }
    else
    {
        captureCount.compare_exchange_strong (expected, start + count);
    }
}
