#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/util/MemoryStream.h"
#include "platform/flash/Hooks.h"

#include <cstdint>
#include <string>

class RawDataResource;

// A file of the game's file system, held in memory, as the movies read it: read-only, its
// resource kept while the file lives.
class GFxProgramFile final : public amv::flash::File {
public:
    // The path is the name the movie asked for.
    GFxProgramFile(RawDataResource* file, std::string path);
    ~GFxProgramFile() override;
    GFxProgramFile(const GFxProgramFile&) = delete;
    GFxProgramFile& operator=(const GFxProgramFile&) = delete;

    const std::string& Path() const override { return m_path; }
    bool IsValid() const override { return m_file != nullptr; }
    int64_t Length() const override;
    int64_t Position() const override;
    int32_t Read(void* buffer, int32_t count) override;
    // Origins 0 start, 1 current, 2 end; any other answers false and does not move.
    bool Seek(int64_t offset, int origin) override;

    bool IsWritable() const { return false; }
    int32_t GetErrorCode() const { return 0; }
    // Writes nothing.
    int32_t Write(const void* buffer, int32_t count);
    bool Skip(int32_t count) { return Seek(count, 1); }
    int64_t BytesAvailable() const { return Length() - Position(); }
    bool Flush() { return false; }
    bool ChangeSize(int64_t size);
    int32_t CopyFrom(amv::flash::File& other, int32_t count);
    bool Close();

private:
    KRIntrusivePointer<RawDataResource> m_file;
    mutable MemoryStream m_stream;
    std::string m_path;
};
