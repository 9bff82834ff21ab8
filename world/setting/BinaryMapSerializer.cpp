#include "world/setting/BinaryMapSerializer.h"

#include "core/strings/StringToken.h"
#include "core/util/IKRStream.h"
#include "core/util/MemoryStream.h"
#include "properties/IKRPropertyContainer.h"
#include "world/setting/SaveStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Collects what the writer writes.
class GrowingStream final : public IKRStream {
public:
    bool IsOpen() const override { return true; }
    uint32_t Read(void* /*destination*/, uint32_t /*count*/) override { return 0; }
    uint32_t Write(const void* source, uint32_t count) override {
        if (m_position + count > m_bytes.size()) {
            m_bytes.resize(m_position + count);
        }
        if (count != 0) {
            std::memcpy(m_bytes.data() + m_position, source, count);
        }
        m_position += count;
        return count;
    }
    bool Seek(int32_t offset, int32_t origin) override {
        const int64_t base = origin == kSeekBegin ? 0 : origin == kSeekEnd ? Size() : m_position;
        const int64_t target = base + offset;
        if (target < 0 || target > static_cast<int64_t>(Size())) {
            return false;
        }
        m_position = static_cast<uint32_t>(target);
        return true;
    }
    uint32_t Tell() override { return m_position; }
    void Close() override {}
    uint32_t Size() override { return static_cast<uint32_t>(m_bytes.size()); }
    uint8_t* Data() override { return m_bytes.data(); }

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_position = 0;
};

const UnicodeStringToken& RecordMapName() {
    static const UnicodeStringToken name(u"InstanceRecord");
    return name;
}

constexpr int32_t kInstanceRecordLabel = 13;

} // namespace

BinaryMapSerializer::BinaryMapSerializer(const PropertyKeySchema& schema, IByteBufferPool* pool,
                                         const PropertyRegistrationLookup* factories,
                                         IErrorSink* errors)
    : m_pool(pool != nullptr ? pool : &HeapByteBufferPool::Instance()), m_format(schema, factories),
      m_writer(schema, errors, nullptr, factories) {}

std::unique_ptr<RecordByteBuffer> BinaryMapSerializer::ToBuffer(IKRPropertyContainer& map,
                                                                void* /*context*/) {
    GrowingStream stream;
    // An entry without an encoding is left out and reported; the rest still keeps.
    m_writer.Write(&map, stream);
    if (stream.Size() == 0) {
        return nullptr;
    }
    std::unique_ptr<RecordByteBuffer> buffer =
        m_pool->Take(IByteBufferPool::kInstanceRecordPool, stream.Size());
    if (buffer != nullptr) {
        std::memcpy(buffer->Data(), stream.Data(), stream.Size());
    }
    return buffer;
}

KRIntrusivePointer<IKRPropertyContainer>
BinaryMapSerializer::FromBuffer(const RecordByteBuffer& buffer, void* /*context*/) {
    MemoryStream stream(buffer.Size(), const_cast<uint8_t*>(buffer.Data()));
    return m_format.Load(stream, RecordMapName(), kInstanceRecordLabel);
}
