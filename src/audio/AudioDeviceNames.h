#pragma once

#include <juce_core/juce_core.h>

/*  The measurement sound card as the audio set-up finds it: the JUCE device
    type that gives the app the card's input to itself, and the exact name
    under which that type lists the card's capture side. The card is
    recognised by this name alone; a card listed under any other name, even
    one differing only in case or spacing, is not the measurement card.
*/

#if JUCE_WINDOWS

/** WASAPI in exclusive mode: no other application shares the input, and
    Windows neither mixes nor resamples it. */
inline constexpr const char* kAudioDeviceTypeName = "Windows Audio (Exclusive Mode)";

/** The card's capture endpoint as WASAPI names it: the endpoint's name, then
    the USB product name in parentheses. */
inline constexpr const char* kSoundCardInputName = "Microphone (USB Advanced Audio Device)";

#elif JUCE_LINUX

/** JUCE's ALSA device type. It lists ALSA's PCM devices; the card's "hw"
    device among them opens the hardware directly, for this app alone, with
    no mixing (dsnoop) and no conversion (plug). */
inline constexpr const char* kAudioDeviceTypeName = "ALSA";

/** The card's "hw" capture device as JUCE's ALSA type names it: ALSA's
    description of the device with its lines joined by "; ". The first line
    is the card's name (the USB product name, as the USB audio driver takes
    it), a comma, and the PCM's name, which that driver calls "USB Audio";
    the second line is how alsa.conf describes every "hw" device. The other
    devices of the same card ("front", "dsnoop", ...) share the first line and
    differ in the second. */
inline constexpr const char* kSoundCardInputName =
    "USB Advanced Audio Device, USB Audio; Direct hardware device without any conversions";

#else
 #error "The sound card's device type and name are not known for this platform"
#endif
