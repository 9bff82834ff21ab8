#pragma once

#include <cstdint>

// A writer whose output size depends on the type code it writes for: it first tells how many
// bytes it needs, then fills exactly that much space.
class ISizedWriter {
public:
    ISizedWriter() = default;
    ISizedWriter(const ISizedWriter&) = delete;
    ISizedWriter& operator=(const ISizedWriter&) = delete;
    virtual ~ISizedWriter() = default;

    virtual uint32_t GetRequiredSize(int32_t typeCode) = 0;
    // space holds GetRequiredSize(typeCode) bytes.
    virtual void Fill(int32_t typeCode, uint8_t* space) = 0;
};
