#pragma once

/*  The fixed English texts of the wizard panel. They are shown to the user
    exactly as written here, typing errors included: other documents and the
    users' manual quote them. */

namespace WizardTexts
{
inline constexpr const char* step1Text =
    "You have done the preparations described in the manual:\n"
    "\n"
    "You are sitting on a swivel chair, facing a loudspeaker, which is approximately at the same height as your head and is pointing directly to you. There are no reflecting objects in the ellipsoic volume surrounding you and the loudspeaker.\n"
    "\n"
    "You have downloaded the stimulus sound file on a music device, which is connected via a cable to the loudspeaker.\n"
    "\n"
    "You have switched off everything that could possibly interfere with the measurement (bluethooth, wifi, all other programs). Also, you have made sure that the laptop is running on its internal battery and is not in power saving mode.\n"
    "\n"
    "You have installed the head mount correctly and plugged the cables into the laptop on your lap. Rotating your head in all directions, you convince yourself that the in-ear microphones will not pop out during the measurement and the cables do not restrict your head movement.\n"
    "\n"
    "If so, you are ready for step 2.";

inline constexpr const char* step2Text =
    "The animated head shown on the left will help you throughout the measurement. \n"
    " \n"
    "With the headtracker positioned in the middle of your forehead, the animated head should mirror your head movements, yet its movement is likely to be unstable, because the head tracker requires calibration. \n"
    " \n"
    "To this end, you press the calibration button and you rotate your head for 30 seconds in all possible orientations, as in the actual measurement but faster. Try to make large rotations, in all directions and don't forget to also rotate on the chair. \n"
    " \n"
    "If the head movement is still unstable after calibration, rerun the procedure, in search of the limits of the mobility of your neck joints.\n"
    "\n"
    "If not, go to step 3. ";

inline constexpr const char* step3Text =
    "Now we will check the audio quality of the recorded signals. First, make sure the sound level of the audio is as high as possible, while still comfortable to you (for fifteen minutes).\n"
    " \n"
    "Next, direct your head towards the sound source and press the quality check button (and hold your head still for 5s). \n"
    " \n"
    "You may be asked to increase/decrease the volume of the microphone and rerun the quality test, until the volume is okay.\n"
    " \n"
    "If the quality is still insufficient, this may be due to a problem with the in-ear microphones, or the acoustic properties of the room : either the room is too reverberant or there is too much background noise. \n"
    " \n"
    "If the audio quality passed the test, go to step 4.";

inline constexpr const char* step4Text =
    "Now you are ready to start your HRTF measurement.\n"
    " \n"
    "You start the measurement by pressing the start button, with your face directed straight at the sound source. \n"
    " \n"
    "During the ensuing 15 minutes, you rotate your head such that you sample the sphere surrounding your head sufficiently in all directions. \n"
    " \n"
    "To help you cover the full sphere, you will get an animation of the approximate sampling of the sphere. \n"
    " \n"
    "Don't move too fast (red means too fast). \n"
    "\n"
    "Move your head but not your shoulders! \n"
    "\n"
    "After the measurement, you can proceed to step 5.";

inline constexpr const char* step5Text =
    "Next, you will measure the system response. \n"
    " \n"
    "Remove the chair, take the microphones out of your ears (but not out of the ear mounts) and the sound card out of the head strap, stretch your arm as far out as possible and position the microphones (dangling from you hand) at approximately the position where your head was during the measurement. During the 30s measurement, you may move the microphones slowly around in the area where your head was. \n"
    " \n"
    "You may want to put on some ear protection (headphones or earphones) to muffle the sounds from the speaker, because you should keep the audioplayer at the same volume.\n"
    " \n"
    "Make sure that you are standing behind the microphones (as seen from the loudspeaker). This way, you maximally separate the direct sound from the reflections on your body/arm.";

// The panel ends this text with MainComponent::kContactEmailAddress.
inline constexpr const char* step6Text =
    "Having measured both the HRTF and system response, you have collected all the necessary data to extract your HRTF. \n"
    " \n"
    "Press the 'Zip Files' button, to zip all necessary measurment data into one file. It will upload the latest measurement and calibration files. If for some reason, these are the wrong files, you can replace these manually in the zip-file. Upload this file via we-transfer and send the link to ";

inline constexpr const char* trackerMissingText = "The head tracker is not found. Please connect the head tracker, and press 'step2'.";
inline constexpr const char* audioResultText = "No audio checks have been carried out yet.";

// What a step shows in place of its controls when its device is missing.
inline constexpr const char* trackerNotFoundText = "The head tracker is not found.\n\nPlease connect the head tracker and press 'step2'.";
inline constexpr const char* soundCardNotFoundText = "The Axagon sound card is not found.\n\nPlease connect the sound card and press 'step3'.";
inline constexpr const char* trackerOrSoundCardNotFoundText = "The head tracker or Axagon sound card is not found.\n\nPlease connect them and press 'step4'.";
inline constexpr const char* rotateText = "Rotate the IMU in all possible orientations. \n "
                                          "Time remainging:  ";
inline constexpr const char* rotationSpeedText = "rotation speed";

// The action buttons' captions while their activity runs, and after the
// first one has ended (these replace the first captions for good).
inline constexpr const char* abortCaption = "Abort";
inline constexpr const char* calibrationCaption = "Calibration";
inline constexpr const char* hrtfMeasurementCaption = "HRTF Measurement";

// Step 3's text once an audio check has been evaluated: the same advice
// without its last line.
inline constexpr const char* step3CheckedText =
    "Now we will check the audio quality of the recorded signals. First, make sure the sound level of the speakers is as high as possible, while still comfortable to you (for fifteen minutes).\n"
    " \n"
    "Next, direct your head towards the sound source and press the quality check button (and hold your head still for 5s). \n"
    " \n"
    "You may be asked to increase/decrease the volume of the microphone and rerun the quality test, until the volume is okay.\n"
    " \n"
    "If the quality is still insufficient, this may be due to a problem with the in-ear microphones, or the acoustic properties of the room : either the room is too reverberant or there is too much background noise.";

// The audio check's verdicts, in the order the rules are applied.
inline constexpr const char* levelTooLowText = "The sound level of the microphones is too low. Make sure the microphones are inserted in the pink microphone input on the USB adapter. If so, increase the volume of the microphones in the audio settings. Rerun the audio check.";
inline constexpr const char* levelTooHighText = "The sound level of the microphones is too high. Reduce the volume of the microphones in the audio settings, and rerun the audio check.";
inline constexpr const char* microphonesUnbalancedText = "The sound level of one microphone seems to be significantly lower compared that of the other. Make sure that the microphones are fitted properly in your ears, with the microphones directed outwards. Also make sure that your face is directed towards the sound source, when hitting the audio check button.";
inline constexpr const char* roomTooReverberantText = "Make sure that the speaker is at the maximum volume that is still comfortable to you. If this is the case, this room is too reverberant and you'll have to find another room";
inline constexpr const char* audioCheckPassedText = "All audio checks have been successfully passed. You are ready to roll! ";

// The zip button's report: what is missing, or which files went into which
// archive, with a warning when the measurement looks too short.
inline constexpr const char* measurementFilesMissingText = "The measurement files are missing. Go to step 4 and carry out the measurement.";
inline constexpr const char* calibrationFileMissingText = "The calibration file is missing. Go to step 5 and carry out the calibration.";
inline constexpr const char* zippedFilesText = "The following files \n \n";
inline constexpr const char* zippedIntoText = "\n\n have been zipped into \n\n ";
inline constexpr const char* smallMeasurementText = "\n \nNevertheless, the latest measurement wav-file \n\n";
inline constexpr const char* smallMeasurementSizeText = "\n \nappears to be too small to be correct. It's size is ";
inline constexpr const char* smallMeasurementAdviceText = " MB, whereas it should be around 150 MB. Select the correct files and replace the first two files manually in the zip-file. \n\nOr redo the measurement.";
inline constexpr const char* smallMeasurementTailText = "\n \n testje ";

// The "Make my HRTF" button's report: while the HRTF is made, what was made
// (the file's name and size follow), or in orange why nothing was.
inline constexpr const char* hrtfInProgressText = "Your HRTF is being made from the latest measurement and calibration files:\n\n";
inline constexpr const char* hrtfMadeText = "Your HRTF is ready: ";
inline constexpr const char* hrtfDirectionsText = " directions, in your Documents folder. Load it in any program that reads SOFA files.";
inline constexpr const char* hrtfPictureText = "\nIts picture: ";
inline constexpr const char* hrtfFailedText = "Your HRTF could not be made.\n\n";
inline constexpr const char* trackerSettingsMissingText =
    "The head tracker's calibration file (HeadTrackerSettings.csv) is missing from your Documents folder. Go to step 2 and calibrate the head tracker.";

//==============================================================================
// Messages of our own, shown in orange where a step's texts are when one of
// its activities could not start, failed, or lost data.

inline constexpr const char* calibrationRejectedText =
    "The calibration failed, so the previous calibration is kept.\n\n"
    "Press 'Calibration' to calibrate again, and turn your head more widely in all directions: "
    "nod, tilt it towards both shoulders, and turn around on the chair.";

inline constexpr const char* calibrationNotSavedText =
    "The calibration could not be saved in your Documents folder. It is used until you close the app, "
    "but the next start will use the previous one.\n\n"
    "Make free space there, then press 'Calibration' to calibrate again.";

inline constexpr const char* calibrationStillFittingText =
    "The previous calibration is still being computed. Wait a moment, then press 'Calibration' again.";

// While the tracker is looked for, in place of the step's text; the port
// being tried follows.
inline constexpr const char* trackerSearchText =
    "Looking for the head tracker on the serial ports. Each port takes two seconds to try.";

// The tracker's port stopped working: it was unplugged, or its cable or
// adapter failed. The step's button to press follows.
inline constexpr const char* trackerLostText =
    "The head tracker was disconnected.\n\nPlug it back in, then press ";

inline constexpr const char* trackerLostDuringMeasurementText =
    "The head tracker was disconnected, so the measurement was ended there. Its recording and head-orientation log are kept up to that moment.\n\n"
    "Plug the tracker back in, press 'step 4' to find it again, and measure again.";

inline constexpr const char* audioCheckStalledText =
    "The audio check could not be completed: the sound card stopped delivering sound.\n\n"
    "Check that the sound card is connected, then press 'step 3' and rerun the audio check.";

// A check in which one of the one-second captures was silent while others
// were not: its figures cannot be trusted.
inline constexpr const char* silentCaptureText =
    "One of the audio check's captures was silent: for a second, no sound came from the microphones. "
    "This happens when a microphone input is muted, or when the sound card starts delivering sound late.\n\n"
    "Make sure that the microphones are not muted in the audio settings, and rerun the audio check.";
} // namespace WizardTexts
