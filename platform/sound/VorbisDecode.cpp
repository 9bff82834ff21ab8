/*
 * Decodes an Ogg Vorbis file held in memory to 16-bit samples with libvorbisfile. The library
 * reads through three callbacks over a MemoryFile, a cursor on the caller's bytes, which must stay
 * valid during the call. DecodeOggVorbis takes the format from the first linked stream, then
 * appends chunk after chunk until the end, an error, the sample limit or a change of format.
 */
#include "platform/sound/VorbisDecode.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>

namespace amv::sound {

namespace {

// The position never exceeds the size: MemoryRead takes no more than is left and MemorySeek
// refuses targets outside, so the subtraction in MemoryRead cannot wrap.
struct MemoryFile {
    const uint8_t* data;
    size_t size;
    size_t position;
};

// Follows fread: the result counts whole elements, not bytes, and is 0 at the end.
size_t MemoryRead(void* buffer, size_t size, size_t count, void* source) {
    auto* file = static_cast<MemoryFile*>(source);
    const size_t wanted = size * count;
    const size_t left = file->size - file->position;
    const size_t taken = wanted < left ? wanted : left;
    std::memcpy(buffer, file->data + file->position, taken);
    file->position += taken;
    return size == 0 ? 0 : taken / size;
}

int MemorySeek(void* source, ogg_int64_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(source);
    int64_t base = 0;
    if (whence == SEEK_CUR) {
        base = static_cast<int64_t>(file->position);
    } else if (whence == SEEK_END) {
        base = static_cast<int64_t>(file->size);
    }
    // A whence other than the two above counts from the start. A target equal to the size is
    // allowed, as the library seeks to the end to learn the length.
    const int64_t target = base + offset;
    if (target < 0 || target > static_cast<int64_t>(file->size)) {
        return -1;
    }
    file->position = static_cast<size_t>(target);
    return 0;
}

long MemoryTell(void* source) {
    return static_cast<long>(static_cast<MemoryFile*>(source)->position);
}

} // namespace

bool IsPlayableVorbisFormat(long channels, long rate) {
    return (channels == 1 || channels == 2) && rate > 0 && rate <= 192000;
}

// The link counts from 0 and the message from 1, so link 1 is reported as stream 2. The text is
// left alone when the formats match.
bool SameVorbisFormat(int link, long channels, long rate, uint32_t firstChannels,
                      uint32_t firstRate, std::string& text) {
    if (channels == static_cast<long>(firstChannels) && rate == static_cast<long>(firstRate)) {
        return true;
    }
    char line[160];
    std::snprintf(line, sizeof(line),
                  "linked stream %d has %ld channel%s at %ld Hz, not %u at %u Hz as the first; "
                  "the sound ends there",
                  link + 1, channels, channels == 1 ? "" : "s", rate, firstChannels, firstRate);
    text = line;
    return false;
}

bool DecodeOggVorbis(const uint8_t* data, size_t size, size_t maxSamples,
                     std::vector<int16_t>& samples, uint32_t& rate, uint32_t& channels,
                     bool& tooLarge, std::string& cut) {
    tooLarge = false;
    cut.clear();
    samples.clear();
    rate = 0;
    channels = 0;
    if (data == nullptr || size == 0) {
        return false;
    }
    MemoryFile file{data, size, 0};
    // The null entry is the close callback: the bytes belong to the caller, so there is nothing to
    // close.
    ov_callbacks callbacks{MemoryRead, MemorySeek, nullptr, MemoryTell};
    OggVorbis_File vorbis;
    if (ov_open_callbacks(&file, &vorbis, nullptr, 0, callbacks) != 0) {
        return false;
    }
    // Opening a chained file may leave the decoder past its first link (libvorbisfile 1.3.7),
    // so the first link would be lost and its format never seen.
    if (ov_streams(&vorbis) > 1 && ov_pcm_seek(&vorbis, 0) != 0) {
        ov_clear(&vorbis);
        return false;
    }
    const vorbis_info* info = ov_info(&vorbis, -1);
    bool good = info != nullptr && IsPlayableVorbisFormat(info->channels, info->rate);
    if (good) {
        rate = static_cast<uint32_t>(info->rate);
        channels = static_cast<uint32_t>(info->channels);
        const ogg_int64_t total = ov_pcm_total(&vorbis, -1);
        // A length announced by the file is only a hint; a broken one must not reserve memory.
        if (total > 0 && static_cast<uint64_t>(total) * channels <= maxSamples &&
            total < (int64_t{1} << 26)) {
            samples.reserve(static_cast<size_t>(total) * channels);
        }
        // Holds 4,096 samples, which is 2,048 stereo frames.
        char chunk[8192];
        int section = 0;
        int link = 0;
        for (;;) {
            // The arguments ask for little-endian, two-byte, signed samples. The bytes are copied
            // into int16_t as they come, so this must be the host's byte order.
            const long got = ov_read(&vorbis, chunk, sizeof(chunk), 0, 2, 1, &section);
            if (got == 0) {
                break;
            }
            // A gap or damaged data fails the whole decode, and the samples gathered so far are
            // dropped below.
            if (got < 0) {
                good = false;
                break;
            }
            // One read never spans two links, so a new link's samples are still all here.
            if (section != link) {
                const vorbis_info* next = ov_info(&vorbis, -1);
                if (next == nullptr ||
                    !SameVorbisFormat(section, next->channels, next->rate, channels, rate, cut)) {
                    // The result stays good here, so the links before the change are kept.
                    break;
                }
                link = section;
            }
            const size_t count = static_cast<size_t>(got) / 2;
            const size_t at = samples.size();
            // The limit counts samples over both channels: one second of stereo at 48,000 Hz needs
            // 96,000. Landing exactly on it is accepted.
            if (at + count > maxSamples) {
                tooLarge = true;
                good = false;
                break;
            }
            samples.resize(at + count);
            std::memcpy(samples.data() + at, chunk, count * 2);
        }
    }
    ov_clear(&vorbis);
    if (!good || samples.empty()) {
        samples.clear();
        return false;
    }
    // Cuts to whole frames, so 9 stereo samples would become 8.
    samples.resize(samples.size() - samples.size() % channels);
    return true;
}

} // namespace amv::sound
