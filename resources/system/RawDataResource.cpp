#include "resources/system/RawDataResource.h"

#include "core/util/IKRStream.h"

#include <new>

RawDataResource::RawDataResource(const UnicodeStringToken& name)
    : KRUResource(name, kResourceType) {}

RawDataResource::~RawDataResource() = default;

bool RawDataResource::ReadAll(IKRStream& stream, int32_t /*allocationLabel*/) {
    m_data.reset();
    m_bytesRead = 0;
    const uint32_t length = stream.Size();
    if (length > UINT32_MAX - kSlack || !stream.Seek(0, IKRStream::kSeekBegin)) {
        return false;
    }
    m_data.reset(new (std::nothrow) uint8_t[length + kSlack]());
    if (m_data == nullptr) {
        return false;
    }
    while (m_bytesRead < length) {
        const uint32_t got = stream.Read(m_data.get() + m_bytesRead, length - m_bytesRead);
        if (got == 0) {
            break;
        }
        m_bytesRead += got;
    }
    return m_bytesRead == length;
}
