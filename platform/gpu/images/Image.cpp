/*
 * Holds the storage of a decoded image: one zeroed block for all faces and levels, with a table of
 * offsets into it. Allocate must succeed before Level is used; it checks the size with
 * ChainByteSize, records the info, and lays out the offsets from it. The level sizes are all
 * derived from that stored info.
 */
#include "platform/gpu/images/Image.h"

#include "platform/gpu/FormatInfo.h"
#include "platform/gpu/Texture.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace amv::gpu {

size_t ChainByteSize(Format format, uint32_t width, uint32_t height, uint32_t levels) {
    if (FindFormatInfo(format) == nullptr || width == 0 || height == 0 || levels == 0 ||
        levels > FullChainLength(width, height)) {
        return 0;
    }
    size_t total = 0;
    for (uint32_t level = 0; level < levels; ++level) {
        const size_t size =
            ImageSize(format, std::max(1u, width >> level), std::max(1u, height >> level));
        if (size == 0 || total > std::numeric_limits<size_t>::max() / 4 - size) {
            return 0;
        }
        total += size;
    }
    return total;
}

bool Image::Allocate(const ImageInfo& info, uint32_t faces, const ImageLimits& limits) {
    if (faces == 0 || info.width > limits.maxEdge || info.height > limits.maxEdge) {
        return false;
    }
    const size_t chain = ChainByteSize(info.format, info.width, info.height, info.mipLevels);
    // Divides the limit instead of multiplying the chain, so the test cannot overflow: with 512
    // MiB and 6 faces a chain may take 89478485 bytes.
    if (chain == 0 || chain > limits.maxBytes / faces) {
        return false;
    }
    // Must be set before the loop below, because LevelSize reads m_info.
    m_info = info;
    m_faces = faces;
    m_offsets.clear();
    size_t offset = 0;
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < info.mipLevels; ++level) {
            m_offsets.push_back(offset);
            offset += LevelSize(level);
        }
    }
    m_bytes.reset(static_cast<uint8_t*>(std::calloc(offset, 1)));
    m_size = m_bytes != nullptr ? offset : 0;
    return m_bytes != nullptr;
}

// The block comes from calloc, so it has to go back through free, not delete[].
void Image::Release::operator()(uint8_t* bytes) const {
    std::free(bytes);
}

uint32_t Image::LevelWidth(uint32_t level) const {
    // Shifting a 32-bit value by 32 or more is undefined, hence the guard. A width of 5 gives 5,
    // 2, 1, 1.
    return level < 32 ? std::max(1u, m_info.width >> level) : 1;
}

uint32_t Image::LevelHeight(uint32_t level) const {
    return level < 32 ? std::max(1u, m_info.height >> level) : 1;
}

uint32_t Image::LevelPitch(uint32_t level) const {
    return RowPitch(m_info.format, LevelWidth(level));
}

size_t Image::LevelSize(uint32_t level) const {
    return ImageSize(m_info.format, LevelWidth(level), LevelHeight(level));
}

uint8_t* Image::Level(uint32_t face, uint32_t level) {
    if (face >= m_faces || level >= m_info.mipLevels) {
        return nullptr;
    }
    // With 3 levels, face 2 level 1 is entry 2 * 3 + 1 = 7. The pointer lasts until the next
    // Allocate.
    return m_bytes.get() + m_offsets[size_t{face} * m_info.mipLevels + level];
}

const uint8_t* Image::Level(uint32_t face, uint32_t level) const {
    if (face >= m_faces || level >= m_info.mipLevels) {
        return nullptr;
    }
    return m_bytes.get() + m_offsets[size_t{face} * m_info.mipLevels + level];
}

} // namespace amv::gpu
