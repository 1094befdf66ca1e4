// pinnavox-measurement-sim: writes the files of a made-up HRTF measurement
// into a folder, for trying pinnavox-hrtf or the app's step 6 without the
// hardware.

#include "SimulatedMeasurement.h"

#include "audio/ReferenceSweep.h"
#include "tracker-simulator/HeadPaths.h"

#include <iostream>

namespace
{
// Printed to standard output for --help and to standard error for any usage error.
constexpr const char* kUsage =
    "usage: pinnavox-measurement-sim --folder DIR [--seconds S] [--period SAMPLES]\n"
    "                                [--room dry|furnished] [--path brisk|shake|instructions]\n"
    "                                [--sofa FILE | --sphere] [--seed N]\n"
    "Writes PinnavoxMeasurement.wav and .csv, PinnavoxCalibration.wav and\n"
    "HeadTrackerSettings.csv into DIR, as the app writes them for a head whose\n"
    "responses are those of a SOFA file (by default the dummy head libmysofa ships)\n"
    "or of a spherical head. --period is the stimulus period in samples at 48 kHz:\n"
    "1375 plays the sweep back to back (the default), 15775 leaves 300 ms between.\n";
} // namespace

// Exits with 0 on success or --help, 2 on a usage error, and 1 when the head, the folder or the
// writing fails.
int main (int argc, char** argv)
{
    juce::File folder;
    juce::String roomName = "dry", pathName = "brisk";
    juce::File sofa;
    bool sphere = false;
    SimulatedMeasurementSettings settings;

    // Every option but --help and --sphere takes the argument after it as its value, so the loop
    // steps past that value.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String option (argv[i]);
        const auto hasValue = i + 1 < argc;
        const auto value = hasValue ? juce::String (argv[i + 1]) : juce::String();

        if (option == "--help")
        {
            std::cout << kUsage;
            return 0;
        }

        if (option == "--sphere")
        {
            sphere = true;
            continue;
        }

        // A value-taking option, or an unknown one, that comes last in argv with nothing after it
        // is a usage error.
        if (! hasValue)
        {
            std::cerr << kUsage;
            return 2;
        }

        ++i;

        if (option == "--folder")
            folder = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (option == "--seconds")
            settings.seconds = value.getDoubleValue();
        else if (option == "--period")
            settings.stimulusPeriodSamples = value.getIntValue();
        else if (option == "--room")
            roomName = value;
        else if (option == "--path")
            pathName = value;
        else if (option == "--sofa")
            sofa = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (option == "--seed")
            settings.seed = static_cast<std::uint32_t> (value.getLargeIntValue());
        else
        {
            std::cerr << kUsage;
            return 2;
        }
    }

    // The folder is required, and the length must be over one second, so "--seconds 1" is
    // rejected. The period must be at least one sweep long, and the room and path must be one of
    // the listed names.
    if (folder == juce::File() || settings.seconds <= 1.0 || settings.stimulusPeriodSamples < ReferenceSweep::kLength
        || (roomName != "dry" && roomName != "furnished") || (pathName != "brisk" && pathName != "shake" && pathName != "instructions"))
    {
        std::cerr << kUsage;
        return 2;
    }

    std::unique_ptr<HrirSource> head;
    // openDefaultSofaHrirSource takes no error string, so this preset message is what is reported
    // when it finds no set. openSofaHrirSource may replace it.
    juce::String error = "no SOFA file given and none installed (libmysofa's default set); use --sphere";

    // --sphere wins over --sofa when both are given.
    if (sphere)
        head = makeSphericalHeadHrirSource();
    else if (sofa != juce::File())
        head = openSofaHrirSource (sofa, error);
    else
        head = openDefaultSofaHrirSource();

    if (head == nullptr)
    {
        std::cerr << "pinnavox-measurement-sim: " << error << "\n";
        return 1;
    }

    // The settings hold only a raw pointer; the unique_ptr keeps the head alive until main
    // returns, past the write.
    settings.head = head.get();
    // The room name was checked above, so any name other than "dry" here is "furnished".
    settings.room = roomName == "dry" ? SimulatedRoom::dry() : SimulatedRoom::furnished();
    settings.headPath = pathName == "brisk" ? SimulatedTracker::Path (SimulatedHeadPaths::brisk)
        : pathName == "shake"               ? SimulatedTracker::Path (SimulatedHeadPaths::briskWithAFastShake)
                                            : SimulatedTracker::Path (HeadPaths::followingInstructions);

    if (! folder.createDirectory())
    {
        std::cerr << "pinnavox-measurement-sim: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    // Filled in by the writer with the paths of the four files, which are printed below on
    // success.
    HrtfInputFiles files;
    const auto written = writeSimulatedMeasurement (settings, folder, files);

    if (written.failed())
    {
        std::cerr << "pinnavox-measurement-sim: " << written.getErrorMessage() << "\n";
        return 1;
    }

    std::cout << "A " << settings.seconds << " s measurement of " << head->describe() << " in a " << roomName << " room:\n"
              << files.measurementWav.getFullPathName() << "\n"
              << files.measurementLog.getFullPathName() << "\n"
              << files.systemResponseWav.getFullPathName() << "\n"
              << files.trackerSettings.getFullPathName() << "\n";
    return 0;
}
