/*
 * Checks that performance counters are placed in a shared memory block and registered in a key
 * store, and that uninstalling takes both back. Counters are first added to a table with the
 * address of a pointer slot; installing aims those slots into the block and writes the index lists
 * and the service key. Results are read back through a second mapping and a newly loaded store,
 * not through the installer's own state. A process has one block at a time, and the name it was
 * installed under decides who may remove it.
 */
#include "core/platform/PerfCounters.h"
#include "core/util/DebugVariableTable.h"
#include "platform/os/KeyStore.h"
#include "platform/os/SharedMemory.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Gives each test its own store file and a table of three counters that is filled but not yet
// installed.
class PerfCountersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before anything is installed, so that the registrations go into the temporary
        // folder.
        amv::os::SetKeyStorePathOverride(m_storePath.c_str());
        // The table keeps the texts by address: no reallocation may move them.
        m_names.reserve(3);
        m_helps.reserve(3);
        for (uint32_t i = 0; i < 3; ++i) {
            m_names.push_back("Counter" + std::to_string(i));
            m_helps.push_back("Help " + std::to_string(i));
            // The scales come out as -1, 0 and 1, and turn up again in the "Scale Factors" list.
            ASSERT_TRUE(AddPerfCounter(m_table, m_names[i].c_str(), m_helps[i].c_str(), &m_slots[i],
                                       static_cast<int32_t>(i) - 1));
        }
    }

    void TearDown() override {
        // Removing a name that isn't installed just returns false, so both names can be tried
        // whatever the test left behind. This has to come before the path override is cleared, or
        // the removal would look in a different store.
        UninstallPerfCounters(m_table, m_app.c_str());
        UninstallPerfCounters(m_table, m_other.c_str());
        amv::os::SetKeyStorePathOverride(nullptr);
    }

    // The raw text, for tests that must show the file wasn't changed at all.
    std::string ReadStore() const { return m_folder.Read(kStoreName); }

    // Loads from disk on each call, so the checks see what was really saved.
    amv::os::KeyStore LoadStore() const {
        amv::os::KeyStore store;
        EXPECT_TRUE(store.Load(m_storePath));
        return store;
    }

    // The lists are flat: an index as text, then its name or help text, and so on in pairs.
    std::vector<std::string> List(const char* name) const {
        std::vector<std::string> list;
        LoadStore().GetTextList(kPerfLibLanguageKey, name, list);
        return list;
    }

    uint32_t Number(const std::string& key, const char* name) const {
        // A recognisable start value, so that a number missing from the store doesn't pass for a
        // real 0.
        uint32_t value = 0xDEADu;
        LoadStore().GetNumber(key, name, value);
        return value;
    }

    static constexpr const char* kStoreName = "config/Ambervale Demo/keys";
    // The block's name is per user, not per process: parallel test processes need their own.
    const std::string m_app = "PerfTestApp" + std::to_string(getpid());
    const std::string m_other = "OtherApp" + std::to_string(getpid());
    const TempFolder m_folder;
    // Members are initialised in the order of declaration, so this must stay below m_folder.
    const std::string m_storePath = m_folder / kStoreName;
    std::vector<std::string> m_names;
    std::vector<std::string> m_helps;
    // One slot more than the table can hold, for the counter that has to be refused. They start as
    // null, which is also their state while nothing is installed.
    int32_t* m_slots[PerfCounterTable::kCapacity + 1] = {};
    PerfCounterTable m_table;
};

TEST_F(PerfCountersTest, ValuesAreVisibleThroughASecondMappingUntilUninstalled) {
    ASSERT_TRUE(InstallPerfCounters(m_table, m_app.c_str(), "/opt/ambervale"));
    // Read after the install, because that is what appends the debug variables. The expected list
    // sizes and indexes below are worked out from it.
    const uint32_t count = m_table.count; // ours, then the debug variables
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_NE(m_slots[i], nullptr);
        *m_slots[i] = static_cast<int32_t>(100 + i);
    }

    std::string memoryName;
    ASSERT_TRUE(GetPerfCounterMemoryName(m_app.c_str(), memoryName));
    {
        amv::os::SharedMemory reader;
        // Opens the block by name, as a separate reader program would, so the values must really
        // be shared and not just held in this mapping.
        ASSERT_TRUE(reader.Open(memoryName.c_str(), kPerfCounterMemorySize));
        const auto* bytes = static_cast<const uint8_t*>(reader.GetData());
        for (uint32_t i = 0; i < 3; ++i) {
            int32_t value = 0;
            // Values lie four bytes apart in table order, so counter 2 is at offset 8.
            std::memcpy(&value, bytes + 4 * i, sizeof(value));
            EXPECT_EQ(value, static_cast<int32_t>(100 + i));
        }
        // The byte right after the last counter is still zero.
        EXPECT_EQ(bytes[4 * count], 0u);
        // Only this user may open it.
        struct stat info {};
        // The name begins with a slash, so it can be joined directly to the folder where Linux
        // shows shared memory.
        ASSERT_EQ(stat(("/dev/shm" + memoryName).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }

    // The registration: the application's block and each counter, then the readers' key.
    const std::vector<std::string> counters = List("Counter");
    // The application has an entry of its own besides the counters, and each entry takes two
    // strings; three counters make 8.
    ASSERT_EQ(counters.size(), 2 * (count + 1));
    EXPECT_EQ(counters[0], "2");
    EXPECT_EQ(counters[1], m_app);
    // Counter indexes are even and help indexes odd. The application takes 2 and 3, so the
    // counters get 4, 6, 8 and their helps 5, 7, 9.
    EXPECT_EQ(counters[2], "4");
    EXPECT_EQ(counters[3], "Counter0");
    EXPECT_EQ(counters[6], "8");
    EXPECT_EQ(counters[7], "Counter2");
    const std::vector<std::string> helps = List("Help");
    ASSERT_EQ(helps.size(), 2 * (count + 1));
    EXPECT_EQ(helps[0], "3");
    EXPECT_EQ(helps[1], "Performance counters for " + m_app);
    EXPECT_EQ(helps[5], "Help 1");
    // With three counters this is 8, and the last help is 9: the index of the final entry, not a
    // number of entries.
    EXPECT_EQ(Number(kPerfLibKey, "Last Counter"), 2 + 2 * count);
    EXPECT_EQ(Number(kPerfLibKey, "Last Help"), 3 + 2 * count);

    const std::string key = GetPerfCounterServiceKey(m_app.c_str());
    const amv::os::KeyStore store = LoadStore();
    std::string text;
    ASSERT_TRUE(store.GetText(key, "Library", text));
    EXPECT_EQ(text, "/opt/ambervale/KRPerfMonDLL.dll");
    ASSERT_TRUE(store.GetText(key, "Open", text));
    EXPECT_EQ(text, "KRPerfDataOpen");
    ASSERT_TRUE(store.GetText(key, "Collect", text));
    EXPECT_EQ(text, "KRPerfDataCollect");
    ASSERT_TRUE(store.GetText(key, "Close", text));
    EXPECT_EQ(text, "KRPerfDataClose");
    ASSERT_TRUE(store.GetText(key, "Shared Memory", text));
    // The service key carries the block's name, which is how a reader can find the memory.
    EXPECT_EQ(text, memoryName);
    EXPECT_EQ(Number(key, "First Counter"), 2u);
    EXPECT_EQ(Number(key, "First Help"), 3u);
    EXPECT_EQ(Number(key, "Num Counters"), count);
    std::vector<std::string> scales;
    ASSERT_TRUE(store.GetTextList(key, "Scale Factors", scales));
    ASSERT_EQ(scales.size(), count);
    EXPECT_EQ(scales[0], "-1");
    EXPECT_EQ(scales[2], "1");

    ASSERT_TRUE(UninstallPerfCounters(m_table, m_app.c_str()));
    for (uint32_t i = 0; i < 3; ++i) {
        // The slots go back to null with the block, so code that writes a counter must test its
        // slot first.
        EXPECT_EQ(m_slots[i], nullptr);
    }
    amv::os::SharedMemory gone;
    EXPECT_FALSE(gone.Open(memoryName.c_str(), kPerfCounterMemorySize));
    EXPECT_TRUE(List("Counter").empty());
    EXPECT_TRUE(List("Help").empty());
    // With no registration left, the last indexes return to 0 and 1, and the next application
    // would start at 2 and 3 again.
    EXPECT_EQ(Number(kPerfLibKey, "Last Counter"), 0u);
    EXPECT_EQ(Number(kPerfLibKey, "Last Help"), 1u);
    EXPECT_FALSE(LoadStore().HasKey("SYSTEM\\CurrentControlSet\\Services\\" + m_app));
    // Once removed, it is no longer this process's to remove.
    EXPECT_FALSE(UninstallPerfCounters(m_table, m_app.c_str()));
}

TEST_F(PerfCountersTest, InstallingTwiceLeavesOneBlockAndNoDuplicateVariables) {
    // Both are static because the variable table keeps the slot's address beyond this test, and
    // because a repeated run in the same process must not register the name twice.
    static int32_t* variableSlot = nullptr;
    static const bool registered =
        RegisterDebugVariable("PerfTestVariable", "A debug variable", &variableSlot, 0);
    ASSERT_TRUE(registered || GetDebugVariableCount() == DebugVariableTable::kCapacity);

    ASSERT_TRUE(InstallPerfCounters(m_table, m_app.c_str(), "/a"));
    const uint32_t count = m_table.count;
    EXPECT_EQ(count, 3 + GetDebugVariableCount());
    // Installing the same name again replaces the first registration: the count doesn't grow, the
    // indexes start at 2 again, and the library path is the new one.
    ASSERT_TRUE(InstallPerfCounters(m_table, m_app.c_str(), "/b"));
    EXPECT_EQ(m_table.count, count);
    EXPECT_NE(variableSlot, nullptr);

    const std::vector<std::string> counters = List("Counter");
    ASSERT_EQ(counters.size(), 2 * (count + 1));
    EXPECT_EQ(counters[0], "2");
    EXPECT_EQ(Number(kPerfLibKey, "Last Counter"), 2 + 2 * count);
    std::string library;
    LoadStore().GetText(GetPerfCounterServiceKey(m_app.c_str()), "Library", library);
    EXPECT_EQ(library, "/b/KRPerfMonDLL.dll");

    // A second name takes the process's one block over.
    ASSERT_TRUE(InstallPerfCounters(m_table, m_other.c_str(), "/c"));
    EXPECT_FALSE(LoadStore().HasKey(GetPerfCounterServiceKey(m_app.c_str())));
    // The first name lost its block to the second, so it can't be removed any more, and the slots
    // stay in use.
    EXPECT_FALSE(UninstallPerfCounters(m_table, m_app.c_str()));
    EXPECT_NE(m_slots[0], nullptr);
    EXPECT_TRUE(UninstallPerfCounters(m_table, m_other.c_str()));
    // Debug variables were appended to the same table, so their slots are cleared along with the
    // counters.
    EXPECT_EQ(variableSlot, nullptr);
}

// Another program's block after ours keeps its indexes, and the last index stays its own.
TEST_F(PerfCountersTest, RemovalKeepsALaterRegistration) {
    ASSERT_TRUE(InstallPerfCounters(m_table, m_app.c_str(), "/a"));
    const uint32_t last = Number(kPerfLibKey, "Last Counter");
    const uint32_t lastHelp = Number(kPerfLibKey, "Last Help");
    {
        amv::os::KeyStore store = LoadStore();
        std::vector<std::string> counters;
        std::vector<std::string> helps;
        store.GetTextList(kPerfLibLanguageKey, "Counter", counters);
        store.GetTextList(kPerfLibLanguageKey, "Help", helps);
        // Imitates another program that registers next. If our last index is 8, it takes 10 for
        // itself and 12 for its counter.
        counters.insert(counters.end(), {std::to_string(last + 2), "Later",
                                         std::to_string(last + 4), "LaterCounter"});
        helps.insert(helps.end(), {std::to_string(lastHelp + 2), "Later help",
                                   std::to_string(lastHelp + 4), "Later counter help"});
        store.SetTextList(kPerfLibLanguageKey, "Counter", counters);
        store.SetTextList(kPerfLibLanguageKey, "Help", helps);
        store.SetNumber(kPerfLibKey, "Last Counter", last + 4);
        store.SetNumber(kPerfLibKey, "Last Help", lastHelp + 4);
        ASSERT_TRUE(store.Save());
    }
    // Just our own pairs are cut out. The other entries aren't renumbered, since their program's
    // service key would still hold the old indexes.
    ASSERT_TRUE(UninstallPerfCounters(m_table, m_app.c_str()));
    const std::vector<std::string> expectedCounters = {std::to_string(last + 2), "Later",
                                                       std::to_string(last + 4), "LaterCounter"};
    EXPECT_EQ(List("Counter"), expectedCounters);
    EXPECT_EQ(List("Help").size(), 4u);
    EXPECT_EQ(Number(kPerfLibKey, "Last Counter"), last + 4);
    EXPECT_EQ(Number(kPerfLibKey, "Last Help"), lastHelp + 4);

    // Registered after the other program, ours is last and the last indexes come back down.
    ASSERT_TRUE(InstallPerfCounters(m_table, m_app.c_str(), "/a"));
    // New indexes continue after the highest one in use, not in the gap we left: with 8 as our old
    // last index, the other program ends at 12 and we start at 14.
    EXPECT_EQ(Number(GetPerfCounterServiceKey(m_app.c_str()), "First Counter"), last + 6);
    ASSERT_TRUE(UninstallPerfCounters(m_table, m_app.c_str()));
    EXPECT_EQ(List("Counter"), expectedCounters);
    EXPECT_EQ(Number(kPerfLibKey, "Last Counter"), last + 4);
    EXPECT_EQ(Number(kPerfLibKey, "Last Help"), lastHelp + 4);
}

TEST_F(PerfCountersTest, UninstallOfWhatThisProcessNeverInstalledChangesNothing) {
    // Another run's registration under the game's name stays, and so do the slots.
    {
        amv::os::KeyStore store;
        ASSERT_TRUE(store.Load(m_storePath));
        // A registration written by hand, as if an earlier process had left it. This process has
        // no block under that name.
        store.SetTextList(kPerfLibLanguageKey, "Counter", {"2", "AmbervaleApp"});
        store.SetNumber(kPerfLibKey, "Last Counter", 2);
        store.SetNumber(GetPerfCounterServiceKey("AmbervaleApp"), "First Counter", 2);
        ASSERT_TRUE(store.Save());
    }
    const std::string before = ReadStore();
    // A non-null slot stands for a counter in use, so a removal that clears slots before checking
    // the name would show.
    int32_t sentinel = 7;
    m_slots[0] = &sentinel;
    // The store does hold this name, but what counts is what this process installed.
    EXPECT_FALSE(UninstallPerfCounters(m_table, "AmbervaleApp"));
    EXPECT_FALSE(UninstallPerfCounters(m_table, nullptr));
    // Comparing the text also catches a store that was saved again with a different content or
    // order.
    EXPECT_EQ(ReadStore(), before);
    EXPECT_EQ(m_slots[0], &sentinel);

    // Nor does removing another name while ours is installed.
    ASSERT_TRUE(InstallPerfCounters(m_table, m_app.c_str(), "/a"));
    const std::string installed = ReadStore();
    EXPECT_FALSE(UninstallPerfCounters(m_table, "AmbervaleApp"));
    EXPECT_EQ(ReadStore(), installed);
    EXPECT_NE(m_slots[0], nullptr);
}

TEST_F(PerfCountersTest, TheSixtyFifthCounterIsRefusedAndTheRestInstalled) {
    PerfCounterTable table;
    for (uint32_t i = 0; i < PerfCounterTable::kCapacity; ++i) {
        ASSERT_TRUE(AddPerfCounter(table, "c", "h", &m_slots[i], 0));
    }
    // Capacity is 64, so valid slots end at index 63 and this one belongs to the extra counter.
    EXPECT_FALSE(AddPerfCounter(table, "late", "h", &m_slots[64], 0));
    EXPECT_EQ(table.count, PerfCounterTable::kCapacity);
    EXPECT_EQ(table.entries[63].valueSlot, &m_slots[63]);

    ASSERT_TRUE(InstallPerfCounters(table, m_app.c_str(), nullptr));
    // The table is already full, so debug variables find no room. The install goes on without them
    // instead of failing.
    EXPECT_EQ(table.count, PerfCounterTable::kCapacity);
    for (uint32_t i = 1; i < PerfCounterTable::kCapacity; ++i) {
        // The slots point into one array of 32-bit values, so the distance between two pointers
        // equals the distance between their counters.
        ASSERT_EQ(m_slots[i] - m_slots[0], static_cast<ptrdiff_t>(i));
    }
    EXPECT_EQ(m_slots[64], nullptr);
    EXPECT_EQ(Number(GetPerfCounterServiceKey(m_app.c_str()), "Num Counters"), 64u);
    std::string library;
    LoadStore().GetText(GetPerfCounterServiceKey(m_app.c_str()), "Library", library);
    // Without a folder the library is recorded by its bare file name, with no leading slash.
    EXPECT_EQ(library, "KRPerfMonDLL.dll");
    ASSERT_TRUE(UninstallPerfCounters(table, m_app.c_str()));
    EXPECT_EQ(m_slots[63], nullptr);
}

TEST_F(PerfCountersTest, RefusesBadArgumentsAndAnUnreadableStore) {
    PerfCounterTable table;
    EXPECT_FALSE(AddPerfCounter(table, nullptr, "h", &m_slots[0], 0));
    EXPECT_FALSE(AddPerfCounter(table, "n", "h", nullptr, 0));
    // A missing help text is replaced by an empty one, while a missing name or slot is refused.
    ASSERT_TRUE(AddPerfCounter(table, "n", nullptr, &m_slots[0], 0));
    EXPECT_STREQ(table.entries[0].help, "");

    EXPECT_FALSE(InstallPerfCounters(m_table, nullptr, "/a"));
    EXPECT_FALSE(InstallPerfCounters(m_table, "", "/a"));
    // An overlong name is refused as a whole, not shortened.
    EXPECT_FALSE(InstallPerfCounters(m_table, std::string(300, 'x').c_str(), "/a"));

    // A store that is not ours is neither used nor overwritten.
    m_folder.Write(kStoreName, "not a key store\n");
    EXPECT_FALSE(InstallPerfCounters(m_table, m_app.c_str(), "/a"));
    EXPECT_EQ(ReadStore(), "not a key store\n");
    // A failed install leaves the slots null, so nothing points into memory that was given up.
    EXPECT_EQ(m_slots[0], nullptr);
}

// Another user who made the block first would be read as this game's figures: the counters
// are refused and the block's name is never recorded.
TEST_F(PerfCountersTest, ABlockAnotherUserMadeFirstIsRefusedAndNothingIsRecorded) {
    std::string memoryName;
    ASSERT_TRUE(GetPerfCounterMemoryName(m_app.c_str(), memoryName));
    // O_EXCL makes the call fail if the block exists, so what follows works on a block this test
    // has just made.
    const int fd = shm_open(memoryName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    // The mode is set again because the umask may have reduced the one given at creation. Handing
    // the block to another user needs privileges, so a refusal here leads to the skip below.
    const bool given = fchmod(fd, 0666) == 0 && fchown(fd, 65534, 65534) == 0;
    close(fd);
    if (!given) {
        // Skipping returns at once, so the block has to be removed first or it would outlive the
        // test.
        shm_unlink(memoryName.c_str());
        GTEST_SKIP() << "cannot give a block to another user here (needs root)";
    }
    EXPECT_FALSE(InstallPerfCounters(m_table, m_app.c_str(), "/lib"));
    // The refused install doesn't own this block, so the test that made it removes it.
    shm_unlink(memoryName.c_str());
    EXPECT_EQ(m_slots[0], nullptr);
    EXPECT_EQ(ReadStore().find(memoryName), std::string::npos);
    EXPECT_FALSE(LoadStore().HasKey(GetPerfCounterServiceKey(m_app.c_str())));
}

TEST(PerfCountersMemory, FiguresOfThisProgramOnly) {
    // readlink adds no terminator. The zeroed buffer, with its last byte kept out of reach,
    // supplies one.
    char path[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", path, sizeof(path) - 1), 0);
    // The functions are asked for the bare program name, so everything up to the last slash is
    // dropped.
    const std::string program = std::strrchr(path, '/') + 1;

    const uint32_t privateBytes = GetProcessPrivateBytes(program.c_str());
    const uint32_t peak = GetProcessVirtualBytesPeak(program.c_str());
    EXPECT_GT(privateBytes, 0u);
    // The figure comes in whole kilobytes.
    EXPECT_EQ(privateBytes % 1024, 0u);
    EXPECT_GT(peak, 0u);
    // Under the sanitizers the peak exceeds 32 bits and is held at the largest figure.
    EXPECT_GE(peak, privateBytes);

    // The cast gives the null the same type as the literals; a plain nullptr would leave the list
    // without a common type. None of these names is the running program's, so both figures are 0.
    for (const char* other : {"", "AmbervaleApp", "test", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(GetProcessPrivateBytes(other), 0u);
        EXPECT_EQ(GetProcessVirtualBytesPeak(other), 0u);
    }
}

} // namespace
