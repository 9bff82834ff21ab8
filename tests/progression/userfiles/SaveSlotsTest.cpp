/*
 * Checks what survives from one run of the game to the next, and what the player is told when a
 * file does not. A case builds the user-files root over a temporary folder, saves, and builds a
 * second root over the same folder, so that just the files pass between them. SaveWorld stands
 * plain numbers in for parts of the game, while PictureRun uses the real instance store with a
 * simple picture codec. Between two runs a case may edit, swap or cut short the files: the zoo's
 * information, its snapshots, the slot index and the locale.
 */
#include "LittleEndianBytes.h"
#include "UserFilesTestSupport.h"

#include "StepClock.h"

#include "app/StartupConfig.h"
#include "platform/os/AtomicFile.h"
#include "progression/economy/ProgressionData.h"
#include "progression/userfiles/SaveSlots.h"
#include "properties/KRPropertyVector.h"
#include "resources/binary/BinaryPropertyMap.h"
#include "world/setting/InstanceDataStore.h"
#include "world/setting/InstanceRecordTable.h"
#include "world/setting/SaveStream.h"
#include "world/setting/ThumbnailRepository.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The user-files root over a temporary folder, with numbers for the game's saving parts.
class SaveWorld {
public:
    // The services are pointers to members of this object, so root is declared last: it is built
    // when they all exist and destroyed before them. No instance store and no thumbnails are
    // given, so these worlds save without them.
    explicit SaveWorld(const std::string& folder)
        : errors(&manager), storage(&manager, folder), table(nullptr, nullptr), zoo(nullptr) {
        UserFilesRoot::Services services;
        services.messages = &manager;
        services.storage = &storage;
        services.schema = &GameSchema();
        services.clock = &clock;
        services.guidCounter = &guids;
        services.economy = &economy;
        services.zoo = &zoo;
        services.developerMode = &developer;
        services.snapshots = &table;
        services.config = &config;
        root = std::make_unique<UserFilesRoot>(services);
    }

    // The clock at seconds.
    void At(float seconds) { clock.SetRunningTime(static_cast<uint32_t>(seconds * 1000.0f)); }
    // Goes through the root, so the timer decides whether the slot is written. The result is the
    // same either way; cases look at the bytes of the files instead.
    bool Save(bool timeLimited) {
        root->Save(timeLimited, nullptr);
        return true;
    }

    KRMessageManager manager;
    ErrorRequests errors;
    UserStorage storage;
    StepClock clock;
    NumberTarget guids;
    NumberTarget economy;
    InstanceRecordTable table;
    ZooRecord zoo;
    DeveloperModeFlag developer;
    StartupConfig config;
    std::unique_ptr<UserFilesRoot> root;
};

class SaveSlots : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return folder / name; }
    bool Exists(const char* name) const { return std::filesystem::exists(Path(name)); }

    // A new fixture object is made for each test, so no test finds the files of another.
    TempFolder folder;
};

TEST_F(SaveSlots, AFreshInstallHasEveryFileAtFullSizeAndLoadsDefaults) {
    SaveWorld world(folder.Path());
    ASSERT_TRUE(world.storage.EnsureFiles());
    const std::pair<const char*, uintmax_t> files[] = {
        {"ZooIndex", 16384}, {"ZooInfo0", 1032192}, {"ZooThmb0", 1310720}, {"Locale", 1024}};
    for (const auto& [name, size] : files) {
        EXPECT_EQ(std::filesystem::file_size(Path(name)), size) << name;
    }
    // Set to something other than the defaults, so that the checks after the load can see them
    // being reset.
    world.economy.value = 7;
    world.zoo.GetShownPopUps()->Add(StringToken("Welcome"));
    SaveSlotSet& slots = world.root->GetSlots();
    EXPECT_TRUE(slots.IsEmpty());
    // False means that there was no zoo to load, yet the load still puts the sections at their
    // defaults.
    EXPECT_FALSE(slots.Load());
    // Defaults: every section from an empty map at version 0.
    EXPECT_EQ(world.economy.value, 0);
    EXPECT_EQ(world.economy.lastVersion, 0);
    // A new zoo's player has seen none of the pop-ups shown once.
    EXPECT_TRUE(world.zoo.GetShownPopUps()->Ids().empty());
    // A file that was made but never saved to is not damage: no copy is set aside and the player
    // is told nothing.
    EXPECT_FALSE(Exists("ZooInfo0.bad"));
    EXPECT_EQ(world.errors.count, 0);
}

TEST_F(SaveSlots, ASavedZooComesBackInTheNextRun) {
    {
        SaveWorld world(folder.Path());
        world.storage.EnsureFiles();
        world.economy.value = 1234;
        world.guids.value = 77;
        world.developer.Set(true);
        world.zoo.SetName(u"Lakeside");
        world.zoo.GetShownPopUps()->Add(StringToken("Welcome"));
        world.zoo.GetShownPopUps()->Add(StringToken("Hint"));
        // The timer starts as if the last save were at -60 s, so at 5 s a time-limited save comes
        // 65 s later and is written. At 0 s it would be skipped.
        world.At(5.0f);
        world.Save(true);
    }
    SaveWorld next(folder.Path());
    next.storage.EnsureFiles();
    SaveSlotMenu& menu = next.root->GetMenu();
    // The menu knows the slots from the index file, so it has to read that before it is asked
    // about slot 0.
    menu.Refresh();
    EXPECT_TRUE(menu.SlotHasData(0));
    EXPECT_FALSE(menu.IsCurrentSlotEmpty());
    EXPECT_EQ(menu.GetSlotDisplayName(0).Compare(u"Lakeside"), 0);
    ASSERT_TRUE(menu.LoadCurrentSlot());
    EXPECT_EQ(next.economy.value, 1234);
    EXPECT_EQ(next.guids.value, 77);
    // The section is handed the version of the file it came from; 11 is the one this save was
    // written with.
    EXPECT_EQ(next.economy.lastVersion, 11);
    EXPECT_TRUE(next.developer.IsDeveloperMode());
    EXPECT_EQ(next.zoo.GetName().Compare(u"Lakeside"), 0);
    EXPECT_EQ(next.zoo.GetShownPopUps()->Ids(),
              (std::vector<StringToken>{StringToken("Welcome"), StringToken("Hint")}));
}

TEST_F(SaveSlots, AZooNameOfAnyLengthIsKeptAtItsBoundAndNeverCostsTheZoo) {
    const std::u16string longest(kMaxZooNameLength, u'z');
    const struct {
        const char* what;
        std::u16string typed;
        std::u16string kept;
    } cases[] = {
        {"9000 characters", std::u16string(9000, u'z'), longest},
        {"exactly the bound", longest, longest},
        // A pair's first half at the bound goes with its pair.
        {"a pair across the bound", std::u16string(kMaxZooNameLength - 1, u'z') + u"\U0001F43E",
         std::u16string(kMaxZooNameLength - 1, u'z')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each name, so that a name kept from the case before cannot make this one
        // pass.
        TempFolder slot;
        {
            SaveWorld world(slot.Path());
            world.storage.EnsureFiles();
            world.economy.value = 9;
            world.zoo.SetName(KRUnicodeString(c.typed.c_str()));
            EXPECT_EQ(std::u16string(world.zoo.GetName().CStr()), c.kept);
            world.At(2.0f);
            world.Save(true);
            EXPECT_EQ(world.errors.count, 0);
        }
        SaveWorld next(slot.Path());
        SaveSlotMenu& menu = next.root->GetMenu();
        menu.Refresh();
        ASSERT_TRUE(menu.SlotHasData(0));
        // The name is stored twice, in the slot index for the menu and in the zoo's own section.
        // Both must hold the same shortened text, so the second is checked after the load.
        EXPECT_EQ(std::u16string(menu.GetSlotDisplayName(0).CStr()), c.kept);
        ASSERT_TRUE(menu.LoadCurrentSlot());
        EXPECT_EQ(next.economy.value, 9);
        EXPECT_EQ(std::u16string(next.zoo.GetName().CStr()), c.kept);
        EXPECT_EQ(next.errors.count, 0);
    }
}

TEST_F(SaveSlots, TheTimerKeepsOnlyTimeLimitedSavesWithinAMinute) {
    SaveWorld world(folder.Path());
    SaveTimer& timer = world.root->GetTimer();
    struct Case {
        float now;
        bool timeLimited;
        bool forced;
        bool keep;
    };
    // The last save starts at -60 s.
    const Case cases[] = {
        {0.0f, true, false, true},   {0.5f, true, false, false}, {10.0f, false, false, true},
        {10.0f, false, true, false}, {0.0f, true, true, false},
    };
    for (const Case& c : cases) {
        // A new world for each case, so that a force or a save time does not reach the next one.
        SaveWorld fresh(folder.Path());
        fresh.At(c.now);
        if (c.forced) {
            KRMessage force(MsgType::ForceSaveGame);
            fresh.manager.Send(&force);
        }
        EXPECT_EQ(fresh.root->GetTimer().ShouldKeep(c.timeLimited), c.keep)
            << c.now << " " << c.timeLimited << " " << c.forced;
    }
    // Moves the last save to 100 s. The bound is inclusive again: 160 s is exactly a minute later
    // and still kept, 160.5 s is not.
    world.At(100.0f);
    world.Save(true);
    world.At(160.0f);
    EXPECT_TRUE(timer.ShouldKeep(true));
    world.At(160.5f);
    EXPECT_FALSE(timer.ShouldKeep(true));
}

TEST_F(SaveSlots, OnlyASaveThatIsNotKeptOrHasSnapshotsWritesTheSlot) {
    SaveWorld world(folder.Path());
    world.storage.EnsureFiles();
    // The comparisons are made on the whole file, so any write that changes a byte shows.
    const std::vector<uint8_t> empty = FileBytes(Path("ZooInfo0"));
    // Not time-limited and not forced: kept, nothing written; no snapshots, no message.
    world.At(10.0f);
    EXPECT_FALSE(world.root->WillSave(false));
    world.Save(false);
    EXPECT_EQ(FileBytes(Path("ZooInfo0")), empty);
    // Time-limited after the minute (the last save, even one that wrote nothing, counts):
    // written, without the saving message.
    world.At(10.5f + 60.0f);
    EXPECT_FALSE(world.root->WillSave(true));
    world.Save(true);
    EXPECT_NE(FileBytes(Path("ZooInfo0")), empty);
    const std::vector<uint8_t> first = FileBytes(Path("ZooInfo0"));
    // Within the minute: kept.
    world.economy.value = 9;
    // The last save was at 70.5 s, so only 9.5 s have passed. The economy has changed, so a write
    // would show in the bytes.
    world.At(80.0f);
    world.Save(true);
    EXPECT_EQ(FileBytes(Path("ZooInfo0")), first);
    // Forced: written whatever the time, and the force is used up.
    KRMessage force(MsgType::ForceSaveGame);
    world.manager.Send(&force);
    EXPECT_TRUE(world.root->GetTimer().IsForced());
    world.Save(true);
    // The 9 that the kept save left out is now in the file.
    EXPECT_NE(FileBytes(Path("ZooInfo0")), first);
    EXPECT_FALSE(world.root->GetTimer().IsForced());
    // Snapshots to store: the message is due, and the snapshot file is written even when kept.
    world.table.SetBuffer(42, std::make_unique<SaveByteBuffer>(8), true);
    // Half a minute is not over and the save below is not time-limited, so the timer alone would
    // keep it; the record waiting in the table is what gets it written.
    world.At(81.0f);
    EXPECT_TRUE(world.root->WillSave(false));
    const std::vector<uint8_t> thumbnails = FileBytes(Path("ZooThmb0"));
    world.Save(false);
    EXPECT_NE(FileBytes(Path("ZooThmb0")), thumbnails);
    // Storing the records clears the mark, so the same snapshots do not make the next save due as
    // well.
    EXPECT_FALSE(world.table.IsModified());
    EXPECT_FALSE(world.root->WillSave(false));
    // The stored records come back into an emptied table.
    SaveWorld next(folder.Path());
    next.root->GetSlots().Load();
    EXPECT_TRUE(next.table.Contains(42));
}

// A save file made by hand: the header with fileVersion, then one container of sections.
std::vector<uint8_t> SlotImage(
    uint32_t fileVersion,
    const std::vector<std::pair<uint16_t, KRIntrusivePointer<IKRPropertyContainer>>>& sections) {
    // The maps are written with the game's own schema and writer, so these images differ from a
    // real save just in the version and the sections chosen.
    const BinaryPropertyMapWriter saver(GameSchema(), nullptr);
    class MapSection final : public IBinaryWritableElement {
    public:
        // Holds the map and the writer without owning them; both outlive the list that uses the
        // section.
        MapSection(uint16_t id, IKRPropertyContainer* map, const BinaryPropertyMapWriter& saver)
            : m_id(id), m_map(map), m_saver(saver) {}
        bool WriteBody(BinaryStreamWriter& writer) override {
            return m_saver.Write(m_map, writer.GetStream());
        }
        uint16_t GetElementType() const override { return m_id; }
        uint32_t GetElementVersion() const override { return 1; }

    private:
        uint16_t m_id;
        IKRPropertyContainer* m_map;
        const BinaryPropertyMapWriter& m_saver;
    };
    // With true the list owns its elements, which are made with new below. A list over an element
    // on the stack takes false, as in the snapshot case further on.
    ElementWriterList list(true);
    for (const auto& [id, map] : sections) {
        list.Add(new MapSection(id, map.Get(), saver));
    }
    // Full size, as the slot's file on disk is, with the sections at its start.
    MemoryFileBuffer buffer(SlotInfoFile::kFileSize);
    EXPECT_TRUE(UserFileService::Encode(buffer, fileVersion, list));
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

TEST_F(SaveSlots, OlderFilesGetTheDefaultsOfWhatTheyDidNotHold) {
    KRIntrusivePointer<IKRPropertyContainer> zoo(new KRPropertyMap());
    KRPropertyMap::SetUnicodeString(*zoo, StringToken("ZooName"), KRUnicodeString(u"Old Park"));
    KRIntrusivePointer<IKRPropertyContainer> flag(new KRPropertyMap());
    KRPropertyMap::SetBool(*flag, StringToken("BoolValue"), true);
    struct Case {
        uint32_t version;
        const char16_t* name;
        bool developer;
    };
    // All four files hold the same two sections, the name in 16 and the flag in 18, so only the
    // version decides what is believed. Version 4 falls back to the default name though a name is
    // there, 5 takes it, 10 still ignores the flag, and 11 takes both.
    for (const Case& c : {Case{4, u"{id:UI_DEFAULTZOO}", false}, Case{5, u"Old Park", false},
                          Case{10, u"Old Park", false}, Case{11, u"Old Park", true}}) {
        WriteBytes(Path("ZooInfo0"), SlotImage(c.version, {{16, zoo}, {18, flag}}));
        SaveWorld world(folder.Path());
        // Starts at the opposite of what is expected, so a load that leaves the flag alone fails
        // the check.
        world.developer.Set(!c.developer);
        world.zoo.GetShownPopUps()->Add(StringToken("Welcome"));
        ASSERT_TRUE(world.root->GetSlots().Load()) << c.version;
        // Saves before the zoo kept its seen pop-ups greet once more.
        EXPECT_TRUE(world.zoo.GetShownPopUps()->Ids().empty()) << c.version;
        EXPECT_EQ(world.zoo.GetName().Compare(c.name), 0) << c.version;
        EXPECT_EQ(world.developer.IsDeveloperMode(), c.developer) << c.version;
    }
}

TEST_F(SaveSlots, TheSlotIndexWritesOnlyWhatASlotHoldsAndChecksTheCurrentSlot) {
    SaveWorld world(folder.Path());
    world.storage.EnsureFiles();
    SaveSlotIndex& index = world.root->GetIndex();
    KRIntrusivePointer<IKRPropertyContainer> map(new KRPropertyMap());
    index.SaveState(*map);
    KRIntrusivePointer<KRPropertyVector> list;
    ASSERT_TRUE(map->GetVectorOr(list, StringToken("ZooVector"), nullptr));
    // The game has one slot, so the vector has one entry even when the slot is unused.
    ASSERT_EQ(list->Count(), 1);
    // An unused slot: named "None" and not enabled, so neither key is written.
    const IKRPropertyContainer* entry = ListMapAt(*list, 0);
    ASSERT_NE(entry, nullptr);
    // A null default comes back just when the key is absent, so this tells "not written" from
    // "written with the default".
    EXPECT_EQ(entry->GetValueOrDefault<KRUnicodeString>(StringToken("ZooName"), nullptr), nullptr);
    EXPECT_EQ(entry->GetValueOrDefault<bool>(StringToken("Enabled"), nullptr), nullptr);

    // A current slot the game does not have becomes slot 0; a short vector keeps the rest.
    KRIntrusivePointer<IKRPropertyContainer> read(new KRPropertyMap());
    // Read as a signed number this is negative, so a check against the upper end alone would let
    // it through.
    KRPropertyMap::SetUnsignedIntValue(*read, StringToken("SlotIndex"), 0x80000000u);
    KRIntrusivePointer<KRPropertyVector> none(new KRPropertyVector());
    KRPropertyMap::SetObject(*read, StringToken("ZooVector"), none.Get());
    world.zoo.SetName(u"Kept");
    // Takes the zoo's name into the slot, so the name has to be set first.
    index.MarkSlotUsed(0);
    // The vector is empty, so nothing in it may overwrite slot 0: it stays enabled and named
    // "Kept".
    index.LoadState(*read, 8);
    EXPECT_EQ(index.GetCurrentSlot(), 0);
    EXPECT_TRUE(index.IsSlotEnabled(0));
    EXPECT_EQ(index.GetSlotName(0).Compare(u"Kept"), 0);
    index.ClearSlot(0);
    // Clearing brings back what an unused slot has, the name "None" and no mark, so a later save
    // leaves both keys out again.
    EXPECT_FALSE(index.IsSlotEnabled(0));
    EXPECT_EQ(index.GetSlotName(0).Compare(u"None"), 0);
}

TEST_F(SaveSlots, ADamagedSaveIsKeptAsideAndThePlayerIsTold) {
    {
        SaveWorld world(folder.Path());
        world.storage.EnsureFiles();
        world.economy.value = 55;
        // 62 s after the timer's starting point, late enough for a time-limited save to be
        // written.
        world.At(2.0f);
        world.Save(true);
    }
    std::vector<uint8_t> bytes = FileBytes(Path("ZooInfo0"));
    // The payload's size runs past the file.
    bytes[20] = 0xFF;
    // The size is four little-endian bytes from 20 on. With three of them at 0xFF it is at least
    // 16777215, and the file has 1032192 bytes.
    bytes[21] = 0xFF;
    bytes[22] = 0xFF;
    WriteBytes(Path("ZooInfo0"), bytes);
    SaveWorld next(folder.Path());
    // Neither the saved 55 nor the default 0, so the check can tell a reset from a load and from
    // nothing done.
    next.economy.value = 3;
    EXPECT_FALSE(next.root->GetSlots().Load());
    EXPECT_EQ(next.economy.value, 0);
    EXPECT_EQ(next.errors.count, 1);
    // The copy holds the damaged bytes just as they were found, so nothing of the player's file is
    // lost when the slot is written again.
    EXPECT_EQ(FileBytes(Path("ZooInfo0.bad")), bytes);
    // A cleared file is no damage.
    next.root->GetSlots().Clear();
    EXPECT_FALSE(next.root->GetSlots().Load());
    // The count stays at the one from the damaged file.
    EXPECT_EQ(next.errors.count, 1);
    EXPECT_TRUE(next.root->GetSlots().IsEmpty());
}

// Where the element of that type starts in the payload container of a user file.
size_t PayloadElement(const std::vector<uint8_t>& bytes, uint16_t type) {
    // The container starts at 18 with two bytes of type and four of size, so its content begins at
    // 24 and ends that size further on.
    const size_t end = 18 + 6 + U32At(bytes, 20);
    // The first element stands at 28. Each one has two bytes of type, a four-byte size and then
    // that many bytes, so the next is 6 plus the size away: after one at 28 with size 20 comes 54.
    // The bound leaves room for the ten bytes of an element's head before any of them is read.
    for (size_t at = 28; at + 10 <= end; at += 6 + U32At(bytes, at + 2)) {
        if ((bytes[at] | (bytes[at + 1] << 8)) == type) {
            return at;
        }
    }
    // Marks the test as failed; the 0 just gives the caller a place inside the file to go on with.
    ADD_FAILURE() << "no element " << type;
    return 0;
}

TEST_F(SaveSlots, AFileDamagedInsideIsSetAsideAndToldOnceNeverTakenForWhole) {
    {
        SaveWorld world(folder.Path());
        world.storage.EnsureFiles();
        // The saved values differ from the defaults and from those the next world starts with, so
        // each check below can name the source of what it sees.
        world.economy.value = 55;
        world.guids.value = 77;
        world.zoo.SetName(u"Lakeside");
        world.root->GetSettings().SetLocale(StringToken("FR"));
        world.At(2.0f);
        world.Save(true);
    }
    const std::string info = Path("ZooInfo0");
    const std::string index = Path("ZooIndex");
    const std::string locale = Path("Locale");
    const std::string files[] = {info, index, locale};
    // Taken once, and written back before each case, so that each damages one file of an otherwise
    // whole set.
    const std::vector<uint8_t> saved[] = {FileBytes(info), FileBytes(index), FileBytes(locale)};
    struct Case {
        const char* what;
        const char* file;
        // Damages the file's bytes in place.
        std::function<void(std::vector<uint8_t>&)> damage;
        // Reads the file as the game does and checks what it kept.
        std::function<void(SaveWorld&)> load;
    };
    const Case cases[] = {
        {"a section's size runs past its container: no save, every section at its default",
         "ZooInfo0",
         [](std::vector<uint8_t>& bytes) {
             // Two bytes into an element is its size. 0x100000 is 1048576, more than the whole
             // file of 1032192 bytes holds.
             PutU32At(bytes, PayloadElement(bytes, save_section::kGuidCounter) + 2, 0x100000);
         },
         [](SaveWorld& world) {
             EXPECT_FALSE(world.root->GetSlots().Load());
             // The container cannot be walked past the bad size, so nothing from it is used, not
             // even the economy section, whose own bytes were left as they were.
             EXPECT_EQ(world.economy.value, 0);
             EXPECT_EQ(world.guids.value, 0);
         }},
        {"a section's map count came short: that section keeps its state, the others load",
         "ZooInfo0",
         [](std::vector<uint8_t>& bytes) {
             // The section's map begins after the ten bytes of the element's head, and the count
             // changed stands eight bytes into it. The sizes around it stay right, so the sections
             // after it can still be reached.
             PutU32At(bytes, PayloadElement(bytes, save_section::kEconomy) + 10 + 8, 0);
         },
         [](SaveWorld& world) {
             EXPECT_TRUE(world.root->GetSlots().Load());
             // The 3 set before the load, not the saved 55 and not the default 0: here the section
             // is left as it was, unlike in the case above, where all went to their defaults.
             EXPECT_EQ(world.economy.value, 3);
             EXPECT_EQ(world.guids.value, 77);
         }},
        {"the slot index's section runs past its container", "ZooIndex",
         [](std::vector<uint8_t>& bytes) {
             PutU32At(bytes, PayloadElement(bytes, save_section::kSlotIndex) + 2, 0x100000);
         },
         [](SaveWorld& world) {
             // The menu reads the index each time it shows: the player is told once.
             world.root->GetMenu().Refresh();
             world.root->GetMenu().Refresh();
             EXPECT_FALSE(world.root->GetMenu().SlotHasData(0));
         }},
        {"the locale's length runs past its element", "Locale",
         [](std::vector<uint8_t>& bytes) { PutU32At(bytes, 18 + 10 + 1, 0x7fffffff); },
         [](SaveWorld& world) {
             world.root->GetSettings().Load();
             // The saved "FR" cannot be read, so the configuration keeps the "US" it was given
             // before the load.
             EXPECT_EQ(world.config.GetLocale(), StringToken("US"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = Path(c.file);
        for (size_t i = 0; i < 3; ++i) {
            WriteBytes(files[i], saved[i]);
        }
        // Two cases damage the same file, so a copy from the earlier one would still be lying
        // here.
        std::filesystem::remove(file + ".bad");
        std::vector<uint8_t> bytes = FileBytes(file);
        c.damage(bytes);
        WriteBytes(file, bytes);
        SaveWorld next(folder.Path());
        // Three outcomes can be told apart: 3 is kept, 0 is reset and 55 is loaded.
        next.economy.value = 3;
        next.config.locale = StringToken("US");
        c.load(next);
        // Holds for all four cases, also for the one in which the load succeeds: a section lost
        // inside a good file is told as well, and told once.
        EXPECT_EQ(next.errors.count, 1);
        EXPECT_EQ(FileBytes(file + ".bad"), bytes);
        // The next save writes the file whole again; the player's copy stays beside it.
        next.At(2.0f);
        next.Save(true);
        EXPECT_EQ(FileBytes(file + ".bad"), bytes);
    }
}

// Records of the snapshot store, by GUID, each 8 bytes of its own.
void Store(InstanceRecordTable& table, uint32_t guid) {
    // The true marks the table as having something to store, without which a save would leave the
    // snapshot file alone. The record now belongs to the table.
    auto record = std::make_unique<SaveByteBuffer>(8);
    table.SetBuffer(guid, std::move(record), true);
}

// A slot saved with the economy at value and the store holding records, into folder.
void SaveSlot(const std::string& folder, int32_t value, std::initializer_list<uint32_t> records) {
    SaveWorld world(folder);
    world.storage.EnsureFiles();
    // Comes before the value is set, because a load of an empty slot would put the economy back to
    // 0.
    world.root->GetSlots().Load();
    world.economy.value = value;
    for (const uint32_t guid : records) {
        Store(world.table, guid);
    }
    // The timer would keep this save, since it is neither time-limited nor forced. The records
    // waiting in the store are what gets both files written, so the list should not be empty.
    world.Save(false);
}

struct Loaded {
    int32_t value;
    bool first;
    bool second;
};

// Plays the next start of the game: a fresh world, the files made ready, then the load. What an
// interrupted save left behind is settled within these steps. The two flags tell whether records
// 42 and 43 came back.
Loaded LoadSlot(const std::string& folder) {
    SaveWorld world(folder);
    world.storage.EnsureFiles();
    world.root->GetSlots().Load();
    return {world.economy.value, world.table.Contains(42), world.table.Contains(43)};
}

TEST_F(SaveSlots, ASaveCutShortBetweenItsTwoFilesLeavesTheOldPairOrFinishesTheNew) {
    using Stage = amv::os::AtomicWriteStage;
    // Where the information file's write is cut: before its rename the old zoo stands with its
    // own records; after it, the next start puts the new records beside it.
    const struct {
        Stage stage;
        bool renamed;
    } cases[] = {{Stage::TemporaryWritten, false}, {Stage::Synced, false}, {Stage::Renamed, true}};
    for (const auto& c : cases) {
        TempFolder slot;
        // A whole pair to fall back on: value 100 with record 42.
        SaveSlot(slot.Path(), 100, {42});
        // The save is cut in a process of its own, because SIGKILL ends it at once with no
        // clean-up, and the files are left just as a crash would leave them.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Static, so that the hook below can read it without capturing anything.
            static Stage killAt;
            killAt = c.stage;
            SaveWorld world(slot.Path());
            world.root->GetSlots().Load();
            world.economy.value = 250;
            Store(world.table, 43);
            // The hook is told of each atomic write and its stage. The total size picks out the
            // information file, as the snapshot file is larger (1310720 bytes against 1032192).
            amv::os::SetAtomicWriteHook([](Stage stage, std::size_t, std::size_t total) {
                if (total == SlotInfoFile::kFileSize && stage == killAt) {
                    std::raise(SIGKILL);
                }
            });
            // If the hook does not fire, the child leaves with a plain exit status and the
            // parent's check for a signal fails. It must not return, or it would run the remaining
            // tests a second time.
            world.Save(false);
            ::_exit(3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << static_cast<int>(c.stage);
        const Loaded next = LoadSlot(slot.Path());
        // The rename is the turning point: 100 up to it, 250 once it is done.
        EXPECT_EQ(next.value, c.renamed ? 250 : 100) << static_cast<int>(c.stage);
        // Record 42 is there in both outcomes, because the child loaded it before it added 43 and
        // so saved both.
        EXPECT_TRUE(next.first) << static_cast<int>(c.stage);
        EXPECT_EQ(next.second, c.renamed) << static_cast<int>(c.stage);
        // The new snapshots wait under this name until the information file is in place. After the
        // next start it is gone, whether they were taken over or dropped.
        EXPECT_FALSE(std::filesystem::exists(slot / "ZooThmb0.new")) << static_cast<int>(c.stage);
    }
}

TEST_F(SaveSlots, TheSnapshotsOfAnotherSaveAreNotReadButSavesWithoutStampsPairAsBefore) {
    TempFolder other;
    SaveSlot(folder.Path(), 100, {42});
    SaveSlot(other.Path(), 200, {43});
    // Leaves two files that are each whole but come from different saves, which can be seen only
    // by comparing the stamps they carry.
    std::filesystem::copy_file(other / "ZooThmb0", Path("ZooThmb0"),
                               std::filesystem::copy_options::overwrite_existing);
    const Loaded mixed = LoadSlot(folder.Path());
    // The zoo itself still loads; it is just the foreign snapshots that are left out, so neither
    // 42 nor 43 is in the table.
    EXPECT_EQ(mixed.value, 100);
    EXPECT_FALSE(mixed.first);
    EXPECT_FALSE(mixed.second);

    // A pair written before the stamp: neither file has one.
    KRIntrusivePointer<IKRPropertyContainer> economy(new KRPropertyMap());
    KRPropertyMap::SetInt(*economy, StringToken("IntValue"), 300);
    // Section 6 is the economy's, and an image made this way has no stamp.
    WriteBytes(Path("ZooInfo0"), SlotImage(11, {{6, economy}}));
    InstanceRecordTable records(nullptr, nullptr);
    Store(records, 42);
    SnapshotStoreElement element(&records);
    // The element lives on the stack, so the list must not own it.
    ElementWriterList list(false);
    list.Add(&element);
    MemoryFileBuffer thumbnails(SlotSnapshotFile::kFileSize);
    ASSERT_TRUE(UserFileService::Encode(thumbnails, 1, list));
    WriteBytes(Path("ZooThmb0"), std::vector<uint8_t>(thumbnails.GetData(),
                                                      thumbnails.GetData() + thumbnails.GetSize()));
    const Loaded old = LoadSlot(folder.Path());
    EXPECT_EQ(old.value, 300);
    // With no stamp on either side there is nothing to contradict the pairing, so the record is
    // taken.
    EXPECT_TRUE(old.first);
}

// A picture as the codec below sees it: the bytes it stands for.
class BytesPicture final : public KRURefCounted {
public:
    explicit BytesPicture(std::string bytes) : bytes(std::move(bytes)) {}
    std::string bytes;
};

// Keeps a picture as its bytes; only bytes that begin with 'P' decode.
class BytesCodec final : public IThumbnailCodec {
public:
    bool Encode(KRURefCounted& image, std::vector<uint8_t>& out) override {
        auto* picture = dynamic_cast<BytesPicture*>(&image);
        // An image of another kind is refused, and neither the count nor the output is touched.
        if (picture == nullptr) {
            return false;
        }
        // Counts pictures that were really encoded, so a case can show that a save reused the
        // stored bytes.
        ++encoded;
        out.assign(picture->bytes.begin(), picture->bytes.end());
        return true;
    }
    KRIntrusivePointer<KRURefCounted> Decode(const uint8_t* data, size_t size) override {
        // The size is checked first, as empty data has no first byte to look at.
        if (size == 0 || data[0] != 'P') {
            return nullptr;
        }
        return KRIntrusivePointer<KRURefCounted>(new BytesPicture(std::string(data, data + size)));
    }
    int encoded = 0;
};

// One run of the game over the folder: the instance store with its gallery, saved in the
// slot's information file and its pictures in the snapshot file.
class PictureRun {
public:
    // Without keepsPictures the root gets no thumbnail source and writes what a save without
    // pictures looks like. The codec is set before any load or save can need it, and root is
    // declared last because it points at the store, the section and the other members.
    explicit PictureRun(const std::string& folder, bool keepsPictures = true)
        : errors(&manager), storage(&manager, folder), zoo(nullptr) {
        InstanceDataStore::Services stores;
        store = std::make_unique<InstanceDataStore>(stores);
        store->SetThumbnailCodec(&codec);
        section = std::make_unique<InstanceStoreSection>(store.get());
        UserFilesRoot::Services services;
        services.messages = &manager;
        services.storage = &storage;
        services.schema = &GameSchema();
        services.clock = &clock;
        services.instanceStore = section.get();
        services.zoo = &zoo;
        services.snapshots = &store->GetRecordTable();
        services.thumbnails = keepsPictures ? store.get() : nullptr;
        services.config = &config;
        root = std::make_unique<UserFilesRoot>(services);
        storage.EnsureFiles();
    }

    static const StringToken& Gallery() { return InstanceDataStore::GetGalleryRepositoryName(); }
    // Makes the gallery that Add puts its animals into. A run that starts without a load calls it
    // first; one that loads a save finds the gallery there.
    void NewZoo() { store->AddInstance(Gallery(), UnicodeStringToken(u"Settings/Any.xml")); }
    // An animal as the editor saves it: its picture under "Thumbnail", as a shared object.
    void Add(uint32_t guid, const char* picture) {
        KRIntrusivePointer<KRPropertyMap> animal(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*animal, StringToken("GUID"), guid);
        KRPropertyMap::SetObjectRef(*animal, StringToken("Thumbnail"),
                                    KRIntrusivePointer<KRURefCounted>(new BytesPicture(picture)));
        store->AddEntityInstanceWithGUID(
            Gallery(), KRIntrusivePointer<IKRPropertyContainer>(animal.Get()), false);
    }
    // The GUID's picture, "" for none.
    std::string Picture(uint32_t guid) {
        // Covers both a missing picture and one of another type, since the cast gives null for
        // each.
        auto* picture = dynamic_cast<BytesPicture*>(store->GetThumbnail(guid).Get());
        return picture != nullptr ? picture->bytes : std::string();
    }
    std::vector<uint32_t> Animals() {
        std::vector<uint32_t> guids;
        store->CollectEntityGUIDs(Gallery(), guids);
        return guids;
    }

    KRMessageManager manager;
    ErrorRequests errors;
    UserStorage storage;
    StepClock clock;
    ZooRecord zoo;
    StartupConfig config;
    BytesCodec codec;
    std::unique_ptr<InstanceDataStore> store;
    std::unique_ptr<InstanceStoreSection> section;
    std::unique_ptr<UserFilesRoot> root;
};

// Where the picture's bytes stand in the snapshot file; npos when they do not.
size_t Find(const std::vector<uint8_t>& file, const std::string& bytes) {
    // A plain search of the file works because the codec stores a picture as its own bytes,
    // unchanged.
    const auto found = std::search(file.begin(), file.end(), bytes.begin(), bytes.end());
    return found != file.end() ? static_cast<size_t>(found - file.begin()) : std::string::npos;
}

TEST_F(SaveSlots, TheSavedAnimalsPicturesComeBackWithTheZooAndARemovedOnesDoesNot) {
    {
        PictureRun first(folder.Path());
        first.NewZoo();
        first.Add(7, "P-seven");
        first.Add(8, "P-eight");
        // A picture shown only for a while (an import list's) belongs to no stored animal.
        first.store->SetThumbnail(0x7ffffff0,
                                  KRIntrusivePointer<KRURefCounted>(new BytesPicture("P-list")));
        // Saves at once, so no case here has to move the clock for the timer.
        first.root->GetSlots().SaveNow();
        EXPECT_EQ(Find(FileBytes(Path("ZooThmb0")), "P-list"), std::string::npos);
    }
    {
        PictureRun second(folder.Path());
        ASSERT_TRUE(second.root->GetSlots().Load());
        // The animals come from the information file and their pictures from the snapshot file;
        // both must be back for the zoo to be whole.
        EXPECT_EQ(second.Animals(), (std::vector<uint32_t>{7, 8}));
        EXPECT_EQ(second.Picture(7), "P-seven");
        EXPECT_EQ(second.Picture(8), "P-eight");
        EXPECT_FALSE(second.store->HasThumbnail(0x7ffffff0));
        // Read back, nothing has changed: a save writes no snapshot file and encodes nothing.
        const std::vector<uint8_t> kept = FileBytes(Path("ZooThmb0"));
        second.root->GetSlots().Save(true);
        EXPECT_EQ(FileBytes(Path("ZooThmb0")), kept);
        // Each run has its own codec, so this 0 covers the load and the save of the second run
        // alone.
        EXPECT_EQ(second.codec.encoded, 0);
        // The animal removed, its picture goes from the next save.
        second.store->RemoveInstance(PictureRun::Gallery(), 8);
        // The same call as above, which wrote nothing then; the removal is what makes the snapshot
        // file due.
        second.root->GetSlots().Save(true);
        const std::vector<uint8_t> written = FileBytes(Path("ZooThmb0"));
        EXPECT_NE(Find(written, "P-seven"), std::string::npos);
        EXPECT_EQ(Find(written, "P-eight"), std::string::npos);
    }
    PictureRun third(folder.Path());
    ASSERT_TRUE(third.root->GetSlots().Load());
    EXPECT_EQ(third.Animals(), (std::vector<uint32_t>{7}));
    EXPECT_EQ(third.Picture(7), "P-seven");
    // Animal and picture are both gone for good, not just hidden in the run that removed them.
    EXPECT_FALSE(third.store->HasThumbnail(8));
}

// A save made before the pictures were kept loads as it did, its animals without pictures;
// pictures that do not decode, a GUID 0 and a size past the file leave those animals without
// one and cost none of the others.
TEST_F(SaveSlots, AnOldSaveAndDamagedPicturesLoadWithTheOthersKept) {
    {
        // Kept in a block of its own, so that this run is over before the next one opens the same
        // folder.
        PictureRun old(folder.Path(), false);
        old.NewZoo();
        old.Add(7, "P-seven");
        old.root->GetSlots().SaveNow();
    }
    {
        PictureRun now(folder.Path());
        // The load succeeds without any picture in the files; the animal is there and simply has
        // none.
        ASSERT_TRUE(now.root->GetSlots().Load());
        EXPECT_EQ(now.Animals(), (std::vector<uint32_t>{7}));
        EXPECT_FALSE(now.store->HasThumbnail(7));
        // Its picture made again (the editor's next save) is kept from then on.
        now.Add(7, "P-again");
        // Added after 7 and out of number order, so the list checked at the end also shows that
        // the order of adding is kept.
        now.Add(5, "P-five");
        now.Add(6, "P-six");
        now.Add(9, "P-nine");
        now.root->GetSlots().SaveNow();
    }
    std::vector<uint8_t> file = FileBytes(Path("ZooThmb0"));
    const size_t five = Find(file, "P-five");
    const size_t six = Find(file, "P-six");
    const size_t nine = Find(file, "P-nine");
    // Checked before the positions are used, since npos less a few bytes would point far outside
    // the file.
    ASSERT_NE(five, std::string::npos);
    ASSERT_NE(six, std::string::npos);
    ASSERT_NE(nine, std::string::npos);
    // 5 no longer decodes, 6 is GUID 0, 9 claims more bytes than the file holds.
    file[five] = 'X';
    // In front of a picture's bytes stand its GUID and its size, four bytes each. So eight bytes
    // back is the GUID of 6, which becomes 0, and four bytes back is the size of 9, which becomes
    // 4294967295.
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(six - 8), 4, uint8_t{0});
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(nine - 4), 4, uint8_t{0xff});
    WriteBytes(Path("ZooThmb0"), file);
    PictureRun damaged(folder.Path());
    ASSERT_TRUE(damaged.root->GetSlots().Load());
    // All four animals load, because their records are in the information file, which was not
    // touched.
    EXPECT_EQ(damaged.Animals(), (std::vector<uint32_t>{7, 5, 6, 9}));
    EXPECT_EQ(damaged.Picture(7), "P-again");
    // GUID 0 is asked for as well, so that the picture taken from 6 cannot have been stored under
    // it.
    for (const uint32_t guid : {0u, 5u, 6u, 9u}) {
        EXPECT_FALSE(damaged.store->HasThumbnail(guid)) << guid;
    }
}

} // namespace
