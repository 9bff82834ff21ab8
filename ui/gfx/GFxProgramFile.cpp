/*
 * Presents a resource's bytes as a seekable, read-only file: reads and seeks move one position in
 * a memory stream over the held data, and the writing calls answer zero or false. Without a
 * resource the stream is empty.
 */
#include "ui/gfx/GFxProgramFile.h"

#include "resources/system/RawDataResource.h"

#include <limits>

GFxProgramFile::GFxProgramFile(RawDataResource* file, std::string path)
    : m_file(file), m_stream(file != nullptr ? file->GetBytesRead() : 0,
                             file != nullptr ? const_cast<uint8_t*>(file->GetData()) : nullptr),
      m_path(std::move(path)) {}

GFxProgramFile::~GFxProgramFile() = default;

int64_t GFxProgramFile::Length() const {
    return m_stream.Size();
}

int64_t GFxProgramFile::Position() const {
    return m_stream.Tell();
}

int32_t GFxProgramFile::Read(void* buffer, int32_t count) {
    if (buffer == nullptr || count < 0) {
        return -1;
    }
    return static_cast<int32_t>(m_stream.Read(buffer, static_cast<uint32_t>(count)));
}

bool GFxProgramFile::Seek(int64_t offset, int origin) {
    // The stream takes 32-bit offsets, so a wider one is refused here rather than cut to a
    // different position.
    if (origin < 0 || origin > 2 || offset < std::numeric_limits<int32_t>::min() ||
        offset > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    return m_stream.Seek(static_cast<int32_t>(offset), origin);
}

int32_t GFxProgramFile::Write(const void* /*buffer*/, int32_t /*count*/) {
    return 0;
}

bool GFxProgramFile::ChangeSize(int64_t /*size*/) {
    return false;
}

int32_t GFxProgramFile::CopyFrom(amv::flash::File& /*other*/, int32_t /*count*/) {
    return 0;
}

bool GFxProgramFile::Close() {
    // The resource stays held until the object is destroyed.
    m_stream.Close();
    return true;
}
