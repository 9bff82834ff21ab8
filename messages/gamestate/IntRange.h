#pragma once

#include <cstdint>

// A closed range of two signed integers, min then max. Clamp tests the top first, so a range
// whose min is above its max clamps to min.
class IntRange {
public:
    IntRange() = default;
    IntRange(int32_t min, int32_t max) : m_min(min), m_max(max) {}
    IntRange(const IntRange&) = default;
    IntRange& operator=(const IntRange&) = default;

    virtual int32_t Clamp(int32_t v) const;
    // v placed in this range as it stands in source; an empty or reversed source gives min.
    // Worked out in 64 bits and clamped to 32, so a wide source cannot overflow.
    virtual int32_t MapFrom(int32_t v, const IntRange& source) const;
    virtual bool Contains(int32_t v) const { return m_min <= v && v <= m_max; }
    virtual int32_t Min() const { return m_min; }
    virtual int32_t Max() const { return m_max; }
    virtual void Include(int32_t v);
    virtual ~IntRange() = default;

private:
    int32_t m_min = 0;
    int32_t m_max = 0;
};
