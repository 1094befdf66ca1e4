#pragma once

#include "tracker/SensorStores.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>

/*  The magnetometer calibration kept between sessions, in one small text file,
    HeadTrackerSettings.csv in the user's Documents folder.

    The file holds fifteen numbers, each written with exactly five decimals and
    followed by ", " (the last one too), with no line break: offset x, y, z;
    radii x, y, z; then the transform row by row. Numbers always use a full
    stop, whatever the user's locale. The reader is forgiving about layout
    (commas without blanks, line breaks, extra fields after the fifteenth) but
    not about content: a file that does not supply fifteen numbers making a
    calibration the tracker can use (finite values, positive radii) is treated
    like a missing one, because an empty, truncated or edited file would
    otherwise put a zero radius in front of every tracker sample.

    Loading and saving run on the message thread.
*/

/** The file's name in the user's Documents folder. */
constexpr const char* kTrackerSettingsFileName = "HeadTrackerSettings.csv";

/** The calibration used when there is no usable settings file: a fit of a
    typical tracker, kept to the exact float values it produced. */
[[nodiscard]] MagnetometerCalibration defaultMagnetometerCalibration() noexcept;

/** A settings file's bytes as the text the reader reads: UTF-8 or, after a
    byte-order mark, UTF-16 (as Notepad writes it), up to any NUL; in UTF-16
    every character outside ASCII becomes '?'. Pure; any thread. */
[[nodiscard]] std::string decodeTrackerSettings (const void* data, std::size_t size);

/** The calibration a settings file's text holds, or nothing when the text
    does not supply fifteen numbers making a usable calibration. Pure; any
    thread. */
[[nodiscard]] std::optional<MagnetometerCalibration> parseTrackerSettings (std::string_view text);

/** The file's canonical text for a calibration: fifteen numbers with five
    decimals, each followed by ", ". Pure; any thread. */
[[nodiscard]] std::string formatTrackerSettings (const MagnetometerCalibration& calibration);

/** HeadTrackerSettings.csv in the current user's Documents folder. */
[[nodiscard]] juce::File trackerSettingsFile();

/** Sets magnetometerCalibration from the file, or to the defaults if the file
    is missing (or is a directory) or unusable, then rewrites the file in its
    canonical form. Called once while the wizard panel is built, before any
    tracker sample is parsed. */
void loadTrackerSettings (const juce::File& file);

/** loadTrackerSettings on trackerSettingsFile(). */
void loadTrackerSettings();

/** Writes one consistent copy of magnetometerCalibration to the file,
    replacing what was there in one step: the file holds either the old text
    or the new, never a part of either. Returns false, having left the old
    file as it was, when the new text cannot be written in full (no such
    folder, no permission, a full disk); the calibration in memory is never
    affected. */
bool saveTrackerSettings (const juce::File& file);

/** saveTrackerSettings on trackerSettingsFile(). Called when the wizard
    accepts a calibration run and when a measurement starts. */
bool saveTrackerSettings();
