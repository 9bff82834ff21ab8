#pragma once

#include "platform/sound/StreamManager.h"

#include <string>

namespace amv::sound {

// File hooks over the files of one folder, for tools, tests and headless runs without the
// game's file system: names are relative to the folder and may not leave it; a file id opens
// "<id>.ogg".
class DiskFileIO final : public FileLocationResolver, public LowLevelIO {
public:
    explicit DiskFileIO(std::string folder) : m_folder(std::move(folder)) {}

    // Makes the device in the stream manager and becomes its resolver.
    bool Attach(StreamManager& manager);
    void Detach(StreamManager& manager);

    Result OpenByName(const char16_t* name, OpenMode mode, FileSystemFlags* flags, bool& syncOpen,
                      FileDescriptor& out) override;
    Result OpenById(FileId id, OpenMode mode, FileSystemFlags* flags, bool& syncOpen,
                    FileDescriptor& out) override;
    Result Close(FileDescriptor& file) override;
    uint32_t GetBlockSize(FileDescriptor&) override { return 1; }
    Result Read(FileDescriptor& file, const IoHeuristics& heuristics, void* buffer,
                TransferInfo& transfer) override;
    Result Write(FileDescriptor&, const IoHeuristics&, void*, TransferInfo&) override {
        return Result::Fail;
    }

private:
    std::string m_folder;
    DeviceId m_device = kInvalidDevice;
};

} // namespace amv::sound
