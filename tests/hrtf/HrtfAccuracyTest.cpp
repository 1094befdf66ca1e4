#include "../TestFiles.h"

#include "hrtf/HrtfExtraction.h"
#include "measurement-simulator/HrirComparison.h"
#include "measurement-simulator/SimulatedMeasurement.h"

#include <gtest/gtest.h>

#include <cstdio>

// A measured dummy head is the truth: the simulator measures it as a user
// would measure their own head, and the HRTF made from the files must match
// the head's own responses at the directions it gives them. libmysofa reads
// the head and interpolates between its measured directions; it is part of
// the Linux build only.
#if PINNAVOX_HAS_LIBMYSOFA

TEST (HrtfAccuracy, MatchesTheHeadItWasMeasuredFrom)
{
    const auto head = openDefaultSofaHrirSource();
    ASSERT_NE (head, nullptr) << "libmysofa's dummy head is missing (Debian's libmysofa1)";

    // Sweeps back to back and with 300 ms between them, in a dry room and in
    // one with hard surfaces, furniture and a longer tail; each time the head
    // shakes too fast to use for three of its 40 seconds.
    const struct
    {
        const char* name;
        int period;
        bool furnished;
    } cases[] = {
        { "back to back, dry room", 1375, false },
        { "300 ms apart, dry room", 1375 + 14400, false },
        { "back to back, furnished room", 1375, true },
        { "300 ms apart, furnished room", 1375 + 14400, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScratchFolder scratch;
        SimulatedMeasurementSettings settings;
        settings.head = head.get();
        settings.headPath = SimulatedHeadPaths::briskWithAFastShake;
        settings.seconds = 40.0;
        settings.stimulusPeriodSamples = c.period;
        settings.room = c.furnished ? SimulatedRoom::furnished() : SimulatedRoom::dry();

        HrtfInputFiles files;
        ASSERT_TRUE (writeSimulatedMeasurement (settings, scratch.folder, files).wasOk());
        const auto extraction = extractHrtf (files);
        ASSERT_TRUE (extraction.result.wasOk()) << extraction.result.getErrorMessage();

        const auto accuracy = compareWithTruth (extraction.hrirs, *head);
        const auto& figures = extraction.figures;
        std::printf ("%s: %d directions from %d of %d sweeps (%d too fast); distortion median %.2f dB, 95th percentile %.2f dB; "
                     "ITD error median %.1f us; mirrored left-right %.2f dB, front-back %.2f dB\n",
                     c.name, figures.directions, figures.used, figures.periods, figures.tooFast, accuracy.medianLsdDb, accuracy.p95LsdDb,
                     accuracy.medianItdErrorUs, accuracy.leftRightMirrorLsdDb, accuracy.frontBackMirrorLsdDb);

        EXPECT_LE (accuracy.medianLsdDb, 1.5);
        EXPECT_LE (accuracy.p95LsdDb, 3.0);
        EXPECT_LE (accuracy.medianItdErrorUs, 20.0);

        // Left and right, or front and back, taken for each other would
        // match the head's responses at the mirrored directions better.
        EXPECT_GE (accuracy.leftRightMirrorLsdDb, 3.0 * accuracy.medianLsdDb);
        EXPECT_GE (accuracy.frontBackMirrorLsdDb, 3.0 * accuracy.medianLsdDb);

        // Most of the shake's sweeps left out, and none of the others.
        const auto shakePeriods = (SimulatedHeadPaths::kFastShakeTo - SimulatedHeadPaths::kFastShakeFrom) * 48000.0 / c.period;
        EXPECT_GE (figures.tooFast, 0.4 * shakePeriods);
        EXPECT_LE (figures.tooFast, 1.1 * shakePeriods);
        EXPECT_EQ (figures.unclear, 0);
        EXPECT_EQ (figures.unlogged, 0);
    }
}

#endif
