/*
 * Turns the file object's status codes and out-parameters into the plain counts and booleans of
 * the stream interface.
 */
#include "core/util/FileStream.h"

#include "core/platform/FileServiceCodes.h"
#include "core/platform/IFileStream.h"

FileStream::FileStream(IFileStream* file) : m_file(file) {}

// Defined here because unique_ptr needs the complete IFileStream type to delete it.
FileStream::~FileStream() = default;

bool FileStream::IsOpen() const {
    return m_file != nullptr && m_file->IsOpen();
}

uint32_t FileStream::Read(void* destination, uint32_t count) {
    if (m_file == nullptr) {
        return 0;
    }
    // The status is not looked at; starting from 0 means a call that leaves the count untouched
    // reports no bytes moved.
    uint32_t bytesRead = 0;
    m_file->Read(destination, count, bytesRead);
    return bytesRead;
}

uint32_t FileStream::Write(const void* source, uint32_t count) {
    if (m_file == nullptr) {
        return 0;
    }
    uint32_t bytesWritten = 0;
    m_file->Write(source, count, bytesWritten);
    return bytesWritten;
}

bool FileStream::Seek(int32_t offset, int32_t origin) {
    return m_file != nullptr && m_file->Seek(offset, origin) == kFileStatusSuccess;
}

uint32_t FileStream::Tell() {
    uint32_t position = 0;
    // A failure answers 0, which looks the same as a position at the start.
    if (m_file == nullptr || m_file->Tell(position) != kFileStatusSuccess) {
        return 0;
    }
    return position;
}

void FileStream::Close() {
    m_file.reset();
}

uint32_t FileStream::Size() {
    uint32_t size = 0;
    if (m_file == nullptr || m_file->GetSize(size) != kFileStatusSuccess) {
        return 0;
    }
    return size;
}
