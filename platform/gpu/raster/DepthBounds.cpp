/*
 * Keeps the per-run depth bounds true across clears: a clear of the whole surface rebuilds them,
 * while a smaller one adjusts just the runs it touches.
 */
#include "platform/gpu/raster/DepthBounds.h"

#include "platform/gpu/raster/RasterTypes.h"

#include <algorithm>

namespace amv::gpu {

void DepthBounds::Cleared(int width, int height, const RasterRect& rect, std::uint32_t value) {
    const int left = std::max(rect.left, 0);
    const int top = std::max(rect.top, 0);
    const int right = std::min(rect.right, width);
    const int bottom = std::min(rect.bottom, height);
    if (width <= 0 || height <= 0 || left >= right || top >= bottom) {
        // An empty clear writes no depth, so the bounds stand as they were.
        return;
    }
    if (left == 0 && top == 0 && right == width && bottom == height) {
        m_width = width;
        m_height = height;
        // Rounds up so that a short last run gets an entry: width 100 gives 163 >> 6 = 2.
        m_runsPerRow = (width + kRunPixels - 1) >> kRunShift;
        m_runs.assign(static_cast<std::size_t>(m_runsPerRow) * static_cast<std::size_t>(height),
                      (value & kValueMask) | kExact);
        m_valid = true;
        return;
    }
    // A partial clear says nothing about the pixels outside it, so without bounds for this size
    // they stay unknown.
    if (!m_valid || width != m_width || height != m_height) {
        m_valid = false;
        return;
    }
    const int lastRun = (right - 1) >> kRunShift;
    for (int y = top; y < bottom; ++y) {
        std::uint32_t* row = Row(y);
        for (int run = left >> kRunShift; run <= lastRun; ++run) {
            const int runLeft = run << kRunShift;
            // The last run stops at the surface edge: at width 100, run 1 is pixels 64 to 99, and
            // a clear reaching 100 covers it whole.
            const int runRight = std::min(runLeft + kRunPixels, width);
            // A run cleared whole holds the value; one cleared in part may keep higher ones.
            row[run] = left <= runLeft && right >= runRight
                           ? (value & kValueMask) | kExact
                           : std::max(row[run] & kValueMask, value & kValueMask);
        }
    }
}

} // namespace amv::gpu
