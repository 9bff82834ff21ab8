#pragma once

// Frames compared with golden PNG files within a tolerance: a mean difference of at most one
// level per colour channel, and more than eight levels in at most half a percent of the
// pixels, so that a change of rounding passes and a change of picture does not. Set
// AMV_UPDATE_GOLDENS=1 to write the golden again after a deliberate change, and look at it
// before checking it in.

#include "ProgramFolder.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace amv_test {

// A frame of 32-bit pixels, bytes blue, green, red, alpha, as a PNG.
inline bool WriteBgraPng(const std::string& path, const std::vector<uint8_t>& bgra, uint32_t width,
                         uint32_t height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_BGRA;
    return bgra.size() == size_t{width} * height * 4 &&
           png_image_write_to_file(&image, path.c_str(), 0, bgra.data(), 0, nullptr) != 0;
}

// Compares the frame with the golden PNG at `golden` (or writes it, see above); the frame is
// also left beside the test program under the golden's file name.
inline void ExpectNearGolden(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height,
                             const std::string& golden) {
    ASSERT_EQ(bgra.size(), size_t{width} * height * 4);
    const std::string name = golden.substr(golden.rfind('/') + 1);
    EXPECT_TRUE(WriteBgraPng(ProgramFolderPath(name.c_str()), bgra, width, height));
    const char* update = std::getenv("AMV_UPDATE_GOLDENS");
    if (update != nullptr && std::string(update) == "1") {
        ASSERT_TRUE(WriteBgraPng(golden, bgra, width, height)) << golden;
        return;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, golden.c_str()))
        << golden << ": " << image.message << " (AMV_UPDATE_GOLDENS=1 writes it)";
    image.format = PNG_FORMAT_BGRA;
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    std::vector<uint8_t> expected(bgra.size());
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, expected.data(), 0, nullptr))
        << image.message;
    double total[3] = {0, 0, 0};
    size_t far = 0;
    for (size_t i = 0; i < bgra.size(); i += 4) {
        bool over = false;
        for (size_t c = 0; c < 3; ++c) {
            const int difference = std::abs(int{bgra[i + c]} - int{expected[i + c]});
            total[c] += difference;
            over = over || difference > 8;
        }
        far += over ? 1 : 0;
    }
    const double pixels = static_cast<double>(width) * height;
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_LE(total[c] / pixels, 1.0) << name << ": mean difference of channel " << c;
    }
    EXPECT_LE(static_cast<double>(far), pixels * 0.005) << name << ": pixels more than 8 off";
}

} // namespace amv_test
