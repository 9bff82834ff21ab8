#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace amv::sound {

// One or two channels at 1 to 192,000 Hz: what a sound buffer takes.
bool IsPlayableVorbisFormat(long channels, long rate);

// A chained file may change its channels or rate from one linked stream to the next, and a
// sound keeps the format it started with. True when link (its channels and rate) has the
// first link's format; otherwise text says what changed, ready for the log after a name.
bool SameVorbisFormat(int link, long channels, long rate, uint32_t firstChannels,
                      uint32_t firstRate, std::string& text);

// Decodes a whole Ogg Vorbis file held in memory into interleaved 16-bit samples. False (and
// no samples) when the data is not Vorbis, has more than two channels, breaks off mid-way or
// would decode to more than maxSamples (tooLarge is then set: a few bytes of Vorbis can stand
// for minutes of sound). A linked stream in another format ends the samples where it starts;
// cut then says why.
bool DecodeOggVorbis(const uint8_t* data, size_t size, size_t maxSamples,
                     std::vector<int16_t>& samples, uint32_t& rate, uint32_t& channels,
                     bool& tooLarge, std::string& cut);

} // namespace amv::sound
