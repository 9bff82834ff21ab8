/*
 * Keeps run-length-coded images in CPU memory and decodes them into a texture on request. The
 * loader checks the header where it lies in the block, makes a codec for it and wraps both in an
 * image that holds on to the block. CopyToDeviceTexture locks the target, puts a pixel view over
 * the bits and lets the image's source decode into it; EncodeFrom goes the other way and rewrites
 * the block's data area. Header, markers and data are pointers into the block, not copies, so they
 * are valid only as long as the block lives.
 */
#include "render/ral/RALBlendImage.h"

#include "core/memory/IHeapAllocator.h"
#include "render/ral/IRALDevice.h"
#include "render/ral/RALRunLengthCodec.h"

#include <algorithm>
#include <cstring>
#include <vector>

TextureDataBlock::TextureDataBlock(IHeapAllocator* allocator, size_t size)
    : m_allocator(allocator) {
    if (allocator != nullptr && size > 0) {
        m_bytes = static_cast<uint8_t*>(allocator->Allocate(size, kAllocationLabel));
        // The size stays 0 when the allocation fails, so GetSize never promises bytes that
        // GetBytes does not have.
        m_size = m_bytes != nullptr ? size : 0;
    }
}

TextureDataBlock::~TextureDataBlock() {
    // Bytes exist only if an allocator was given, so the pointer needs no check of its own; the
    // allocator must outlive the block.
    if (m_bytes != nullptr) {
        m_allocator->Free(m_bytes);
    }
}

namespace {

// Bytes of a whole image, 0 when they are none, do not fit in 32 bits or do not divide into
// elements.
uint64_t ImageBytes(uint32_t width, uint32_t height, RALFormat format, uint32_t elementSize) {
    // In half bytes, so that DXT1's half a byte per pixel stays exact.
    const auto halves = static_cast<uint64_t>(RALFormatBytesPerPixel(format) * 2.0f);
    const uint64_t total = uint64_t{width} * height * halves;
    // A 1 x 1 image at half a byte per pixel gives one half byte, which is no whole byte count and
    // is refused; 4 x 4 gives 16 halves, so 8 bytes.
    if (total == 0 || total % 2 != 0) {
        return 0;
    }
    const uint64_t bytes = total / 2;
    // The 32-bit limit is what lets callers narrow the result, or the element count derived from
    // it, to uint32_t.
    if (bytes > UINT32_MAX || bytes % elementSize != 0) {
        return 0;
    }
    return bytes;
}

} // namespace

RALRunLengthHeader* CheckRunLengthHeader(uint8_t* bytes, size_t size) {
    // Must come first: the fields below may be read only once the fixed part is known to lie in
    // the block.
    if (bytes == nullptr || size < RALRunLengthHeader::kFixedBytes) {
        return nullptr;
    }
    auto* header = reinterpret_cast<RALRunLengthHeader*>(bytes);
    if (header->format > static_cast<uint32_t>(RALFormat::Unknown)) {
        return nullptr;
    }
    const uint32_t e = header->elementSize;
    if (e != 1 && e != 2 && e != 4) {
        return nullptr;
    }
    const uint32_t w = header->countWidth;
    if (w != 0 && w != 1 && w != 2 && w != 4) {
        return nullptr;
    }
    // Summed in 64 bits because a marker count of 0x40000000 times 4 would wrap to 0 in 32. Three
    // markers and 100 used bytes need 36 + 12 + 100 = 148.
    const uint64_t needed =
        RALRunLengthHeader::kFixedBytes + uint64_t{header->markerCount} * 4 + header->used;
    // The capacity is not compared with the block here, so it may claim more than there is;
    // EncodeFrom limits it itself. Whole elements in the used size keep the division in DecodeInto
    // exact.
    if (needed > size || header->used > header->capacity || header->used % e != 0) {
        return nullptr;
    }
    if (ImageBytes(header->width, header->height, static_cast<RALFormat>(header->format), e) == 0) {
        return nullptr;
    }
    return header;
}

// Takes over the codec, which DeleteCodec or the destructor deletes; the header is only borrowed
// from the block.
RALRunLengthSource::RALRunLengthSource(RALRunLengthHeader* header, size_t blockSize,
                                       RALRunLengthCodec* codec)
    : m_header(header), m_blockSize(blockSize), m_codec(codec) {}

RALRunLengthSource::~RALRunLengthSource() {
    DeleteCodec();
}

// Clearing the pointer makes a second call harmless, as when the image's destructor calls this
// before the source's own does. Afterwards Fits refuses every view.
void RALRunLengthSource::DeleteCodec() {
    delete m_codec;
    m_codec = nullptr;
}

// Gives the image's size in codec elements, not pixels: 64 x 64 at four bytes per pixel with
// 2-byte elements is 16384 / 2 = 8192. The count is written only on success.
bool RALRunLengthSource::Fits(const RALPixelView& view, uint32_t* elements) const {
    if (m_codec == nullptr || !view.IsUsable()) {
        return false;
    }
    const RALTextureDesc& desc = view.GetDesc();
    if (desc.width != m_header->width || desc.height != m_header->height ||
        static_cast<uint32_t>(desc.format) != m_header->format) {
        return false;
    }
    const uint64_t bytes = ImageBytes(desc.width, desc.height, desc.format, m_header->elementSize);
    if (bytes == 0) {
        return false;
    }
    *elements = static_cast<uint32_t>(bytes / m_header->elementSize);
    return true;
}

namespace {

// Rows of a view: tight ones are used in place, padded ones go through a packed copy.
uint32_t RowBytes(const RALPixelView& view) {
    return static_cast<uint32_t>(ImageBytes(view.GetDesc().width, 1, view.GetDesc().format, 1));
}

// A single row has no following row to reach, so its pitch does not matter.
bool IsTight(const RALPixelView& view) {
    return view.GetDesc().height <= 1 ||
           static_cast<int64_t>(view.GetPitch()) == static_cast<int64_t>(RowBytes(view));
}

} // namespace

bool RALRunLengthSource::DecodeInto(const RALPixelView& view) {
    uint32_t n = 0;
    if (!Fits(view, &n)) {
        return false;
    }
    const uint32_t input = m_header->used / m_header->elementSize;
    if (IsTight(view)) {
        return m_codec->Decode(view.GetData(), n, m_header->Data(), input) == n;
    }
    const uint32_t rowBytes = RowBytes(view);
    // Also turns away negative pitches, and those so small that rows would overlap.
    if (rowBytes == 0 || view.GetPitch() < static_cast<int32_t>(rowBytes)) {
        return false;
    }
    // Decoding into the copy first means a padded view is left untouched when the codec comes up
    // short.
    std::vector<uint8_t> packed(static_cast<size_t>(n) * m_header->elementSize);
    if (m_codec->Decode(packed.data(), n, m_header->Data(), input) != n) {
        return false;
    }
    // Only the pixel bytes of each row are written, never the padding: with 12-byte rows and a
    // pitch of 16, row 2 moves from offset 24 to offset 32.
    for (uint32_t y = 0; y < view.GetDesc().height; ++y) {
        std::memcpy(view.GetData() + static_cast<size_t>(y) * static_cast<size_t>(view.GetPitch()),
                    packed.data() + static_cast<size_t>(y) * rowBytes, rowBytes);
    }
    return true;
}

bool RALRunLengthSource::EncodeFrom(const RALPixelView& view) {
    uint32_t n = 0;
    if (!Fits(view, &n)) {
        return false;
    }
    // The capacity the header claims, but never past the block.
    const size_t dataStart =
        static_cast<size_t>(m_header->Data() - reinterpret_cast<uint8_t*>(m_header));
    // Cannot go below zero, since the header check proved that the fixed part, the markers and the
    // used data fit in the block.
    const size_t room = m_blockSize - dataStart;
    const size_t capacityBytes = std::min<size_t>(m_header->capacity, room);
    // Rounded down to whole elements: a capacity of 1000 bytes with 602 of room gives 602 / 4 =
    // 150 four-byte elements.
    const auto capacity = static_cast<uint32_t>(capacityBytes / m_header->elementSize);
    const uint8_t* input = view.GetData();
    std::vector<uint8_t> packed;
    // The codec takes one unbroken run of elements, so padded rows are gathered first, the reverse
    // of the copy in DecodeInto.
    if (!IsTight(view)) {
        const uint32_t rowBytes = RowBytes(view);
        if (rowBytes == 0 || view.GetPitch() < static_cast<int32_t>(rowBytes)) {
            return false;
        }
        packed.resize(static_cast<size_t>(n) * m_header->elementSize);
        for (uint32_t y = 0; y < view.GetDesc().height; ++y) {
            std::memcpy(packed.data() + static_cast<size_t>(y) * rowBytes,
                        input + static_cast<size_t>(y) * static_cast<size_t>(view.GetPitch()),
                        rowBytes);
        }
        input = packed.data();
    }
    const uint32_t written = m_codec->Encode(m_header->Data(), capacity, input, n);
    if (written == 0 || written > capacity) {
        return false;
    }
    // The codec counts elements, the header bytes. Set only on success, and within the capacity,
    // so the header still meets the rules DecodeInto relies on.
    m_header->used = written * m_header->elementSize;
    return true;
}

RALBlendImage::RALBlendImage(const RALTextureDesc& desc, TextureDataBlock* block)
    : m_desc(desc), m_block(block) {}

RALBlendImage::~RALBlendImage() = default;

bool RALBlendImage::Create(IRALDevice* /*device*/, const RALTextureDesc& desc) {
    m_desc = desc;
    m_desc.managed = true;
    m_desc.systemMemory = false;
    return false;
}

bool RALBlendImage::CopyToDeviceTexture(IRALDevice* device, IRALTexture** slot) {
    if (device == nullptr || slot == nullptr) {
        return false;
    }
    // A texture made here stays in the slot even if a later step fails, and the next call reuses
    // it.
    if (*slot == nullptr) {
        *slot = device->CreateTexture();
        if (*slot == nullptr) {
            return false;
        }
    }
    IRALTexture* texture = *slot;
    RALTextureDesc wanted = m_desc;
    wanted.managed = false;
    wanted.systemMemory = true;
    // A texture that already has the wanted description is kept, so repeated copies skip Create.
    if (!(texture->GetDesc() == wanted) && !texture->Create(device, wanted)) {
        return false;
    }
    int32_t pitch = 0;
    auto* bits = static_cast<uint8_t*>(texture->Lock(&pitch, 0, kRALLockReadBack));
    if (bits == nullptr) {
        texture->Unlock();
        return false;
    }
    const RALPixelView view(&texture->GetDesc(), bits, pitch);
    RALRunLengthSource* source = GetPixelSource();
    // The result is held back so that Unlock runs whether or not decoding worked; the view must
    // not be used after it.
    const bool decoded = source != nullptr && source->DecodeInto(view);
    texture->Unlock();
    return decoded;
}

RALRunLengthImage::RALRunLengthImage(const RALTextureDesc& desc, TextureDataBlock* block,
                                     RALRunLengthHeader* header, RALRunLengthCodec* codec)
    : RALBlendImage(desc, block), m_source(header, block->GetSize(), codec) {}

RALRunLengthImage::~RALRunLengthImage() {
    // The codec goes before the block whose bytes it was made for.
    m_source.DeleteCodec();
}

IRALTexture* RALRunLengthTextureLoader::Load(TextureDataBlock* block, RALTextureDesc& desc) {
    if (block == nullptr) {
        return nullptr;
    }
    // Every failure returns before the description is touched, so the caller's copy changes only
    // when an image is returned.
    RALRunLengthHeader* header = CheckRunLengthHeader(block->GetBytes(), block->GetSize());
    if (header == nullptr) {
        return nullptr;
    }
    RALRunLengthCodec* codec = CreateRunLengthCodec(header->elementSize, header->markerCount,
                                                    header->Markers(), header->countWidth, false);
    if (codec == nullptr) {
        return nullptr;
    }
    desc.width = header->width;
    desc.height = header->height;
    desc.levels = 1;
    desc.format = static_cast<RALFormat>(header->format);
    desc.dynamic = false;
    desc.managed = false;
    desc.cubeMap = false;
    desc.systemMemory = true;
    // The two descriptions differ on purpose: the caller's describes the system-memory copy, the
    // image's own has both flags reversed, and CopyToDeviceTexture turns them back.
    RALTextureDesc own = desc;
    own.managed = true;
    own.systemMemory = false;
    return new RALRunLengthImage(own, block, header, codec);
}
