#include "quality/RecordingReport.h"

#include <gtest/gtest.h>

TEST (RecordingReport, SaysWhatWentWrongAndWhereToGoBack)
{
    EXPECT_TRUE (describeRecordingProblems (RecordingKind::measurement, { 0, 48000.0, false, true }).isEmpty());

    const auto lost = describeRecordingProblems (RecordingKind::measurement, { 33792, 48000.0, false, true });
    EXPECT_TRUE (lost.contains ("0.70 s (33792 samples per channel)")) << lost;
    EXPECT_TRUE (lost.endsWith ("redo the measurement.")) << lost;

    // Every problem gets its paragraph.
    juce::StringArray paragraphs;
    paragraphs.addTokens (describeRecordingProblems (RecordingKind::measurement, { 2048, 48000.0, true, false }), "\n", {});
    paragraphs.removeEmptyStrings();
    ASSERT_EQ (paragraphs.size(), 3) << paragraphs.joinIntoString ("|");
    EXPECT_TRUE (paragraphs[0].contains ("sound card stopped during the measurement") && paragraphs[0].contains ("'step4'"));
    EXPECT_TRUE (paragraphs[1].contains ("0.04 s (2048 samples per channel)"));
    EXPECT_TRUE (paragraphs[2].contains ("head-orientation log"));

    const auto diskFull = describeRecordingProblems (RecordingKind::measurement, { 0, 48000.0, false, true, true, 72000 });
    EXPECT_TRUE (diskFull.startsWith ("Your Documents folder ran out of space") && diskFull.contains ("only its first 1.50 s (72000 samples per channel)")
                 && diskFull.contains ("'step4'"))
        << diskFull;

    const auto systemResponse = describeRecordingProblems (RecordingKind::systemResponse, { 0, 48000.0, true, true });
    EXPECT_TRUE (systemResponse.contains ("'step5'") && systemResponse.endsWith ("record the system response again.")) << systemResponse;

    EXPECT_TRUE (describeRecordingNotStarted (RecordingKind::measurement, RecordingStartFailure::soundCardNotRunning).contains ("'step4'"));
    EXPECT_TRUE (describeRecordingNotStarted (RecordingKind::systemResponse, RecordingStartFailure::fileNotCreated).contains ("Documents folder"));
}
