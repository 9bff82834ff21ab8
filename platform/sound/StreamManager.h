#pragma once

// The engine reads banks and streamed sounds through two hooks the game implements: a resolver
// that opens files by name or by file id, and a blocking low-level I/O device that reads from
// an open file. The stream manager keeps the resolver and the devices.

#include "platform/sound/SoundTypes.h"

#include <cstdint>

namespace amv::sound {

enum class OpenMode : uint32_t {
    Read = 0,
    Write = 1,
    WriteOverwrite = 2,
    ReadWrite = 3,
};

struct FileSystemFlags {
    uint32_t companyId = 0;
    // 4 for Ogg Vorbis streams.
    uint32_t codecId = 0;
    uint32_t customParamSize = 0;
    void* customParam = nullptr;
    bool languageSpecific = false;
};

struct FileDescriptor {
    int64_t fileSize = 0;
    uint32_t sector = 0;
    uint32_t customParamSize = 0;
    void* customParam = nullptr;
    DeviceId deviceId = kInvalidDevice;
};

struct IoHeuristics {
    float deadline = 0.0f;
    int32_t priority = 50;
};

struct TransferInfo {
    uint64_t filePosition = 0;
    uint32_t bufferSize = 0;
    uint32_t requestedSize = 0;
    // Written by Read.
    uint32_t transferredSize = 0;
};

// Called on the thread of LoadBank, PostEvent and RenderAudio (the main thread).
class FileLocationResolver {
public:
    virtual ~FileLocationResolver() = default;
    virtual Result OpenByName(const char16_t* name, OpenMode mode, FileSystemFlags* flags,
                              bool& syncOpen, FileDescriptor& out) = 0;
    virtual Result OpenById(FileId id, OpenMode mode, FileSystemFlags* flags, bool& syncOpen,
                            FileDescriptor& out) = 0;
};

// Read is called on the main thread for banks and on the streaming thread for streamed sounds;
// Close on the main thread.
class LowLevelIO {
public:
    virtual ~LowLevelIO() = default;
    virtual Result Close(FileDescriptor& file) = 0;
    virtual uint32_t GetBlockSize(FileDescriptor& file) = 0;
    // A transferred size below the requested one is a short read; 0 at the end of the file.
    virtual Result Read(FileDescriptor& file, const IoHeuristics& heuristics, void* buffer,
                        TransferInfo& transfer) = 0;
    virtual Result Write(FileDescriptor& file, const IoHeuristics& heuristics, void* buffer,
                         TransferInfo& transfer) = 0;
};

struct StreamSettings {
    uint32_t maxDevices = 4;
};

struct DeviceSettings {
    uint32_t granularity = 32u * 1024u;
};

// One per process, made by Create and ended by Destroy (after the engine's Term).
class StreamManager {
public:
    static void GetDefaultSettings(StreamSettings& settings) { settings = StreamSettings{}; }
    static void GetDefaultDeviceSettings(DeviceSettings& settings) { settings = DeviceSettings{}; }

    // Null when one exists already.
    static StreamManager* Create(const StreamSettings& settings);
    // Null when none exists.
    static StreamManager* Instance();
    static void Destroy();

    void SetFileLocationResolver(FileLocationResolver* resolver);
    FileLocationResolver* GetFileLocationResolver() const;
    // kInvalidDevice when every device slot is taken or io is null.
    DeviceId CreateDevice(const DeviceSettings& settings, LowLevelIO* io);
    Result DestroyDevice(DeviceId id);
    // Null for an unknown id.
    LowLevelIO* Device(DeviceId id) const;

private:
    explicit StreamManager(const StreamSettings& settings);
    ~StreamManager();

    struct Slot;
    Slot* m_slots;
    uint32_t m_slotCount;
    FileLocationResolver* m_resolver = nullptr;
};

} // namespace amv::sound
