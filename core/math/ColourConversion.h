#pragma once

// Hue in degrees, saturation and value in [0, 1]. Hues outside [0, 360), 360 included, fall
// in the last sector and give (value, p, q), not the colour of hue 0.
void HSVToRGB(float& r, float& g, float& b, float hue, float saturation, float value);

// False when the largest component is 0 but the others differ from it (a negative
// component); hue and saturation are then untouched. A grey gives hue and saturation 0.
bool RGBToHSV(float r, float g, float b, float& hue, float& saturation, float& value);
