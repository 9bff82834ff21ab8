/*
 * Converts between RGB and hue, saturation and value by cutting the hue circle into six sectors of
 * 60 degrees, where one component is the largest, one the smallest and one on a ramp between them.
 */
#include "core/math/ColourConversion.h"

#include <algorithm>
#include <cmath>

namespace {

void Assign(float& r, float& g, float& b, float vr, float vg, float vb) {
    r = vr;
    g = vg;
    b = vb;
}

} // namespace

void HSVToRGB(float& r, float& g, float& b, float hue, float saturation, float value) {
    if (saturation == 0.0f) {
        r = g = b = value;
        return;
    }
    const float scaled = hue / 60.0f;
    // The sector stays a float: a huge or NaN hue has no integer, and lands in the last case.
    const float sector = std::floor(scaled);
    // f is the place within the sector, p the low component, q a falling ramp and t a rising one.
    // Hue 90 at full saturation and value gives sector 1, f = 0.5, q = 0.5 and so (0.5, 1, 0).
    const float f = scaled - sector;
    const float p = value * (1.0f - saturation);
    const float q = value * (1.0f - saturation * f);
    const float t = value * (1.0f - saturation * (1.0f - f));
    if (sector == 0.0f) {
        Assign(r, g, b, value, t, p);
    } else if (sector == 1.0f) {
        Assign(r, g, b, q, value, p);
    } else if (sector == 2.0f) {
        Assign(r, g, b, p, value, t);
    } else if (sector == 3.0f) {
        Assign(r, g, b, p, q, value);
    } else if (sector == 4.0f) {
        Assign(r, g, b, t, p, value);
    } else {
        Assign(r, g, b, value, p, q);
    }
}

bool RGBToHSV(float r, float g, float b, float& hue, float& saturation, float& value) {
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    value = max;
    const float delta = max - min;
    if (delta == 0.0f) {
        hue = 0.0f;
        saturation = 0.0f;
        return true;
    }
    // Black has already left through the zero delta; value is written even when this fails.
    if (max == 0.0f) {
        return false;
    }
    saturation = delta / max;
    float h;
    if (r == max) {
        h = (g - b) / delta;
    } else if (g == max) {
        h = (b - r) / delta + 2.0f;
    } else {
        h = (r - g) / delta + 4.0f;
    }
    h *= 60.0f;
    // Reds leaning to blue come out negative: (1, 0, 0.5) gives -30, stored as 330.
    if (h < 0.0f) {
        h += 360.0f;
    }
    hue = h;
    return true;
}
