#pragma once

#include "platform/sound/StreamManager.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CompositeFileSystem;
class IKRStream;
class ResourceDatabase;

// The kit reads banks and streamed sounds through the game's own file system, so that sound
// comes from the same packages and folders as everything else. Streamed sounds are named by
// file id under the bank file prefix; ids resolve only through the resource database.
// The file system and the database are the thread's that made the hook (the main thread):
// opening is refused on any other, and a stream closed there is parked until the next call on
// that thread. Reading an open stream touches only the stream, so the streaming thread may.
class SoundIOHook final : public amv::sound::FileLocationResolver, public amv::sound::LowLevelIO {
public:
    // prefix: the system's bank file prefix, read at each open by id.
    SoundIOHook(ResourceDatabase* resources, CompositeFileSystem* files,
                const std::u16string* prefix)
        : m_resources(resources), m_files(files), m_prefix(prefix) {}
    ~SoundIOHook() override;

    // Makes the kit device bound to this hook; a second call destroys the first device.
    amv::sound::Result CreateDevice(const amv::sound::DeviceSettings& settings);
    // Stops being the resolver and destroys the device.
    void Term();
    amv::sound::DeviceId GetDeviceId() const { return m_device; }

    // Extension of a streamed file by codec: ".xma", ".ogg" or ".wav".
    static const char16_t* ExtensionForCodec(uint32_t codec);

    amv::sound::Result OpenByName(const char16_t* name, amv::sound::OpenMode mode,
                                  amv::sound::FileSystemFlags* flags, bool& syncOpen,
                                  amv::sound::FileDescriptor& out) override;
    amv::sound::Result OpenById(amv::sound::FileId id, amv::sound::OpenMode mode,
                                amv::sound::FileSystemFlags* flags, bool& syncOpen,
                                amv::sound::FileDescriptor& out) override;
    amv::sound::Result Close(amv::sound::FileDescriptor& file) override;
    uint32_t GetBlockSize(amv::sound::FileDescriptor&) override { return 1; }
    amv::sound::Result Read(amv::sound::FileDescriptor& file,
                            const amv::sound::IoHeuristics& heuristics, void* buffer,
                            amv::sound::TransferInfo& transfer) override;
    amv::sound::Result Write(amv::sound::FileDescriptor&, const amv::sound::IoHeuristics&, void*,
                             amv::sound::TransferInfo&) override {
        return amv::sound::Result::Fail;
    }

private:
    bool OnOwnThread() const { return std::this_thread::get_id() == m_owner; }
    // Gives the parked streams back to the file system; on the owner's thread only.
    void CloseParked();

    std::thread::id m_owner = std::this_thread::get_id();
    std::mutex m_parkedGuard;
    std::vector<IKRStream*> m_parked;
    ResourceDatabase* m_resources;
    CompositeFileSystem* m_files;
    const std::u16string* m_prefix;
    amv::sound::DeviceId m_device = amv::sound::kInvalidDevice;
};
