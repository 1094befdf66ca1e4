#include "audio/AudioRecorder.h"

#include <optional>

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

/** Where a WAV file's data chunk starts and the byte offset of its size field;
    nullopt when the file holds no data chunk header. Reads the chunks in the
    order the WAV writer puts them: RIFF, WAVE, then chunks up to "data". */
struct DataChunk
{
    juce::int64 sizeField = 0;
    juce::int64 start = 0;
    juce::int64 declaredBytes = 0;
};

std::optional<DataChunk> findDataChunk (juce::InputStream& in)
{
    if (in.readInt() != static_cast<int> (juce::ByteOrder::littleEndianInt ("RIFF")))
        return std::nullopt;

    in.readInt();

    if (in.readInt() != static_cast<int> (juce::ByteOrder::littleEndianInt ("WAVE")))
        return std::nullopt;

    while (in.getPosition() + 8 <= in.getTotalLength())
    {
        const auto id = in.readInt();
        const auto sizeField = in.getPosition();
        const auto size = static_cast<juce::int64> (static_cast<juce::uint32> (in.readInt()));

        if (id == static_cast<int> (juce::ByteOrder::littleEndianInt ("data")))
            return DataChunk { sizeField, in.getPosition(), size };

        if (! in.setPosition (in.getPosition() + size + (size & 1)))
            return std::nullopt;
    }

    return std::nullopt;
}

// What a killed process leaves unreadable is what was written after the header
// was last rewritten (up to the flush interval plus one slice of the writer
// thread, which takes a quarter of the FIFO at a time) and what still waits in
// the FIFO. Half the budget for the interval leaves a third of a second at
// 48 kHz for the FIFO; a writer that keeps up is about one block behind.
int flushIntervalSamples (double sampleRate)
{
    return juce::jmax (1, juce::roundToInt (sampleRate * AudioRecorder::kMaxUnreadableSeconds / 2.0));
}
} // namespace

namespace
{
/** Makes a WAV file's header claim no more whole frames than the file holds,
    and cuts off a part frame at its end. Returns the frames it holds, or -1
    when it has no readable header. */
juce::int64 trimWavToWhatItHolds (const juce::File& file, int bytesPerFrame)
{
    std::optional<DataChunk> data;
    juce::int64 fileBytes = 0;

    if (auto in = file.createInputStream())
    {
        data = findDataChunk (*in);
        fileBytes = in->getTotalLength();
    }

    if (! data.has_value())
        return -1;

    const auto heldBytes = juce::jmax<juce::int64> (0, fileBytes - data->start);

    if (heldBytes >= data->declaredBytes)
        return data->declaredBytes / bytesPerFrame;

    // Overwriting the two size fields and cutting the file take no new room
    // on the disk.
    const auto frames = heldBytes / bytesPerFrame;
    const auto dataBytes = frames * bytesPerFrame;
    juce::FileOutputStream out (file, 64);

    if (out.failedToOpen())
        return -1;

    out.setPosition (4);
    out.writeInt (static_cast<int> (data->start + dataBytes - 8));
    out.setPosition (data->sizeField);
    out.writeInt (static_cast<int> (dataBytes));
    out.setPosition (data->start + dataBytes);

    if (out.truncate().failed() || out.getStatus().failed())
        return -1;

    return frames;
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
    interrupted = false;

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

    // Whatever the file system refused, the header must describe the audio
    // that the file does hold. A file without even a whole header holds no
    // recording, and would only pass for one.
    samplesInFile = trimWavToWhatItHolds (recordingFile, kBytesPerFrame);

    if (samplesInFile < 0)
    {
        writeRefused = true;
        samplesInFile = 0;
        recordingFile.deleteFile();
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
                writeBlock (*writer, channels, numSamples);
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
