/*
 * Runs the PNG and BMP writers while a symbolic link already sits at the target's name plus
 * ".tmp". PlantLink must come before the write and ExpectVictimUntouched after it; both work in
 * m_folder. A writer that opened that name would overwrite the linked file, and one that renamed
 * it would leave a link at the target.
 */
#include "platform/gpu/PngWriter.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/images/BmpWriter.h"
#include "tests/platform/gpu/GpuTestDevice.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace amv::gpu::test {
namespace {

class ImageWriterSafetyTest : public GpuTest {
protected:
    // A link under the old fixed temporary name, pointing at a file that must not change.
    void PlantLink(const std::string& target) {
        m_folder.Write("victim", "precious");
        ASSERT_EQ(symlink((m_folder / "victim").c_str(), (target + ".tmp").c_str()), 0);
    }
    void ExpectVictimUntouched(const std::string& target) {
        EXPECT_EQ(m_folder.Read("victim"), "precious");
        struct stat info {};
        // lstat reports on the name itself; stat would follow a link and hide the mistake.
        ASSERT_EQ(lstat(target.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << "the target became a link";
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path())) {
            names.push_back(entry.path().filename().string());
        }
        // The three are the victim, the planted link and the finished picture.
        EXPECT_EQ(names.size(), 3u) << "a temporary file was left";
    }

    TempFolder m_folder;
};

TEST_F(ImageWriterSafetyTest, PngAndBmpWritersNeverFollowAPlantedTemporaryName) {
    const std::string png = m_folder / "shot.png";
    PlantLink(png);
    const std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
    ASSERT_TRUE(WritePngBgra(png.c_str(), pixels.data(), 4, 4, 16, false));
    ExpectVictimUntouched(png);
    // Link and picture must go before the second round, or its count would exceed three.
    ASSERT_EQ(unlink((png + ".tmp").c_str()), 0);
    ASSERT_EQ(unlink(png.c_str()), 0);

    const std::string bmp = m_folder / "shot.bmp";
    PlantLink(bmp);
    Device* device = MakeDevice();
    Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, Format::X8R8G8B8, Pool::Managed, &texture),
              Result::Ok);
    EXPECT_EQ(SaveTextureToBmp(bmp.c_str(), texture), Result::Ok);
    texture->Release();
    ExpectVictimUntouched(bmp);
}

} // namespace
} // namespace amv::gpu::test
