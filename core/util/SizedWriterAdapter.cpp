#include "core/util/SizedWriterAdapter.h"

#include "core/util/ISizedWriter.h"

SizedWriterAdapter::SizedWriterAdapter(ISizedWriter* writer) : m_writer(writer) {}

SizedWriterAdapter::~SizedWriterAdapter() = default;

bool SizedWriterAdapter::Write(int32_t typeCode, std::vector<uint8_t>& output) {
    if (m_writer == nullptr) {
        return false;
    }
    const uint32_t needed = m_writer->GetRequiredSize(typeCode);
    if (needed == 0) {
        return true;
    }
    const size_t oldSize = output.size();
    if (needed > output.max_size() - oldSize) {
        return false;
    }
    output.resize(oldSize + needed);
    // The new space is zeroed, so a writer that fills less leaves no stale bytes behind.
    m_writer->Fill(typeCode, output.data() + oldSize);
    return true;
}
