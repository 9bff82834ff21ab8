#pragma once

#include "platform/gpu/images/ImageInfo.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace amv::gpu {

// A decoded image in memory: one or six faces, each a chain of levels in the info's format,
// rows packed tightly (block rows for block formats). Face-major, as the file orders them.
class Image {
public:
    // Sizes the storage for the faces and levels of info (contents zeroed). False when the
    // format is unknown or the size passes the limits.
    bool Allocate(const ImageInfo& info, uint32_t faces, const ImageLimits& limits);

    const ImageInfo& Info() const { return m_info; }
    uint32_t FaceCount() const { return m_faces; }
    uint32_t LevelCount() const { return m_info.mipLevels; }
    uint32_t LevelWidth(uint32_t level) const;
    uint32_t LevelHeight(uint32_t level) const;
    uint32_t LevelPitch(uint32_t level) const;
    size_t LevelSize(uint32_t level) const;

    uint8_t* Level(uint32_t face, uint32_t level);
    const uint8_t* Level(uint32_t face, uint32_t level) const;
    size_t ByteSize() const { return m_size; }

private:
    struct Release {
        void operator()(uint8_t* bytes) const;
    };

    ImageInfo m_info;
    uint32_t m_faces = 0;
    std::vector<size_t> m_offsets; // face * levels + level
    // Zeroed by the allocator: a large image costs only the pages a decoder writes, so a
    // header that claims a big picture over little data is refused cheaply.
    std::unique_ptr<uint8_t[], Release> m_bytes;
    size_t m_size = 0;
};

// Bytes of a face's whole chain of levels, or 0 when the format is unknown or the size would
// not fit a size_t.
size_t ChainByteSize(Format format, uint32_t width, uint32_t height, uint32_t levels);

} // namespace amv::gpu
