#pragma once

// A closed float interval. Kept to the game's own rules, which data is tuned to: Clamp tests
// the top first, so an interval whose min is above its max clamps to min.
struct FloatRange {
    float min = 0.0f;
    float max = 0.0f;

    float Clamp(float v) const {
        if (v > max) {
            v = max;
        }
        if (!(v > min)) {
            v = min;
        }
        return v;
    }
    // v placed in this interval as it stands in other; an empty or reversed other gives min.
    float Remap(float v, const FloatRange& other) const {
        if (!(other.min < other.max)) {
            return min;
        }
        return min + (v - other.min) * (max - min) / (other.max - other.min);
    }
    bool Contains(float v) const { return min <= v && v <= max; }
    void Expand(float v) {
        min = v < min ? v : min;
        max = v > max ? v : max;
    }
};
