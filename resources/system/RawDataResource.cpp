/*
 * Fills the resource's buffer from a stream; it is cleared first, so a failed seek does not leave
 * an earlier read's bytes behind.
 */
#include "resources/system/RawDataResource.h"

#include "core/util/IKRStream.h"

RawDataResource::RawDataResource(const UnicodeStringToken& name)
    : KRUResource(name, kResourceType) {}

RawDataResource::~RawDataResource() = default;

bool RawDataResource::ReadAll(IKRStream& stream, int32_t allocationLabel) {
    m_buffer.Clear();
    return stream.Seek(0, IKRStream::kSeekBegin) && m_buffer.ReadFrom(stream, allocationLabel);
}
