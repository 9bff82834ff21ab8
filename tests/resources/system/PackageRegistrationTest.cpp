#include "SystemTestSupport.h"

#include "resources/database/IKRUResourceFactory.h"
#include "resources/database/KitAssetLoaders.h"
#include "resources/database/ResourceCache.h"
#include "resources/package/IPackageEntryLoader.h"
#include "resources/package/ResourceKey.h"
#include "resources/system/ResourceRequests.h"
#include "resources/system/XmlDocumentResource.h"

#include <map>

namespace {

using namespace amv_test;

constexpr int32_t kXml = 1;
constexpr int32_t kTexture = 15;
constexpr int32_t kPMap = 21;

// A texture as the render code will load it: a counted resource holding the file's bytes.
using TextureAsset = KitAsset<kTexture>;

// The package's resource table, as the load queue keeps it.
class HandleTable final : public IBundleResourceTable {
public:
    void Store(const ResourceKey& key, const ResourceHandle& resource) override {
        entries[key] = resource;
    }
    const ResourceHandle& At(const char16_t* name, int32_t type) {
        return entries[MakeResourceKey(name, type)];
    }
    std::map<ResourceKey, ResourceHandle> entries;
};

std::string Bytes(const ResourceHandle& handle) {
    const auto* texture = dynamic_cast<const TextureAsset*>(handle.AsResource());
    if (texture == nullptr) {
        return "<no texture>";
    }
    return std::string(texture->GetBytes().begin(), texture->GetBytes().end());
}

TEST(PackageRegistration, MapsAndResourcesAreLoadedThroughTheDatabaseAndKeptInTheTable) {
    // Mounted in front, an entry is read from its own package; mounted behind, the request
    // searches the whole file system and the loose copy wins.
    for (const bool addAsOldest : {false, true}) {
        SCOPED_TRACE(addAsOldest);
        SystemWorld world;
        ASSERT_TRUE(world.Database().RegisterLoader(kTexture, new KitAssetLoader(kTexture),
                                                    new KRUTemplatedResourceFactory<TextureAsset>));
        world.folder.Write("data/US/Config/US/Park.pmp", IntMapXml("Gates", 1));
        world.folder.Write("data/US/Textures/US/Sky.dds", "loose sky");
        PackfileArchive* archive =
            world.Mount("Park.pkg",
                        {{"Config/Park.pmp", IntMapXml("Gates", 7), {"PMap"}},
                         {"Textures/Sky.dds", "package sky", {"texture"}},
                         {"Config/Both.xml", IntMapXml("Both", 2), {"xml", "PMap"}},
                         {"Config/Unlisted.pmp", IntMapXml("Hidden", 3), {}}},
                        addAsOldest);
        ASSERT_NE(archive, nullptr);
        HandleTable table;
        while (archive->RegisterNextEntry(world.Database(), table)) {
        }

        ASSERT_EQ(table.entries.size(), 4u);
        const ResourceHandle& park = table.At(u"config/park.pmp", kPMap);
        ASSERT_NE(park.AsPropertyContainer(), nullptr);
        EXPECT_EQ(park.AsResource(), nullptr);
        EXPECT_EQ(*IntAt(*park.AsPropertyContainer(), "Gates"), addAsOldest ? 1 : 7);
        const ResourceHandle& sky = table.At(u"textures/sky.dds", kTexture);
        EXPECT_EQ(Bytes(sky), addAsOldest ? "loose sky" : "package sky");
        // One entry, two tags: a document and a map of the same file.
        EXPECT_NE(
            dynamic_cast<XmlDocumentResource*>(table.At(u"config/both.xml", kXml).AsResource()),
            nullptr);
        const IKRPropertyContainer* both =
            table.At(u"config/both.xml", kPMap).AsPropertyContainer();
        ASSERT_NE(both, nullptr);
        EXPECT_EQ(*IntAt(*both, "Both"), 2);

        // The table holds the database's cached objects, each with a reference of its own.
        EXPECT_EQ(park.GetRefCount(), 2);
        EXPECT_EQ(sky.GetRefCount(), 2);
        ResourceHandle again;
        RequestResourceRef(world.Database(), again, Name("Config/Park.pmp"), true, kPMap);
        EXPECT_EQ(again, park);
        RequestResourceRef(world.Database(), again, Name("textures/SKY.dds"), true, kTexture);
        EXPECT_EQ(again, sky);
        again.Reset();

        // Once the package's references go, only the cache holds what it brought.
        world.system->GetFileSystem().RemoveSource(archive);
        delete archive;
        table.entries.clear();
        world.Database().ReleaseUnreferenced();
        EXPECT_EQ(world.Database().GetCache().Count(), 0u);
    }
}

} // namespace
