// The wizard panel's side of a measurement's head-orientation log. The log
// goes into its file as the measurement runs, a tick's samples at a time,
// rather than all at once when it stops: a crash, a killed process or a
// power cut in minute 14 then costs the log its last moments, not the whole
// of it, just as the recorder keeps the WAV readable. The file is chosen when
// the measurement starts, which also reserves its name.

#include "wizard/MainComponent.h"

#include "wizard/DocumentsFolder.h"

bool MainComponent::startMeasurementLog()
{
    // Each measurement's log holds its own samples only. Without this, a
    // second measurement in one run of the app would start with the first
    // one's, and once the store had filled, later ones would log nothing.
    measurementLog.sampleCount = 0;

    return liveLog.start (documentsFolder());
}

void MainComponent::appendMeasurementLog()
{
    // A write that fails (a full disk) is noted by the log and reported when
    // the measurement stops.
    if (liveLog.isOpen())
        liveLog.append (measurementLog);
}

void MainComponent::discardMeasurementLog()
{
    liveLog.discard();
}

juce::File MainComponent::writeMeasurementLog()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (liveLog.isOpen())
    {
        if (const auto file = liveLog.finish (measurementLog); file != juce::File())
            return file;

        // That file failed; whatever the reason, the log is still whole in
        // memory and a new file may take it.
    }

    // Where that fails too (a full disk), the log is kept in the live file
    // as far as it got; a second, shorter copy would only be taken for the
    // newest log.
    const auto fresh = documentsFolder().getNonexistentChildFile (kMeasurementLogPrefix, kMeasurementLogSuffix, true);
    const auto written = writeMeasurementLogFile (measurementLog, documentsFolder());

    if (written == juce::File())
        fresh.deleteFile();

    return written;
}

void MainComponent::finishMeasurementOnShutdown()
{
    if (! liveLog.isOpen())
        return;

    measurementLog.active = false;
    recorder.stop();
    writeMeasurementLog();
}
