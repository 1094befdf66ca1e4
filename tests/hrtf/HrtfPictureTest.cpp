#include "../TestFiles.h"

#include "hrtf/HrtfPicture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double kPi = 3.141592653589793;

/** A head whose left ear is 12 dB louder at +90 than in front and 12 dB
    quieter at -90, at every frequency, and hears the left ear first on
    the left; measured every 10 degrees round the horizontal plane but for
    a gap behind on the right. */
[[nodiscard]] HrtfSummary leftLoudOnTheLeft()
{
    HrtfSummary summary;

    for (int f = 0; f < 48; ++f)
        summary.frequenciesHz.push_back (static_cast<float> (200.0 * std::pow (100.0, f / 47.0)));

    for (int azimuth = -180; azimuth < 180; azimuth += 10)
    {
        if (azimuth > -170 && azimuth < -120)
            continue;

        const auto side = std::sin (azimuth * kPi / 180.0);
        HrtfSummary::HorizontalDirection direction;
        direction.azimuthDeg = azimuth;
        direction.itdMicroseconds = 650.0 * side;
        direction.leftLevelDb.assign (summary.frequenciesHz.size(), static_cast<float> (-3.0 + 12.0 * side));
        summary.horizontal.push_back (direction);
        summary.directions.push_back ({ azimuth < 0 ? azimuth + 360.0 : azimuth, 0.0, 1.5 });
    }

    return summary;
}

[[nodiscard]] float distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getFloatRed() - b.getFloatRed()) + std::abs (a.getFloatGreen() - b.getFloatGreen())
        + std::abs (a.getFloatBlue() - b.getFloatBlue());
}

/** The level the legend gives the colour at a pixel: the legend's row of
    the nearest colour, from the top of the scale down. */
[[nodiscard]] float legendLevelOf (const juce::Image& image, const HrtfPictureLayout& layout, juce::Colour colour, float topDb)
{
    const auto legend = layout.legend;
    auto bestRow = 0;
    auto best = 1.0e9f;

    for (int y = 0; y < legend.getHeight(); ++y)
    {
        const auto d = distance (image.getPixelAt (legend.getCentreX(), legend.getY() + y), colour);

        if (d < best)
        {
            best = d;
            bestRow = y;
        }
    }

    return topDb - kHrtfPictureRangeDb * (static_cast<float> (bestRow) + 0.5f) / static_cast<float> (legend.getHeight());
}
} // namespace

// The picture must show the left ear louder on the left, read through its
// own legend: a level map drawn mirrored, upside down in colour or off its
// legend would tell the user the file is wrong when it is right, or the
// reverse.
TEST (HrtfPicture, ShowsTheLeftEarLouderOnTheLeftAsItsLegendReadsIt)
{
    const auto summary = leftLoudOnTheLeft();
    const auto image = drawHrtfPicture (summary, "PinnavoxHRTF.sofa: 31 directions");
    const HrtfPictureLayout layout (image.getWidth(), image.getHeight());

    // The loudest level, 9 dB, is at the top of a scale on 5 dB steps.
    constexpr auto topDb = 10.0f;

    const auto levelAt = [&] (double azimuth, double hz)
    {
        const auto x = juce::roundToInt (HrtfPictureLayout::xOfAzimuth (layout.levelMap, azimuth));
        const auto y = juce::roundToInt (layout.yOfFrequency (hz));
        return legendLevelOf (image, layout, image.getPixelAt (x, y), topDb);
    };

    for (const auto hz : { 500.0, 4000.0, 15000.0 })
    {
        SCOPED_TRACE (hz);
        EXPECT_NEAR (levelAt (90.0, hz), 9.0f, 1.5f) << "the left";
        EXPECT_NEAR (levelAt (0.0, hz), -3.0f, 1.5f) << "the front";
        EXPECT_NEAR (levelAt (-90.0, hz), -15.0f, 1.5f) << "the right";
        EXPECT_NEAR (levelAt (30.0, hz), 3.0f, 1.5f) << "between the left and the front";
    }

    // The listener's left is on the picture's left, in every plot.
    EXPECT_LT (HrtfPictureLayout::xOfAzimuth (layout.levelMap, 90.0), HrtfPictureLayout::xOfAzimuth (layout.levelMap, -90.0));

    // Where nothing was measured nearby, nothing is painted from afar.
    const auto gapX = juce::roundToInt (HrtfPictureLayout::xOfAzimuth (layout.levelMap, -145.0));
    const auto gap = image.getPixelAt (gapX, juce::roundToInt (layout.yOfFrequency (1000.0)));
    const auto near = image.getPixelAt (juce::roundToInt (HrtfPictureLayout::xOfAzimuth (layout.levelMap, -115.0)),
                                        juce::roundToInt (layout.yOfFrequency (1000.0)));
    EXPECT_GT (distance (gap, near), 0.2f);

    // The delay between the ears: above the plot's middle (the left ear
    // first) on the left, below it on the right.
    const auto itdColumn = [&] (double azimuth)
    {
        const auto x = juce::roundToInt (HrtfPictureLayout::xOfAzimuth (layout.itdPlot, azimuth));
        const auto pointColour = juce::Colour (0xff42a5f5);

        for (int y = layout.itdPlot.getY(); y < layout.itdPlot.getBottom(); ++y)
            if (distance (image.getPixelAt (x, y), pointColour) < 0.1f)
                return y;

        return -1;
    };

    EXPECT_GT (itdColumn (90.0), layout.itdPlot.getY());
    EXPECT_LT (itdColumn (90.0), layout.itdPlot.getCentreY() - layout.itdPlot.getHeight() / 4);
    EXPECT_GT (itdColumn (-90.0), layout.itdPlot.getCentreY() + layout.itdPlot.getHeight() / 4);
}

// The picture is a whole PNG under its name or nothing, and never takes the
// place of a file already there.
TEST (HrtfPicture, IsWrittenWholeAndNeverOverAnotherFile)
{
    ScratchFolder scratch;
    const auto sofa = scratch / "PinnavoxHRTF(2).sofa";
    const auto png = pictureFileFor (sofa);
    EXPECT_EQ (png.getFileName(), "PinnavoxHRTF(2).png");

    const auto image = drawHrtfPicture (leftLoudOnTheLeft(), "a title", 600, 450);
    ASSERT_TRUE (writePictureFile (image, png).wasOk());
    const auto read = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (read.isValid());
    EXPECT_EQ (read.getWidth(), 600);
    EXPECT_EQ (read.getPixelAt (300, 300), image.getPixelAt (300, 300));

    const auto before = png.loadFileAsString();
    EXPECT_TRUE (writePictureFile (drawHrtfPicture ({}, "another", 200, 150), png).failed());
    EXPECT_EQ (png.loadFileAsString(), before);

    EXPECT_TRUE (writePictureFile (image, scratch / "stopped.png", []
                                   { return true; })
                     .failed());
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "no temporary file left";
}
