/*
 * Serves the kit's file requests from the game's own file system. An open by id builds a name,
 * resolves it through the resource database and goes on as an open by name, which leaves the
 * stream in the descriptor's customParam, where reads and closes find it. Opens are refused away
 * from the thread that made the hook, and a close there parks the stream under a mutex until the
 * owning thread next closes or opens a file or ends the hook.
 */
#include "audio/wwise/SoundIOHook.h"

#include "audio/wwise/SoundText.h"
#include "core/util/IKRStream.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/files/CompositeFileSystem.h"

#include <cstdio>
#include <limits>
#include <string>

namespace {

// The open arguments the file system gives every sound file: read, binary, sound label.
constexpr int32_t kOpenMode = 1;
constexpr int32_t kOpenKind = 1;
constexpr int32_t kOpenLabel = 56;
constexpr int32_t kSoundBankType = 16;

} // namespace

using amv::sound::Result;

SoundIOHook::~SoundIOHook() {
    CloseParked();
}

// The list is swapped out under the lock and the streams are closed after it is let go, so a
// thread that wants to park a stream waits for the swap and not for the file system.
void SoundIOHook::CloseParked() {
    std::vector<IKRStream*> parked;
    {
        std::lock_guard<std::mutex> lock(m_parkedGuard);
        parked.swap(m_parked);
    }
    for (IKRStream* stream : parked) {
        stream->Close();
        if (m_files != nullptr) {
            m_files->CloseStream(stream);
        }
    }
}

Result SoundIOHook::CreateDevice(const amv::sound::DeviceSettings& settings) {
    amv::sound::StreamManager* manager = amv::sound::StreamManager::Instance();
    if (manager == nullptr) {
        return Result::Fail;
    }
    // The old device goes before the new one is made. m_device is overwritten even when creation
    // fails, so Term then finds the invalid id and destroys nothing.
    if (m_device != amv::sound::kInvalidDevice) {
        manager->DestroyDevice(m_device);
    }
    m_device = manager->CreateDevice(settings, this);
    return m_device == amv::sound::kInvalidDevice ? Result::Fail : Result::Success;
}

void SoundIOHook::Term() {
    CloseParked();
    amv::sound::StreamManager* manager = amv::sound::StreamManager::Instance();
    if (manager == nullptr) {
        return;
    }
    // Another resolver may have been set since; it is left in place.
    if (manager->GetFileLocationResolver() == this) {
        manager->SetFileLocationResolver(nullptr);
    }
    if (m_device != amv::sound::kInvalidDevice) {
        manager->DestroyDevice(m_device);
        m_device = amv::sound::kInvalidDevice;
    }
}

const char16_t* SoundIOHook::ExtensionForCodec(uint32_t codec) {
    switch (codec) {
    case 3:
        return u".xma";
    case 4:
        return u".ogg";
    default:
        return u".wav";
    }
}

Result SoundIOHook::OpenByName(const char16_t* name, amv::sound::OpenMode /*mode*/,
                               amv::sound::FileSystemFlags* /*flags*/, bool& syncOpen,
                               amv::sound::FileDescriptor& out) {
    // Reset before any check, so that a refused open does not leave an earlier file's stream in
    // the descriptor.
    out = amv::sound::FileDescriptor{};
    out.deviceId = m_device;
    if (m_files == nullptr || name == nullptr || !OnOwnThread()) {
        return Result::Fail;
    }
    // A name the kit's copy would cut names another file.
    if (std::char_traits<char16_t>::length(name) > sound_text::kMaxNameLength) {
        return Result::Fail;
    }
    CloseParked();
    sound_text::WideName wide(name);
    IKRStream* stream = m_files->Open(wide.Text(), kOpenMode, kOpenKind, kOpenLabel);
    if (stream == nullptr) {
        return Result::Fail;
    }
    // A stream that did not open still belongs to the file system and has to be handed back before
    // failing.
    if (!stream->IsOpen()) {
        m_files->CloseStream(stream);
        return Result::Fail;
    }
    out.customParam = stream;
    out.fileSize = static_cast<int64_t>(stream->Size());
    syncOpen = true;
    return Result::Success;
}

Result SoundIOHook::OpenById(amv::sound::FileId id, amv::sound::OpenMode mode,
                             amv::sound::FileSystemFlags* flags, bool& syncOpen,
                             amv::sound::FileDescriptor& out) {
    out = amv::sound::FileDescriptor{};
    out.deviceId = m_device;
    if (m_resources == nullptr || !OnOwnThread()) {
        return Result::Fail;
    }
    const char16_t* extension = ExtensionForCodec(flags != nullptr ? flags->codecId : 0);
    // "%s%d%s": the prefix, the id as a signed decimal, the extension.
    char digits[16];
    // The id is printed signed: 4000000000 becomes "-294967296". The longest result,
    // "-2147483648", is 11 characters and fits with its final zero.
    std::snprintf(digits, sizeof(digits), "%d", static_cast<int32_t>(id));
    std::u16string name = m_prefix != nullptr ? *m_prefix : std::u16string();
    for (const char* c = digits; *c != 0; ++c) {
        name.push_back(static_cast<char16_t>(*c));
    }
    name += extension;
    if (name.size() > sound_text::kMaxNameLength) {
        name.resize(sound_text::kMaxNameLength);
    }
    KRUnicodeString path;
    if (!m_resources->ResolvePath(path, KRUnicodeString(name.c_str()), kSoundBankType)) {
        return Result::Fail;
    }
    return OpenByName(path.CStr(), mode, flags, syncOpen, out);
}

Result SoundIOHook::Close(amv::sound::FileDescriptor& file) {
    auto* stream = static_cast<IKRStream*>(file.customParam);
    if (stream == nullptr) {
        return Result::Fail;
    }
    // Cleared on both paths, so a second close of the same descriptor fails instead of returning
    // the stream twice.
    file.customParam = nullptr;
    if (!OnOwnThread()) {
        std::lock_guard<std::mutex> lock(m_parkedGuard);
        m_parked.push_back(stream);
        return Result::Success;
    }
    CloseParked();
    stream->Close();
    // Every stream goes back to the file system that made it.
    if (m_files != nullptr) {
        m_files->CloseStream(stream);
    }
    return Result::Success;
}

Result SoundIOHook::Read(amv::sound::FileDescriptor& file,
                         const amv::sound::IoHeuristics& /*heuristics*/, void* buffer,
                         amv::sound::TransferInfo& transfer) {
    auto* stream = static_cast<IKRStream*>(file.customParam);
    if (stream == nullptr) {
        return Result::Fail;
    }
    const auto position = static_cast<uint32_t>(transfer.filePosition);
    uint32_t read = 0;
    // A position past the end, or a refused seek, leaves the count at 0 and still reports success;
    // the kit learns of it from transferredSize.
    if (position <= stream->Size() &&
        stream->Seek(static_cast<int32_t>(position), IKRStream::kSeekBegin)) {
        read = stream->Read(buffer, transfer.requestedSize);
    }
    transfer.transferredSize = read;
    // A short read rewinds the stream: 100 bytes asked at 950 of 1000 give 50, then position 0.
    // The next Read seeks for itself, so it does not depend on this.
    if (read < transfer.requestedSize) {
        stream->Seek(0, IKRStream::kSeekBegin);
    }
    return Result::Success;
}
