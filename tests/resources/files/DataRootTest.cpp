/*
 * Checks that DataRoot builds a file system with one loose source over the data folder below the
 * working folder, served by the file services at index 0. The services are installed before the
 * root is made and uninstalled only after the file system is gone.
 */
#include "TempFolder.h"

#include "core/platform/FileServiceInstaller.h"
#include "core/platform/FileServiceRegistries.h"
#include "core/util/IKRStream.h"
#include "resources/files/CompositeFileSystem.h"
#include "resources/files/DataRoot.h"
#include "resources/files/FileSource.h"
#include "resources/files/LooseFileSource.h"
#include "resources/files/PosixFileServices.h"

#include "DeviceTableDouble.h"

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace {

// Runs the test inside the folder, since the data root is relative to the working folder.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& path) : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    // Also runs when a failed ASSERT returns early, so later tests start in the old folder.
    ~WorkingFolder() { std::filesystem::current_path(m_previous); }

private:
    std::filesystem::path m_previous;
};

} // namespace

TEST(DataRootTest, FileSystemReadsTheDataFolderThroughIndexZero) {
    TempFolder folder;
    folder.Write("data/Config/Start.xml", "<start/>");
    DeviceTableDouble table(2, {{0, 0}, {1, 1}});
    ASSERT_TRUE(amv::os::InstallPosixFileServices(table));
    ASSERT_NE(GetFileOpener(1), nullptr);
    {
        WorkingFolder inside(folder.Path());
        DataRoot root(nullptr);
        std::unique_ptr<CompositeFileSystem> files(root.CreateFileSystem());
        ASSERT_NE(files, nullptr);
        ASSERT_EQ(files->GetSources().size(), 1u);
        const auto* loose = dynamic_cast<const LooseFileSource*>(files->GetSources()[0]);
        ASSERT_NE(loose, nullptr);
        EXPECT_EQ(loose->GetRoot(), u"data/");
        EXPECT_EQ(loose->GetFinder(), GetFileFinder(0));

        // Case and separator differ from the file on disk; its content `<start/>` is 8 bytes long.
        IKRStream* stream = files->Open(u"config\\start.xml", kFileAccessRead, 0, 0);
        ASSERT_TRUE(stream->IsOpen());
        EXPECT_EQ(stream->Size(), 8u);
        files->CloseStream(stream);
        // Refused although the path would lead back to the same file: names may not climb above
        // the root.
        EXPECT_FALSE(files->Exists(u"../data/config/start.xml"));
    }
    UninstallFileServices();
    EXPECT_EQ(GetFileOpener(0), nullptr);
}
