#include "demo/SyntheticRoom.h"
#include "audio/ReferenceSweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
/** A room with nothing but the direct sound and one reflection. */
[[nodiscard]] SyntheticRoomSettings bareRoom()
{
    SyntheticRoomSettings settings;
    settings.delaySeconds = 0.004;
    settings.directGain = { 0.25f, 0.2f };
    settings.reflections = { { 0.002, { 0.1f, -0.05f } } };
    settings.tailLevelDb = -400.0;
    settings.noiseLevel = 0.0f;
    return settings;
}

/** numSamples of every channel, rendered in blocks of blockSize. */
[[nodiscard]] std::vector<std::vector<float>> renderBlocks (SyntheticRoom& room, int numChannels, int numSamples, int blockSize)
{
    std::vector<std::vector<float>> out ((size_t) numChannels, std::vector<float> ((size_t) numSamples, -1.0f));
    std::vector<float*> channels ((size_t) numChannels);

    for (int start = 0; start < numSamples; start += blockSize)
    {
        for (size_t c = 0; c < out.size(); ++c)
            channels[c] = out[c].data() + start;

        room.render (channels.data(), numChannels, std::min (blockSize, numSamples - start));
    }

    return out;
}
} // namespace

// What the music player plays is the reference sweep, back to back, heard
// through the room: each ear gets every path's copy, delayed and scaled.
TEST (SyntheticRoom, PlaysThePeriodicSweepThroughEachPath)
{
    for (const auto rate : { 48000.0, 96000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        SyntheticRoom room (bareRoom());
        room.prepare (rate);

        const auto period = room.getPeriodSamples();
        EXPECT_EQ (period, (int) std::lround (1375 * rate / 48000.0));

        const auto signal = renderBlocks (room, 2, 3 * period + 17, 2048);
        const auto direct = (int) std::lround (0.004 * rate);
        const auto reflected = (int) std::lround (0.006 * rate);
        const auto sweepAt = [&] (int n)
        { return ReferenceSweep::valueAt ((double) (((n % period) + period) % period) / rate); };

        for (size_t ear = 0; ear < 2; ++ear)
        {
            const auto& settings = room.getSettings();
            double worst = 0.0;

            for (int n = 0; n < (int) signal[ear].size(); ++n)
            {
                const auto expected = settings.directGain[ear] * sweepAt (n - direct)
                    + settings.reflections[0].gain[ear] * sweepAt (n - reflected);
                worst = std::max (worst, std::abs (signal[ear][(size_t) n] - expected));
            }

            EXPECT_LT (worst, 1.0e-6) << "ear " << ear;
        }
    }
}

// The demonstration and the tests need the same samples every time, however
// the simulated card slices them into blocks and however many channels it has.
TEST (SyntheticRoom, IsDeterministicWhateverTheBlocks)
{
    const auto settings = SyntheticRoomSettings::reverberantRoom();
    SyntheticRoom room (settings);
    room.prepare (48000.0);
    const auto whole = renderBlocks (room, 2, 20000, 20000);

    room.prepare (48000.0);
    const auto blocks = renderBlocks (room, 3, 20000, 2048);
    EXPECT_EQ (blocks[0], whole[0]);
    EXPECT_EQ (blocks[1], whole[1]);
    EXPECT_EQ (blocks[2], std::vector<float> (20000, 0.0f)) << "a third channel is silent";

    SyntheticRoom same (settings);
    same.prepare (48000.0);
    const auto odd = renderBlocks (same, 2, 20000, 441);
    EXPECT_EQ (odd[0], whole[0]);

    // The noise and the tail come from the seed.
    auto reseeded = settings;
    reseeded.seed = 2;
    SyntheticRoom other (reseeded);
    other.prepare (48000.0);
    EXPECT_NE (renderBlocks (other, 2, 20000, 2048)[0], whole[0]);

    // Before the device prepares it, the room is silent.
    SyntheticRoom unprepared (settings);
    EXPECT_EQ (renderBlocks (unprepared, 2, 100, 100)[0], std::vector<float> (100, 0.0f));
}
