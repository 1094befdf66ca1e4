/*
 * Renders an HRTF summary into one software RGB image holding three plots: the time difference
 * between the ears over horizontal azimuth, the measured directions by azimuth and elevation, and
 * the left ear's level over azimuth and log frequency with a colour legend. drawHrtfPicture builds
 * an HrtfPictureLayout from the image size, which places each plot and maps azimuth and frequency
 * to pixels. Each plot then draws its frame, its axes through the shared helpers, and its data.
 * The level map writes pixels straight into the image, with levels taken from LevelLookup.
 * writePictureFile writes the PNG to a hidden temporary file beside the destination and only then
 * moves it into place.
 */
#include "hrtf/HrtfPicture.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
// The app's own background and text colours, so that the picture sits in
// the panel as if drawn there.
const juce::Colour kBackground (0xff323e44);
const juce::Colour kPlotBackground (0xff263238);
const juce::Colour kText (0xffffffff);
const juce::Colour kGrid (0x40ffffff);
const juce::Colour kPoints (0xff42a5f5);
const juce::Colour kNoData (0xff3c4a50);

constexpr double kAzimuthTicks[] = { 180.0, 90.0, 0.0, -90.0, -180.0 };

// A horizontal direction further than this from any measured one is left
// blank in the level map, rather than painted from a far neighbour.
constexpr double kLargestFilledGapDeg = 20.0;

/** The colour map, from quiet (0) to loud (1): dark to bright, so that it
    reads the same in grey. */
[[nodiscard]] juce::Colour levelColour (float share) noexcept
{
    // Six stops give five equal segments of the 0..1 range.
    static const juce::Colour stops[] = { juce::Colour (0xff000004), juce::Colour (0xff420a68), juce::Colour (0xff932667),
                                          juce::Colour (0xffdd513a), juce::Colour (0xfffca50a), juce::Colour (0xfffcffa4) };
    constexpr auto last = static_cast<int> (std::size (stops)) - 1;
    // For example, share 0.5 gives position 2.5, so the colour lies halfway between stops[2] and
    // stops[3].
    const auto position = std::clamp (share, 0.0f, 1.0f) * static_cast<float> (last);
    // With share 1 the position is 5; the min lowers index to 4 so that index + 1 stays in range,
    // and a fraction of 1 gives stops[5] exactly.
    const auto index = std::min (static_cast<int> (position), last - 1);
    return stops[index].interpolatedWith (stops[index + 1], position - static_cast<float> (index));
}

[[nodiscard]] juce::String azimuthLabel (double azimuthDeg)
{
    const auto degrees = juce::String (juce::roundToInt (azimuthDeg));

    // These exact comparisons match because the callers pass the literal tick values from
    // kAzimuthTicks.
    if (azimuthDeg == 90.0)
        return degrees + " left";

    if (azimuthDeg == -90.0)
        return degrees + " right";

    if (azimuthDeg == 0.0)
        return degrees + " front";

    return degrees;
}

void drawPlotFrame (juce::Graphics& g, juce::Rectangle<int> plot, const juce::String& heading)
{
    g.setColour (kPlotBackground);
    g.fillRect (plot);
    g.setColour (kText);
    g.setFont (juce::Font (17.0f, juce::Font::bold));
    // The heading sits in the 26 pixels above the plot, inside the 30 that the layout's plotIn
    // reserves on top.
    g.drawText (heading, plot.withY (plot.getY() - 26).withHeight (22), juce::Justification::centredLeft);
}

/** Azimuth ticks and grid below a plot, with the axis's name. */
void drawAzimuthAxis (juce::Graphics& g, juce::Rectangle<int> plot, bool grid)
{
    g.setFont (juce::Font (13.0f));

    for (const auto azimuth : kAzimuthTicks)
    {
        const auto x = HrtfPictureLayout::xOfAzimuth (plot, azimuth);

        if (grid)
        {
            g.setColour (kGrid);
            g.drawVerticalLine (juce::roundToInt (x), static_cast<float> (plot.getY()), static_cast<float> (plot.getBottom()));
        }

        g.setColour (kText);
        // Each label gets an 80-pixel box centred on its tick, just below the plot.
        g.drawText (azimuthLabel (azimuth), juce::Rectangle<float> (x - 40.0f, static_cast<float> (plot.getBottom() + 2), 80.0f, 16.0f),
                    juce::Justification::centred);
    }

    g.drawText ("azimuth (degrees)", plot.withY (plot.getBottom() + 18).withHeight (16), juce::Justification::centred);
}

/** Value ticks left of a plot, with grid lines across it. */
void drawValueAxis (juce::Graphics& g, juce::Rectangle<int> plot, const std::vector<std::pair<float, juce::String>>& ticks,
                    const juce::String& name, bool grid = true)
{
    g.setFont (juce::Font (13.0f));

    for (const auto& [y, label] : ticks)
    {
        // Over a colour map, only a tick outside it: a line across would hide levels.
        g.setColour (kGrid);
        // With grid on, the line spans the whole plot; with it off, only a 4-pixel tick is drawn
        // to the left of the plot's edge.
        g.drawHorizontalLine (juce::roundToInt (y), static_cast<float> (grid ? plot.getX() : plot.getX() - 4),
                              static_cast<float> (grid ? plot.getRight() : plot.getX()));
        g.setColour (kText);
        g.drawText (label, juce::Rectangle<float> (static_cast<float> (plot.getX() - 54), y - 8.0f, 50.0f, 16.0f),
                    juce::Justification::centredRight);
    }

    juce::GlyphArrangement text;
    text.addLineOfText (juce::Font (13.0f), name, 0.0f, 0.0f);
    const auto centreY = static_cast<float> (plot.getCentreY());
    const auto x = static_cast<float> (plot.getX() - 62);
    // This shifts the glyphs left by half their width so the name is centred on the origin. The
    // rotation then makes it read upward, and the translation centres it vertically, 62 pixels
    // left of the plot.
    text.justifyGlyphs (0, text.getNumGlyphs(), -text.getBoundingBox (0, -1, true).getWidth() / 2.0f, 0.0f, 0.0f, 0.0f,
                        juce::Justification::left);
    g.setColour (kText);
    text.draw (g, juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi).translated (x, centreY));
}

void drawItdPlot (juce::Graphics& g, const HrtfPictureLayout& layout, const HrtfSummary& summary)
{
    const auto plot = layout.itdPlot;
    drawPlotFrame (g, plot, "Time difference between the ears (horizontal plane)");

    // A head's delay stays within about 800 microseconds; the scale is fixed
    // so that pictures of two measurements compare.
    constexpr double limitUs = 1000.0;
    const auto yOf = [plot] (double us)
    {
        // For example, 500 microseconds in a 200-pixel-high plot lands 50 pixels above the centre.
        // Positive values rise toward the "left ear first" label, and values beyond ±1000 are
        // pinned to the edges.
        return static_cast<float> (plot.getCentreY()) - static_cast<float> (std::clamp (us / limitUs, -1.0, 1.0) * plot.getHeight() / 2.0);
    };

    std::vector<std::pair<float, juce::String>> ticks;

    for (const auto us : { 1000.0, 500.0, 0.0, -500.0, -1000.0 })
        ticks.push_back ({ yOf (us), juce::String (juce::roundToInt (us)) });

    drawValueAxis (g, plot, ticks, "microseconds");
    drawAzimuthAxis (g, plot, true);

    g.setColour (kText.withAlpha (0.6f));
    g.setFont (juce::Font (13.0f));
    g.drawText ("left ear first", plot.reduced (6).removeFromTop (16), juce::Justification::topRight);
    g.drawText ("right ear first", plot.reduced (6).removeFromBottom (16), juce::Justification::bottomRight);

    juce::Path curve;

    // The list is sorted by ascending azimuth, so the single subpath runs from right to left
    // without crossing itself. An empty list leaves the path empty, and nothing is stroked.
    for (const auto& direction : summary.horizontal)
    {
        const juce::Point<float> point (HrtfPictureLayout::xOfAzimuth (plot, direction.azimuthDeg), yOf (direction.itdMicroseconds));

        if (curve.isEmpty())
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }

    g.setColour (kPoints);
    g.strokePath (curve, juce::PathStrokeType (1.5f));

    // The dots are drawn after the line so they sit on top of it.
    for (const auto& direction : summary.horizontal)
        g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre ({ HrtfPictureLayout::xOfAzimuth (plot, direction.azimuthDeg), yOf (direction.itdMicroseconds) }));
}

void drawDirectionsPlot (juce::Graphics& g, const HrtfPictureLayout& layout, const HrtfSummary& summary)
{
    const auto plot = layout.directionsPlot;
    drawPlotFrame (g, plot, "Directions measured (" + juce::String (summary.directions.size()) + ")");

    const auto yOf = [plot] (double elevationDeg)
    {
        // Elevations of +90 and -90 map to the top and bottom edges, and 0 maps to the centre
        // line.
        return static_cast<float> (plot.getCentreY()) - static_cast<float> (std::clamp (elevationDeg, -90.0, 90.0) / 90.0 * plot.getHeight() / 2.0);
    };

    std::vector<std::pair<float, juce::String>> ticks;

    for (const auto elevation : { 90.0, 45.0, 0.0, -45.0, -90.0 })
        ticks.push_back ({ yOf (elevation), juce::String (juce::roundToInt (elevation)) });

    drawValueAxis (g, plot, ticks, "elevation (degrees)");
    drawAzimuthAxis (g, plot, true);

    g.setColour (kPoints);

    for (const auto& direction : summary.directions)
    {
        // std::fmod keeps the sign of its input, so both corrections are needed. For example, 270
        // becomes -90 and -200 becomes 160, which puts every direction inside the axis's -180..180
        // range.
        auto azimuth = std::fmod (direction.azimuthDeg, 360.0);

        if (azimuth > 180.0)
            azimuth -= 360.0;
        else if (azimuth < -180.0)
            azimuth += 360.0;

        g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre ({ HrtfPictureLayout::xOfAzimuth (plot, azimuth), yOf (direction.elevationDeg) }));
    }
}

/** The left ear's level at a horizontal azimuth and a frequency, from the
    measured directions either side; nothing where none is near. */
struct LevelLookup
{
    const HrtfSummary& summary;

    // Interpolates one direction's dB levels linearly over log frequency. Below the first
    // frequency it holds the first level, above the last it holds the last level, and with no
    // levels it returns 0.
    [[nodiscard]] float levelOf (std::size_t direction, double hz) const
    {
        const auto& frequencies = summary.frequenciesHz;
        const auto& levels = summary.horizontal[direction].leftLevelDb;
        const auto count = std::min (frequencies.size(), levels.size());

        if (count == 0)
            return 0.0f;

        // lower_bound relies on frequenciesHz being ascending. A frequency equal to a listed one
        // gives a share of 1 and returns exactly that level.
        const auto above = static_cast<std::size_t> (std::lower_bound (frequencies.begin(), frequencies.begin() + static_cast<std::ptrdiff_t> (count),
                                                                       static_cast<float> (hz))
                                                     - frequencies.begin());

        if (above == 0)
            return levels.front();

        if (above >= count)
            return levels[count - 1];

        // For example, with neighbours at 200 and 400 Hz, a frequency of 283 Hz gives a share of
        // about 0.5.
        const auto share = std::log (hz / frequencies[above - 1]) / std::log (static_cast<double> (frequencies[above]) / frequencies[above - 1]);
        return static_cast<float> (levels[above - 1] + share * (levels[above] - levels[above - 1]));
    }

    [[nodiscard]] std::optional<float> levelAt (double azimuthDeg, double hz) const
    {
        const auto& horizontal = summary.horizontal;

        if (horizontal.empty())
            return std::nullopt;

        // The neighbours either side, round the circle.
        std::size_t before = horizontal.size() - 1, after = 0;
        // These defaults wrap the search around the circle. For example, with entries at -170 and
        // 170, a query at 180 finds before = 170 and after = -170 + 360 = 190, which is 10 degrees
        // either side, so the share is 0.5.
        auto beforeAzimuth = horizontal.back().azimuthDeg - 360.0, afterAzimuth = horizontal.front().azimuthDeg + 360.0;

        for (std::size_t i = 0; i < horizontal.size(); ++i)
        {
            // The scan relies on horizontal being sorted by ascending azimuth, so the first entry
            // above the query is the neighbour after it.
            if (horizontal[i].azimuthDeg <= azimuthDeg)
            {
                before = i;
                beforeAzimuth = horizontal[i].azimuthDeg;
            }
            else
            {
                after = i;
                afterAzimuth = horizontal[i].azimuthDeg;
                break;
            }
        }

        const auto fromBefore = azimuthDeg - beforeAzimuth, toAfter = afterAzimuth - azimuthDeg;

        // A pixel stays filled when either neighbour lies within 20 degrees, even if the other one
        // is far away.
        if (std::min (fromBefore, toAfter) > kLargestFilledGapDeg)
            return std::nullopt;

        const auto span = afterAzimuth - beforeAzimuth;
        // A zero span takes the before neighbour's level rather than dividing by zero.
        const auto share = span > 0.0 ? fromBefore / span : 0.0;
        const auto low = levelOf (before, hz), high = levelOf (after, hz);
        return static_cast<float> (low + share * (high - low));
    }
};

void drawLevelMap (juce::Graphics& g, juce::Image& image, const HrtfPictureLayout& layout, const HrtfSummary& summary)
{
    const auto plot = layout.levelMap;
    drawPlotFrame (g, plot, "Left ear's level (horizontal plane)");

    auto loudest = -1000.0f;

    for (const auto& direction : summary.horizontal)
        for (const auto level : direction.leftLevelDb)
            loudest = std::max (loudest, level);

    // The top of the scale on a 5 dB step, so that the legend's labels are round.
    const auto top = summary.horizontal.empty() ? 0.0f : 5.0f * std::ceil (loudest / 5.0f);
    const auto bottom = top - kHrtfPictureRangeDb;

    {
        const LevelLookup lookup { summary };
        // The braces release the bitmap before the Graphics object draws the axes onto the same
        // image. Pixel coordinates inside it are relative to the plot's corner.
        juce::Image::BitmapData pixels (image, plot.getX(), plot.getY(), plot.getWidth(), plot.getHeight(), juce::Image::BitmapData::writeOnly);

        for (int x = 0; x < plot.getWidth(); ++x)
        {
            // The azimuth at the pixel's centre, inverting xOfAzimuth.
            const auto azimuth = 180.0 - 360.0 * (x + 0.5) / plot.getWidth();

            for (int y = 0; y < plot.getHeight(); ++y)
            {
                const auto share = 1.0 - (y + 0.5) / plot.getHeight();
                // The bottom row maps to 200 Hz and the top row to 20 kHz, geometrically, so the
                // middle row is 2 kHz.
                const auto hz = kHrtfPictureLowestHz * std::pow (kHrtfPictureHighestHz / kHrtfPictureLowestHz, share);
                const auto level = lookup.levelAt (azimuth, hz);
                // A level at top gives 1 and a level at bottom gives 0. Quieter levels are clamped
                // to the darkest colour, and gaps get the no-data colour.
                pixels.setPixelColour (x, y, level ? levelColour ((*level - bottom) / kHrtfPictureRangeDb) : kNoData);
            }
        }
    }

    std::vector<std::pair<float, juce::String>> ticks;

    for (const auto hz : { 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
        ticks.push_back ({ layout.yOfFrequency (hz), hz >= 1000.0 ? juce::String (hz / 1000.0) + "k" : juce::String (hz) });

    // Grid is off here, so only ticks are drawn and no lines cover the colours.
    drawValueAxis (g, plot, ticks, "frequency (Hz)", false);
    drawAzimuthAxis (g, plot, false);

    // The legend: the colours from loud at the top to quiet at the bottom.
    const auto legend = layout.legend;

    for (int y = 0; y < legend.getHeight(); ++y)
    {
        // The legend is painted one row at a time, with the top row near share 1 (loudest),
        // matching the map.
        g.setColour (levelColour (1.0f - (static_cast<float> (y) + 0.5f) / static_cast<float> (legend.getHeight())));
        g.fillRect (legend.getX(), legend.getY() + y, legend.getWidth(), 1);
    }

    g.setColour (kText);
    g.setFont (juce::Font (13.0f));

    // Labels go every 10 dB from top down to bottom, inclusive; the -0.01 lets float rounding
    // still reach bottom. A 40 dB range gives five labels.
    for (auto db = top; db >= bottom - 0.01f; db -= 10.0f)
    {
        // top maps to the legend's top edge and bottom to its bottom edge.
        const auto y = static_cast<float> (legend.getY()) + (top - db) / kHrtfPictureRangeDb * static_cast<float> (legend.getHeight());
        g.drawText (juce::String (juce::roundToInt (db)), juce::Rectangle<float> (static_cast<float> (legend.getRight() + 4), y - 8.0f, 50.0f, 16.0f),
                    juce::Justification::centredLeft);
    }

    g.drawText ("dB", legend.withY (legend.getY() - 20).withHeight (16).withWidth (50), juce::Justification::centredLeft);
}
} // namespace

//==============================================================================
HrtfPictureLayout::HrtfPictureLayout (int width, int height)
{
    // Margins for the titles above the plots, the value axes left of them
    // and the azimuth axes below.
    auto area = juce::Rectangle<int> (width, height).reduced (10);
    area.removeFromTop (30);

    // The upper two fifths hold the time-difference and directions plots side by side; the lower
    // three fifths hold the level map and its legend.
    auto upper = area.removeFromTop (area.getHeight() * 2 / 5);
    auto lower = area;

    const auto plotIn = [] (juce::Rectangle<int> cell)
    {
        // These margins match where the helpers draw. 75 pixels cover the value labels at -54 and
        // the rotated name at -62. 30 pixels cover the heading at -26. 40 pixels cover the azimuth
        // labels at +2 and the axis name at +18.
        cell.removeFromLeft (75);
        cell.removeFromTop (30);
        cell.removeFromBottom (40);
        cell.removeFromRight (15);
        return cell;
    };

    const auto half = upper.getWidth() / 2;
    itdPlot = plotIn (upper.removeFromLeft (half));
    directionsPlot = plotIn (upper);

    legend = lower.removeFromRight (70);
    // The legend is trimmed on top and bottom by the same amounts as plotIn, so it lines up with
    // the level map vertically. Its 18-pixel width leaves room in the 70-pixel column for the dB
    // labels drawn to its right.
    legend = legend.withTrimmedTop (30).withTrimmedBottom (40).withWidth (18);
    levelMap = plotIn (lower);
}

float HrtfPictureLayout::xOfAzimuth (juce::Rectangle<int> plot, double azimuthDeg) noexcept
{
    // For example, for a plot at x = 100 that is 360 pixels wide, azimuth 180 maps to 100, 0 maps
    // to 280 and -180 maps to 460.
    return static_cast<float> (plot.getX() + (180.0 - azimuthDeg) / 360.0 * plot.getWidth());
}

float HrtfPictureLayout::yOfFrequency (double hz) const noexcept
{
    // 200 Hz maps to the bottom edge, 20 kHz to the top and 2 kHz to the middle. This is the
    // inverse of the per-row frequency in drawLevelMap, so the ticks line up with the colours.
    const auto share = std::log (hz / kHrtfPictureLowestHz) / std::log (kHrtfPictureHighestHz / kHrtfPictureLowestHz);
    return static_cast<float> (levelMap.getBottom() - share * levelMap.getHeight());
}

juce::Image drawHrtfPicture (const HrtfSummary& summary, const juce::String& title, int width, int height)
{
    // A software image: drawn on the HRTF's worker thread, never by the GPU.
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    const HrtfPictureLayout layout (width, height);

    juce::Graphics g (image);
    g.fillAll (kBackground);
    g.setColour (kText);
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    // The title fills the top 40 pixels, which the layout keeps clear with its 10-pixel margin
    // plus 30 more.
    g.drawText (title, juce::Rectangle<int> (width, 40).reduced (12, 4), juce::Justification::centredLeft);

    drawItdPlot (g, layout, summary);
    drawDirectionsPlot (g, layout, summary);
    // The level map also receives the image itself, so it can write pixels directly instead of
    // filling one rectangle per pixel.
    drawLevelMap (g, image, layout, summary);
    return image;
}

juce::File pictureFileFor (const juce::File& sofaFile)
{
    // Only the extension changes; for example, "head.sofa" becomes "head.png" in the same folder.
    return sofaFile.withFileExtension ("png");
}

juce::Result writePictureFile (const juce::Image& image, const juce::File& destination, const std::function<bool()>& shouldStop)
{
    // Refusing here, before any writing, gives a clear message when the name is already taken.
    if (destination.exists())
        return juce::Result::fail (destination.getFullPathName() + " already exists, and the picture never replaces another file.");

    const juce::TemporaryFile temporary (destination, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());
        juce::PNGImageFormat png;

        if (out.failedToOpen() || ! png.writeImageToStream (image, out))
            return juce::Result::fail ("The picture " + destination.getFullPathName() + " could not be written.");

        // The flush pushes out any buffered bytes, so the status check that follows also catches
        // late write errors.
        out.flush();

        if (out.getStatus().failed())
            return juce::Result::fail ("The picture " + destination.getFullPathName() + " could not be written: " + out.getStatus().getErrorMessage());
    }

    // The stop request is checked after writing but before the move. Returning here lets the
    // temporary file be deleted, so no picture is left behind.
    if (shouldStop && shouldStop())
        return juce::Result::fail ("Stopped before the picture was complete.");

    // The temporary file goes as `temporary` does, unless it has taken the name.
    return moveWithoutReplacing (temporary.getFile(), destination);
}
