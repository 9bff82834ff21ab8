/*
 * Exercises the process-wide registries for openers, finders and queries, and the ServiceRegistry
 * template on its own. A service is registered under a slot and looked up by storage id, with the
 * device table turning the id into a slot. Registering hands over ownership even when it is
 * refused, and the fakes report their deletion through a counter in the test. The first table
 * stays in force until a Clear call, which itself deletes nothing, so slots are emptied with null
 * beforehand.
 */
#include "core/platform/FileServiceRegistries.h"
#include "core/platform/FileServiceCodes.h"
#include "core/platform/IFileFinder.h"
#include "core/platform/IFileOpener.h"
#include "core/platform/IFileQuery.h"
#include "core/platform/ServiceDeviceTable.h"
#include "core/platform/ServiceRegistry.h"

#include "DeviceTableDouble.h"

#include <gtest/gtest.h>

namespace {

// Storage ids 0 to 3 share slot 0; ids 5 and 6 use slot 1; id 4 is not mapped.
DeviceTableDouble TwoSlots() {
    return DeviceTableDouble(2, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {5, 1}, {6, 1}});
}

// Adds one to the test's counter when deleted. The counter is held by reference because it is read
// after the object is gone.
class CountingOpener final : public IFileOpener {
public:
    explicit CountingOpener(int& destroyed) : m_destroyed(destroyed) {}
    ~CountingOpener() override { ++m_destroyed; }
    int32_t Open(const char16_t*, uint32_t, IFileStream*& out) override {
        out = nullptr;
        return kFileStatusFailure;
    }
    int32_t OpenOverlapped(const char16_t*, uint32_t, IAsyncFileStream*& out) override {
        out = nullptr;
        return kFileStatusFailure;
    }
    int32_t CreateFolder(const char16_t*) override { return kFileStatusFailure; }

private:
    int& m_destroyed;
};

class CountingQuery final : public IFileQuery {
public:
    explicit CountingQuery(int& destroyed) : m_destroyed(destroyed) {}
    ~CountingQuery() override { ++m_destroyed; }
    int32_t Exists(const char16_t*, bool& exists) override {
        exists = false;
        return kFileStatusSuccess;
    }
    int32_t Delete(const char16_t*) override { return kFileStatusFailure; }
    int32_t Move(const char16_t*, const char16_t*) override { return kFileStatusFailure; }
    int32_t ExtraQuery(const char16_t*, uint32_t, void*) override {
        return kFileStatusNotSupported;
    }

private:
    int& m_destroyed;
};

class CountingFinder final : public IFileFinder {
public:
    explicit CountingFinder(int& destroyed) : m_destroyed(destroyed) {}
    ~CountingFinder() override { ++m_destroyed; }
    bool FindFirst(const char16_t*, IFindResult*& out) override {
        out = nullptr;
        return false;
    }
    bool FindNext(IFindResult*) override { return false; }
    void Close(IFindResult*) override {}

private:
    int& m_destroyed;
};

// Empties and clears the process-wide registries the way the resource system does at its end.
class FileServiceRegistries : public ::testing::Test {
protected:
    void TearDown() override {
        for (uint32_t slot = 0; slot < 2; ++slot) {
            // Registering null deletes what the slot holds. It has to come before the Clear calls,
            // which would drop the pointers without deleting the services.
            RegisterFileOpener(slot, &m_table, nullptr);
            RegisterFileFinder(slot, &m_table, nullptr);
            RegisterFileQuery(slot, &m_table, nullptr);
        }
        // Makes the registries let go of m_table, which is destroyed with the fixture soon after.
        ClearFileOpeners();
        ClearFileFinders();
        ClearFileQueries();
    }

    DeviceTableDouble m_table = TwoSlots();
    int m_destroyed = 0;
};

} // namespace

TEST_F(FileServiceRegistries, LookupsGoThroughTheTablesIdMap) {
    // No table is known before the first registration, and a lookup has to give null then too.
    EXPECT_EQ(GetFileOpener(0), nullptr) << "nothing registered yet";

    auto* first = new CountingOpener(m_destroyed);
    auto* second = new CountingOpener(m_destroyed);
    ASSERT_TRUE(RegisterFileOpener(0, &m_table, first));
    ASSERT_TRUE(RegisterFileOpener(1, &m_table, second));

    for (uint32_t id : {0u, 1u, 2u, 3u}) {
        EXPECT_EQ(GetFileOpener(id), first) << id;
    }
    EXPECT_EQ(GetFileOpener(5), second);
    EXPECT_EQ(GetFileOpener(6), second);
    EXPECT_EQ(GetFileOpener(4), nullptr) << "an id the table does not map";
    // Far beyond the ids the table maps, with the same answer as the gap at 4.
    EXPECT_EQ(GetFileOpener(1000), nullptr);
    // The other two registries are separate.
    EXPECT_EQ(GetFileQuery(0), nullptr);
    EXPECT_EQ(GetFileFinder(0), nullptr);
}

TEST_F(FileServiceRegistries, RegisteringIntoAnOccupiedSlotDeletesTheServiceThere) {
    auto* query = new CountingQuery(m_destroyed);
    ASSERT_TRUE(RegisterFileQuery(1, &m_table, query));
    // If the occupant were deleted without comparing pointers, the slot would be left holding a
    // deleted query.
    ASSERT_TRUE(RegisterFileQuery(1, &m_table, query));
    EXPECT_EQ(m_destroyed, 0) << "the same service again is kept";

    auto* replacement = new CountingQuery(m_destroyed);
    ASSERT_TRUE(RegisterFileQuery(1, &m_table, replacement));
    EXPECT_EQ(m_destroyed, 1);
    EXPECT_EQ(GetFileQuery(5), replacement);

    // Null empties the slot and deletes the replacement, which brings the count to 2.
    ASSERT_TRUE(RegisterFileQuery(1, &m_table, nullptr));
    EXPECT_EQ(m_destroyed, 2);
    EXPECT_EQ(GetFileQuery(5), nullptr);
}

TEST_F(FileServiceRegistries, ClearForgetsTheTableWithoutDeletingServices) {
    auto* finder = new CountingFinder(m_destroyed);
    ASSERT_TRUE(RegisterFileFinder(0, &m_table, finder));
    ClearFileFinders();
    EXPECT_EQ(m_destroyed, 0);
    EXPECT_EQ(GetFileFinder(0), nullptr);
    // After Clear the test owns the finder again. This delete is the first of the three counted at
    // the end.
    delete finder;

    // The next registration takes the new table and its slot count.
    DeviceTableDouble other(1, {{7, 0}});
    auto* next = new CountingFinder(m_destroyed);
    ASSERT_TRUE(RegisterFileFinder(0, &other, next));
    EXPECT_EQ(GetFileFinder(7), next);
    EXPECT_EQ(GetFileFinder(0), nullptr);
    // The new table has one slot, so slot 1 is out of range and the finder is deleted on the spot,
    // the second of the three.
    EXPECT_FALSE(RegisterFileFinder(1, &other, new CountingFinder(m_destroyed)));
    // Deletes next, the third, and the Clear after it drops the table before the local other goes
    // away.
    RegisterFileFinder(0, &other, nullptr);
    ClearFileFinders();
    EXPECT_EQ(m_destroyed, 3);
}

TEST_F(FileServiceRegistries, ServicesThatCannotBeStoredAreDeleted) {
    // Without a table nothing can be sized.
    EXPECT_FALSE(RegisterFileOpener(0, nullptr, new CountingOpener(m_destroyed)));
    EXPECT_EQ(m_destroyed, 1);

    ASSERT_TRUE(RegisterFileOpener(0, &m_table, new CountingOpener(m_destroyed)));
    // With two slots, 0 and 1 are valid and 2 is one past the end.
    EXPECT_FALSE(RegisterFileOpener(2, &m_table, new CountingOpener(m_destroyed)));
    EXPECT_EQ(m_destroyed, 2);
    // A later table is ignored while the first one is in use.
    DeviceTableDouble other(1, {{7, 0}});
    // other has no slot 1, so success shows that the first table's size still decides. The lookups
    // agree: id 5 leads to slot 1, and id 7, known only to other, finds nothing.
    EXPECT_TRUE(RegisterFileOpener(1, &other, new CountingOpener(m_destroyed)));
    EXPECT_NE(GetFileOpener(5), nullptr);
    EXPECT_EQ(GetFileOpener(7), nullptr);
}

// Uses a registry of its own instead of the process-wide ones. Unlike Clear, the destructor
// deletes the services.
TEST(ServiceRegistry, DeletesWhatItStillHoldsWhenDestroyed) {
    int destroyed = 0;
    DeviceTableDouble table = TwoSlots();
    {
        // The inner block ends the registry's life while the counter and the table still exist.
        ServiceRegistry<IFileQuery> registry;
        EXPECT_EQ(registry.GetSlotCount(), 0u);
        registry.Register(0, &table, new CountingQuery(destroyed));
        registry.Register(1, &table, new CountingQuery(destroyed));
        EXPECT_EQ(registry.GetSlotCount(), 2u);
        EXPECT_EQ(registry.GetTable(), &table);
    }
    EXPECT_EQ(destroyed, 2);
}
