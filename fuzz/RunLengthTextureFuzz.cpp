// Loads the input as an "rlet" texture file and decodes it; whatever decodes must encode back
// into the file's own data area (when it fits) and decode to the same pixels.
#include "core/memory/MallocHeapAllocator.h"
#include "render/ral/RALBlendImage.h"
#include "render/ral/RALRunLengthCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The decoders' budget of one image: a header may claim far more than the input could fill,
// and decoding must cope with any size up to it.
constexpr uint64_t kImageBudget = uint64_t{512} << 20;
// The checks that hold three copies of an image run on images up to this size.
constexpr uint64_t kCheckedBytes = uint64_t{16} << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MallocHeapAllocator heap;
    KRIntrusivePointer<TextureDataBlock> block(new TextureDataBlock(&heap, size));
    if (size > 0) {
        std::memcpy(block->GetBytes(), data, size);
    }
    RALRunLengthTextureLoader loader;
    RALTextureDesc desc;
    std::unique_ptr<IRALTexture> texture(loader.Load(block.Get(), desc));
    if (texture == nullptr) {
        return 0;
    }
    auto* header = reinterpret_cast<RALRunLengthHeader*>(block->GetBytes());
    if (RALRunLengthHeader::kFixedBytes + uint64_t{header->markerCount} * 4 + header->used > size) {
        Fail("accepted a header whose data lies past the block");
    }
    const uint64_t bytes = RALImageByteSize(desc);
    if (bytes == 0 || bytes > kImageBudget) {
        return 0;
    }
    RALRunLengthSource* source = static_cast<RALBlendImage*>(texture.get())->GetPixelSource();
    // Filled only where the checks below compare it: a header claiming hundreds of megabytes
    // that fails early would otherwise spend seconds faulting in pages that nothing reads.
    std::unique_ptr<uint8_t[]> tightBytes(new uint8_t[bytes]);
    uint8_t* const tight = tightBytes.get();
    if (bytes <= kCheckedBytes) {
        std::memset(tight, 0, bytes);
    }
    const bool decoded =
        source->DecodeInto(RALPixelView(&desc, tight, static_cast<int32_t>(bytes / desc.height)));
    if (bytes > kCheckedBytes) {
        return 0;
    }
    // The same through a padded pitch.
    const size_t row = bytes / desc.height;
    if (row * desc.height == bytes && row > 0) {
        const size_t pitch = row + 3;
        std::vector<uint8_t> padded(pitch * desc.height, 0);
        const bool paddedDecoded =
            source->DecodeInto(RALPixelView(&desc, padded.data(), static_cast<int32_t>(pitch)));
        if (paddedDecoded != decoded) {
            Fail("the pitch changed whether the image decodes");
        }
        for (uint32_t y = 0; decoded && y < desc.height; ++y) {
            if (std::memcmp(padded.data() + y * pitch, tight + y * row, row) != 0) {
                Fail("the pitch changed the pixels");
            }
        }
    }
    if (!decoded) {
        return 0;
    }
    if (source->EncodeFrom(RALPixelView(&desc, tight, static_cast<int32_t>(row)))) {
        std::vector<uint8_t> again(bytes, 0);
        if (!source->DecodeInto(RALPixelView(&desc, again.data(), static_cast<int32_t>(row))) ||
            std::memcmp(again.data(), tight, bytes) != 0) {
            Fail("encoded pixels did not decode back");
        }
    }
    return 0;
}
