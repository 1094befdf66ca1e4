/*
 * Runs the extraction, then writes its impulse responses to destination. The extraction's progress
 * is scaled into the first 97 percent, so the bar reaches 1 only once the file is written. A
 * failure or stop at either step returns early with no file set, but keeps the figures counted so
 * far.
 */
#include "hrtf/HrtfExtraction.h"
#include "hrtf/SofaFile.h"

HrtfFile makeHrtfFile (const HrtfInputFiles& inputs, const juce::File& destination, const HrtfSettings& settings, const HrtfJob& job)
{
    HrtfFile made;

    // The extraction takes nearly all the time; writing a few thousand
    // directions takes a fraction of a second.
    HrtfJob extracting = job;

    if (job.progress)
        extracting.progress = [&job] (double share)
        { job.progress (0.97 * share); };

    auto extraction = extractHrtf (inputs, settings, extracting);
    made.figures = extraction.figures;
    made.stopped = extraction.stopped;

    if (extraction.result.failed())
    {
        made.result = extraction.result;
        return made;
    }

    const auto written = writeSofaFile (extraction.hrirs, destination, job.shouldStop);

    if (written.failed())
    {
        // A failed write counts as stopped only if a stop is being asked for now; otherwise
        // writeSofaFile's own message is kept.
        made.stopped = job.shouldStop && job.shouldStop();
        made.result = made.stopped ? juce::Result::fail ("The HRTF was not made: it was stopped.") : written;
        return made;
    }

    made.file = destination;
    made.directionCount = static_cast<int> (extraction.hrirs.sourcePositions.size());
    made.summary = std::make_shared<const HrtfSummary> (summariseHrirs (extraction.hrirs));

    if (job.progress)
        job.progress (1.0);

    return made;
}
