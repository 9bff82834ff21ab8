/*
 * Integer range arithmetic that neither overflows nor wraps: limiting a value, rescaling it from
 * another range, and widening the range to take it in.
 */
#include "messages/gamestate/IntRange.h"

#include <algorithm>
#include <limits>

namespace {

// The product needs up to 65 bits.
__extension__ typedef __int128 WideInt;

} // namespace

int32_t IntRange::Clamp(int32_t v) const {
    if (v > m_max) {
        v = m_max;
    }
    if (v < m_min) {
        v = m_min;
    }
    return v;
}

int32_t IntRange::MapFrom(int32_t v, const IntRange& source) const {
    const int64_t sourceMin = source.Min();
    const int64_t sourceMax = source.Max();
    if (sourceMax <= sourceMin) {
        return m_min;
    }
    // Multiplying before dividing keeps the precision, and the quotient truncates toward zero: 1
    // in 0..3 mapped to 0..10 gives 10 / 3 = 3.
    const WideInt scaled = static_cast<WideInt>(static_cast<int64_t>(v) - sourceMin) *
                           (static_cast<int64_t>(m_max) - m_min);
    const WideInt result = scaled / (sourceMax - sourceMin) + m_min;
    const WideInt low = std::numeric_limits<int32_t>::min();
    const WideInt high = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(result, low, high));
}

void IntRange::Include(int32_t v) {
    m_min = std::min(m_min, v);
    m_max = std::max(m_max, v);
}
