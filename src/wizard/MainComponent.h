#pragma once

#include "audio/AudioRecorder.h"
#include "audio/AudioRecords.h"
#include "audio/SpectrumComponent.h"
#include "calibration/CalibrationThread.h"
#include "headview/BinauralHeadView.h"
#include "tracker/Bridge.h"
#include "wizard/ResultPackaging.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The whole user interface: the six wizard steps, their texts and controls,
    and the owner of every subsystem object the wizard drives. It is the
    listener of all wizard buttons and owns the 50 ms progress timer.

    Message thread only. Other threads reach its data only through the
    process-wide records. */
class MainComponent final : public juce::Component
    , public juce::Button::Listener
    , public juce::Timer
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void buttonClicked (juce::Button* button) override;

    /** Finds the head tracker among the serial ports and keeps it polled.
        Returns at once when it is already connected; otherwise blocks the
        message thread for two seconds per port it probes. */
    bool connectTracker();

    /** Opens the measurement sound card and attaches the recorder to it, until
        that has succeeded once; soundCardFound tells whether it has. Returns
        true only when this call opened the card: false when it failed and
        when the card was already open, which is left untouched. */
    bool initialiseAudio();

    void timerCallback() override;

    /** Writes every sample in measurementLog to a new PinnavoxMeasurement*.csv
        in the Documents folder; the measurement's stop calls it once the log
        is no longer active. Blocks the message thread while it writes (under
        a tenth of a second for a whole measurement, about half of it waiting
        for the disk). Returns the file, or an empty juce::File if it could
        not be written completely. */
    juce::File writeMeasurementLog();

    /** The newest file directly in the Documents folder whose name matches
        the wildcard pattern; an empty juce::File if there is none. */
    juce::File findLatestDocumentsFile (const juce::String& pattern);

    /** The zip button's step: finds the newest measurement WAV and CSV and
        system-response WAV, shows in zipResultText what is missing or what
        goes into which archive (with a warning for a short measurement), and
        starts zipThread on them with zipProgressBar shown. A click while the
        previous archive is still being written is ignored, so that its files
        stay as they were. */
    void packageResults();

    /** For the progress timer, once a tick: shows the zip thread's progress
        on zipProgressBar, and hides the bar once the archive is complete. */
    void refreshZipProgress();

    /** The address that ends the step 6 text, where users send their upload link. */
    static constexpr const char* kContactEmailAddress = "measurements@pinnavox.com";

    /** The footer's text: the product name and version. */
    static juce::String footerText();

private:
    friend struct MainComponentTestAccess;

    void applyStepTextSettings (juce::TextEditor& editor, const juce::String& text);
    void applyResultTextSettings (juce::TextEditor& editor, const juce::String& text);
    void addActionButton (juce::TextButton& button);

    // Declaration order is construction order: lookAndFeel comes first so that
    // it outlives every component that uses it.
    juce::LookAndFeel_V4 lookAndFeel;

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
    juce::TextEditor audioResultText;
    juce::TextEditor zipResultText;

    juce::Label footerLabel;

    juce::TextButton hrtfButton { "HRTF measurement" };
    juce::TextButton systemCalibrationButton { "System calibration" };
    juce::TextButton zipButton { "Zip files" };
    juce::TextButton calibrationButton { "Calibration" };
    juce::TextButton checkAudioButton { "Check audio " };

    StoreZipThread zipThread;

    // The zip thread publishes its progress atomically; the bar reads this
    // message-thread copy, which the progress timer refreshes.
    double zipProgressShown = 0.0;
    juce::ProgressBar zipProgressBar { zipProgressShown };

    Bridge bridge;

    // The wizard's timer hands it the tracker's angles and adds its coverage points.
    BinauralHeadView headView;

    // Every magnetometer calibration run starts with startRun(); once fitDone
    // is set, getFitOutcome() says whether the new calibration is in use.
    CalibrationThread calibrationThread;

    juce::Label rotateLabel;
    juce::Label rotationSpeedLabel;

    bool soundCardFound = false;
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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
