#pragma once

#include <cstddef>

namespace amv::os {

// A named block of shared memory (POSIX shm) that only this user can open (mode 0600), mapped
// readable and writable. Other programs of the user open it by name to read what the game
// writes there.
class SharedMemory {
public:
    SharedMemory() = default;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    // Unmaps; the name stays (Close decides about it).
    ~SharedMemory();

    // Makes the block of that name, all zero, or opens the existing one of this user and grows
    // it to size when it is smaller. The name is "/" and one file name ("/AmbervaleApp").
    // False when it cannot be made or mapped, or something of another user holds the name.
    bool Create(const char* name, size_t size);
    // Maps an existing block of this user of at least size bytes; false when there is none, or
    // when it belongs to another user or others may open it.
    bool Open(const char* name, size_t size);
    // Unmaps and closes; with removeName the name goes too, so that the next Create starts
    // from zero.
    void Close(bool removeName);

    bool IsOpen() const { return m_data != nullptr; }
    void* GetData() const { return m_data; }
    size_t GetSize() const { return m_size; }

    // True for "/" followed by 1 to 254 bytes without '/'.
    static bool IsValidName(const char* name);

private:
    bool Map(int fd, size_t size);

    void* m_data = nullptr;
    size_t m_size = 0;
    char m_name[256] = {};
};

} // namespace amv::os
