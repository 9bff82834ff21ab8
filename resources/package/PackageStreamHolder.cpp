/*
 * Forwards each call to the one owned stream if there is one; Close ends the stream's use but
 * keeps the object, which the destructor alone deletes.
 */
#include "resources/package/PackageStreamHolder.h"

#include "core/platform/IAsyncFileStream.h"

PackageStreamHolder::PackageStreamHolder(IAsyncFileStream* stream) : m_stream(stream) {}

PackageStreamHolder::~PackageStreamHolder() {
    delete m_stream;
}

bool PackageStreamHolder::IsOpen() const {
    return m_stream != nullptr && m_stream->IsOpen();
}

int32_t PackageStreamHolder::Read(void* buffer, uint32_t count) {
    return m_stream != nullptr ? m_stream->Read(buffer, count) : 0;
}

int32_t PackageStreamHolder::Seek(int32_t distance, int32_t origin) {
    return m_stream != nullptr ? m_stream->Seek(distance, origin) : 0;
}

uint32_t PackageStreamHolder::Tell() {
    return m_stream != nullptr ? m_stream->Tell() : 0;
}

void PackageStreamHolder::Close() {
    if (m_stream != nullptr) {
        m_stream->Close();
    }
}

uint32_t PackageStreamHolder::GetSize() {
    return m_stream != nullptr ? m_stream->GetSize() : 0;
}

// With no stream the 0 reads as a failed transfer in PackageReader::PollRead, so polling ends
// rather than waiting on.
int32_t PackageStreamHolder::PollResult() {
    return m_stream != nullptr ? m_stream->PollResult() : 0;
}
