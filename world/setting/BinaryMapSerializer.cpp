/*
 * Carries an entity-instance map to a byte buffer and back. ToBuffer encodes into a growing stream
 * first, because the size to ask of the pool is known only once the whole map is written, and then
 * copies the bytes over. The reading format and the writer are built on the same schema and
 * factories, so both directions type the keys alike.
 */
#include "world/setting/BinaryMapSerializer.h"

#include "core/strings/StringToken.h"
#include "core/util/GrowingStream.h"
#include "core/util/IKRStream.h"
#include "core/util/MemoryStream.h"
#include "properties/IKRPropertyContainer.h"
#include "world/setting/SaveStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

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

std::unique_ptr<SaveByteBuffer> BinaryMapSerializer::ToBuffer(IKRPropertyContainer& map,
                                                              void* /*context*/) {
    GrowingStream stream;
    // An entry without an encoding is left out and reported; the rest still keeps.
    m_writer.Write(&map, stream);
    if (stream.Size() == 0) {
        return nullptr;
    }
    std::unique_ptr<SaveByteBuffer> buffer =
        m_pool->Take(IByteBufferPool::kInstanceRecordPool, stream.Size());
    // A pool that gives no buffer leads to the same null result as a map that wrote no bytes.
    if (buffer != nullptr) {
        std::memcpy(buffer->Data(), stream.Data(), stream.Size());
    }
    return buffer;
}

KRIntrusivePointer<IKRPropertyContainer>
BinaryMapSerializer::FromBuffer(const SaveByteBuffer& buffer, void* /*context*/) {
    // The stream takes a mutable pointer, hence the cast; the buffer is const to the caller, so
    // nothing may write through this stream.
    MemoryStream stream(buffer.Size(), const_cast<uint8_t*>(buffer.Data()));
    return m_format.Load(stream, RecordMapName(), kInstanceRecordLabel);
}
