/*
 * Checks the two colour conversions against worked tables, with hue in degrees. The second test
 * also sends each RGBToHSV result back through HSVToRGB and expects the starting colour, and the
 * last one pins what the outputs hold after a failed conversion.
 */
#include "core/math/ColourConversion.h"

#include <gtest/gtest.h>

TEST(ColourConversion, HsvToRgbCoversEverySector) {
    struct Case {
        float hue;
        float saturation;
        float value;
        float r, g, b;
    };
    // Saturation 0.5, value 0.8: p = 0.4; at 30 degrees into a sector q = 0.6, t = 0.6.
    const Case cases[] = {
        {0, 0.5f, 0.8f, 0.8f, 0.4f, 0.4f},
        {30, 0.5f, 0.8f, 0.8f, 0.6f, 0.4f},
        {90, 0.5f, 0.8f, 0.6f, 0.8f, 0.4f},
        {150, 0.5f, 0.8f, 0.4f, 0.8f, 0.6f},
        {210, 0.5f, 0.8f, 0.4f, 0.6f, 0.8f},
        {270, 0.5f, 0.8f, 0.6f, 0.4f, 0.8f},
        {330, 0.5f, 0.8f, 0.8f, 0.4f, 0.6f},
        {120, 1, 1, 0, 1, 0},
        // 360 is sector 6: (value, p, q) with f = 0, so q = value. Not the red of hue 0.
        {360, 1, 1, 1, 0, 1},
        {360, 0.5f, 0.8f, 0.8f, 0.4f, 0.8f},
        // Hues below 0 fall in the same last case.
        {-30, 0.5f, 0.8f, 0.8f, 0.4f, 0.6f},
        {1e30f, 0.5f, 0.8f, 0.8f, 0.4f, 0.8f},
        {200, 0, 0.3f, 0.3f, 0.3f, 0.3f}, // grey
    };
    for (const Case& c : cases) {
        // No expected channel is -1, so one that is never written fails.
        float r = -1, g = -1, b = -1;
        HSVToRGB(r, g, b, c.hue, c.saturation, c.value);
        EXPECT_NEAR(r, c.r, 1e-6) << c.hue;
        EXPECT_NEAR(g, c.g, 1e-6) << c.hue;
        EXPECT_NEAR(b, c.b, 1e-6) << c.hue;
    }
}

TEST(ColourConversion, RgbToHsvAndBack) {
    struct Case {
        float r, g, b;
        float hue, saturation, value;
    };
    // For (0.8, 0.6, 0.4) the spread is 0.4, so saturation is 0.4 / 0.8 = 0.5 and hue 60 x (0.6 -
    // 0.4) / 0.4 = 30. Greys and black have no spread and must give hue 0 and saturation 0.
    const Case cases[] = {
        {1, 0, 0, 0, 1, 1},
        {0, 1, 0, 120, 1, 1},
        {0, 0, 1, 240, 1, 1},
        {1, 0, 0.5f, 330, 1, 1}, // negative hue wraps
        {0.8f, 0.6f, 0.4f, 30, 0.5f, 0.8f},
        {0.25f, 0.25f, 0.25f, 0, 0, 0.25f},
        {0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        float h = -1, s = -1, v = -1;
        ASSERT_TRUE(RGBToHSV(c.r, c.g, c.b, h, s, v));
        EXPECT_NEAR(h, c.hue, 1e-4) << c.r << c.g << c.b;
        EXPECT_NEAR(s, c.saturation, 1e-6);
        EXPECT_NEAR(v, c.value, 1e-6);
        float r, g, b;
        HSVToRGB(r, g, b, h, s, v);
        EXPECT_NEAR(r, c.r, 1e-5);
        EXPECT_NEAR(g, c.g, 1e-5);
        EXPECT_NEAR(b, c.b, 1e-5);
    }
}

TEST(ColourConversion, RgbToHsvFailsOnAZeroMaximumWithNegatives) {
    float h = 7, s = 7, v = 7;
    EXPECT_FALSE(RGBToHSV(0, -0.5f, -1, h, s, v));
    // Failure still writes the value, here the maximum 0, but leaves hue and saturation as they
    // were, so a caller must look at the result before using them.
    EXPECT_EQ(h, 7);
    EXPECT_EQ(s, 7);
    EXPECT_EQ(v, 0);
}
