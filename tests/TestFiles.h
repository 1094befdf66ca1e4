#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <memory>
#include <string>

/** A fresh, empty folder under the temporary directory, removed with
    everything in it when the test ends. */
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    [[nodiscard]] juce::File operator/ (const char* name) const { return folder.getChildFile (name); }

    // A random name: test programs may run side by side (ctest -j).
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("pinnavox-test-" + juce::Uuid().toString());
};

/** The whole content of a file. */
[[nodiscard]] inline std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return { static_cast<const char*> (data.getData()), data.getSize() };
}

/** Writes a 48 kHz 16-bit stereo WAV file of the given length: a sine at
    half scale in both channels. Replaces any file already there. */
inline bool writeTestWav (const juce::File& file, int frames, double frequencyHz)
{
    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return false;

    juce::WavAudioFormat format;
    const std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now

    juce::AudioBuffer<float> buffer (2, frames);

    for (int i = 0; i < frames; ++i)
        for (int channel = 0; channel < 2; ++channel)
            buffer.setSample (channel, i, 0.5f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * frequencyHz * i / 48000.0)));

    return writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}
