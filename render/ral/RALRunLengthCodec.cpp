/*
 * Shortens runs of chosen marker elements and expands them again. The base class holds the encode
 * and decode loops, while its subclasses settle how a count is stored through ReadCount and
 * WriteCount; the wide one also overrides WriteElement to reverse bytes. Encode writes a marker at
 * once, tallies its repeats in a Run and has WriteRun put out the count when the run ends. The
 * writers pass a position along that keeps advancing past the capacity, where storing stops.
 */
#include "render/ral/RALRunLengthCodec.h"

#include <algorithm>
#include <cstring>

namespace {

// Only widths 2 and 4 are reversed; a single byte has no order and comes back as it is.
uint32_t Reverse(uint32_t value, uint32_t width) {
    switch (width) {
    case 2:
        return static_cast<uint32_t>(__builtin_bswap16(static_cast<uint16_t>(value)));
    case 4:
        return __builtin_bswap32(value);
    default:
        return value;
    }
}

// The shift is done in 64 bits so that 4 bytes work too: 1 byte gives 255, 2 give 65535 and 4 give
// 4294967295.
uint64_t LargestFor(uint32_t bytes) {
    return (uint64_t{1} << (8 * bytes)) - 1;
}

} // namespace

RALRunLengthCodec::RALRunLengthCodec(uint32_t elementSize, uint32_t markerCount,
                                     const uint32_t* markers, uint64_t largestCount)
    : m_elementSize(elementSize), m_markers(markers, markers + markerCount),
      m_largestCount(largestCount) {
    for (uint32_t marker : m_markers) {
        // Larger markers have no table slot and cannot equal a one-byte element anyway.
        if (marker < 256) {
            m_byteMarker[marker] = true;
        }
    }
}

bool RALRunLengthCodec::IsMarker(uint32_t element) const {
    if (m_elementSize == 1) {
        return m_byteMarker[element & 0xff];
    }
    return std::find(m_markers.begin(), m_markers.end(), element) != m_markers.end();
}

uint32_t RALRunLengthCodec::ReadElement(const uint8_t* input, uint32_t index) const {
    switch (m_elementSize) {
    case 1:
        return input[index];
    case 2: {
        uint16_t value = 0;
        // Copying bytes instead of casting the pointer lets the input start at an unaligned
        // address.
        std::memcpy(&value, input + static_cast<size_t>(index) * 2, 2);
        return value;
    }
    default: {
        uint32_t value = 0;
        std::memcpy(&value, input + static_cast<size_t>(index) * 4, 4);
        return value;
    }
    }
}

void RALRunLengthCodec::StoreElement(uint8_t* output, uint32_t index, uint32_t element) const {
    switch (m_elementSize) {
    case 1:
        output[index] = static_cast<uint8_t>(element);
        break;
    case 2: {
        const auto value = static_cast<uint16_t>(element);
        std::memcpy(output + static_cast<size_t>(index) * 2, &value, 2);
        break;
    }
    default:
        std::memcpy(output + static_cast<size_t>(index) * 4, &element, 4);
        break;
    }
}

uint32_t RALRunLengthCodec::WriteElement(uint8_t* output, uint32_t capacity, uint32_t element,
                                         uint32_t position) {
    if (position < capacity) {
        StoreElement(output, position, element);
    }
    // Advances even when nothing was stored, which is how an overflow becomes visible to the
    // caller.
    return position + 1;
}

// Writes the count of a run whose first marker is already in the output. A run longer than the
// largest count is split, and each further piece repeats the marker: with one-byte counts, 300
// copies of marker 0 become 0 255 0 45.
uint32_t RALRunLengthCodec::WriteRun(Run& run, uint8_t* output, uint32_t capacity,
                                     uint32_t position) {
    uint64_t remaining = run.length;
    bool first = true;
    while (remaining > 0) {
        const uint64_t chunk = std::min(remaining, m_largestCount);
        if (!first) {
            position = WriteElement(output, capacity, run.value, position);
        }
        position = WriteCount(output, capacity, static_cast<uint32_t>(chunk), position);
        remaining -= chunk;
        first = false;
    }
    run.open = false;
    return position;
}

// With 0 as the only marker, the bytes 5 0 0 0 7 become 5 0 3 7. A marker standing alone still
// gets a count, so a single 0 grows to 0 1 and the output can be longer than the input.
uint32_t RALRunLengthCodec::Encode(uint8_t* output, uint32_t capacity, const uint8_t* input,
                                   uint32_t count) {
    if (capacity == 0 || count == 0) {
        return 0;
    }
    // Positions keep counting past the capacity so that a caller learns the data did not fit
    // rather than getting a silently shortened stream.
    uint32_t position = 0;
    Run run;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t element = ReadElement(input, i);
        if (run.open && element == run.value) {
            ++run.length;
            continue;
        }
        // A different element ends the run, and its count must be written before that element to
        // stay next to its marker.
        if (run.open) {
            position = WriteRun(run, output, capacity, position);
        }
        position = WriteElement(output, capacity, element, position);
        if (IsMarker(element)) {
            run.open = true;
            run.value = element;
            run.length = 1;
        }
        // Further work is pointless once the output is too small; a result above the capacity
        // tells the caller so.
        if (position > capacity) {
            return position;
        }
    }
    // A run that reaches the end of the input has met no other element to close it.
    if (run.open) {
        position = WriteRun(run, output, capacity, position);
    }
    return position;
}

uint32_t RALRunLengthCodec::Decode(uint8_t* output, uint32_t capacity, const uint8_t* input,
                                   uint32_t count) {
    // This test looks only at the input length. The expanded data may be longer, and the loop then
    // stops at the capacity.
    if (capacity < count) {
        return 0;
    }
    uint32_t position = 0;
    uint32_t i = 0;
    while (i < count && position < capacity) {
        const uint32_t element = ReadElement(input, i++);
        if (!IsMarker(element)) {
            StoreElement(output, position++, element);
            continue;
        }
        uint32_t repeat = 0;
        // The index is passed by reference and moves past the count, so the next turn starts at a
        // fresh element.
        if (!ReadCount(input, count, i, &repeat)) {
            break;
        }
        // Clips the run to the space left. A count of 0 produces no output.
        const uint32_t n = std::min(repeat, capacity - position);
        if (m_elementSize == 1) {
            std::memset(output + position, static_cast<int>(element), n);
        } else {
            for (uint32_t k = 0; k < n; ++k) {
                StoreElement(output, position + k, element);
            }
        }
        position += n;
    }
    return position;
}

RALPlainRunLengthCodec::RALPlainRunLengthCodec(uint32_t elementSize, uint32_t markerCount,
                                               const uint32_t* markers)
    : RALRunLengthCodec(elementSize, markerCount, markers,
                        elementSize == 4 ? UINT32_MAX : LargestFor(elementSize)) {}

bool RALPlainRunLengthCodec::ReadCount(const uint8_t* input, uint32_t count, uint32_t& position,
                                       uint32_t* value) const {
    // The input ended right after a marker, so there is no count to read.
    if (position >= count) {
        return false;
    }
    *value = ReadElement(input, position++);
    return true;
}

uint32_t RALPlainRunLengthCodec::WriteCount(uint8_t* output, uint32_t capacity, uint32_t count,
                                            uint32_t position) {
    return RALRunLengthCodec::WriteElement(output, capacity, count, position);
}

// A count width of 0 means as wide as an element. The count takes whole elements, rounded up: 4
// bytes over 2-byte elements take 2, and 1 byte over 4-byte elements takes 1.
RALWideCountRunLengthCodec::RALWideCountRunLengthCodec(uint32_t elementSize, uint32_t markerCount,
                                                       const uint32_t* markers, uint32_t countWidth,
                                                       bool swap)
    : RALRunLengthCodec(elementSize, markerCount, markers,
                        LargestFor(countWidth == 0 ? elementSize : countWidth)),
      m_countWidth(countWidth == 0 ? elementSize : countWidth),
      m_countElements((m_countWidth + elementSize - 1) / elementSize), m_swap(swap) {}

// The swap happens only on the way out, so Encode still compares runs and markers in their
// unswapped form.
uint32_t RALWideCountRunLengthCodec::WriteElement(uint8_t* output, uint32_t capacity,
                                                  uint32_t element, uint32_t position) {
    return RALRunLengthCodec::WriteElement(
        output, capacity, m_swap ? Reverse(element, m_elementSize) : element, position);
}

bool RALWideCountRunLengthCodec::ReadCount(const uint8_t* input, uint32_t count, uint32_t& position,
                                           uint32_t* value) const {
    // The first test keeps the unsigned subtraction from wrapping around.
    if (position > count || count - position < m_countElements) {
        return false;
    }
    // Starting from zero clears the bytes that a count narrower than 4 bytes does not fill.
    uint32_t raw = 0;
    std::memcpy(&raw, input + static_cast<size_t>(position) * m_elementSize, m_countWidth);
    *value = m_swap ? Reverse(raw, m_countWidth) : raw;
    position += m_countElements;
    return true;
}

uint32_t RALWideCountRunLengthCodec::WriteCount(uint8_t* output, uint32_t capacity, uint32_t count,
                                                uint32_t position) {
    // A count is stored whole or not at all, yet the position advances either way.
    if (position <= capacity && capacity - position >= m_countElements) {
        uint8_t* at = output + static_cast<size_t>(position) * m_elementSize;
        // Zeroes the padding when the count is narrower than the elements it occupies, so the
        // output is the same for the same input.
        std::memset(at, 0, static_cast<size_t>(m_countElements) * m_elementSize);
        const uint32_t stored = m_swap ? Reverse(count, m_countWidth) : count;
        std::memcpy(at, &stored, m_countWidth);
    }
    return position + m_countElements;
}

// Gives the caller a new codec to delete. The plain one serves when counts are one element wide
// and nothing is swapped.
RALRunLengthCodec* CreateRunLengthCodec(uint32_t elementSize, uint32_t markerCount,
                                        const uint32_t* markers, uint32_t countWidth, bool swap) {
    if (elementSize != 1 && elementSize != 2 && elementSize != 4) {
        return nullptr;
    }
    if (countWidth != 0 && countWidth != 1 && countWidth != 2 && countWidth != 4) {
        return nullptr;
    }
    if (!swap && (countWidth == 0 || countWidth == elementSize)) {
        return new RALPlainRunLengthCodec(elementSize, markerCount, markers);
    }
    return new RALWideCountRunLengthCodec(elementSize, markerCount, markers, countWidth, swap);
}
