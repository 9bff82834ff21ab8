#pragma once

#include "core/refs/KRUResource.h"
#include "core/util/DataBuffer.h"

#include <cstdint>

class IKRStream;

// A whole file in memory ("raw", type 0).
class RawDataResource : public KRUResource {
public:
    static constexpr int32_t kResourceType = 0;
    // Room beyond the data, zeroed, so that text readers may terminate it in place.
    static constexpr uint32_t kSlack = DataBuffer::kPadding;

    explicit RawDataResource(const UnicodeStringToken& name);
    ~RawDataResource() override;

    // Reads the whole stream from its start into a block of its length plus the slack, which
    // is zeroed. True when exactly the stream's length was read.
    bool ReadAll(IKRStream& stream, int32_t allocationLabel);

    uint32_t GetSize() const override { return m_buffer.GetBytesRead(); }
    const uint8_t* GetData() const { return m_buffer.GetData(); }
    uint32_t GetBytesRead() const { return m_buffer.GetBytesRead(); }

private:
    DataBuffer m_buffer;
};
