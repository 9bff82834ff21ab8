#pragma once

#include "core/platform/FileServiceCodes.h"
#include "core/platform/IAsyncFileStream.h"
#include "core/platform/IFileOpener.h"
#include "core/platform/IFileStream.h"
#include "core/strings/KRString.h"
#include "resources/package/PackageFormat.h"
#include "tools/pkgwrite/PackageWriter.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace amv_test {

// An overlapped stream over bytes in memory. The read lands only when it completes: at once,
// or after the given number of polls have answered pending.
class MemoryAsyncStream final : public IAsyncFileStream {
public:
    // shortBy: the transfer moves that many bytes less than asked, as a file that shrank
    // since its size was read.
    MemoryAsyncStream(const std::vector<uint8_t>& bytes, int pendingPolls, bool failRead,
                      uint32_t shortBy = 0)
        : m_bytes(bytes), m_pendingPolls(pendingPolls), m_failRead(failRead), m_shortBy(shortBy) {}

    bool IsOpen() const override { return true; }
    int32_t Read(void* buffer, uint32_t count) override {
        if (m_failRead) {
            return kFileStatusFailure;
        }
        m_target = static_cast<uint8_t*>(buffer);
        m_count = count;
        if (m_pendingPolls == 0) {
            Complete();
            return kFileStatusSuccess;
        }
        return kFileStatusPending;
    }
    int32_t Write(const void* /*buffer*/, uint32_t /*count*/) override { return 0; }
    int32_t Seek(int32_t /*distance*/, int32_t /*origin*/) override { return 0; }
    // Where the transfer left the position: after the bytes it moved.
    uint32_t Tell() override { return m_moved; }
    uint32_t GetSize() override { return static_cast<uint32_t>(m_bytes.size()); }
    int32_t PollResult() override {
        if (m_target == nullptr) {
            return kFileStatusFailure;
        }
        if (m_pendingPolls > 0 && --m_pendingPolls > 0) {
            return kFileStatusPending;
        }
        Complete();
        return kFileStatusSuccess;
    }
    void Close() override {}

private:
    void Complete() {
        if (!m_done) {
            const size_t available = std::min<size_t>(m_count, m_bytes.size());
            m_moved = static_cast<uint32_t>(available > m_shortBy ? available - m_shortBy : 0);
            std::memcpy(m_target, m_bytes.data(), m_moved);
            m_done = true;
        }
    }

    std::vector<uint8_t> m_bytes;
    int m_pendingPolls;
    bool m_failRead;
    uint32_t m_shortBy;
    uint8_t* m_target = nullptr;
    uint32_t m_moved = 0;
    uint32_t m_count = 0;
    bool m_done = false;
};

// A file opener whose files are byte vectors held by name.
class MemoryFileOpener final : public IFileOpener {
public:
    void Add(const std::u16string& path, std::vector<uint8_t> bytes) {
        m_files[path] = std::move(bytes);
    }

    int32_t Open(const char16_t* /*path*/, uint32_t /*mode*/, IFileStream*& out) override {
        out = nullptr;
        return kFileStatusFailure;
    }
    int32_t OpenOverlapped(const char16_t* path, uint32_t mode, IAsyncFileStream*& out) override {
        out = nullptr;
        lastMode = mode;
        const auto found = m_files.find(path != nullptr ? path : u"");
        if (found == m_files.end()) {
            return kFileStatusFailure;
        }
        out = new MemoryAsyncStream(found->second, pendingPolls, failRead, shortBy);
        return kFileStatusSuccess;
    }
    int32_t CreateFolder(const char16_t* /*path*/) override { return kFileStatusFailure; }

    int pendingPolls = 0;
    bool failRead = false;
    uint32_t shortBy = 0;
    uint32_t lastMode = 0;

private:
    std::map<std::u16string, std::vector<uint8_t>> m_files;
};

// Bytes that deflate well but not trivially, the same on every run.
inline std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 1u;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = static_cast<uint8_t>((i % 64 < 48) ? 'a' + (i % 23) : (state >> 24));
    }
    return bytes;
}

// ASCII names only, as the fixtures use.
inline std::u16string Wide(const char* text) {
    return std::u16string(text, text + std::strlen(text));
}

inline std::vector<KRString> Types(std::initializer_list<const char*> names) {
    std::vector<KRString> out;
    for (const char* name : names) {
        out.emplace_back(name);
    }
    return out;
}

inline std::vector<uint8_t> BuildPackage(PackageWriter& writer) {
    std::vector<uint8_t> bytes;
    writer.Build(bytes);
    return bytes;
}

// Byte offset of an entry record's field in a built package.
inline size_t EntryField(const std::vector<uint8_t>& package, uint32_t entry, uint32_t field) {
    const uint32_t tagCount = PackageFormat::ReadU32(package.data() + 8);
    return PackageFormat::kHeaderSize + tagCount * PackageFormat::kTagRecordSize +
           entry * PackageFormat::kEntryRecordSize + field;
}

} // namespace amv_test
