/*
 * Turns a text description of a sound into the bytes of an Ogg Vorbis file and puts bytes on disk.
 * SynthesizeFile runs three steps in order: parsing checks the statements and fills a
 * SynthDescription, rendering adds its layers into one interleaved float buffer, and encoding
 * packs that buffer into Ogg pages. The renderer tests no ranges itself and relies on what the
 * parser accepted. Writing is a separate step, so a caller can leave the output alone until
 * synthesis has succeeded.
 */
#include "tools/soundsynth/SoundSynth.h"

#include <vorbis/vorbisenc.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace amv::tools::soundsynth {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Takes the next word of the line, so calls in a row read the arguments in order. The whole word
// must be a number: for "12x" strtod stops at the x and the result is false. An overflow such as
// 1e999, inf and nan fail as not finite, so the callers' range comparisons never meet a NaN.
bool ReadNumber(std::istringstream& line, double& value) {
    std::string word;
    if (!(line >> word)) {
        return false;
    }
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    return end != nullptr && *end == '\0' && std::isfinite(value);
}

// Uses up a word when there is one, so it belongs after the last ReadNumber. It makes "sine 440
// 0.5 7" an error instead of silently dropping the 7.
bool NothingMore(std::istringstream& line) {
    std::string word;
    return !(line >> word);
}

} // namespace

// Statements may come in any order. A repeated setting replaces the earlier one, while sine,
// square, sweep and noise each add a layer. After a failure out holds what was read before the bad
// line, so use it only when the result is true.
bool ParseSynthDescription(const std::string& text, const std::string& fileName,
                           SynthDescription& out, std::string& error) {
    out = SynthDescription{};
    std::istringstream input(text);
    std::string raw;
    uint32_t lineNumber = 0;
    bool haveDuration = false;
    // Holds lineNumber by reference, so the message names the line being parsed, and returns false
    // so that a caller can return its result directly.
    auto fail = [&](const std::string& reason) {
        error = fileName + ":" + std::to_string(lineNumber) + ": " + reason;
        return false;
    };
    while (std::getline(input, raw)) {
        ++lineNumber;
        // Cut before the words are split, so a comment may follow a statement. A line left without
        // words is skipped below but has already been counted.
        const size_t hash = raw.find('#');
        if (hash != std::string::npos) {
            raw.resize(hash);
        }
        std::istringstream line(raw);
        std::string word;
        if (!(line >> word)) {
            continue;
        }
        double a = 0.0;
        double b = 0.0;
        double c = 0.0;
        if (word == "rate") {
            if (!ReadNumber(line, a) || !NothingMore(line) || a < 8000 || a > 96000 ||
                a != std::floor(a)) {
                return fail("rate wants a whole number from 8000 to 96000");
            }
            out.rate = static_cast<uint32_t>(a);
        } else if (word == "channels") {
            if (!ReadNumber(line, a) || !NothingMore(line) || (a != 1 && a != 2)) {
                return fail("channels wants 1 or 2");
            }
            out.channels = static_cast<uint32_t>(a);
        } else if (word == "duration") {
            if (!ReadNumber(line, a) || !NothingMore(line) || a <= 0 || a > 600) {
                return fail("duration wants seconds above 0 and at most 600");
            }
            out.duration = static_cast<float>(a);
            haveDuration = true;
        } else if (word == "sine" || word == "square") {
            // The chain runs left to right and stops at the first failure, so both numbers are
            // read before their ranges are tested.
            if (!ReadNumber(line, a) || !ReadNumber(line, b) || !NothingMore(line) || a <= 0 ||
                a > 20000 || b < 0 || b > 1) {
                return fail(word + " wants a frequency (0 to 20000 Hz) and an amplitude (0 to 1)");
            }
            SynthLayer layer;
            layer.kind = word == "sine" ? SynthLayer::Sine : SynthLayer::Square;
            layer.frequency = static_cast<float>(a);
            layer.amplitude = static_cast<float>(b);
            out.layers.push_back(layer);
        } else if (word == "sweep") {
            if (!ReadNumber(line, a) || !ReadNumber(line, b) || !ReadNumber(line, c) ||
                !NothingMore(line) || a <= 0 || a > 20000 || b <= 0 || b > 20000 || c < 0 ||
                c > 1) {
                return fail(
                    "sweep wants two frequencies (0 to 20000 Hz) and an amplitude (0 to 1)");
            }
            SynthLayer layer;
            layer.kind = SynthLayer::Sweep;
            layer.frequency = static_cast<float>(a);
            layer.endFrequency = static_cast<float>(b);
            layer.amplitude = static_cast<float>(c);
            out.layers.push_back(layer);
        } else if (word == "noise") {
            // The seed is checked as a double, which holds every 32-bit whole number exactly, so
            // the cast to uint32_t below cannot overflow or drop a fraction.
            if (!ReadNumber(line, a) || !ReadNumber(line, b) || !NothingMore(line) || a < 0 ||
                a > 1 || b < 0 || b > 4294967295.0 || b != std::floor(b)) {
                return fail("noise wants an amplitude (0 to 1) and a whole seed");
            }
            SynthLayer layer;
            layer.kind = SynthLayer::Noise;
            layer.amplitude = static_cast<float>(a);
            layer.seed = static_cast<uint32_t>(b);
            out.layers.push_back(layer);
        } else if (word == "fade") {
            if (!ReadNumber(line, a) || !ReadNumber(line, b) || !NothingMore(line) || a < 0 ||
                b < 0) {
                return fail("fade wants an attack and a release in seconds");
            }
            out.attack = static_cast<float>(a);
            out.release = static_cast<float>(b);
        } else if (word == "pan") {
            if (!ReadNumber(line, a) || !NothingMore(line) || a < -1 || a > 1) {
                return fail("pan wants a value from -1 to 1");
            }
            out.pan = static_cast<float>(a);
        } else {
            return fail("unknown statement '" + word + "'");
        }
    }
    if (!haveDuration) {
        ++lineNumber;
        return fail("the description has no duration");
    }
    if (out.layers.empty()) {
        ++lineNumber;
        return fail("the description has no sound (sine, square, sweep or noise)");
    }
    // Keeps the attack and release ramps from overlapping in RenderSynth. It has to wait until the
    // end because fade may come before duration.
    if (out.attack + out.release > out.duration) {
        ++lineNumber;
        return fail("the fades are longer than the sound");
    }
    return true;
}

// Each layer is computed over the full length and added to the buffer, which therefore must start
// at zero.
void RenderSynth(const SynthDescription& description, std::vector<float>& samples) {
    // A fraction of a frame is dropped; 1.5 seconds at 48000 gives 72000 frames.
    const uint32_t frames = static_cast<uint32_t>(description.duration * description.rate);
    samples.assign(size_t{frames} * description.channels, 0.0f);
    for (const SynthLayer& layer : description.layers) {
        // Zero would stay zero through the shifts and xors below, so it is replaced by 1; seeds 0
        // and 1 thus give the same noise.
        uint32_t state = layer.seed == 0 ? 1u : layer.seed;
        double phase = 0.0;
        for (uint32_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / description.rate;
            double value = 0.0;
            switch (layer.kind) {
            case SynthLayer::Sine:
                value = std::sin(2.0 * kPi * layer.frequency * t);
                break;
            case SynthLayer::Square:
                value = std::sin(2.0 * kPi * layer.frequency * t) >= 0.0 ? 1.0 : -1.0;
                break;
            case SynthLayer::Sweep: {
                // The phase is summed step by step because the frequency changes. Using f * t
                // directly would make a sweep from 200 to 800 end at an audible 1400 Hz.
                const double f = layer.frequency +
                                 (layer.endFrequency - layer.frequency) * t / description.duration;
                phase += 2.0 * kPi * f / description.rate;
                value = std::sin(phase);
                break;
            }
            case SynthLayer::Noise:
                // A 32-bit xorshift step: a state of 1 becomes 270369. The state is never zero, so
                // the scaled value stays strictly between -1 and 1.
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                value = static_cast<double>(state) / 2147483648.0 - 1.0;
                break;
            }
            double gain = layer.amplitude;
            // Time remaining, so the release is a ramp measured back from the end: with a release
            // of 0.05, a frame 0.025 seconds before the end gets half the gain.
            const double left = description.duration - t;
            if (description.attack > 0.0f && t < description.attack) {
                gain *= t / description.attack;
            }
            if (description.release > 0.0f && left < description.release) {
                gain *= left / description.release;
            }
            const float sample = static_cast<float>(value * gain);
            if (description.channels == 1) {
                samples[i] += sample;
            } else {
                // The two channel weights add up to 1: pan 0 gives each side half, -1 gives the
                // left everything and the right nothing. Mono ignores pan.
                samples[size_t{i} * 2] += sample * (1.0f - description.pan) * 0.5f;
                samples[size_t{i} * 2 + 1] += sample * (1.0f + description.pan) * 0.5f;
            }
        }
    }
    // Limited only after all layers are summed, so that layers may cancel each other first. Two
    // peaks of 0.8 together make 1.6, which becomes 1.
    for (float& sample : samples) {
        sample = sample > 1.0f ? 1.0f : (sample < -1.0f ? -1.0f : sample);
    }
}

bool EncodeOggVorbis(const float* samples, uint32_t frames, uint32_t channels, uint32_t rate,
                     std::vector<uint8_t>& out, std::string& error, uint32_t serial) {
    out.clear();
    vorbis_info info;
    vorbis_info_init(&info);
    // Variable bitrate at quality 0.4, on libvorbis's scale from -0.1 to 1.0.
    if (vorbis_encode_init_vbr(&info, static_cast<long>(channels), static_cast<long>(rate), 0.4f) !=
        0) {
        vorbis_info_clear(&info);
        error = "the Vorbis encoder refuses " + std::to_string(channels) + " channels at " +
                std::to_string(rate) + " Hz";
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // A fixed serial number, so that the same samples always give the same file.
    ogg_stream_init(&stream, static_cast<int>(serial));
    auto append = [&out](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet header;
    ogg_packet headerComment;
    ogg_packet headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    // Flushing forces the three header packets out now, since Vorbis requires the audio to begin
    // on a fresh page.
    while (ogg_stream_flush(&stream, &page) != 0) {
        append(page);
    }
    constexpr uint32_t kChunk = 1024;
    uint32_t done = 0;
    bool ended = false;
    while (!ended) {
        // For 2500 frames the counts are 1024, 1024, 452 and then 0. done never passes frames, so
        // the unsigned subtraction cannot wrap.
        const uint32_t count = frames - done < kChunk ? frames - done : kChunk;
        if (count == 0) {
            // Writing zero samples tells libvorbis that the input has ended, so the loop below can
            // drain the last blocks and mark the final packet.
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (uint32_t i = 0; i < count; ++i) {
                for (uint32_t c = 0; c < channels; ++c) {
                    // libvorbis wants one array per channel. In stereo with done at 1024, the
                    // right sample of the first frame comes from index 2049.
                    buffer[c][i] = samples[(size_t{done} + i) * channels + c];
                }
            }
            vorbis_analysis_wrote(&dsp, static_cast<int>(count));
            done += count;
        }
        // The encoder buffers input, so one chunk may yield no block or several.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // No packet is asked for here because the bitrate manager hands the packets out
            // through vorbis_bitrate_flushpacket.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    append(page);
                    if (ogg_page_eos(&page) != 0) {
                        ended = true;
                    }
                }
            }
        }
        if (count == 0) {
            ended = true;
        }
    }
    // ogg_stream_pageout holds back pages that are not yet full, so whatever remains is forced out
    // here.
    while (ogg_stream_flush(&stream, &page) != 0) {
        append(page);
    }
    // Released in reverse order of dependence: the block uses the dsp state, which uses info, so
    // info goes last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return true;
}

bool SynthesizeFile(const std::string& path, std::vector<uint8_t>& ogg, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ":0: cannot be read";
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    SynthDescription description;
    if (!ParseSynthDescription(text.str(), path, description, error)) {
        return false;
    }
    std::vector<float> samples;
    RenderSynth(description, samples);
    // The parser allows only 1 or 2 channels, so this division is never by zero.
    if (!EncodeOggVorbis(samples.data(),
                         static_cast<uint32_t>(samples.size() / description.channels),
                         description.channels, description.rate, ogg, error)) {
        error = path + ":0: " + error;
        return false;
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string& error) {
    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": cannot be written";
        return false;
    }
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing writes out buffered data and can fail on its own, so its result counts too, and it
    // must come before the rename.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        error = path + ": cannot be written";
        return false;
    }
    return true;
}

} // namespace amv::tools::soundsynth
