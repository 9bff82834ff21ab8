#pragma once

#include "core/util/IKRStream.h"

#include <memory>

class IFileStream;

// The stream over a file that the platform layer opened. Owns the file object: closing the
// stream or deleting it closes the file. Every operation answers 0 or false once the stream
// holds no file.
class FileStream final : public IKRStream {
public:
    // Takes ownership of file, which may be null (a stream that holds nothing).
    explicit FileStream(IFileStream* file);
    ~FileStream() override;

    bool IsOpen() const override;
    uint32_t Read(void* destination, uint32_t count) override;
    uint32_t Write(const void* source, uint32_t count) override;
    // True when the file reports success. Origins other than begin and end count from the
    // current position, as the file object does.
    bool Seek(int32_t offset, int32_t origin) override;
    uint32_t Tell() override;
    void Close() override;
    uint32_t Size() override;
    uint8_t* Data() override { return nullptr; }

    // The file's size in bytes, as Size.
    uint32_t GetSize() { return Size(); }
    bool HasFile() const { return m_file != nullptr; }

private:
    std::unique_ptr<IFileStream> m_file;
};
