#pragma once

#include "hrtf/HrtfExtraction.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

/*  The picture of a user's HRTF that is written beside its SOFA file and
    shown in step 6: enough to see at a glance that the file is the user's
    own and the right way round, without a SOFA viewer. It needs
    juce_graphics, so it is built into ui; drawing and writing use a
    software image and may run on any thread.
*/

/** Where the picture's three plots lie, and how their axes map, for a
    picture of a given size. Azimuth runs from 180 degrees on the left edge
    to -180 on the right, so that the listener's left (+90) is on the
    picture's left. */
struct HrtfPictureLayout
{
    explicit HrtfPictureLayout (int width, int height);

    /** The interaural time difference over azimuth, in the horizontal plane. */
    juce::Rectangle<int> itdPlot;

    /** Where the directions lie: azimuth across, elevation up. */
    juce::Rectangle<int> directionsPlot;

    /** The left ear's level: azimuth across, frequency up on a log axis. */
    juce::Rectangle<int> levelMap;

    /** The level map's colours, loudest at the top. */
    juce::Rectangle<int> legend;

    /** The x of an azimuth (degrees) in a plot. */
    [[nodiscard]] static float xOfAzimuth (juce::Rectangle<int> plot, double azimuthDeg) noexcept;

    /** The y of a frequency in the level map. */
    [[nodiscard]] float yOfFrequency (double hz) const noexcept;
};

/** The frequencies the level map spans, its log axis running up. */
constexpr double kHrtfPictureLowestHz = 200.0;
constexpr double kHrtfPictureHighestHz = 20000.0;

/** The levels the colour map spans, below the loudest level in the picture. */
constexpr float kHrtfPictureRangeDb = 40.0f;

/** Draws the picture of summary, titled title (the file's name and how many
    directions it holds), into a new software image. Pure; any thread. */
[[nodiscard]] juce::Image drawHrtfPicture (const HrtfSummary& summary, const juce::String& title, int width = 1200, int height = 900);

/** The picture's file for a SOFA file: beside it, with its base name and ".png". */
[[nodiscard]] juce::File pictureFileFor (const juce::File& sofaFile);

/** Writes image as a PNG to destination, complete or not at all: under a
    temporary name beside it first, which takes destination's name only
    once whole, and never in place of an existing file. shouldStop, asked
    before the rename, ends the writing and leaves no file. Any thread. */
[[nodiscard]] juce::Result writePictureFile (const juce::Image& image, const juce::File& destination,
                                             const std::function<bool()>& shouldStop = {});
