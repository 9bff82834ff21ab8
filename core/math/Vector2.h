#pragma once

// Two floats in the layout of the rendering kit's 2-vector. A new vector is zero.
struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float vx, float vy) : x(vx), y(vy) {}
};
