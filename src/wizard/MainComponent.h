#pragma once

/*  wizard/: the panel and its six steps (this class, split over the files
    named below), the step table, the texts, the progress display and the
    verdicts it shows, the packaging job (StoreZipThread) and the
    measurement's log file. It sits on top: it may use quality/, archive/, hrtf/
    and every device subsystem (tracker/, calibration/, audio/, headview/),
    and nothing below includes it.
*/

#include "audio/AudioRecorder.h"
#include "audio/AudioRecords.h"
#include "audio/RecordingWatch.h"
#include "audio/SpectrumComponent.h"
#include "calibration/CalibrationThread.h"
#include "headview/BinauralHeadView.h"
#include "quality/RecordingReport.h"
#include "tracker/Bridge.h"
#include "tracker/TrackerDiscovery.h"
#include "wizard/HostPlatform.h"
#include "wizard/HrtfThread.h"
#include "wizard/MeasurementLogFile.h"
#include "wizard/ResultPackaging.h"
#include "wizard/WizardStepTable.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The whole user interface: the six wizard steps, their texts and controls,
    and the owner of every subsystem object the wizard drives. It is the
    listener of all wizard buttons and owns the 50 ms progress timer.

    Only two places change the wizard's state: buttonClicked(), which runs
    every user action and every timed end of an activity, and the timer,
    which turns elapsed time and other threads' progress into posted clicks.
    The implementation is split by concern: MainComponent.cpp (construction,
    layout, painting, destruction, devices), WizardSteps.cpp (the buttons),
    ProgressTimer.cpp (the tick), TrackerConnection.cpp (finding the tracker
    and losing it), Packaging.cpp (the zip step),
    HrtfMaking.cpp (the HRTF made from the measurement),
    MeasurementLogging.cpp (the head-orientation log of a measurement) and
    MeasurementReporting.cpp (the quality report when a measurement ends).

    The wizard reads the time through TrackerClock, so that tests can drive
    a 15-minute measurement without waiting for it.

    Message thread only. Other threads reach its data only through the
    process-wide records. Destroying it during an activity ends that activity
    with complete files: the measurement's WAV and its head-orientation log. */
class MainComponent final : public juce::Component
    , public juce::Button::Listener
    , public juce::Timer
{
public:
    /** On the running platform. */
    MainComponent();

    /** On the given platform: tests see what the panel asks of it. */
    explicit MainComponent (std::unique_ptr<HostPlatform> platform);

    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The wizard's controller: a step button selects its step, an action
        button starts, stops, aborts or evaluates its step's activity. The
        timer's posted clicks end the timed activities through here too. */
    void buttonClicked (juce::Button* button) override;

    /** One tick of the 50 ms progress timer. */
    void timerCallback() override;

    /** Starts looking for the head tracker among the serial ports, unless it
        is connected or being looked for; the search probes them on a thread
        of its own, and the progress timer hands the tracker's port to the
        bridge once found. Returns whether it is connected now. */
    bool connectTracker();

    /** Opens the measurement sound card and attaches the recorder to it;
        soundCardFound tells whether it is open. Once open, the card is left
        alone; a card that has gone since (the device manager closed it) is
        looked for again. Returns true only when this call opened the card:
        false when it failed and when the card was already open. */
    bool initialiseAudio();

    /** Ends the head-orientation log of the measurement that has just
        stopped: what the log holds that is not yet in its file is written,
        and the file closed once the disk has it. The measurement's stop calls
        it once the log is no longer active. Without a measurement's log open,
        writes every sample in measurementLog to a new PinnavoxMeasurement*.csv
        in the Documents folder. Returns the file, or an empty juce::File if
        it could not be written completely. */
    juce::File writeMeasurementLog();

    /** The newest file directly in the Documents folder whose name matches
        the wildcard pattern; an empty juce::File if there is none. */
    juce::File findLatestDocumentsFile (const juce::String& pattern);

    /** The zip button's step: finds the newest measurement WAV and CSV and
        system-response WAV, shows in zipResultText what is missing or that
        they are being zipped, and starts zipThread on them with
        zipProgressBar shown. A click while the previous archive is still
        being written is ignored, so that its files stay as they were. */
    void packageResults();

    /** For the progress timer, once a tick: shows the zip thread's progress
        on zipProgressBar. Once the job has ended the bar goes, and
        zipResultText tells what went into which archive (with a warning for
        a short measurement) only if the archive was written and passed its
        check; otherwise, in orange, what went wrong. */
    void refreshZipProgress();

    /** The "Make my HRTF" button's step: finds the files the zip button
        packs (and the tracker's calibration file), says in hrtfResultText
        what is missing or that the HRTF is being made, and starts hrtfThread
        making the next free PinnavoxHRTF*.sofa in the Documents folder, with
        hrtfProgressBar shown. While it runs, the step buttons, the zip button
        and this one are disabled; the step's result area shows what was
        clicked last. */
    void makeHrtf();

    /** For the progress timer, once a tick: shows the HRTF job's progress,
        and once it has ended, the file's name, how many directions it holds
        and its picture, or in orange why no HRTF was made. Also keeps the
        two step 6 buttons from starting a job while the other runs. */
    void refreshHrtfProgress();

    /** The address that ends the step 6 text, where users send their upload link. */
    static constexpr const char* kContactEmailAddress = "measurements@pinnavox.com";

    /** The footer's text: the product name and version. */
    static juce::String footerText();

    /** How long a running measurement and a system-response recording last. */
    static constexpr double kMeasurementSeconds = 900.0;
    static constexpr double kSystemResponseSeconds = 30.0;

    /** The free space a recording of this kind needs in the Documents folder
        to start: its WAV, and for a measurement its log and report. */
    static juce::int64 roomNeededFor (RecordingKind kind);

    /** A coverage point is added to the head view this often during a measurement. */
    static constexpr double kCoveragePointSeconds = 0.3;

    /** An audio check that has not completed a pass for this long is ended:
        the sound card has stopped delivering (a pass normally takes a
        second). */
    static constexpr juce::uint32 kAudioCheckStallMs = 10000;

private:
    friend struct MainComponentTestAccess;

    //==============================================================================
    // Construction and layout (MainComponent.cpp)
    void applyStepTextSettings (juce::TextEditor& editor, const juce::String& text);
    void applyResultTextSettings (juce::TextEditor& editor, const juce::String& text);
    void addActionButton (juce::TextButton& button);
    [[nodiscard]] bool isSoundCardRunning();

    /** A sound-card-not-found text, followed by what went wrong when the card
        was last looked for. */
    [[nodiscard]] juce::String withSoundCardProblem (const juce::String& notFoundText) const;

    //==============================================================================
    // The buttons (WizardSteps.cpp)
    void selectStep (int step);
    [[nodiscard]] juce::Component& childFor (WizardChild child);
    void setStepButtonsEnabled (bool enabled);
    void clickCalibration();
    void clickCheckAudio();
    void clickHrtfMeasurement();
    void clickSystemCalibration();
    void showCalibrationOutcome();
    void showWarning (juce::Component& stepText, const juce::String& text);
    void showNotice (juce::Component& stepText, const juce::String& text, juce::Colour colour);
    void hideWarning (juce::Component& stepText);

    /** Starts a new recording in the Documents folder: a measurement while
        hrtfButton is on, else a system response. Returns whether it started;
        only then is the button captioned "Abort". */
    bool startWizardRecording();

    /** Stops the recording, completing its file, and gives the button its
        caption for the next recording. */
    void stopWizardRecording();

    /** Whether the Documents folder can hold the whole of a recording of
        this kind (its WAV, and a measurement's log and report); if not, says
        so in place of the step's text. */
    [[nodiscard]] bool hasRoomFor (RecordingKind kind, juce::Component& stepText);

    [[nodiscard]] RecordingOutcome recordingOutcome (bool logComplete) const;

    //==============================================================================
    // The head tracker's search and loss (TrackerConnection.cpp)

    /** Steps 2 and 4: the step's controls when the tracker (and for step 4
        the sound card) is there, otherwise what is missing, or which port
        the search is trying. */
    void showTrackerStep (int step);

    /** showTrackerStep() for the step shown, if it is 2 or 4. */
    void refreshTrackerStep();

    /** For the progress timer, once a tick: takes the search's result, shows
        its progress, and ends an activity whose tracker was lost. */
    void watchTracker();

    [[nodiscard]] juce::String trackerSearchMessage() const;

    /** A measurement's recording problems, after the word that the
        tracker's loss ended it when it did. */
    [[nodiscard]] juce::String withTrackerLossNote (const juce::String& recordingProblems) const;

    //==============================================================================
    // The zip step (Packaging.cpp)
    void showZipReport (const PackagingReport& report);

    //==============================================================================
    // The HRTF made from the measurement (HrtfMaking.cpp)
    void showHrtfResult (const juce::String& text, juce::Colour colour);
    void hideHrtfResult();

    //==============================================================================
    // The progress timer (ProgressTimer.cpp)

    /** Posts a click of the button, unless one posted earlier has not
        arrived yet: a message loop that stalls can let the timer tick twice
        before the first click is handled, and a second click would start
        the activity that the first one ended. The click of an activity's
        button belongs to the run going on now: it arrives later, as the
        user's clicks do, and does nothing if by then that run has ended
        (the user aborted it first, and may have started another), so a
        click the timer posted never starts an activity. */
    void postClick (juce::Button& button);
    void deliverPostedClick (juce::Button& button, int run);

    /** A new run of an activity of steps 2 to 5 begins: clicks the timer
        posted for an earlier one are void from now on. */
    void beginActivityRun() noexcept { ++activityRun; }

    void watchAudioCheck (juce::uint32 nowMs);

    /** Keeps the computer and its display awake exactly while an activity
        runs: a calibration run, an audio check, a recording, a packaging
        job or the making of the HRTF. */
    void keepAwakeWhileBusy();

    /** Ends a recording at once, through its button, when it has stopped
        mid-way: no sound for a second, a full disk, sound lost. The stop
        then says why. */
    void watchRecording (juce::uint32 nowMs);

    //==============================================================================
    // The measurement's head-orientation log (MeasurementLogging.cpp)
    [[nodiscard]] bool startMeasurementLog();
    void appendMeasurementLog();
    void discardMeasurementLog();
    void finishMeasurementOnShutdown();

    //==============================================================================
    // The measurement's quality report (MeasurementReporting.cpp)

    /** Assesses the measurement that has just stopped (its WAV completed, its
        log written), keeps the report beside its WAV and shows the summary
        in place of step4Text, after the recording's problems. */
    void reportMeasurementQuality (const juce::String& recordingProblems, double measurementSeconds, const juce::File& log);

    //==============================================================================
    // Declaration order is construction order: lookAndFeel comes first so that
    // it outlives every component that uses it.
    juce::LookAndFeel_V4 lookAndFeel;

    const std::unique_ptr<HostPlatform> hostPlatform;
    bool keptAwake = false;

    // Never shown and never given bounds. Built on deviceManager, it has the
    // manager create its device types, which the audio set-up chooses from.
    juce::AudioDeviceSelectorComponent deviceSelector { deviceManager, 2, 2, 0, 0, false, false, false, false };

    AudioRecorder recorder;

    // Never shown: the progress timer clicks it after every completed capture
    // during step 3; each click hands that capture to the audio check.
    juce::TextButton spectrumTrigger { "Trigger Spectrum" };
    SpectrumComponent spectrum { deviceManager, &spectrumTrigger };

    juce::TextButton step1Button { "step 1" }, step2Button { "step 2" }, step3Button { "step 3" },
        step4Button { "step 4" }, step5Button { "step 5" }, step6Button { "step 6" };

    juce::TextEditor step1Text, step2Text, step3Text, step4Text, step5Text, step6Text;
    juce::TextEditor trackerMissingText;

    // In orange in place of a step's text, when one of its activities could
    // not start, failed, or lost data.
    juce::TextEditor warningText;

    juce::TextEditor audioResultText;
    juce::TextEditor zipResultText;

    // What the "Make my HRTF" button made, in the same place as the zip's
    // result: the text above, the picture below.
    juce::TextEditor hrtfResultText;
    juce::ImageComponent hrtfPicture;

    juce::Label footerLabel;

    juce::TextButton hrtfButton { "HRTF measurement" };
    juce::TextButton systemCalibrationButton { "System calibration" };
    juce::TextButton zipButton { "Zip files" };
    juce::TextButton makeHrtfButton { "Make my HRTF" };
    juce::TextButton calibrationButton { "Calibration" };
    juce::TextButton checkAudioButton { "Check audio " };

    StoreZipThread zipThread;

    // The zip thread publishes its progress atomically; the bar reads this
    // message-thread copy, which the progress timer refreshes.
    double zipProgressShown = 0.0;
    juce::ProgressBar zipProgressBar { zipProgressShown };

    HrtfThread hrtfThread;

    // Between the click that started an HRTF job and the tick that shows its end.
    bool hrtfJobPending = false;
    double hrtfProgressShown = 0.0;
    juce::ProgressBar hrtfProgressBar { hrtfProgressShown };

    Bridge bridge;

    // Looks for the tracker while no port is connected, on a thread of its
    // own; destroyed before the bridge.
    TrackerDiscovery trackerDiscovery;

    // The tracker's port stopped working since the last search started; and
    // an activity that needed it is being ended for that.
    bool trackerWasLost = false;
    bool trackerLostDuringActivity = false;

    // The wizard's timer hands it the tracker's angles and adds its coverage points.
    BinauralHeadView headView;

    // Every magnetometer calibration run starts with startRun(); once fitDone
    // is set, getFitOutcome() says whether the new calibration is in use.
    CalibrationThread calibrationThread;

    juce::Label rotateLabel;
    juce::Label rotationSpeedLabel;

    bool soundCardFound = false;

    // The card's name in the device list while it is open, and what went
    // wrong the last time it could not be opened.
    juce::String soundCardName, soundCardProblem;
    juce::uint32 measurementStartMs = 0;
    juce::uint32 systemCalibrationStartMs = 0;
    int lastCoverageTick = 0;
    double calibrationProgress = 0.0;
    double systemCalibrationProgress = 0.0;
    double measurementProgress = 0.0;

    juce::ProgressBar calibrationProgressBar { calibrationProgress };
    juce::ProgressBar systemCalibrationProgressBar { systemCalibrationProgress };
    juce::ProgressBar measurementProgressBar { measurementProgress };

    juce::ImageComponent roomSetupImage;
    juce::ImageComponent calibrationSetupImage;

    juce::Slider rotationSpeedSlider;

    // The measurement's head-orientation log, in its file while it grows.
    LiveMeasurementLog liveLog;

    // The rate of the recording that runs, to say how much a loss was.
    double recordingRateHz = 0.0;

    // Whether the recording that runs still gets its sound into its file,
    // and the first fault seen, which ends it.
    RecordingWatch recordingWatch;
    RecordingWatch::Fault recordingFault = RecordingWatch::Fault::none;
    juce::uint32 recordingStartMs = 0;

    // The WAV of the measurement that runs or ran last.
    juce::File measurementWav;

    // The last measurement's log and how many lines it must have, so that
    // the archive check can tell a log changed since.
    juce::File lastMeasurementLogFile;
    juce::int64 lastMeasurementLogLines = 0;

    // The packaging report prepared at the zip click, shown once the archive
    // has been written and checked; its archive is empty when no job runs.
    PackagingReport pendingPackagingReport;

    // A calibration run accepted by the user before its fit had finished:
    // the timer tells its outcome once it has.
    bool calibrationOutcomePending = false;

    // The audio check's passes so far and when the count last moved.
    int audioCheckPassesSeen = 0;
    juce::uint32 audioCheckProgressMs = 0;

    // Buttons whose posted click has not arrived yet.
    juce::Array<juce::Button*> clicksInFlight;

    // Counts the starts of activities; a posted click carries the count of
    // the run it was posted for.
    int activityRun = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
