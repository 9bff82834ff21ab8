#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace amv::sound {

// Decodes a whole Ogg Vorbis file held in memory into interleaved 16-bit samples. False (and
// no samples) when the data is not Vorbis, has more than two channels or breaks off mid-way.
bool DecodeOggVorbis(const uint8_t* data, size_t size, std::vector<int16_t>& samples,
                     uint32_t& rate, uint32_t& channels);

} // namespace amv::sound
