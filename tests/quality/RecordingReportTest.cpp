/*
 * Checks the text shown after a recording: each problem in a RecordingOutcome becomes its own
 * newline-separated paragraph, and the closing advice names the step button for the recording
 * kind, 'step 4' for a measurement and 'step 5' for a system response. Lost or written audio is
 * quoted as samples divided by the sample rate, to two decimals, while whole-run times go through
 * durationText.
 */
#include "quality/RecordingReport.h"

#include <gtest/gtest.h>

TEST (RecordingReport, SaysWhatWentWrongAndWhereToGoBack)
{
    // No lost samples, the first flag clear and the second set: the expectations treat this as a
    // clean recording, which yields an empty string.
    EXPECT_TRUE (describeRecordingProblems (RecordingKind::measurement, { 0, 48000.0, false, true }).isEmpty());

    const auto lost = describeRecordingProblems (RecordingKind::measurement, { 33792, 48000.0, false, true });
    // 33792 lost samples at 48000 Hz are 0.704 s, printed as 0.70.
    EXPECT_TRUE (lost.contains ("0.70 s (33792 samples per channel)")) << lost;
    EXPECT_TRUE (lost.endsWith ("redo the measurement.")) << lost;

    // Every problem gets its paragraph.
    juce::StringArray paragraphs;
    // Here the first flag set and the second cleared each add a paragraph beside the 2048 lost
    // samples (0.043 s, printed 0.04), so splitting on newlines and dropping empty strings must
    // leave exactly three.
    paragraphs.addTokens (describeRecordingProblems (RecordingKind::measurement, { 2048, 48000.0, true, false }), "\n", {});
    paragraphs.removeEmptyStrings();
    ASSERT_EQ (paragraphs.size(), 3) << paragraphs.joinIntoString ("|");
    EXPECT_TRUE (paragraphs[0].contains ("sound card stopped during the measurement") && paragraphs[0].contains ("'step 4'"));
    EXPECT_TRUE (paragraphs[1].contains ("0.04 s (2048 samples per channel)"));
    EXPECT_TRUE (paragraphs[2].contains ("head-orientation log"));

    // The fifth and sixth values mark a full disk and the samples that reached the file: 72000 /
    // 48000 gives the 1.50 s quoted.
    const auto diskFull = describeRecordingProblems (RecordingKind::measurement, { 0, 48000.0, false, true, true, 72000 });
    EXPECT_TRUE (diskFull.startsWith ("Your Documents folder ran out of space") && diskFull.contains ("only its first 1.50 s (72000 samples per channel)")
                 && diskFull.contains ("'step 4'"))
        << diskFull;

    const auto systemResponse = describeRecordingProblems (RecordingKind::systemResponse, { 0, 48000.0, true, true });
    EXPECT_TRUE (systemResponse.contains ("'step 5'") && systemResponse.endsWith ("record the system response again.")) << systemResponse;

    EXPECT_TRUE (describeRecordingNotStarted (RecordingKind::measurement, RecordingStartFailure::soundCardNotRunning).contains ("'step 4'"));
    EXPECT_TRUE (describeRecordingNotStarted (RecordingKind::systemResponse, RecordingStartFailure::fileNotCreated).contains ("Documents folder"));
}

// What the wizard says when it ended a recording itself, or could not
// complete its file, and when there is no room to start one: what happened,
// and what to do, naming the step button as it reads.
TEST (RecordingReport, SaysWhyTheWizardStoppedARecordingAndWhatToDo)
{
    RecordingOutcome silent { 0, 48000.0, false, true };
    silent.soundStopped = true;
    silent.stoppedAtOnce = true;
    // 133.4 s is expected to read 2 min 13 s.
    silent.stoppedAfterSeconds = 133.4;

    // The disk-full text quotes 2976000 / 48000 = 62.00 s from the written samples, not the 62.3 s
    // held in stoppedAfterSeconds.
    RecordingOutcome diskFull { 0, 48000.0, false, true, true, 2976000 };
    diskFull.stoppedAtOnce = true;
    diskFull.stoppedAfterSeconds = 62.3;

    RecordingOutcome held { 0, 48000.0, false, true };
    held.leftIncomplete = true;
    held.fileName = "PinnavoxMeasurement(3).wav";

    // 185,760,001 needed bytes read as about 186 MB, while 12,999,999 free bytes read as 12 MB, so
    // the free figure is never rounded up.
    const struct
    {
        const char* what;
        juce::String text;
        std::vector<const char*> says;
    } cases[] = {
        { "no sound for a second", describeRecordingProblems (RecordingKind::measurement, silent), { "No sound came from the sound card for a second during the measurement, so the measurement was stopped after 2 min 13 s.", "'step 4'" } },
        { "the disk filled", describeRecordingProblems (RecordingKind::systemResponse, diskFull), { "during the system response recording, so it was stopped after its first 62.00 s (2976000 samples per channel).", "'step 5'" } },
        { "the file held by another program", describeRecordingProblems (RecordingKind::measurement, held), { "PinnavoxMeasurement(3).wav", "kept as it is, with all the sound it holds" } },
        { "no room to start", describeNoRoomForRecording (RecordingKind::measurement, 185'760'001, 12'999'999), { "not enough free space in your Documents folder for the measurement", "it needs about 186 MB, and 12 MB are free", "'step 4'" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        for (const auto* part : c.says)
            EXPECT_TRUE (c.text.contains (part)) << c.text;

        // Every message must spell the button with its space, as the button reads.
        EXPECT_FALSE (c.text.contains ("'step4'") || c.text.contains ("'step5'")) << c.text;
    }

    EXPECT_EQ (durationText (45.4), "45 s");
    // Rounding happens before the split into minutes: 899.6 becomes 900 s, hence 15 min 0 s rather
    // than 14 min 60 s.
    EXPECT_EQ (durationText (899.6), "15 min 0 s");
}
