#pragma once

#include "core/refs/KRUResource.h"

#include <cstdint>
#include <memory>

class IKRStream;

// A whole file in memory ("raw", type 0).
class RawDataResource : public KRUResource {
public:
    static constexpr int32_t kResourceType = 0;
    // Room beyond the data, so that text readers may terminate it in place.
    static constexpr uint32_t kSlack = 32;

    explicit RawDataResource(const UnicodeStringToken& name);
    ~RawDataResource() override;

    // Reads the whole stream from its start into a block of its length plus the slack, which
    // is zeroed. True when exactly the stream's length was read.
    bool ReadAll(IKRStream& stream, int32_t allocationLabel);

    uint32_t GetSize() const override { return m_bytesRead; }
    const uint8_t* GetData() const { return m_data.get(); }
    uint32_t GetBytesRead() const { return m_bytesRead; }

private:
    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_bytesRead = 0;
};
