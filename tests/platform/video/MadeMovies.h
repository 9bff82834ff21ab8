#pragma once

// Small movie files written byte by byte, for the cases the movie generator's encoders cannot
// make: odd frame and sound rates, pictures that change size mid-stream, screens far larger
// than what is drawn on them, and lists that name other files.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace made_movies {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void Put32(Bytes& out, uint32_t value) {
    Put16(out, value & 0xffffu);
    Put16(out, value >> 16);
}

inline void PutTag(Bytes& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

inline void PutText(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// YUV4MPEG2: `frames` pictures of w x h in 4:2:0 at rate num/den; frame i's luma is
// lumaOf(i) (from 0).
template <class LumaOf>
Bytes Y4m(uint32_t w, uint32_t h, uint32_t num, uint32_t den, uint32_t frames, LumaOf lumaOf) {
    Bytes out;
    char header[128];
    std::snprintf(header, sizeof header, "YUV4MPEG2 W%u H%u F%u:%u Ip A1:1 C420jpeg\n", w, h, num,
                  den);
    PutText(out, header);
    const size_t chroma = size_t{(w + 1) / 2} * ((h + 1) / 2);
    for (uint32_t i = 0; i < frames; ++i) {
        PutText(out, "FRAME\n");
        out.insert(out.end(), size_t{w} * h, lumaOf(i));
        out.insert(out.end(), 2 * chroma, uint8_t{128});
    }
    return out;
}

inline Bytes Y4m(uint32_t w, uint32_t h, uint32_t num, uint32_t den, uint32_t frames) {
    return Y4m(w, h, num, den, frames,
               [](uint32_t i) { return static_cast<uint8_t>(16 + i % 200); });
}

// A GIF of a screen of w x h on which `frames` one-pixel pictures come `delay` hundredths of a
// second apart: tiny as a file, each decoded frame the whole screen.
inline Bytes GifOfDots(uint16_t w, uint16_t h, uint32_t frames, uint16_t delay) {
    Bytes out;
    PutText(out, "GIF89a");
    Put16(out, w);
    Put16(out, h);
    out.insert(out.end(), {0xf0, 0x00, 0x00});                   // two global colours
    out.insert(out.end(), {0x00, 0x00, 0x00, 0xff, 0xff, 0xff}); // black, white
    for (uint32_t i = 0; i < frames; ++i) {
        out.insert(out.end(), {0x21, 0xf9, 0x04, 0x00});
        Put16(out, delay);
        out.insert(out.end(), {0x00, 0x00});
        out.push_back(0x2c);
        Put16(out, static_cast<uint16_t>(i % w));
        Put16(out, static_cast<uint16_t>(i / w % h));
        Put16(out, 1);
        Put16(out, 1);
        out.push_back(0x00);
        // Minimum code size 2; the codes clear, colour 1, end, three bits each.
        out.insert(out.end(), {0x02, 0x02, 0x4c, 0x01, 0x00});
    }
    out.push_back(0x3b);
    return out;
}

// A baseline grey JPEG of w x h, every pixel `level`, Huffman-coded with the standard tables
// (left out, as in AVI's motion JPEG), quantiser 1.
inline Bytes GreyJpeg(uint32_t w, uint32_t h, uint8_t level) {
    Bytes out = {0xff, 0xd8, 0xff, 0xdb, 0x00, 0x43, 0x00};
    out.insert(out.end(), 64, uint8_t{1});
    out.insert(out.end(), {0xff, 0xc0, 0x00, 0x0b, 0x08});
    out.push_back(static_cast<uint8_t>(h >> 8));
    out.push_back(static_cast<uint8_t>(h));
    out.push_back(static_cast<uint8_t>(w >> 8));
    out.push_back(static_cast<uint8_t>(w));
    out.insert(out.end(), {0x01, 0x01, 0x11, 0x00});
    out.insert(out.end(), {0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00});
    uint32_t bits = 0;
    int count = 0;
    const auto put = [&](uint32_t code, int length) {
        for (int b = length - 1; b >= 0; --b) {
            bits = (bits << 1) | ((code >> b) & 1u);
            if (++count == 8) {
                out.push_back(static_cast<uint8_t>(bits));
                if ((bits & 0xffu) == 0xffu) {
                    out.push_back(0x00);
                }
                bits = 0;
                count = 0;
            }
        }
    };
    // Luminance DC codes by size category.
    static constexpr uint16_t kDcCode[12] = {0x0, 0x2,  0x3,  0x4,  0x5,  0x6,
                                             0xe, 0x1e, 0x3e, 0x7e, 0xfe, 0x1fe};
    static constexpr int kDcLength[12] = {2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9};
    const int dc = (static_cast<int>(level) - 128) * 8;
    int size = 0;
    for (int magnitude = dc < 0 ? -dc : dc; magnitude > 0; magnitude >>= 1) {
        ++size;
    }
    const uint32_t blocks = ((w + 7) / 8) * ((h + 7) / 8);
    for (uint32_t b = 0; b < blocks; ++b) {
        if (b == 0) {
            put(kDcCode[size], kDcLength[size]);
            if (size > 0) {
                put(static_cast<uint32_t>(dc < 0 ? dc + (1 << size) - 1 : dc), size);
            }
        } else {
            put(kDcCode[0], kDcLength[0]); // no change
        }
        put(0xa, 4); // end of block
    }
    if (count > 0) {
        put((1u << (8 - count)) - 1, 8 - count);
    }
    out.insert(out.end(), {0xff, 0xd9});
    return out;
}

struct AviSound {
    uint32_t rate = 0; // 0: no sound track
    uint32_t samplesPerChunk = 1024;
};

// An AVI of motion-JPEG frames (the first one's size goes in the headers, at `fps` frames a
// second), and with a sound rate a mono 16-bit PCM track, one chunk of silence per frame.
inline Bytes Avi(const std::vector<Bytes>& frames, uint32_t width, uint32_t height, uint32_t fps,
                 AviSound sound = {}) {
    const bool withSound = sound.rate != 0;
    Bytes movi;
    struct IndexEntry {
        const char* tag;
        uint32_t offset;
        uint32_t size;
    };
    std::vector<IndexEntry> index;
    const auto chunk = [&](const char* tag, const Bytes& data) {
        index.push_back({tag, static_cast<uint32_t>(movi.size() + 4), uint32_t(data.size())});
        PutTag(movi, tag);
        Put32(movi, static_cast<uint32_t>(data.size()));
        movi.insert(movi.end(), data.begin(), data.end());
        if (data.size() % 2 != 0) {
            movi.push_back(0);
        }
    };
    const Bytes silence(size_t{sound.samplesPerChunk} * 2, 0);
    for (const Bytes& frame : frames) {
        chunk("00dc", frame);
        if (withSound) {
            chunk("01wb", silence);
        }
    }
    const auto list = [](const char* type, const Bytes& body) {
        Bytes out;
        PutTag(out, "LIST");
        Put32(out, static_cast<uint32_t>(body.size() + 4));
        PutTag(out, type);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    };
    const auto streamHeader = [&](const char* type, const char* handler, uint32_t scale,
                                  uint32_t rate, uint32_t length, uint32_t sampleSize) {
        Bytes h;
        PutTag(h, "strh");
        Put32(h, 56);
        PutTag(h, type);
        if (handler != nullptr) {
            PutTag(h, handler);
        } else {
            Put32(h, 0);
        }
        for (uint32_t v : {0u, 0u, 0u, scale, rate, 0u, length, 0u, 0xffffffffu, sampleSize}) {
            Put32(h, v);
        }
        Put16(h, 0);
        Put16(h, 0);
        Put16(h, static_cast<uint16_t>(width));
        Put16(h, static_cast<uint16_t>(height));
        return h;
    };
    Bytes videoList = streamHeader("vids", "MJPG", 1, fps, uint32_t(frames.size()), 0);
    PutTag(videoList, "strf");
    Put32(videoList, 40);
    for (uint32_t v : {40u, width, height}) {
        Put32(videoList, v);
    }
    Put16(videoList, 1);
    Put16(videoList, 24);
    PutTag(videoList, "MJPG");
    for (uint32_t v : {width * height * 3, 0u, 0u, 0u, 0u}) {
        Put32(videoList, v);
    }
    Bytes header;
    PutTag(header, "avih");
    Put32(header, 56);
    for (uint32_t v : {1000000u / (fps == 0 ? 1 : fps), 0u, 0u, 0x10u, uint32_t(frames.size()), 0u,
                       withSound ? 2u : 1u, 0u, width, height, 0u, 0u, 0u, 0u}) {
        Put32(header, v);
    }
    const Bytes videoStream = list("strl", videoList);
    header.insert(header.end(), videoStream.begin(), videoStream.end());
    if (withSound) {
        Bytes soundList = streamHeader("auds", nullptr, 2, sound.rate * 2,
                                       uint32_t(frames.size()) * sound.samplesPerChunk, 2);
        PutTag(soundList, "strf");
        Put32(soundList, 18);
        Put16(soundList, 1); // PCM
        Put16(soundList, 1);
        Put32(soundList, sound.rate);
        Put32(soundList, sound.rate * 2);
        Put16(soundList, 2);
        Put16(soundList, 16);
        Put16(soundList, 0);
        const Bytes soundStream = list("strl", soundList);
        header.insert(header.end(), soundStream.begin(), soundStream.end());
    }
    Bytes body = list("hdrl", header);
    const Bytes moviList = list("movi", movi);
    body.insert(body.end(), moviList.begin(), moviList.end());
    PutTag(body, "idx1");
    Put32(body, static_cast<uint32_t>(index.size() * 16));
    for (const IndexEntry& e : index) {
        PutTag(body, e.tag);
        Put32(body, e.tag[2] == 'd' ? 0x10u : 0u);
        Put32(body, e.offset);
        Put32(body, e.size);
    }
    Bytes out;
    PutTag(out, "RIFF");
    Put32(out, static_cast<uint32_t>(body.size() + 4));
    PutTag(out, "AVI ");
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace made_movies
