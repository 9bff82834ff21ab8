// Reads the input as a texture-stream value, as the CDATA loader of type 24 does. A texture
// may only come of a blob that holds its whole header and pixels, and must hold exactly those
// pixels: written back, it gives the blob's header and pixels again.
#include "fuzz/FuzzDevice.h"
#include "properties/xml/TextureStreamCodec.h"
#include "render/images/ImageResourceFactory.h"
#include "render/ral/RALTypes.h"
#include "render/ral/d3d/RALDeviceD3D.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

IRALDevice* Device() {
    return FuzzHeadlessDevice("TextureStreamFactoryFuzz");
}

uint32_t Big32(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           bytes[3];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImageResourceFactory factory(Device(), nullptr);
    KRIntrusivePointer<StreamTexture> texture =
        factory.Create(size == 0 ? nullptr : data, static_cast<uint32_t>(size));
    if (!texture) {
        return 0;
    }
    if (size < TextureStreamCodec::kHeaderBytes || data[0] != 0xAB || data[1] != 0xFD) {
        FuzzFail("a texture from a blob without the header");
    }
    const uint32_t width = Big32(data + 4);
    const uint32_t height = Big32(data + 8);
    if (uint64_t{width} * height * 3 + TextureStreamCodec::kHeaderBytes > size) {
        FuzzFail("a texture from a blob shorter than its pixels");
    }
    if (texture->GetWidth() != width || texture->GetHeight() != height) {
        FuzzFail("the texture's size is not the header's");
    }
    std::vector<uint8_t> saved;
    TextureStreamCodec::Write(*texture, saved);
    const size_t pixels = size_t{width} * height * 3;
    if (saved.size() != TextureStreamCodec::kHeaderBytes + pixels ||
        std::memcmp(saved.data() + 4, data + 4, 8 + pixels) != 0) {
        FuzzFail("the texture does not write back as it was read");
    }
    return 0;
}
