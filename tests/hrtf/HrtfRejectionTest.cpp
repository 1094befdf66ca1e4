/*
 * Tests extractHrtf on a simulated measurement of a spherical head, so no libmysofa is needed.
 * Good input must give a pair of responses for each direction at the listener's distance, with
 * progress that only rises. Each way of spoiling the files must give a failure with a reason and
 * no responses. The stop callback must be able to halt a run at any of its checks. The measurement
 * is written once, and each rejection case copies its four files into its own scratch folder
 * before changing one of them, so the shared files stay intact for the other cases and tests.
 */
#include "../TestFiles.h"

#include "hrtf/HrtfExtraction.h"
#include "measurement-simulator/SimulatedMeasurement.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// The "ended early" case writes a recording 4 s shorter than this, so that its log outlasts it.
constexpr double kSeconds = 16.0;

/** A short measurement of a spherical head (no libmysofa needed), made once
    per test program, and a head path of another measurement. */
struct Measurement
{
    ScratchFolder scratch;
    HrtfInputFiles files;
    SimulatedMeasurementSettings settings;
    // Owned here so that the pointer stored in settings stays valid for as long as the shared
    // measurement does; members are built before the constructor body, so head already exists when
    // it is used there.
    std::unique_ptr<HrirSource> head = makeSphericalHeadHrirSource();

    Measurement()
    {
        settings.head = head.get();
        settings.headPath = SimulatedHeadPaths::brisk;
        settings.seconds = kSeconds;
        settings.systemResponseSeconds = 10.0;
        [[maybe_unused]] const auto written = writeSimulatedMeasurement (settings, scratch.folder, files);
        jassert (written.wasOk());
    }
};

const Measurement& measurement()
{
    static const Measurement made;
    return made;
}

/** A WAV of the given shape, filled by function (channel, frame). */
void writeWav (const juce::File& file, double rate, int channels, int frames, const std::function<float (int, int)>& function)
{
    // A JUCE file output stream appends to a file that already exists, so the old file must go
    // first or the new WAV would land after its bytes.
    file.deleteFile();
    juce::WavAudioFormat format;
    auto stream = file.createOutputStream();
    // 16 bits per sample, no metadata.
    const std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, static_cast<unsigned int> (channels), 16, {}, 0));
    // On failure the ASSERT returns from this void function while the unique_ptr still owns the
    // stream and deletes it.
    ASSERT_NE (writer, nullptr);
    // The writer now owns the stream and deletes it, so giving up ownership here avoids deleting
    // it twice.
    stream.release();

    juce::AudioBuffer<float> buffer (channels, frames);

    for (int channel = 0; channel < channels; ++channel)
        for (int n = 0; n < frames; ++n)
            buffer.setSample (channel, n, function (channel, n));

    // The writer finishes the file when it is destroyed at the end of this function.
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, frames));
}

/** The measurement's files copied into folder, for a case to spoil. */
[[nodiscard]] HrtfInputFiles copyOfTheMeasurement (const juce::File& folder)
{
    const auto& original = measurement().files;
    // The copies keep the original file names, in the field order of HrtfInputFiles.
    HrtfInputFiles copy { folder.getChildFile (original.measurementWav.getFileName()), folder.getChildFile (original.measurementLog.getFileName()),
                          folder.getChildFile (original.systemResponseWav.getFileName()), folder.getChildFile (original.trackerSettings.getFileName()) };
    original.measurementWav.copyFileTo (copy.measurementWav);
    original.measurementLog.copyFileTo (copy.measurementLog);
    original.systemResponseWav.copyFileTo (copy.systemResponseWav);
    original.trackerSettings.copyFileTo (copy.trackerSettings);
    return copy;
}
} // namespace

TEST (HrtfExtraction, MakesAResponsePairPerDirectionAtTheListenersDistance)
{
    std::vector<double> progress;
    HrtfJob job;
    job.progress = [&progress] (double share)
    { progress.push_back (share); };

    HrtfSettings settings;
    settings.listenerDistanceM = 2.0;
    // The distance is not measured; it is what every source position must carry.
    const auto extraction = extractHrtf (measurement().files, settings, job);
    ASSERT_TRUE (extraction.result.wasOk()) << extraction.result.getErrorMessage();

    const auto& hrirs = extraction.hrirs;
    const auto directions = hrirs.sourcePositions.size();
    EXPECT_GT (directions, 40u);
    EXPECT_EQ (extraction.figures.directions, static_cast<int> (directions));
    EXPECT_EQ (hrirs.irLength, 512);
    EXPECT_EQ (hrirs.sampleRateHz, 48000.0);
    // The responses are stored flat: 512 samples for each ear of each direction.
    EXPECT_EQ (hrirs.impulseResponses.size(), directions * 2 * 512);
    EXPECT_TRUE (hrirs.comment.contains ("PinnavoxMeasurement.wav"));

    for (const auto& position : hrirs.sourcePositions)
        EXPECT_EQ (position.distanceM, 2.0);

    EXPECT_GT (extraction.figures.logAgreement, 0.8);
    ASSERT_FALSE (progress.empty());
    // Progress must never go back and must end at exactly 1.0.
    EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
    EXPECT_EQ (progress.back(), 1.0);
}

// Each way the input can be wrong gets a reason a user can act on, and no
// responses.
TEST (HrtfExtraction, RefusesUnusableInputWithAReason)
{
    const auto& base = measurement();
    // A fixed seed makes the noise case the same on every run.
    std::mt19937 random (5);
    std::normal_distribution<float> noise (0.0f, 0.05f);

    const struct
    {
        const char* name;
        std::function<void (HrtfInputFiles&)> spoil;
        const char* reason;
    } cases[] = {
        { "a measurement at 44.1 kHz",
          [] (HrtfInputFiles& f)
          { writeWav (f.measurementWav, 44100.0, 2, 44100 * 2, [] (int, int)
                      { return 0.0f; }); },
          "at 44100 Hz" },
        { "a mono measurement",
          [] (HrtfInputFiles& f)
          { writeWav (f.measurementWav, 48000.0, 1, 48000 * 2, [] (int, int)
                      { return 0.0f; }); },
          "1 channel" },
        { "a measurement that is not a WAV", [] (HrtfInputFiles& f)
          { f.measurementWav.replaceWithText ("RIFF, but not really"); },
          "is not a WAV" },
        { "a recording cut off while it was copied",
          [] (HrtfInputFiles& f)
          {
              // Truncating at six tenths of the size leaves the start of the WAV, header included,
              // without the rest of its data.
              juce::FileOutputStream stream (f.measurementWav);
              (void) stream.setPosition (f.measurementWav.getSize() * 6 / 10);
              (void) stream.truncate();
          },
          "is cut short" },
        { "a recording that ended early, as after a crash",
          [&base] (HrtfInputFiles& f)
          {
              auto settings = base.settings;
              settings.seconds = kSeconds - 4.0;
              // Only the recording is rewritten, 4 s shorter; the log keeps its full length.
              ASSERT_TRUE (writeSimulatedRecording (settings, f.measurementWav).wasOk());
          },
          "is shorter than its head-orientation log" },
        { "a log shorter than its recording",
          [] (HrtfInputFiles& f)
          {
              juce::StringArray lines;
              lines.addLines (f.measurementLog.loadFileAsString());
              // Keeps the first half of the lines, so the log ends half way through the recording.
              lines.removeRange (lines.size() / 2, lines.size());
              f.measurementLog.replaceWithText (lines.joinIntoString ("\n") + "\n");
          },
          "covers only" },
        { "the log of another measurement",
          [&base] (HrtfInputFiles& f)
          {
              ScratchFolder other;
              auto settings = base.settings;
              // A slower version of the same path, with the heading swung 120 degrees each way, so
              // the log describes movements the recording never made.
              settings.headPath = [] (double t)
              {
                  auto angles = SimulatedHeadPaths::brisk (0.7 * t);
                  angles.heading = 120.0 * std::sin (0.9 * t);
                  return angles;
              };
              HrtfInputFiles otherFiles;
              ASSERT_TRUE (writeSimulatedMeasurement (settings, other.folder, otherFiles).wasOk());
              ASSERT_TRUE (otherFiles.measurementLog.copyFileTo (f.measurementLog));
          },
          "does not match" },
        { "the microphones in the wrong ears",
          [&base] (HrtfInputFiles& f)
          {
              auto settings = base.settings;
              settings.swapMicrophones = true;
              ASSERT_TRUE (writeSimulatedRecording (settings, f.measurementWav).wasOk());
          },
          "seem swapped" },
        { "no sweep in the measurement",
          [&] (HrtfInputFiles& f)
          { writeWav (f.measurementWav, 48000.0, 2, static_cast<int> (kSeconds * 48000), [&] (int, int)
                      { return noise (random); }); },
          "No repeating sweep" },
        { "no system response", [] (HrtfInputFiles& f)
          { f.systemResponseWav.deleteFile(); },
          "was not found" },
        { "a silent system response",
          [] (HrtfInputFiles& f)
          { writeWav (f.systemResponseWav, 48000.0, 2, 48000 * 10, [] (int, int)
                      { return 0.0f; }); },
          "is silent or holds no repeating sweep" },
        { "no tracker calibration", [] (HrtfInputFiles& f)
          { f.trackerSettings.deleteFile(); },
          "was not found" },
        { "a tracker calibration that is not one", [] (HrtfInputFiles& f)
          { f.trackerSettings.replaceWithText ("1, 2, 3, "); },
          "does not hold a calibration" },
        { "a log that is not one", [] (HrtfInputFiles& f)
          { f.measurementLog.replaceWithText ("time, x, y\n1, 2, 3\n"); },
          "line 1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScratchFolder scratch;
        auto files = copyOfTheMeasurement (scratch.folder);
        c.spoil (files);

        const auto extraction = extractHrtf (files);
        EXPECT_TRUE (extraction.result.failed());
        // The failure must come from the input, not from a request to stop.
        EXPECT_FALSE (extraction.stopped);
        EXPECT_TRUE (extraction.result.getErrorMessage().contains (c.reason)) << extraction.result.getErrorMessage();
        // Nothing partial is handed back on failure.
        EXPECT_TRUE (extraction.hrirs.impulseResponses.empty());
        EXPECT_TRUE (extraction.hrirs.sourcePositions.empty());
    }
}

TEST (HrtfExtraction, StopsWhenAskedAtAnyStage)
{
    // How often a whole run asks; then runs that stop at the first
    // question, a quarter, half way and the last.
    int questions = 0;
    HrtfJob counting;
    // ++questions is never below 0, so the run never stops, and the count ends as the number of
    // checks in a whole run.
    counting.shouldStop = [&questions]
    { return ++questions < 0; };
    ASSERT_TRUE (extractHrtf (measurement().files, {}, counting).result.wasOk());
    ASSERT_GT (questions, 20);

    // A stop at 0 answers yes to the first check; questions - 1 lets every check but the last
    // pass.
    for (const auto askedBeforeStopping : { 0, questions / 4, questions / 2, questions - 1 })
    {
        SCOPED_TRACE (askedBeforeStopping);
        int asked = 0;
        HrtfJob job;
        job.shouldStop = [&asked, askedBeforeStopping]
        { return asked++ >= askedBeforeStopping; };

        const auto extraction = extractHrtf (measurement().files, {}, job);
        EXPECT_TRUE (extraction.result.failed());
        EXPECT_TRUE (extraction.stopped);
        EXPECT_TRUE (extraction.hrirs.impulseResponses.empty());
    }
}
