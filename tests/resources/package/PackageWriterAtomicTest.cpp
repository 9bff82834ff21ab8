#include "PackageTestSupport.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace amv_test;

namespace {

// "ln -s victim out.pkg.tmp" once made the writer overwrite the victim and leave the package
// a link to it.
TEST(PackageWriterFile, APlantedTemporaryNameIsNeverFollowed) {
    TempFolder folder;
    folder.Write("victim", "precious");
    const std::string package = folder / "out.pkg";
    ASSERT_EQ(symlink((folder / "victim").c_str(), (package + ".tmp").c_str()), 0);

    PackageWriter writer;
    const std::vector<uint8_t> data = {'d', 'a', 't', 'a'};
    ASSERT_TRUE(writer.AddEntry("a.txt", data, Types({"xml"}), false));
    ASSERT_TRUE(writer.WriteFile(package.c_str()));

    EXPECT_EQ(folder.Read("victim"), "precious");
    struct stat info {};
    ASSERT_EQ(lstat(package.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    std::vector<uint8_t> built;
    ASSERT_TRUE(writer.Build(built));
    const std::string written = folder.Read("out.pkg");
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), built);
    size_t names = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        ++names;
    }
    EXPECT_EQ(names, 3u) << "a temporary file was left";

    // A folder that cannot be written is an error with the target's name.
    EXPECT_FALSE(writer.WriteFile("/nonexistent-folder/out.pkg"));
    EXPECT_STREQ(writer.GetLastError().CStr(), "Cannot write \"/nonexistent-folder/out.pkg\".");
}

} // namespace
