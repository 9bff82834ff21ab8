/*
 * Paints a disc as a stack of horizontal spans, strongest at the centre and fading in straight
 * lines to the rim. PaintDisc turns texture coordinates into texels and works out each row's
 * width, PaintSpan clips the row and adjusts its texels, and the changes are summed on the way
 * back. Only the coordinates wrap; a disc that crosses an edge is cut off there.
 */
#include "input/tools/TextureBrush.h"

#include "render/ral/RALPixelView.h"

#include <algorithm>
#include <cmath>
#include <vector>

float TextureBrush::Wrap(float t) {
    if (!std::isfinite(t)) {
        return 0.0f;
    }
    const float a = std::fabs(t);
    if (a <= 1.0f) {
        return a;
    }
    // What stepping down by one while above one would leave: whole numbers end on 1.
    const float fraction = a - std::floor(a);
    return fraction == 0.0f ? 1.0f : fraction;
}

// Scaling by size - 1 puts coordinate 1 on the last texel, and the fraction is dropped: 0.5 on 256
// texels gives 127. Size 0 is caught first because the unsigned subtraction would wrap.
uint32_t TextureBrush::ToTexel(float t, uint32_t size) {
    if (size == 0) {
        return 0;
    }
    return static_cast<uint32_t>(Wrap(t) * static_cast<float>(size - 1));
}

int64_t TextureBrush::PaintSpan(int64_t row, int64_t centre, int64_t halfWidth, float rowValue,
                                float rimValue, float floor) {
    if (row < 0 || row >= static_cast<int64_t>(m_height)) {
        return 0;
    }
    const int64_t first = std::max<int64_t>(centre - halfWidth, 0);
    const int64_t last = std::min<int64_t>(centre + halfWidth, static_cast<int64_t>(m_width) - 1);
    // The slope uses the unclipped half-width, so a span cut by an edge keeps the strengths it
    // would have had.
    const float fall = halfWidth > 0 ? (rowValue - rimValue) / static_cast<float>(halfWidth) : 0.0f;
    const RALColor floors{floor, floor, floor, floor};
    int64_t change = 0;
    for (int64_t x = first; x <= last; ++x) {
        const auto offset = static_cast<float>(x > centre ? x - centre : centre - x);
        const float strength = rowValue - offset * fall;
        const RALColor amounts{strength, strength, strength, strength};
        change += AdjustTexel(m_texture, m_base, m_pitch, m_format, static_cast<uint32_t>(x),
                              static_cast<uint32_t>(row), amounts, floors, m_limit);
    }
    return change;
}

int64_t TextureBrush::PaintDisc(float u, float v, float radius, float value, float floor) {
    if (m_base == nullptr || m_width == 0 || m_height == 0 || !std::isfinite(value)) {
        return 0;
    }
    const auto cx = static_cast<int64_t>(ToTexel(u, m_width));
    const auto cy = static_cast<int64_t>(ToTexel(v, m_height));
    // The radius is a share of the width on both axes, so the disc is round in texels even on a
    // texture that is not square.
    const auto r = static_cast<int64_t>(ToTexel(radius, m_width));
    // Half-widths per row offset from the midpoint circle; each row is painted once, with
    // the widest span the circle gives it.
    std::vector<int64_t> halfWidth(static_cast<size_t>(r) + 1, 0);
    // Walks one eighth of the circle and mirrors it by swapping i and j. For r = 3 it visits
    // (0,3), (1,3) and (2,2), giving half-widths 3, 3, 2, 1 for rows 0 to 3. The maximum matters
    // because j can stay the same over several steps.
    int64_t i = 0;
    int64_t j = r;
    int64_t decision = 3 - 2 * r;
    while (i <= j) {
        halfWidth[static_cast<size_t>(j)] = std::max(halfWidth[static_cast<size_t>(j)], i);
        halfWidth[static_cast<size_t>(i)] = std::max(halfWidth[static_cast<size_t>(i)], j);
        if (decision < 0) {
            decision += 4 * i + 6;
        } else {
            decision += 4 * (i - j) + 10;
            --j;
        }
        ++i;
    }
    const float rim = kRimShare * value;
    const float step = r > 0 ? (value - rim) / static_cast<float>(r) : 0.0f;
    // The centre row is painted outside the loop, since cy - k and cy + k would meet there and
    // paint it twice.
    int64_t change = PaintSpan(cy, cx, halfWidth[0], value, rim, floor);
    for (int64_t k = 1; k <= r; ++k) {
        const float rowValue = value - static_cast<float>(k) * step;
        const int64_t w = halfWidth[static_cast<size_t>(k)];
        change += PaintSpan(cy - k, cx, w, rowValue, rim, floor);
        change += PaintSpan(cy + k, cx, w, rowValue, rim, floor);
    }
    return change;
}

bool TextureBrush::Sample(float u, float v, RALColor& out) const {
    return SampleTexelColor(m_texture, m_base, m_pitch, m_format, ToTexel(u, m_width),
                            ToTexel(v, m_height), &out);
}
