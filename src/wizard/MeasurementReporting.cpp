// The wizard panel's quality report on a measurement that has just ended:
// whether the quarter of an hour the user spent is usable, told while they
// are still in the chair. It is computed on the message thread, which owns
// the log; assessing a whole 15-minute log takes a few tens of milliseconds.

#include "wizard/MainComponent.h"

#include "quality/MeasurementQuality.h"

void MainComponent::reportMeasurementQuality (const juce::String& recordingProblems, double measurementSeconds,
                                              const juce::File& log)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto logged = static_cast<Eigen::Index> (measurementLog.sampleCount);

    MeasurementFacts facts;
    facts.measurementSeconds = measurementSeconds;
    facts.audioSamplesLost = recorder.getSamplesDropped();
    facts.audioInterrupted = recorder.wasInterrupted() || recordingFault == RecordingWatch::Fault::nothingArrives;
    facts.diskFull = recorder.wasWriteRefused();
    facts.recording = readWavFigures (measurementWav);

    // Another program (a scanner, a sync client) may be reading the file the
    // moment it is closed, without letting anyone else read it; the recorder
    // knows what it put there.
    if (! facts.recording.readable && measurementWav.existsAsFile() && ! recorder.wasLeftIncomplete())
        facts.recording = { true, recordingRateHz, recorder.getSamplesInFile() };

    // The calibration the tracker chain used while the measurement ran: no
    // calibration run can take place during one.
    const auto quality = assessMeasurement (measurementLog.samples.leftCols (logged), magnetometerCalibration.load(), facts);
    const auto summary = summariseMeasurement (quality);

    // A report that cannot be written must not cost the user the summary;
    // the text says so instead.
    const auto reportFile = writeQualityReportFile (quality, summary, measurementWav, log);
    const auto notice = describeMeasurementEnd (recordingProblems, summary, reportFile);
    showNotice (step4Text, notice.text, notice.colour);

    lastMeasurementLogFile = log;
    lastMeasurementLogLines = logged;
}
