/*
 * Exercises the resource database, from the table of loadable types up to lookups driven by
 * property maps. The tests that need a database each build their own DatabaseFixture, register
 * loaders under type numbers, add files to its folder and then request them by a looser name.
 * MapLoader, NoFactory and Redirections let the material and description tests make their property
 * containers in code, with a file's text serving only as the key. Loaders are registered before
 * the first request for their type.
 */
#include "DatabaseTestSupport.h"

#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "resources/database/KitAssetLoaders.h"
#include "resources/database/LoadableResourceTypes.h"
#include "resources/database/ModelSet.h"
#include "resources/database/RALEffectIncludeD3D.h"
#include "resources/database/ResourceFactoryRegistrar.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace amv_test;

namespace {

TEST(LoadableResourceTypes, TableRows) {
    for (const int32_t none : {2, 3, 4, 11, 14, 20}) {
        EXPECT_EQ(FindLoadableResourceType(none), nullptr) << none;
    }
    const LoadableResourceType* texture = FindLoadableResourceType(15);
    ASSERT_NE(texture, nullptr);
    // Asserted, not just expected: index 5 below exists only if the row has six extensions.
    ASSERT_EQ(texture->extensionCount, 6u);
    EXPECT_STREQ(texture->extensions[0], "rlet");
    EXPECT_STREQ(texture->extensions[5], "jpg");
    const LoadableResourceType* maps = FindLoadableResourceType(21);
    ASSERT_NE(maps, nullptr);
    EXPECT_EQ(maps->allocationLabel, 13);
    EXPECT_EQ(maps->openKind, 2);
    EXPECT_STREQ(maps->extensions[1], "dsc");
    EXPECT_EQ(GetLoadableResourceTypes().size(), 16u);
}

TEST(RALEffectIncludeLoader, ReadsWholeFilesEvenEmptyOnes) {
    DatabaseFixture f;
    f.database->RegisterLoader(5, new RALEffectIncludeLoaderD3D,
                               new KRUTemplatedResourceFactory<RALEffectIncludeD3D>);
    f.folder->Add("a/fx/a/common.fxh", "float4 x;");
    f.folder->Add("a/fx/a/empty.fxh", "");
    // The request has other case and no extension, yet must reach a/fx/a/common.fxh. The second
    // request below spells the extension out, so both forms are covered.
    ResourceHandle common = f.Request(u"FX/Common", true, 5);
    ASSERT_TRUE(common);
    // The cast is unchecked and relies on the factory registered for type 5 above, which makes
    // this class.
    auto* include = static_cast<RALEffectIncludeD3D*>(common.AsResource());
    EXPECT_EQ(include->GetSize(), 9u);
    // The length is passed explicitly, so the comparison does not depend on a terminating zero
    // after the data.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(include->GetData()), 9), "float4 x;");
    EXPECT_EQ(include->GetIncludeKind(), 5000);
    ResourceHandle empty = f.Request(u"fx/empty.fxh", true, 5);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty.Get()->GetSize(), 0u);
    // 9 + 0 bytes: the empty file loads successfully but adds nothing to the total.
    EXPECT_EQ(f.tracker.GetTotalBytesLoaded(), 9u);
}

// Empty property operators and surface collector: the loader only keeps them.
class NoOperators final : public IPropertyOperatorFactory {
public:
    // Null is enough, since the test compares the factory's address and loads a file without
    // objects.
    TransformModifier* Create(int32_t /*type*/, const float* /*speed*/) override { return nullptr; }
};
class NoSurfaceNodes final : public ISurfaceNodeCollector {
public:
    void Clear() override {}
};

TEST(ResourceFactoryRegistrar, RegistersCoreAndKitTypes) {
    DatabaseFixture f;
    NoOperators operators;
    NoSurfaceNodes surfaceNodes;
    ResourceFactoryRegistrar registrar(operators, surfaceNodes);
    // The particle systems come between "raw" and "PMap", through whoever owns their loader.
    std::vector<int32_t> before;
    registrar.SetParticleSystemRegistration([&](ResourceDatabase& database) {
        // Types 0 and 1 must already have loaders when this runs, 12 and 21 must not, so the
        // recorded numbers show where in the order the callback is called.
        for (const int32_t type : {0, 1, 12, 21}) {
            if (database.FindLoader(type) != nullptr) {
                before.push_back(type);
            }
        }
    });
    registrar.RegisterAll(*f.database, nullptr);
    // An exact match also shows that the callback ran once: a second run would have appended to
    // the list.
    EXPECT_EQ(before, (std::vector<int32_t>{0, 1}));
    for (const int32_t type : {0, 1, 12, 17, 18, 19, 21}) {
        EXPECT_NE(f.database->FindLoader(type), nullptr) << type;
    }
    EXPECT_EQ(f.database->FindLoader(11), nullptr);
    EXPECT_EQ(f.database->FindLoader(12)->loader->GetOpenKind(), 1);
    EXPECT_EQ(f.database->FindLoader(17)->loader->GetOpenKind(), 2);
    // The render-model loader is made over the registrar's two services.
    const auto* models =
        dynamic_cast<const HavokRenderModelLoader*>(f.database->FindLoader(12)->loader.get());
    ASSERT_NE(models, nullptr);
    // Addresses are compared because the loader must refer to the very objects given to the
    // registrar.
    EXPECT_EQ(&models->GetOperatorFactory(), &operators);
    EXPECT_EQ(&models->GetSurfaceNodes(), &surfaceNodes);

    // An asset file without objects: 12 bytes.
    f.folder->Add("a/models/a/lion.hkx", std::string("AMVA\x01\0\0\0\0\0\0\0", 12));
    ResourceHandle model = f.Request(u"Models/Lion", true, 12);
    ASSERT_TRUE(model);
    EXPECT_EQ(model.Get()->GetType(), 12);
    // The full 12 bytes count, including the seven zeros after the version-like fifth byte; the
    // explicit length above keeps the string from ending at the first of them.
    EXPECT_EQ(model.Get()->GetSize(), 12u);
    // Same file, other type: an entry of its own.
    ResourceHandle container = f.Request(u"Models/Lion", true, 19);
    ASSERT_TRUE(container);
    EXPECT_NE(container.Get(), model.Get());
    EXPECT_EQ(container.Get()->GetType(), 19);
    // Registering again keeps the first loaders.
    const IKRUResourceLoader* first = f.database->FindLoader(12)->loader.get();
    registrar.RegisterAll(*f.database, nullptr);
    EXPECT_EQ(f.database->FindLoader(12)->loader.get(), first);
    // UnregisterAll does not take the loaders out of the database: type 12 can still be found
    // afterwards.
    registrar.UnregisterAll();
    EXPECT_NE(f.database->FindLoader(12), nullptr);
}

// Property maps made in code stand in for "PMap" files: the loader hands out the map that the
// test registered under the file's text.
class MapLoader final : public KRUResourceLoader {
public:
    // The map is held by reference, so it must outlive the loads, and entries added after
    // construction are found too.
    explicit MapLoader(std::map<std::string, KRIntrusivePointer<IKRPropertyContainer>>& maps)
        : KRUResourceLoader(13, {"pmp", "dsc"}), m_maps(maps) {}
    // The same open kind that the type table gives for row 21, the type this loader is registered
    // under.
    int32_t GetOpenKind() const override { return 2; }
    // Reads the whole stream and uses its text as the key. Unknown text gives an empty handle but
    // still counts as a load. A hit wraps the registered container itself, which is why the tests
    // can compare pointers.
    void CreateFromStream(ResourceHandle& out, const UnicodeStringToken& /*name*/,
                          IKRStream& stream, IKRUResourceFactory& /*factory*/,
                          ResourceDatabase& /*database*/, int32_t /*label*/) override {
        ++loads;
        std::string key(stream.Size(), '\0');
        stream.Read(key.data(), stream.Size());
        auto it = m_maps.find(key);
        out = it == m_maps.end() ? ResourceHandle() : ResourceHandle(it->second.Get());
    }
    int loads = 0;

private:
    std::map<std::string, KRIntrusivePointer<IKRPropertyContainer>>& m_maps;
};

class NoFactory final : public IKRUResourceFactory {
public:
    // MapLoader ignores the factory it is passed, so this one only fills the argument of
    // RegisterLoader.
    void Create(ResourceHandle& out, const UnicodeStringToken&, int32_t) override { out.Reset(); }
};

// Builds the table that the remap code reads: a map whose "Redirection" entry is a vector with one
// map per pair, each holding "From" and "To". The single pair Mats/Old, Mats/New gives a vector of
// one element, hence a remap count of 1.
KRIntrusivePointer<IKRPropertyContainer>
Redirections(std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs) {
    static const StringToken kFrom("From");
    static const StringToken kTo("To");
    static const StringToken kRedirection("Redirection");
    KRIntrusivePointer<IKRPropertyContainer> map(new KRPropertyMap);
    auto* list = new KRPropertyVector;
    for (const auto& [from, to] : pairs) {
        auto* element = new KRPropertyMap;
        KRPropertyMap::SetUnicodeString(*element, kFrom, from);
        KRPropertyMap::SetUnicodeString(*element, kTo, to);
        list->AppendValue(16, MakeRefObjectValue(element));
    }
    KRPropertyMap::SetObject(*map, kRedirection, list);
    return map;
}

TEST(ResourceDatabaseMaterials, PackageRemapTablesRenameMaterialRequests) {
    DatabaseFixture f;
    std::map<std::string, KRIntrusivePointer<IKRPropertyContainer>> maps;
    maps["remaps"] = Redirections({{u"Mats/Old", u"Mats/New"}});
    f.database->RegisterLoader(21, new MapLoader(maps), new NoFactory);
    TextLoader* materials = f.Register(8, {"krmat"});
    // The table for Data/Packs/Zoo.pkg is found through the package's base name, under materials.
    // The text "remaps" is the key by which MapLoader finds the container.
    f.folder->Add("a/materials/a/zoo.pmp", "remaps");
    // Both the old and the new file exist, so the text that comes back tells which of them was
    // loaded.
    f.folder->Add("a/mats/a/new.krmat", "new material");
    f.folder->Add("a/mats/a/old.krmat", "old material");

    f.database->AddBundleMaterialRemaps(u"Data/Packs/Zoo.pkg");
    EXPECT_EQ(f.database->GetMaterialRemapCount(), 1u);
    // A package without a table adds none.
    f.database->AddBundleMaterialRemaps(u"Data/Packs/Other.pkg");
    EXPECT_EQ(f.database->GetMaterialRemapCount(), 1u);

    ResourceHandle material = f.Request(u"Mats/Old", true, 8);
    ASSERT_TRUE(material);
    EXPECT_EQ(DatabaseFixture::Text(material), "new material");
    // The resource carries the new name, in lower case, and the single load below shows that the
    // old file was not read first.
    EXPECT_EQ(N(material.Get()->GetName().CStr()), "mats/new");
    EXPECT_EQ(materials->loads, 1);
    // Other types are never renamed.
    f.Register(0, {});
    // Type 0 is registered without extensions, so this request has to spell out .krmat.
    ResourceHandle raw = f.Request(u"Mats/Old.krmat", true, 0);
    ASSERT_TRUE(raw);
    EXPECT_EQ(DatabaseFixture::Text(raw), "old material");

    // After a reset the next package starts a fresh list.
    f.database->ResetMaterialRemaps();
    f.database->AddBundleMaterialRemaps(u"Other.pkg");
    // Without the reset the count would still be 1, as it was after the first package that has no
    // table.
    EXPECT_EQ(f.database->GetMaterialRemapCount(), 0u);
}

TEST(ResourceDatabaseDescriptions, DescriptionNamesAndModelSets) {
    static const StringToken kDescription("Description");
    static const StringToken kDescriptionName("DescriptionName");
    static const StringToken kModelName("ModelName");
    DatabaseFixture f;
    std::map<std::string, KRIntrusivePointer<IKRPropertyContainer>> maps;
    KRIntrusivePointer<IKRPropertyContainer> lion(new KRPropertyMap);
    KRPropertyMap::SetUnicodeString(*lion, kModelName, u"Models/Lion");
    maps["lion"] = lion;
    auto* loader = new MapLoader(maps);
    f.database->RegisterLoader(21, loader, new NoFactory);
    f.Register(12, {"hkx"});
    f.folder->Add("a/animals/a/lion.dsc", "lion");
    f.folder->Add("a/models/a/lion.hkx", "mesh");

    KRPropertyMap entity;
    UnicodeStringToken name;
    // An entity with neither property gives a null name.
    f.database->GetDescriptionName(name, entity);
    EXPECT_TRUE(name.IsNull());
    KRPropertyMap::SetUnicodeString(entity, kDescriptionName, u"Other");
    // With both properties set, "Description" wins over "DescriptionName", and its value comes
    // back with case and backslash unchanged.
    KRPropertyMap::SetUnicodeString(entity, kDescription, u"Animals\\Lion");
    f.database->GetDescriptionName(name, entity);
    EXPECT_EQ(N(name.CStr()), "Animals\\Lion");

    KRIntrusivePointer<IKRPropertyContainer> description;
    f.database->GetEntityDescription(description, entity);
    EXPECT_EQ(description.Get(), lion.Get());
    // The second lookup is answered without the loader, so the load count stays at 1.
    f.database->GetEntityDescription(description, entity);
    EXPECT_EQ(loader->loads, 1);

    // The set is reached in two steps: the entity's description leads to the lion map, whose
    // "ModelName" Models/Lion leads to lion.hkx with the text "mesh". The caller owns the returned
    // set.
    std::unique_ptr<ModelSet> set(f.database->CreateModelSet(entity));
    EXPECT_EQ(set->GetDescription().Get(), lion.Get());
    ASSERT_TRUE(set->GetModel());
    EXPECT_EQ(DatabaseFixture::Text(set->GetModel()), "mesh");

    f.database->ClearEntityDescriptions();
    // A map that names no description must clear the out-reference, which still holds the lion map
    // here.
    f.database->GetEntityDescription(description, KRPropertyMap());
    EXPECT_FALSE(description);

    // The map that names the description may be the one the out-reference alone holds: it is
    // read before the reference lets go of it.
    KRIntrusivePointer<IKRPropertyContainer> named(new KRPropertyMap);
    KRPropertyMap::SetUnicodeString(*named, kDescription, u"Animals/Lion");
    f.database->GetEntityDescription(named, *named);
    EXPECT_EQ(named.Get(), lion.Get());
}

} // namespace
