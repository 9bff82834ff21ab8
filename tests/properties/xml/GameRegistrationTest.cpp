/*
 * Pins down which type codes the game's loaders and savers are registered for, and in what order.
 * The registration objects do their work in the constructor, from a services struct filled
 * beforehand, so each test sets up the services, constructs one and then inspects the registry. On
 * the saving side a recording registry notes the codes as they arrive; on the loading side the
 * real registry reports its own order. The last test uses the complete game world for one load and
 * save.
 */
#include "GameRegistrationWorld.h"

#include "properties/xml/IPropertyValueSaver.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The 37 core codes, expected ahead of all the game's. Adding, removing or moving a loader means
// changing these lists to match.
const std::vector<int32_t> kCoreLoaderOrder = {
    14, 0,     2,     20,    21,    3,     8,     7,     9,     5,  55001, 55002, 4,
    10, 6,     15,    1,     11,    19,    13,    40044, 40043, 18, 10002, 10005, 10006,
    16, 12002, 12007, 12008, 20004, 12003, 12004, 10003, 10004, 25, 12005};

// 52 entries with 51 different codes, since 40039 stands here twice.
const std::vector<int32_t> kGameLoaderOrder = {
    40005, 40006, 40002, 40007, 40008, 12,    40010, 30003, 22,    40003, 23,    17,    40004,
    40019, 40025, 40026, 40020, 40021, 40022, 40040, 40039, 40023, 40041, 50002, 40009, 40011,
    40014, 40015, 30004, 40016, 40018, 40017, 40012, 40013, 30002, 40024, 50003, 40027, 40028,
    40030, 40031, 40032, 40035, 40036, 40037, 40038, 40039, 40029, 40042, 40034, 12006, 20003};

// Savers follow an order of their own: 14 opens the loader list but comes fourteenth here. The
// sets differ too: 55001 and 55002 have loaders and no saver, while 20002 has a saver and no
// loader.
const std::vector<int32_t> kCoreSaverOrder = {
    0,     3,     2,     4,  5,     8,     7,     9,     6,     10,    20,    21,
    15,    14,    1,     11, 16,    18,    19,    13,    40044, 40043, 10002, 10005,
    10006, 12007, 20004, 25, 12003, 12004, 10003, 10004, 20002, 12002, 12005, 12008};

// The game's savers, with the four mended enum savers last.
const std::vector<int32_t> kGameSaverOrder = {
    40005, 40007, 40008, 40006, 40002, 22,    30003, 12,    40003, 40010, 23,    50002, 40004,
    40019, 40020, 40021, 40022, 40040, 40039, 40023, 40041, 40009, 40011, 40014, 40015, 30004,
    40016, 40018, 40017, 40012, 40013, 30002, 40031, 40032, 40035, 40036, 40037, 40038, 40042,
    40024, 50003, 40034, 40027, 40030, 12006, 20003, 24,    40025, 40026, 40028, 40029};

std::vector<int32_t> Concat(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    std::vector<int32_t> out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Stands in for the rule engine's codecs, so that every code gets its loader and saver.
class AnyOperators final : public IOperatorPropertyCodecs {
public:
    class Loader final : public IPropertyValueLoader {
    public:
        KRPropertyValueRef* Load(const KRUXMLNode&, void*) override { return nullptr; }
    };
    class Saver final : public IPropertyValueSaver {
    public:
        void Save(const KRPropertyValue&, KRUXMLElement&) override {}
    };
    // Ignores the code and makes a new object on each call, so no two codes share one.
    IPropertyValueLoader* MakeLoader(int32_t, PropertyLoaderRegistry&) override {
        return new Loader();
    }
    IPropertyValueSaver* MakeSaver(int32_t, IPropertyElementWriter&) override {
        return new Saver();
    }
};

// Records the savers in the order they come, and owns them.
class RecordingSavers final : public IPropertySaverRegistry, public IPropertyElementWriter {
public:
    // Deletes every pointer it was given, so a saver registered under two codes would be deleted
    // twice. Each registration must bring its own object.
    ~RecordingSavers() override {
        for (IPropertyValueSaver* saver : owned) {
            delete saver;
        }
    }
    void RegisterSaver(int32_t code, IPropertyValueSaver* saver) override {
        order.push_back(code);
        owned.push_back(saver);
    }
    // Notes the code only. The map saver belongs to the test, where it is a local object, so it
    // must not end up in the owned list.
    void RegisterMapSaver(int32_t code) override { order.push_back(code); }
    IPropertyElementWriter& GetElementWriter() override { return *this; }
    KRUXMLNode* WriteProperty(const StringToken&, int32_t, const KRPropertyValue&,
                              const KRUnicodeString&) override {
        // No node is ever written: the savers need an element writer to be constructed with, not
        // one that works.
        return nullptr;
    }

    std::vector<int32_t> order;
    std::vector<IPropertyValueSaver*> owned;
};

class NoMapSaver final : public IPropertyValueSaver {
public:
    void Save(const KRPropertyValue&, KRUXMLElement&) override {}
};

TEST(GameRegistration, LoadersComeInTheirOrderWithTheDataSourceTwice) {
    RecordingErrorSink sink;
    PropertyLoaderRegistry registry(&sink, nullptr);
    PropertyMapFactory factory;
    AnyOperators operators;
    // The services hold plain pointers to the locals above. Declaring the registration last means
    // it is destroyed first, while all of them still exist.
    GameLoaderServices services;
    services.core.registry = &registry;
    services.core.mapFactory = &factory;
    services.core.operators = &operators;
    GameLoaderRegistration registration(services);
    ASSERT_NE(registration.GetMapLoader(), nullptr);
    EXPECT_EQ(registry.GetRegistrationOrder(), Concat(kCoreLoaderOrder, kGameLoaderOrder));
    for (int32_t code : kGameLoaderOrder) {
        EXPECT_NE(registry.FindLoader(code), nullptr) << code;
    }
    // 40039 twice, every other code once.
    EXPECT_EQ(registry.GetLoaderCount(),
              static_cast<int32_t>(kCoreLoaderOrder.size() + kGameLoaderOrder.size() - 1));
    EXPECT_TRUE(sink.texts.empty());
}

// Registration is all or nothing. The loader half has a registry but no map factory, the saver
// half a recorder but no map saver, and neither may register even the codes that do not need the
// absent part.
TEST(GameRegistration, WithoutARegistryOrMapFactoryNothingIsRegistered) {
    RecordingErrorSink sink;
    PropertyLoaderRegistry registry(&sink, nullptr);
    GameLoaderServices services;
    services.core.registry = &registry;
    GameLoaderRegistration registration(services);
    EXPECT_EQ(registration.GetMapLoader(), nullptr);
    EXPECT_EQ(registry.GetLoaderCount(), 0);

    RecordingSavers savers;
    GameSaverServices saving;
    saving.savers = &savers;
    GameSaverRegistration saverRegistration(saving);
    EXPECT_FALSE(saverRegistration.IsRegistered());
    EXPECT_TRUE(savers.order.empty());
}

TEST(GameRegistration, SaversComeInTheirOrderWithEveryEnumTypeSaved) {
    RecordingSavers savers;
    NoMapSaver mapSaver;
    AnyOperators operators;
    GameSaverServices services;
    services.savers = &savers;
    services.mapSaver = &mapSaver;
    services.operators = &operators;
    GameSaverRegistration registration(services);
    EXPECT_TRUE(registration.IsRegistered());
    EXPECT_EQ(savers.order, Concat(kCoreSaverOrder, kGameSaverOrder));
    for (IPropertyValueSaver* saver : savers.owned) {
        // The recorder accepts null without complaint, so a code whose saver was never made would
        // pass the order check and is caught only here.
        EXPECT_NE(saver, nullptr);
    }
}

TEST(GameRegistration, TheGameWorldSavesAnEntityHandleAsItsId) {
    GameXmlWorld world;
    KRIntrusivePointer<IKRPropertyContainer> map =
        world.Load("<Root><Property name=\"Target\" type=\"EntityHandle\" val=\"4711\" /></Root>");
    ASSERT_TRUE(map);
    const KRPropertyValueRef* holder = map->Get(StringToken("Target"));
    ASSERT_TRUE(holder->HasValue());
    // The saved text equals the loaded property exactly, so the handle keeps its number 4711 in
    // both directions.
    EXPECT_EQ(world.SaveValue("Target", KRPropertyType::EntityHandle, *holder->GetValue()),
              "<Property name=\"Target\" type=\"EntityHandle\" val=\"4711\" />");
}

} // namespace
