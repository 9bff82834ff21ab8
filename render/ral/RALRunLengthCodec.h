#pragma once

#include "render/ral/RALPixelCodec.h"

#include <cstdint>
#include <vector>

// Run-length coding of elements of 1, 2 or 4 bytes: an element equal to a marker is followed
// by a count n >= 1 and stands for n copies of itself; any other element stands for itself.
// Positions and capacities count elements.
class RALRunLengthCodec : public RALPixelCodec {
public:
    struct Run {
        bool open = false;
        uint32_t value = 0;
        uint32_t length = 0;
    };

    RALRunLengthCodec(uint32_t elementSize, uint32_t markerCount, const uint32_t* markers,
                      uint64_t largestCount);

    uint32_t ElementSize() const override { return m_elementSize; }
    // Elements the whole input needs; more than the capacity when it did not fit, and then
    // only what fitted was written.
    uint32_t Encode(uint8_t* output, uint32_t capacity, const uint8_t* input,
                    uint32_t count) override;
    // 0 when the capacity is below the input count; a count cut off by the end of the input
    // ends the decode there.
    uint32_t Decode(uint8_t* output, uint32_t capacity, const uint8_t* input,
                    uint32_t count) override;

    // Each answers the next position; nothing is stored past the capacity.
    virtual uint32_t WriteElement(uint8_t* output, uint32_t capacity, uint32_t element,
                                  uint32_t position);
    uint32_t WriteRun(Run& run, uint8_t* output, uint32_t capacity, uint32_t position);
    // False when the count does not fit in the input's count elements.
    virtual bool ReadCount(const uint8_t* input, uint32_t count, uint32_t& position,
                           uint32_t* value) const = 0;

    bool IsMarker(uint32_t element) const;
    uint64_t LargestCount() const { return m_largestCount; }

protected:
    uint32_t ReadElement(const uint8_t* input, uint32_t index) const;
    void StoreElement(uint8_t* output, uint32_t index, uint32_t element) const;
    virtual uint32_t WriteCount(uint8_t* output, uint32_t capacity, uint32_t count,
                                uint32_t position) = 0;

    uint32_t m_elementSize;
    std::vector<uint32_t> m_markers;
    uint64_t m_largestCount;
    // One-byte elements look markers up in a table.
    bool m_byteMarker[256] = {};
};

// Counts one element wide.
class RALPlainRunLengthCodec final : public RALRunLengthCodec {
public:
    RALPlainRunLengthCodec(uint32_t elementSize, uint32_t markerCount, const uint32_t* markers);
    bool ReadCount(const uint8_t* input, uint32_t count, uint32_t& position,
                   uint32_t* value) const override;

protected:
    uint32_t WriteCount(uint8_t* output, uint32_t capacity, uint32_t count,
                        uint32_t position) override;
};

// Counts of their own width in bytes, occupying whole elements, optionally byte-reversed; the
// swap also reverses two- and four-byte elements as they are written.
class RALWideCountRunLengthCodec final : public RALRunLengthCodec {
public:
    RALWideCountRunLengthCodec(uint32_t elementSize, uint32_t markerCount, const uint32_t* markers,
                               uint32_t countWidth, bool swap);
    uint32_t WriteElement(uint8_t* output, uint32_t capacity, uint32_t element,
                          uint32_t position) override;
    bool ReadCount(const uint8_t* input, uint32_t count, uint32_t& position,
                   uint32_t* value) const override;

protected:
    uint32_t WriteCount(uint8_t* output, uint32_t capacity, uint32_t count,
                        uint32_t position) override;

private:
    uint32_t m_countWidth;
    uint32_t m_countElements;
    bool m_swap;
};

// Null for element sizes other than 1, 2 and 4 and count widths other than 0, 1, 2 and 4.
RALRunLengthCodec* CreateRunLengthCodec(uint32_t elementSize, uint32_t markerCount,
                                        const uint32_t* markers, uint32_t countWidth, bool swap);
