#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/refs/WeakRef.h"
#include "render/ral/IRALTexture.h"
#include "render/ral/RALPixelView.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class IHeapAllocator;
class RALRunLengthCodec;

// A file's bytes, read whole by the scene renderer's texture loading.
class TextureDataBlock final : public KRURefCounted {
public:
    static constexpr int32_t kAllocationLabel = 61;

    // No bytes when the allocator has none to give.
    TextureDataBlock(IHeapAllocator* allocator, size_t size);
    ~TextureDataBlock() override;
    TextureDataBlock(const TextureDataBlock&) = delete;
    TextureDataBlock& operator=(const TextureDataBlock&) = delete;

    uint8_t* GetBytes() const { return m_bytes; }
    size_t GetSize() const { return m_size; }

private:
    uint8_t* m_bytes = nullptr;
    IHeapAllocator* m_allocator;
    size_t m_size = 0;
};

// The "rlet" header: 32-bit little-endian words, then the marker values, then the data.
struct RALRunLengthHeader {
    static constexpr size_t kFixedBytes = 36;

    uint32_t format;
    uint32_t elementSize;
    uint32_t countWidth;
    uint32_t width;
    uint32_t height;
    uint32_t reserved;
    uint32_t capacity;
    uint32_t used;
    uint32_t markerCount;

    const uint32_t* Markers() const { return reinterpret_cast<const uint32_t*>(this + 1); }
    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this + 1) + size_t{markerCount} * 4; }
};

// A header the data block can hold: everything it names lies inside the block and describes
// an image the codec can fill. Null when it is not.
RALRunLengthHeader* CheckRunLengthHeader(uint8_t* bytes, size_t size);

// Run-length data in the block, decoded into and encoded from pixel views of the header's
// size and format.
class RALRunLengthSource {
public:
    // The header must have passed CheckRunLengthHeader against a block of this size.
    RALRunLengthSource(RALRunLengthHeader* header, size_t blockSize, RALRunLengthCodec* codec);
    ~RALRunLengthSource();
    RALRunLengthSource(const RALRunLengthSource&) = delete;
    RALRunLengthSource& operator=(const RALRunLengthSource&) = delete;

    // Through the view's pitch; true when exactly the image's elements came out.
    bool DecodeInto(const RALPixelView& view);
    // Into the block's data area; stores the used size. True when the data fitted.
    bool EncodeFrom(const RALPixelView& view);

    void DeleteCodec();
    RALRunLengthCodec* GetCodec() const { return m_codec; }

private:
    bool Fits(const RALPixelView& view, uint32_t* elements) const;

    RALRunLengthHeader* m_header;
    size_t m_blockSize;
    RALRunLengthCodec* m_codec;
};

// A texture kept as the bytes of its file on the CPU until a device copy is asked for.
class RALBlendImage : public IRALTexture {
public:
    RALBlendImage(const RALTextureDesc& desc, TextureDataBlock* block);
    ~RALBlendImage() override;

    // Keeps the description (managed, not in system memory) and answers false: the image is
    // never a device texture itself.
    bool Create(IRALDevice* device, const RALTextureDesc& desc) override;
    bool Recreate(IRALDevice* /*device*/, const RALTextureDesc& /*desc*/) override { return false; }
    bool ConvertFormat(IRALDevice* /*device*/, const RALTextureDesc& /*desc*/) override {
        return false;
    }
    void* Lock(int32_t* /*pitch*/, uint32_t /*level*/, uint32_t /*mode*/) override {
        return nullptr;
    }
    void Unlock() override {}
    bool Save(const char* /*path*/) override { return false; }
    bool GetTexelChannels(uint32_t /*x*/, uint32_t /*y*/, uint8_t* /*base*/, RALFormat /*format*/,
                          int32_t /*pitch*/, uint8_t** /*red*/, uint8_t** /*green*/,
                          uint8_t** /*blue*/, uint8_t** /*alpha*/) override {
        return false;
    }
    const RALTextureDesc& GetDesc() const override { return m_desc; }
    // A device copy needs somewhere to go: see the form with a slot.
    bool CopyToDeviceTexture(IRALDevice* /*device*/) override { return false; }
    // Makes the slot's texture when it is empty (the slot owns it), gives it this image's
    // description in system memory, and decodes into it.
    bool CopyToDeviceTexture(IRALDevice* device, IRALTexture** slot);
    virtual RALRunLengthSource* GetPixelSource() = 0;

    WeakRefTarget& GetWeakTarget() { return m_weakTarget; }

protected:
    WeakRefTarget m_weakTarget{static_cast<IRALTexture*>(this)};
    RALTextureDesc m_desc;
    KRIntrusivePointer<TextureDataBlock> m_block;
};

class RALRunLengthImage final : public RALBlendImage {
public:
    RALRunLengthImage(const RALTextureDesc& desc, TextureDataBlock* block,
                      RALRunLengthHeader* header, RALRunLengthCodec* codec);
    ~RALRunLengthImage() override;

    RALRunLengthSource* GetPixelSource() override { return &m_source; }

private:
    RALRunLengthSource m_source;
};

// Loader of "rlet" files: the image keeps the block and decodes on demand.
class RALRunLengthTextureLoader {
public:
    // Null when the header does not describe data the block holds (or no codec fits it).
    // The description gets the image's size and format, one level, in system memory.
    IRALTexture* Load(TextureDataBlock* block, RALTextureDesc& desc);
};
