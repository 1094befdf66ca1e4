#include "audio/SpectrumComponent.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;

const juce::Colour grey (0xff666666), white (0xffffffff), red (0xffff0000);

/** A spectrum component with its meters as the panel builds it: on a manager with no device. */
struct Spectrum
{
    juce::AudioDeviceManager manager;
    juce::TextButton trigger;
    SpectrumComponent component { manager, &trigger };
};

[[nodiscard]] juce::Colour pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}
} // namespace

// The bar grows from the bottom in proportion to the value, full at the
// meter's full scale and no further, and is red from the threshold on.
TEST (VerticalMeters, FillFromTheBottomInTheirColour)
{
    struct Case
    {
        bool level;
        float value;
        float filled; // fraction of the height
        juce::Colour bar;
    };

    const Case cases[] = {
        { true, 0.0f, 0.0f, white },
        { true, 0.375f, 0.5f, white },
        { true, 0.4999f, 0.4999f / 0.75f, white },
        { true, 0.5f, 0.5f / 0.75f, red },
        { true, 1.3f, 1.0f, red },
        { false, 19.9f, 19.9f / 60.0f, white },
        { false, 20.0f, 20.0f / 60.0f, red },
        { false, 30.0f, 0.5f, red },
        { false, 75.0f, 1.0f, red },
    };

    constexpr int width = 40, height = 300;
    Spectrum spectrum;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.level ? "level " : "SNR ") + juce::String (c.value));
        juce::Component* meter = nullptr;

        if (c.level)
        {
            spectrum.component.levelMeters[0].value = c.value;
            meter = &spectrum.component.levelMeters[0];
        }
        else
        {
            spectrum.component.snrMeters[1].value = c.value;
            meter = &spectrum.component.snrMeters[1];
        }

        meter->setSize (width, height);
        const auto image = meter->createComponentSnapshot (meter->getLocalBounds());
        const auto top = juce::roundToInt ((float) height * (1.0f - c.filled));

        if (c.filled > 0.0f)
        {
            EXPECT_EQ (pixel (image, width / 2, juce::jmin (height - 3, top + 3)), c.bar) << "bar, top at " << top;
        }

        if (c.filled < 1.0f)
        {
            EXPECT_EQ (pixel (image, width / 2, top - 3), grey) << "track, top at " << top;
        }
        else
        {
            EXPECT_EQ (pixel (image, width / 2, 1), c.bar);
        }
    }
}

// Level bars in the left half and SNR bars in the right, 60 pixels in from
// the edges and 15 from their area's edges and each other; two reference
// lines cross the left area, showing in the margins around the level bars.
TEST (VerticalMeters, SpectrumComponentLaysOutItsFourBars)
{
    struct Case
    {
        int width, height;
        R level0, level1, snr0, snr1;
    };

    const Case cases[] = {
        // The panel's head area at 1400 x 800.
        { 606, 605, R (75, 75, 61, 455), R (166, 75, 62, 455), R (378, 75, 61, 455), R (469, 75, 62, 455) },
        // Too small for any bar: all four are empty, and drawing still works.
        { 240, 100, R (75, 75, 0, 0), R (75, 75, 0, 0), R (195, 75, 0, 0), R (195, 75, 0, 0) },
    };

    Spectrum spectrum;
    auto& component = spectrum.component;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        component.setSize (c.width, c.height);
        EXPECT_EQ (component.levelMeters[0].getBounds(), c.level0);
        EXPECT_EQ (component.levelMeters[1].getBounds(), c.level1);
        EXPECT_EQ (component.snrMeters[0].getBounds(), c.snr0);
        EXPECT_EQ (component.snrMeters[1].getBounds(), c.snr1);
        EXPECT_TRUE (component.levelMeters[0].isVisible() && component.snrMeters[1].isVisible());

        const auto image = component.createComponentSnapshot (component.getLocalBounds());
        EXPECT_EQ (image.getWidth(), c.width);
    }

    // The lines at 60 + 9/10 and 60 + 3/4 of the left area's height (485):
    // drawn across pixel rows, in black, beside the bars and not over them.
    component.setSize (606, 605);
    component.levelMeters[0].value = 0.0f;
    const auto image = component.createComponentSnapshot (component.getLocalBounds());

    for (const auto y : { 496, 423 })
    {
        EXPECT_GT (pixel (image, 65, y).getAlpha(), 0) << y;
        EXPECT_EQ (pixel (image, 65, y).getRed(), 0) << y;
        EXPECT_EQ (pixel (image, 100, y), grey) << y;
    }

    EXPECT_EQ (pixel (image, 65, 300).getAlpha(), 0) << "no background";
}
