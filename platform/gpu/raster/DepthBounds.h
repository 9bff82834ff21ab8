#pragma once

#include <cstdint>
#include <vector>

namespace amv::gpu {

struct RasterRect;

// An upper bound on the stored depth of every run of kRunPixels pixels of every row of a
// depth surface, in the surface's own quantised units. A triangle whose depth along a run
// lies wholly behind the bound fails the test at every pixel, so the run is skipped: heaps
// of objects seen one behind another then cost what the front ones do.
//
// Draws that test with "less" or "less or equal" only ever lower stored values, so the
// bound stays true without being told of them; it is tightened where a run is drawn over
// whole, or read again from the surface where it had been left loose. Any other write makes it
// unknown until the next clear of the whole surface.
class DepthBounds {
public:
    static constexpr int kRunShift = 6;
    static constexpr int kRunPixels = 1 << kRunShift;
    // A run's entry is its bound, with kExact set while the bound is the run's largest stored
    // value: a bound left loose by writes to part of a run is worth reading the run again for
    // before a triangle is drawn over it.
    static constexpr std::uint32_t kExact = 0x80000000u;
    static constexpr std::uint32_t kValueMask = ~kExact;

    bool IsValid() const { return m_valid; }
    int Width() const { return m_width; }
    int RunsPerRow() const { return m_runsPerRow; }
    // The bounds of row y's runs; only while valid, for rows inside the surface.
    std::uint32_t* Row(int y) {
        return m_runs.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_runsPerRow);
    }

    // The surface was cleared to value in rect (clipped to the surface). A clear of the whole
    // surface makes the bounds known; a smaller one keeps them true.
    void Cleared(int width, int height, const RasterRect& rect, std::uint32_t value);
    // The surface was written in a way the bounds do not follow.
    void Invalidate() { m_valid = false; }

private:
    std::vector<std::uint32_t> m_runs;
    int m_width = 0;
    int m_height = 0;
    int m_runsPerRow = 0;
    bool m_valid = false;
};

} // namespace amv::gpu
