#include "platform/gpu/images/Image.h"
#include "platform/gpu/images/ImageErrors.h"
#include "platform/gpu/images/ImageReader.h"
#include "platform/gpu/images/TextureLoader.h"

#include "JpegTestImages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace amv::gpu::test {
namespace {

std::vector<uint8_t> Fixture(const char* name) {
    std::ifstream in(std::string(AMV_TEST_FIXTURES) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A JPEG whose data ends early is broken, not a grey picture; the worst case is a header that
// claims 16384 x 16384 over a few bytes of scan data.
TEST(ImageBudget, AJpegWhoseDataEndsEarlyIsRefused) {
    const std::vector<uint8_t> grey = Fixture("flat_grey.jpg");
    ASSERT_GT(grey.size(), 200u);
    Image image;
    ASSERT_TRUE(ReadImage(grey.data(), grey.size(), ImageLimits{}, image));

    const char* error = nullptr;
    // Two bytes of scan data and the end marker go; the header stays whole.
    const std::vector<uint8_t> cut(grey.begin(), grey.end() - 4);
    EXPECT_FALSE(ReadImage(cut.data(), cut.size(), ImageLimits{}, image, &error));
    EXPECT_STREQ(error, ImageError::kJpegFailed);

    std::vector<uint8_t> huge = cut;
    size_t frame = 0;
    for (size_t i = 2; i + 9 < huge.size(); ++i) {
        if (huge[i] == 0xff && huge[i + 1] == 0xc0) {
            frame = i;
            break;
        }
    }
    ASSERT_NE(frame, 0u);
    huge[frame + 5] = 0x40; // height 16384
    huge[frame + 6] = 0x00;
    huge[frame + 7] = 0x40; // width 16384
    huge[frame + 8] = 0x00;
    ImageInfo info;
    ASSERT_TRUE(ProbeImage(huge.data(), huge.size(), info));
    EXPECT_EQ(info.width, 16384u);
    error = nullptr;
    EXPECT_FALSE(ReadImage(huge.data(), huge.size(), ImageLimits{}, image, &error));
    EXPECT_STREQ(error, ImageError::kJpegFailed);
}

// Two hostile files of a few hundred bytes: a progressive picture whose whole-picture
// coefficients would come on top of its 512 MiB of pixels, refused before the library sets them
// aside; and a scan header followed at once by the end marker, which would decode as a full
// grey picture, refused at the first row.
TEST(ImageBudget, AJpegPastTheBudgetOrWithoutScanDataIsRefused) {
    const std::vector<uint8_t> rgb = amv_test::QuadrantPicture(16, 16);
    const std::vector<uint8_t> progressive =
        amv_test::WithClaimedSize(amv_test::EncodeJpeg(16, 16, rgb, 90, 3, true), 16384, 8192);
    const std::vector<uint8_t> noScanData = amv_test::EndAfterFirstScanHeader(
        amv_test::WithClaimedSize(amv_test::EncodeJpeg(16, 16, rgb, 90, 1), 16384, 8192));
    // Marked arithmetic-coded, whose early end the library would not report.
    std::vector<uint8_t> arithmetic = amv_test::EndAfterFirstScanHeader(
        amv_test::WithClaimedSize(amv_test::EncodeJpeg(16, 16, rgb), 16384, 8192));
    for (size_t i = 0; i + 1 < arithmetic.size(); ++i) {
        if (arithmetic[i] == 0xFF && arithmetic[i + 1] == 0xC0) {
            arithmetic[i + 1] = 0xC9;
            break;
        }
    }
    const struct {
        const char* name;
        const std::vector<uint8_t>& file;
        const char* error;
        bool probes;
    } cases[] = {
        {"progressive 16384 x 8192", progressive, ImageError::kTooLarge, true},
        {"grey 16384 x 8192 without scan data", noScanData, ImageError::kJpegFailed, true},
        {"arithmetic-coded 16384 x 8192", arithmetic, ImageError::kUnsupportedFormat, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.file.size(), 700u);
        ImageInfo info;
        EXPECT_EQ(ProbeImage(c.file.data(), c.file.size(), info), c.probes);
        EXPECT_EQ(info.width, c.probes ? 16384u : 0u);
        Image image;
        const char* error = nullptr;
        EXPECT_FALSE(ReadImage(c.file.data(), c.file.size(), ImageLimits{}, image, &error));
        EXPECT_STREQ(error, c.error);
    }

    // The coefficients count whatever the limit: a progressive picture that fits alone is
    // refused when its pixels and coefficients together do not.
    const std::vector<uint8_t> small =
        amv_test::EncodeJpeg(64, 64, amv_test::QuadrantPicture(64, 64), 90, 3, true);
    Image image;
    ASSERT_TRUE(ReadImage(small.data(), small.size(), ImageLimits{}, image));
    EXPECT_EQ(image.Info().width, 64u);
    ImageLimits tight;
    tight.maxBytes = 64 * 64 * 4 + 1024; // the pixels fit, 6 KiB of coefficients do not
    const char* error = nullptr;
    EXPECT_FALSE(ReadImage(small.data(), small.size(), tight, image, &error));
    EXPECT_STREQ(error, ImageError::kTooLarge);
}

// 18 bytes of run-length TGA that claim 16384 x 16384: refused before anything is allocated,
// since no run could make that many pixels from what follows the header.
TEST(ImageBudget, ARunLengthTgaThatClaimsMoreThanItsDataCouldMakeIsRefused) {
    std::vector<uint8_t> file(18, 0);
    file[2] = 10; // run-length true colour
    file[12] = 0x00;
    file[13] = 0x40; // width 16384
    file[14] = 0x00;
    file[15] = 0x40; // height 16384
    file[16] = 32;
    for (const uint8_t packet : {uint8_t{0xff}, uint8_t{1}, uint8_t{2}, uint8_t{3}, uint8_t{4}}) {
        file.push_back(packet);
    }
    Image image;
    const char* error = nullptr;
    ImageInfo info;
    EXPECT_FALSE(ProbeImage(file.data(), file.size(), info, &error));
    EXPECT_FALSE(ReadImage(file.data(), file.size(), ImageLimits{}, image, &error));
    EXPECT_STREQ(error, ImageError::kTruncatedData);

    // The same header over a picture its runs really make is read.
    file[12] = 2;
    file[13] = 0;
    file[14] = 1;
    file[15] = 0; // 2 x 1: one run of two
    file[18] = 0x81;
    ASSERT_TRUE(ReadImage(file.data(), file.size(), ImageLimits{}, image, &error)) << error;
    EXPECT_EQ(image.Info().width, 2u);
}

// The float copies that conversion and mip making hold count against the limit with the
// images themselves: 1 MiB of L8 needs about 22 MiB to get its mips.
TEST(ImageBudget, EveryBufferOfPreparingCountsAgainstTheLimit) {
    ImageInfo info;
    info.width = 1024;
    info.height = 1024;
    info.format = Format::L8;
    const struct {
        Format format;
        uint32_t levels;
        size_t maxBytes;
        bool prepared;
    } cases[] = {
        {Format::Unknown, 0, size_t{8} << 20, false},   // mips: 16 + 4 MiB of floats
        {Format::Unknown, 0, size_t{24} << 20, true},   //
        {Format::A8R8G8B8, 1, size_t{16} << 20, false}, // conversion: 16 MiB of floats
        {Format::A8R8G8B8, 1, size_t{24} << 20, true},  //
        {Format::Unknown, 1, size_t{1} << 20, true},    // nothing to do, nothing counted
    };
    for (const auto& c : cases) {
        Image image;
        ASSERT_TRUE(image.Allocate(info, 1, ImageLimits{}));
        TextureLoadOptions options;
        options.format = c.format;
        options.levels = c.levels;
        options.limits.maxBytes = c.maxBytes;
        const char* error = nullptr;
        EXPECT_EQ(PrepareImage(image, options, &error), c.prepared) << c.maxBytes;
        if (!c.prepared) {
            EXPECT_STREQ(error, ImageError::kTooLarge);
        }
    }
}

} // namespace
} // namespace amv::gpu::test
