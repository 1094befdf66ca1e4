// The head tracker as the wizard finds it and keeps it: the search that
// steps 2, 4 and 5 start when no tracker is connected, which probes the
// serial ports on a thread of its own while the step shows which port is
// being tried; and what follows when the tracker's port stops working.
//
// The progress timer watches both: it takes the search's result, shows the
// step's controls once the tracker is there, and ends an activity that needs
// the tracker when its port is lost, by posting the activity's click.

#include "wizard/MainComponent.h"

#include "wizard/WizardTexts.h"

namespace
{
/** A port as users know it: COM3 rather than //./COM3. */
juce::String portDisplayName (const juce::String& devicePath)
{
    return devicePath.startsWith ("//./") || devicePath.startsWith ("\\\\.\\") ? devicePath.substring (4) : devicePath;
}
} // namespace

bool MainComponent::connectTracker()
{
    if (! bridge.isConnected() && ! trackerDiscovery.isSearching())
    {
        // A loss not yet seen by the timer is old news once a new search starts.
        (void) bridge.takePortLost();
        trackerWasLost = false;
        trackerDiscovery.start();
    }

    return bridge.isConnected();
}

juce::String MainComponent::trackerSearchMessage() const
{
    juce::String text (WizardTexts::trackerSearchText);
    const auto progress = trackerDiscovery.getProgress();

    if (progress.portCount > 0)
        text << "\n\nTrying " << portDisplayName (progress.devicePath) << " (" << (progress.portIndex + 1)
             << " of " << progress.portCount << ").";

    return text;
}

void MainComponent::showTrackerStep (int step)
{
    const auto connected = bridge.isConnected();
    const auto searching = trackerDiscovery.isSearching();
    const auto stepButtonText = juce::String ("'step ") + juce::String (step) + "'";
    const auto lostText = juce::String (WizardTexts::trackerLostText) + stepButtonText + " to find it again.";

    if (step == 2)
    {
        calibrationButton.setVisible (connected);
        step2Text.setVisible (connected);
        trackerMissingText.setVisible (! connected);
        warningText.setVisible (false);

        if (connected)
            showCalibrationOutcome();
        else
            trackerMissingText.setText (searching ? trackerSearchMessage() : trackerWasLost ? lostText
                                                                                            : juce::String (WizardTexts::trackerNotFoundText));

        return;
    }

    jassert (step == 4);
    const auto ready = connected && soundCardFound;
    hrtfButton.setVisible (ready);
    step4Text.setVisible (ready);
    trackerMissingText.setVisible (! ready);
    warningText.setVisible (false);

    if (ready)
        return;

    if (searching)
        trackerMissingText.setText (trackerSearchMessage());
    else if (trackerWasLost && soundCardFound)
        trackerMissingText.setText (lostText);
    else
        trackerMissingText.setText (soundCardFound ? juce::String (WizardTexts::trackerOrSoundCardNotFoundText)
                                                   : withSoundCardProblem (WizardTexts::trackerOrSoundCardNotFoundText));
}

void MainComponent::refreshTrackerStep()
{
    if (step2Button.getToggleState())
    {
        showTrackerStep (2);
    }
    else if (step4Button.getToggleState())
    {
        // A measurement that the loss has just ended shows its summary there,
        // which says so; only its button goes.
        if (warningText.isVisible())
            hrtfButton.setVisible (hrtfButton.isVisible() && bridge.isConnected());
        else
            showTrackerStep (4);
    }
}

void MainComponent::watchTracker()
{
    if (trackerDiscovery.isSearching())
    {
        if (const auto found = trackerDiscovery.finish (bridge))
        {
            // The heading is zeroed where step 2 was selected, as it is when
            // the tracker was there already.
            if (*found && step2Button.getToggleState())
                bridge.resetHeading();

            refreshTrackerStep();
        }
        else if (trackerMissingText.isVisible() && (step2Button.getToggleState() || step4Button.getToggleState()))
        {
            const auto text = trackerSearchMessage();

            if (trackerMissingText.getText() != text)
                trackerMissingText.setText (text);
        }

        return;
    }

    if (bridge.takePortLost())
    {
        trackerWasLost = true;
        trackerLostDuringActivity = calibrationButton.getToggleState() || hrtfButton.getToggleState();

        if (! trackerLostDuringActivity)
            refreshTrackerStep();
    }

    if (! trackerLostDuringActivity)
        return;

    // The activity cannot go on without the tracker: a calibration run
    // would wait for samples forever, a measurement would record a quarter
    // of an hour with the head's angles frozen. Its own click ends it, with
    // its files whole; the step says why once it has ended.
    if (calibrationButton.getToggleState())
    {
        postClick (calibrationButton);
    }
    else if (hrtfButton.getToggleState())
    {
        postClick (hrtfButton);
    }
    else
    {
        trackerLostDuringActivity = false;
        refreshTrackerStep();
    }
}

juce::String MainComponent::withTrackerLossNote (const juce::String& recordingProblems) const
{
    if (! trackerLostDuringActivity)
        return recordingProblems;

    const juce::String note (WizardTexts::trackerLostDuringMeasurementText);
    return recordingProblems.isEmpty() ? note : note + "\n\n" + recordingProblems;
}
