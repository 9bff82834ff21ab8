#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace amv::sound {

// Decodes a whole Ogg Vorbis file held in memory into interleaved 16-bit samples. False (and
// no samples) when the data is not Vorbis, has more than two channels, breaks off mid-way or
// would decode to more than maxSamples (tooLarge is then set: a few bytes of Vorbis can stand
// for minutes of sound).
bool DecodeOggVorbis(const uint8_t* data, size_t size, size_t maxSamples,
                     std::vector<int16_t>& samples, uint32_t& rate, uint32_t& channels,
                     bool& tooLarge);

} // namespace amv::sound
