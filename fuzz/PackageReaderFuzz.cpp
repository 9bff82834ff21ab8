// Feeds arbitrary bytes to the package reader as a whole package file: the directory checks,
// the entry walk and every extraction must stay inside the buffers.
#include "core/platform/FileServiceCodes.h"
#include "core/platform/IAsyncFileStream.h"
#include "core/platform/IFileOpener.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "resources/package/PackageReader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The fuzz input as an overlapped file whose read finishes at once.
class InputStream final : public IAsyncFileStream {
public:
    InputStream(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool IsOpen() const override { return true; }
    int32_t Read(void* buffer, uint32_t count) override {
        m_moved = static_cast<uint32_t>(count < m_size ? count : m_size);
        std::memcpy(buffer, m_data, m_moved);
        return kFileStatusSuccess;
    }
    int32_t Write(const void* /*buffer*/, uint32_t /*count*/) override { return 0; }
    int32_t Seek(int32_t /*distance*/, int32_t /*origin*/) override { return 0; }
    uint32_t Tell() override { return m_moved; }
    uint32_t GetSize() override { return static_cast<uint32_t>(m_size); }
    int32_t PollResult() override { return kFileStatusSuccess; }
    void Close() override {}

private:
    const uint8_t* m_data;
    size_t m_size;
    uint32_t m_moved = 0;
};

class InputOpener final : public IFileOpener {
public:
    InputOpener(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    int32_t Open(const char16_t* /*path*/, uint32_t /*mode*/, IFileStream*& out) override {
        out = nullptr;
        return kFileStatusFailure;
    }
    int32_t OpenOverlapped(const char16_t* /*path*/, uint32_t /*mode*/,
                           IAsyncFileStream*& out) override {
        out = new InputStream(m_data, m_size);
        return kFileStatusSuccess;
    }
    int32_t CreateFolder(const char16_t* /*path*/) override { return kFileStatusFailure; }

private:
    const uint8_t* m_data;
    size_t m_size;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputOpener opener(data, size);
    PackageReader reader(&opener);
    if (!reader.Open(u"fuzz.pkg") || reader.PollRead() != kFileStatusSuccess ||
        !reader.ReadDirectory()) {
        return 0;
    }
    KRString name;
    KRUnicodeString wide;
    std::vector<KRString> tags;
    std::vector<uint8_t> out;
    for (reader.Rewind(); reader.HasCurrentEntry(); reader.NextEntry()) {
        reader.GetCurrentName(name);
        tags.clear();
        reader.GetCurrentTagNames(tags);
        wide.AssignNarrow(name.CStr());
        const uint32_t length = reader.GetEntrySize(name.CStr());
        // Sized exactly, so that a write past the entry's size is caught; and once a little
        // short, so that the bound on the caller's buffer is exercised too.
        for (const uint32_t offered : {length, length / 2}) {
            if (offered == 0 || offered > (16u << 20)) {
                continue;
            }
            out.assign(offered, 0);
            reader.Extract(wide.CStr(), 1, 0, out.data(), offered);
        }
    }
    return 0;
}
