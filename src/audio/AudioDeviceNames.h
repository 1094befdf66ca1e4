#pragma once

#include <juce_core/juce_core.h>

/*  The measurement sound card as the audio set-up finds it: the JUCE device
    type that gives the app the card's input to itself, the exact name under
    which that type lists the card's capture side, and the card's own product
    name, which every name the card is listed under holds.

    The exact name is the first choice. Windows builds it from two parts,
    "<endpoint> (<device>)": the endpoint part is translated with Windows
    ("Mikrofon" in German) and can be renamed by the user, and a second unit,
    or the same one in another USB socket, becomes "2- <device>". So where no
    device has the exact name, the one capture device whose name holds the
    product name is the card (see chooseSoundCardInput()).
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

/** The card's USB product name. Windows puts it in parentheses behind the
    endpoint's name (after "2- " and so on for further units); ALSA starts the
    names of all the card's devices with it. Case and spacing as the card
    reports it. */
inline constexpr const char* kSoundCardProductName = "USB Advanced Audio Device";
