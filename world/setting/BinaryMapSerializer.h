#pragma once

#include "resources/binary/BinaryPropertyMap.h"
#include "world/setting/InstanceRecordTable.h"

class IByteBufferPool;
class PropertyKeySchema;
class PropertyRegistrationLookup;

// Entity-instance maps in the binary property-map encoding, typed by the game's key schema.
class BinaryMapSerializer final : public IPropertyMapSerializer {
public:
    // None is owned; pool may be null (buffers from the heap), factories and errors may be
    // null.
    BinaryMapSerializer(const PropertyKeySchema& schema, IByteBufferPool* pool,
                        const PropertyRegistrationLookup* factories = nullptr,
                        IErrorSink* errors = nullptr);

    std::unique_ptr<RecordByteBuffer> ToBuffer(IKRPropertyContainer& map, void* context) override;
    KRIntrusivePointer<IKRPropertyContainer> FromBuffer(const RecordByteBuffer& buffer,
                                                        void* context) override;

private:
    IByteBufferPool* m_pool;
    BinaryPropertyMapFormat m_format;
    BinaryPropertyMapWriter m_writer;
};
