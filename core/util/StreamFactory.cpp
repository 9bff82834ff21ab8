#include "core/util/StreamFactory.h"

#include "core/platform/IFileStream.h"
#include "core/util/FileStream.h"
#include "core/util/IKRStream.h"
#include "core/util/MemoryStream.h"

#include <new>

namespace {

// What a file that could not be opened reads as.
class NullStream final : public IKRStream {
public:
    bool IsOpen() const override { return false; }
    uint32_t Read(void* /*destination*/, uint32_t /*count*/) override { return 0; }
    uint32_t Write(const void* /*source*/, uint32_t /*count*/) override { return 0; }
    bool Seek(int32_t /*offset*/, int32_t /*origin*/) override { return false; }
    uint32_t Tell() override { return 0; }
    void Close() override {}
    uint32_t Size() override { return 0; }
    uint8_t* Data() override { return nullptr; }
};

} // namespace

IKRStream* StreamFactory::CreateFileStream(IFileStream* file) {
    if (file == nullptr) {
        return new (std::nothrow) NullStream;
    }
    auto* stream = new (std::nothrow) FileStream(file);
    if (stream == nullptr) {
        // The file was handed over; nobody else will close it.
        delete file;
    }
    return stream;
}

void StreamFactory::DeleteStream(IKRStream* stream) {
    delete stream;
}

MemoryStream* StreamFactory::CreateMemoryStream(uint32_t size, int32_t hint, uint32_t granularity) {
    if (granularity == 0) {
        granularity = 1;
    }
    const uint64_t rounded = (uint64_t{size} + granularity - 1) / granularity * granularity;
    if (rounded >= AlignedAllocator::kFirstRefusedSize) {
        // More than the allocator ever hands out: the stream stays closed.
        return new (std::nothrow) MemoryStream(size, nullptr);
    }
    return new (std::nothrow) MemoryStream(size, static_cast<uint32_t>(rounded), hint);
}
