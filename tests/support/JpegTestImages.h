#pragma once

// JPEG pictures made on the spot with the system's libjpeg, for tests and benchmarks that
// decode them.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace amv_test {

// The colours of QuadrantPicture: top left, top right, bottom left, bottom right.
inline constexpr uint8_t kQuadrantColours[4][3] = {
    {220, 30, 30}, {30, 200, 40}, {40, 50, 210}, {240, 240, 240}};

// Tightly packed R G B rows of a picture split into four flat quadrants.
inline std::vector<uint8_t> QuadrantPicture(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    uint8_t* out = rgb.data();
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x, out += 3) {
            const int quadrant = (y * 2 >= height ? 2 : 0) + (x * 2 >= width ? 1 : 0);
            out[0] = kQuadrantColours[quadrant][0];
            out[1] = kQuadrantColours[quadrant][1];
            out[2] = kQuadrantColours[quadrant][2];
        }
    }
    return rgb;
}

// The picture as a baseline JPEG file (progressive when asked); components 1 takes the red
// bytes as a grey picture.
inline std::vector<uint8_t> EncodeJpeg(uint32_t width, uint32_t height,
                                       const std::vector<uint8_t>& rgb, int quality = 90,
                                       int components = 3, bool progressive = false) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &bytes, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    while (info.next_scanline < info.image_height) {
        const uint8_t* from = rgb.data() + static_cast<size_t>(info.next_scanline) * width * 3;
        for (uint32_t x = 0; x < width; ++x) {
            if (components == 1) {
                row[x] = from[3 * x];
            } else {
                row[3 * x] = from[3 * x];
                row[3 * x + 1] = from[3 * x + 1];
                row[3 * x + 2] = from[3 * x + 2];
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> file(bytes, bytes + size);
    std::free(bytes);
    return file;
}

// The file with the frame header's size replaced: a small file that claims a large picture.
inline std::vector<uint8_t> WithClaimedSize(std::vector<uint8_t> file, uint16_t width,
                                            uint16_t height) {
    for (size_t i = 0; i + 8 < file.size(); ++i) {
        if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) {
            file[i + 5] = static_cast<uint8_t>(height >> 8);
            file[i + 6] = static_cast<uint8_t>(height);
            file[i + 7] = static_cast<uint8_t>(width >> 8);
            file[i + 8] = static_cast<uint8_t>(width);
            break;
        }
    }
    return file;
}

// The file up to the end of its first scan header, then the end marker: no entropy data.
inline std::vector<uint8_t> EndAfterFirstScanHeader(const std::vector<uint8_t>& file) {
    for (size_t i = 0; i + 3 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == 0xDA) {
            const size_t end = i + 2 + ((size_t{file[i + 2]} << 8) | file[i + 3]);
            std::vector<uint8_t> out(file.begin(), file.begin() + static_cast<long>(end));
            out.push_back(0xFF);
            out.push_back(0xD9);
            return out;
        }
    }
    return file;
}

} // namespace amv_test
