/*
 * Runs the writer against real files in a temporary folder. BeginReplacing hands out a stream for
 * the new contents, and FinishReplacing takes that stream back with a flag that keeps or drops
 * them. The tests then read the folder from outside the writer: file contents, file type and
 * number of entries.
 */
#include "properties/xml/AtomicPropertyFileWriter.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/IKRStream.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

KRUnicodeString Wide(const std::string& text) {
    KRUnicodeString out;
    out.AssignNarrow(text.c_str());
    return out;
}

// Counts the direct entries only, without descending. A symbolic link counts as an entry whatever
// it points at.
size_t CountEntries(const std::string& folder) {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

// A link planted under the old fixed temporary name once sent a referenced file's contents
// into whatever it pointed at.
TEST(AtomicPropertyFileWriter, APlantedTemporaryNameIsNeverFollowed) {
    TempFolder folder;
    folder.Write("victim", "precious");
    folder.Write("leaf.xml", "old");
    const std::string target = folder / "leaf.xml";
    ASSERT_EQ(symlink((folder / "victim").c_str(), (target + ".tmp").c_str()), 0);

    AtomicPropertyFileWriter writer;
    IKRStream* stream = writer.BeginReplacing(Wide(target));
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->IsOpen());
    EXPECT_EQ(stream->Write("<new/>", 6), 6u);
    EXPECT_TRUE(writer.FinishReplacing(stream, true));

    EXPECT_EQ(folder.Read("victim"), "precious");
    EXPECT_EQ(folder.Read("leaf.xml"), "<new/>");
    // lstat describes the entry itself, where stat would follow a link and report the regular file
    // behind it.
    struct stat info {};
    ASSERT_EQ(lstat(target.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // Three entries belong here: victim, leaf.xml and the planted leaf.xml.tmp link. A fourth
    // would be a leftover.
    EXPECT_EQ(CountEntries(folder.Path()), 3u) << "a temporary file was left";
}

TEST(AtomicPropertyFileWriter, ADroppedReplacementLeavesTheOldFileAlone) {
    TempFolder folder;
    folder.Write("leaf.xml", "old");
    AtomicPropertyFileWriter writer;
    IKRStream* stream = writer.BeginReplacing(Wide(folder / "leaf.xml"));
    ASSERT_NE(stream, nullptr);
    stream->Write("half", 4);
    EXPECT_FALSE(writer.FinishReplacing(stream, false));
    EXPECT_EQ(folder.Read("leaf.xml"), "old");
    EXPECT_EQ(CountEntries(folder.Path()), 1u);

    // With no folder to hold the file, or no name at all, there is no stream, so callers must
    // check for null before writing.
    EXPECT_EQ(writer.BeginReplacing(Wide(folder / "missing/leaf.xml")), nullptr);
    EXPECT_EQ(writer.BeginReplacing(KRUnicodeString(u"")), nullptr);
}

} // namespace
