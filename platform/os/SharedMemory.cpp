#include "platform/os/SharedMemory.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace amv::os {

SharedMemory::~SharedMemory() {
    Close(false);
}

bool SharedMemory::IsValidName(const char* name) {
    if (name == nullptr || name[0] != '/') {
        return false;
    }
    const size_t length = std::strlen(name);
    return length >= 2 && length < sizeof(m_name) && std::strchr(name + 1, '/') == nullptr;
}

bool SharedMemory::Map(int fd, size_t size) {
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (data == MAP_FAILED) {
        return false;
    }
    m_data = data;
    m_size = size;
    return true;
}

bool SharedMemory::Create(const char* name, size_t size) {
    if (IsOpen() || size == 0 || !IsValidName(name)) {
        return false;
    }
    int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        fd = shm_open(name, O_RDWR | O_CLOEXEC, 0);
    }
    if (fd < 0) {
        return false;
    }
    // A block under our name that another user made is not ours to write into.
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid() ||
        (static_cast<size_t>(info.st_size) < size &&
         ftruncate(fd, static_cast<off_t>(size)) != 0)) {
        close(fd);
        return false;
    }
    // The mode asked for at creation is cut by the umask; make sure it is exactly 0600.
    if ((info.st_mode & 0777) != 0600 && fchmod(fd, 0600) != 0) {
        close(fd);
        return false;
    }
    if (!Map(fd, size)) {
        return false;
    }
    std::strcpy(m_name, name);
    return true;
}

bool SharedMemory::Open(const char* name, size_t size) {
    if (IsOpen() || size == 0 || !IsValidName(name)) {
        return false;
    }
    const int fd = shm_open(name, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // Only a block this user made and no one else can write holds the game's figures.
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 0077) != 0 ||
        static_cast<size_t>(info.st_size) < size) {
        close(fd);
        return false;
    }
    if (!Map(fd, size)) {
        return false;
    }
    std::strcpy(m_name, name);
    return true;
}

void SharedMemory::Close(bool removeName) {
    if (m_data != nullptr) {
        munmap(m_data, m_size);
        m_data = nullptr;
        m_size = 0;
    }
    if (removeName && m_name[0] != 0) {
        shm_unlink(m_name);
    }
    m_name[0] = 0;
}

} // namespace amv::os
