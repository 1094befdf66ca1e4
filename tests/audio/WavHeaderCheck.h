#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

/** Whether a WAV file's header tells the truth about its audio: the data
    chunk's size is what the file holds after the chunk's start, a whole
    number of 16-bit stereo frames, and the RIFF size covers the file. */
inline ::testing::AssertionResult headerMatchesData (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk() || in.readInt() != static_cast<int> (juce::ByteOrder::littleEndianInt ("RIFF")))
        return ::testing::AssertionFailure() << file.getFileName() << " has no RIFF header";

    const auto riffBytes = static_cast<juce::int64> (static_cast<juce::uint32> (in.readInt()));
    in.readInt();

    while (in.getPosition() + 8 <= in.getTotalLength())
    {
        const auto id = in.readInt();
        const auto bytes = static_cast<juce::int64> (static_cast<juce::uint32> (in.readInt()));

        if (id == static_cast<int> (juce::ByteOrder::littleEndianInt ("data")))
        {
            const auto held = in.getTotalLength() - in.getPosition();

            if (bytes != held || bytes % 4 != 0 || riffBytes != in.getTotalLength() - 8)
                return ::testing::AssertionFailure() << file.getFileName() << ": the header claims " << bytes << " bytes of audio in a RIFF of "
                                                     << riffBytes << ", the file holds " << held << " in " << in.getTotalLength() - 8;

            return ::testing::AssertionSuccess();
        }

        in.setPosition (in.getPosition() + bytes + (bytes & 1));
    }

    return ::testing::AssertionFailure() << file.getFileName() << " has no data chunk";
}
