// Reads the input as the player's files: the first byte picks the file (slot information,
// slot index, settings or snapshots), the rest is the start of its image, zeros after. Every
// section of the slot, the index, the settings and the snapshot store read it. Anything the
// sanitizers see is a finding, and so is a load that gives a current slot the game does not
// have or a locale that is no locale name.
#include "app/StartupConfig.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessageManager.h"
#include "progression/userfiles/SaveSlots.h"
#include "progression/userfiles/UserFileFormat.h"
#include "progression/userfiles/UserStorage.h"
#include "properties/schema/PropertyKeySchema.h"
#include "properties/util/IdGenerator.h"
#include "world/setting/InstanceRecordTable.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every file holds the same image: the input.
class InputStorage final : public IUserStorage {
public:
    int32_t GetSlotCount() const override { return 1; }
    bool EnsureFiles() override { return true; }
    void RegisterFile(const std::string&, uint32_t) override {}
    bool WriteFile(const std::string&, MemoryFileBuffer&) override { return true; }
    bool ReadFile(const std::string&, MemoryFileBuffer& buffer) override {
        if (image.empty()) {
            return false;
        }
        std::vector<uint8_t> full(buffer.GetSize(), 0);
        std::memcpy(full.data(), image.data(), std::min<size_t>(image.size(), full.size()));
        buffer.CopyIn(full.data());
        return true;
    }
    void ShowFileError() override {}

    std::vector<uint8_t> image;
};

struct World {
    World()
        : schema(PropertyKeySchema::Build()), ids(100), table(&serializer, nullptr), zoo(nullptr) {
        UserFilesRoot::Services services;
        services.messages = &manager;
        services.storage = &storage;
        services.schema = schema.get();
        services.guidCounter = &idSection;
        services.zoo = &zoo;
        services.developerMode = &developer;
        services.snapshots = &table;
        services.config = &config;
        root = std::make_unique<UserFilesRoot>(services);
    }

    KRMessageManager manager;
    InputStorage storage;
    std::unique_ptr<PropertyKeySchema> schema;
    IdGenerator ids;
    IdCounterSection idSection{&ids};
    NullPropertyMapSerializer serializer;
    InstanceRecordTable table;
    ZooRecord zoo;
    DeveloperModeFlag developer;
    StartupConfig config;
    std::unique_ptr<UserFilesRoot> root;
};

World& GetWorld() {
    // Lives until exit, as the game's own objects do.
    static World* world = new World();
    return *world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    World& world = GetWorld();
    world.storage.image.assign(data + 1, data + size);
    world.table.Clear();
    switch (data[0] % 4) {
    case 0:
        world.root->GetSlots().Load();
        break;
    case 1:
        world.root->GetIndex().Load();
        if (world.root->GetIndex().GetCurrentSlot() != 0) {
            __builtin_trap();
        }
        break;
    case 2:
        world.root->GetSettings().Load();
        if (!UserSettingsFile::IsValidLocaleName(world.config.GetLocale().CStr())) {
            __builtin_trap();
        }
        break;
    default:
        world.root->GetSnapshotFile().Load();
        break;
    }
    return 0;
}
