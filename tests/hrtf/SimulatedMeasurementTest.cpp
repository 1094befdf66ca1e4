#include "../TestFiles.h"
#include "../tracker/TrackerTestSupport.h"

#include "audio/AudioCheckAnalysis.h"
#include "calibration/TrackerSettings.h"
#include "measurement-simulator/SimulatedMeasurement.h"
#include "tracker-simulator/HeadPaths.h"
#include "wizard/MeasurementLogFile.h"

#include <gtest/gtest.h>

// The simulated measurement is only worth testing the extraction against if
// its files are the app's: the log the app's own line parser makes of the
// same serial reads, at the same host times, byte for byte.
using SimulatedMeasurementLog = TrackerStateTest;

TEST_F (SimulatedMeasurementLog, IsWhatTheAppsLineParserLogs)
{
    const auto head = makeSphericalHeadHrirSource();
    SimulatedMeasurementSettings settings;
    settings.head = head.get();
    settings.headPath = SimulatedHeadPaths::brisk;
    settings.seconds = 4.0;
    settings.systemResponseSeconds = 2.0;
    settings.settleSeconds = 2.0;
    settings.stalls = { { 1.5, 0.12 } };

    ScratchFolder simulated, live;
    HrtfInputFiles files;
    ASSERT_TRUE (writeSimulatedMeasurement (settings, simulated.folder, files).wasOk());

    TrackerLineParser parser;

    for (const auto& read : simulatedTrackerReads (settings))
    {
        clock.setMilliseconds (read.hostMilliseconds);
        measurementLog.active = read.logging;
        (void) parser.parseChunk (read.bytes);
    }

    measurementLog.active = false;
    EXPECT_GT (measurementLog.sampleCount, 380u);
    EXPECT_LT (measurementLog.sampleCount, 400u); // the stall cost some

    const auto appsLog = writeMeasurementLogFile (measurementLog, live.folder);
    EXPECT_EQ (bytesOf (files.measurementLog), bytesOf (appsLog));

    // The settings file holds the calibration that undoes the simulated magnetometer.
    juce::MemoryBlock data;
    files.trackerSettings.loadFileAsData (data);
    const auto calibration = parseTrackerSettings (decodeTrackerSettings (data.getData(), data.getSize()));
    ASSERT_TRUE (calibration.has_value());
    EXPECT_TRUE (calibration->offset.isApprox (simulatedCalibration (settings).offset));
    EXPECT_TRUE (calibration->radii.isApprox (simulatedCalibration (settings).radii));
}

// The rooms must be ones a user could measure in: the app's audio check
// accepts them (the direct sound stands 20 dB clear of what the previous
// sweeps leave, and the level is right) while the head faces the loudspeaker.
TEST (SimulatedMeasurement, TheRoomsAreOnesTheAudioCheckAccepts)
{
    auto head = openDefaultSofaHrirSource();

    if (head == nullptr)
        head = makeSphericalHeadHrirSource();

    for (const auto furnished : { false, true })
    {
        SCOPED_TRACE (furnished ? "furnished" : "dry");
        ScratchFolder scratch;
        SimulatedMeasurementSettings settings;
        settings.head = head.get();
        settings.headPath = HeadPaths::still;
        settings.seconds = 5.0;
        settings.room = furnished ? SimulatedRoom::furnished() : SimulatedRoom::dry();
        ASSERT_TRUE (writeSimulatedRecording (settings, scratch / "check.wav").wasOk());

        juce::WavAudioFormat format;
        const std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor ((scratch / "check.wav").createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);

        AudioCheckAnalysis analysis;
        analysis.resetCheck();
        juce::AudioBuffer<float> second (2, 48000);

        for (int pass = 0; pass < AudioCheckAnalysis::kPassesPerCheck; ++pass)
        {
            reader->read (&second, 0, 48000, 48000 * pass, true, true);
            CaptureMatrix capture (2, 48000);

            for (int channel = 0; channel < 2; ++channel)
                for (int n = 0; n < 48000; ++n)
                    capture (channel, n) = second.getSample (channel, n);

            ASSERT_TRUE (analysis.runPass (capture, 48000.0));
        }

        EXPECT_GE (analysis.directMarginDb, 20.0f);
        EXPECT_LT (analysis.capturePeak[0], 0.5f);
        EXPECT_GT (analysis.capturePeak[1], 0.05f);
    }
}
