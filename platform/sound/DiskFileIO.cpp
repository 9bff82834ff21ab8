/*
 * Serves sound files from one folder on disk through plain POSIX calls. Attach registers a device
 * and makes this object the resolver, so names and ids arrive at OpenByName or OpenById. An opened
 * file's descriptor travels in the FileDescriptor's customParam, which Read and Close decode
 * again. Attach must succeed before files are opened, because each one carries the device id made
 * there.
 */
#include "platform/sound/DiskFileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace amv::sound {

bool DiskFileIO::Attach(StreamManager& manager) {
    m_device = manager.CreateDevice(DeviceSettings{}, this);
    if (m_device == kInvalidDevice) {
        return false;
    }
    manager.SetFileLocationResolver(this);
    return true;
}

void DiskFileIO::Detach(StreamManager& manager) {
    // Another resolver may have been set since Attach; that one is left in place.
    if (manager.GetFileLocationResolver() == this) {
        manager.SetFileLocationResolver(nullptr);
    }
    manager.DestroyDevice(m_device);
    m_device = kInvalidDevice;
}

Result DiskFileIO::OpenByName(const char16_t* name, OpenMode mode, FileSystemFlags*, bool& syncOpen,
                              FileDescriptor& out) {
    out = FileDescriptor{};
    out.deviceId = m_device;
    // An absolute path would leave the folder, so a leading slash is refused along with empty
    // names and modes other than reading.
    if (name == nullptr || *name == 0 || *name == u'/' || mode != OpenMode::Read) {
        return Result::Fail;
    }
    std::string relative;
    for (const char16_t* c = name; *c != 0; ++c) {
        // Only ASCII passes, which makes the narrowing cast below exact.
        if (*c > 0x7F) {
            return Result::Fail;
        }
        relative.push_back(static_cast<char>(*c));
    }
    // Any two dots in a row are refused, so a plain name such as "a..b" fails as well.
    if (relative.find("..") != std::string::npos) {
        return Result::Fail;
    }
    const std::string path = m_folder + "/" + relative;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Result::Fail;
    }
    struct stat info {};
    // Opening a directory for reading succeeds on POSIX, hence the check for a regular file.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return Result::Fail;
    }
    out.fileSize = info.st_size;
    // Stored plus one, so that descriptor 0 becomes 1 and null can mean "not open"; Read and Close
    // subtract it again.
    out.customParam = reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);
    syncOpen = true;
    return Result::Success;
}

Result DiskFileIO::OpenById(FileId id, OpenMode mode, FileSystemFlags* flags, bool& syncOpen,
                            FileDescriptor& out) {
    const std::string name =
        std::to_string(id) + (flags != nullptr && flags->codecId == 4 ? ".ogg" : ".wav");
    std::u16string wide(name.begin(), name.end());
    return OpenByName(wide.c_str(), mode, flags, syncOpen, out);
}

Result DiskFileIO::Close(FileDescriptor& file) {
    if (file.customParam == nullptr) {
        return Result::Fail;
    }
    close(static_cast<int>(reinterpret_cast<intptr_t>(file.customParam) - 1));
    file.customParam = nullptr;
    return Result::Success;
}

Result DiskFileIO::Read(FileDescriptor& file, const IoHeuristics&, void* buffer,
                        TransferInfo& transfer) {
    transfer.transferredSize = 0;
    if (file.customParam == nullptr) {
        return Result::Fail;
    }
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(file.customParam) - 1);
    // The position comes with each request, so reads share no file cursor. Fewer bytes than asked,
    // or none at the end, still count as success.
    const ssize_t got =
        pread(fd, buffer, transfer.requestedSize, static_cast<off_t>(transfer.filePosition));
    if (got < 0) {
        return Result::Fail;
    }
    transfer.transferredSize = static_cast<uint32_t>(got);
    return Result::Success;
}

} // namespace amv::sound
