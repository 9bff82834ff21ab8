#include "tests/resources/system/SystemTestSupport.h"

#include "ai/AnimalVariableTable.h"
#include "ai/needs/AnimalNeeds.h"
#include "ai/trust/EnergyController.h"
#include "ai/trust/TrustController.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/rules/MessageSenderCodecs.h"
#include "properties/KRPropertyVector.h"
#include "properties/rules/OperatorPropertyCodecs.h"
#include "properties/rules/RuleEngineOperators.h"
#include "properties/xml/GameLoaderRegistration.h"
#include "tests/ai/needs/NeedsDoubles.h"
#include "world/WorldKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace {

[[maybe_unused]] ::testing::Environment* const kSampleNeedsFileServices =
    ::testing::AddGlobalTestEnvironment(new amv_test::FileServicesEnvironment());

// The sample data folder through a resource system with the game's own loaders, which read
// the enum-typed values the core ones do not.
struct SampleNeedsData {
    SampleNeedsData() {
        const std::filesystem::path folder =
            std::filesystem::path(AMV_TEST_FIXTURES) / ".." / ".." / ".." / ".." / "data" / "data";
        ResourceSystemSetup setup;
        setup.skus.push_back(amv_test::WideText("Retail"));
        setup.registrar = &registrar;
        setup.propertyLoaders = &registry;
        setup.errorSink = &errors;
        setup.logSink = &log;
        setup.dataFolder =
            amv_test::WideText(std::filesystem::weakly_canonical(folder).string() + "/");
        system = std::make_unique<ResourceSystem>(setup);
        // The animal's data holds operators (its behaviour response's) and message senders
        // (its interaction responses').
        MessageCodecServices messageServices;
        messageServices.messageManager = &bus;
        messageServices.messageFactory = &KRMessageFactory::Instance();
        messageCodecs = std::make_unique<MessageSenderCodecs>(messageServices);
        OperatorCodecServices codecServices;
        codecServices.maker = &maker;
        codecServices.next = messageCodecs.get();
        codecs = std::make_unique<OperatorPropertyCodecs>(codecServices);
        GameLoaderServices services;
        services.core.registry = &registry;
        services.core.operators = codecs.get();
        services.core.mapFactory = &mapFactory;
        services.core.archetypes = system.get();
        services.resources = system.get();
        loaders = std::make_unique<GameLoaderRegistration>(services);
    }
    ~SampleNeedsData() {
        system.reset();
        loaders.reset();
    }
    KRIntrusivePointer<IKRPropertyContainer> Map(const UnicodeStringToken& name) {
        return system->RequestPropertyMap(name, kResourceLoadSynchronous);
    }

    amv_test::RecordingErrorSink errors;
    amv_test::RecordingLogSink log;
    PropertyMapFactory mapFactory;
    PropertyLoaderRegistry registry{&errors, nullptr};
    RuleOperatorMaker maker;
    KRMessageManager bus;
    std::unique_ptr<MessageSenderCodecs> messageCodecs;
    std::unique_ptr<OperatorPropertyCodecs> codecs;
    CoreResourceFactoryRegistrar registrar;
    std::unique_ptr<ResourceSystem> system;
    std::unique_ptr<GameLoaderRegistration> loaders;
};

// The entry of a new game's sample exhibit that places the named animal.
KRIntrusivePointer<KRPropertyMap> SampleNeedsPlacement(const IKRPropertyContainer& starting,
                                                       const char* name) {
    KRIntrusivePointer<KRPropertyVector> blocks;
    if (!starting.GetVectorOr(blocks, StringToken("SettingEntityInstances"), nullptr)) {
        return nullptr;
    }
    KRIntrusivePointer<KRPropertyVector> entities;
    for (int32_t i = 0; i < blocks->Count() && entities == nullptr; ++i) {
        IKRPropertyContainer* block = rule_description::HeldMap(blocks->HolderAt(i));
        if (block != nullptr &&
            rule_description::ReadToken(*block, StringToken("InstanceName"), StringToken()) ==
                StringToken("SampleMeadow_Exhibit")) {
            block->GetVectorOr(entities, StringToken("Entities"), nullptr);
        }
    }
    for (int32_t i = 0; entities != nullptr && i < entities->Count(); ++i) {
        auto* map = dynamic_cast<KRPropertyMap*>(rule_description::HeldMap(entities->HolderAt(i)));
        if (map != nullptr && rule_description::ReadToken(*map, StringToken("Name"),
                                                          StringToken()) == StringToken(name)) {
            return KRIntrusivePointer<KRPropertyMap>(map);
        }
    }
    return nullptr;
}

// Where a value drifting from start toward baseline at rate (per second, as the data gives it)
// stands after the given seconds.
float SampleNeedsDrifted(float start, float baseline, float rate, float seconds) {
    const float moved = std::fabs(rate) * seconds;
    return baseline > start ? std::min(start + moved, baseline) : std::max(start - moved, baseline);
}

// The park's animals, built from the sample description and the park's placement of them as
// the entity builder layers them, get needs, trust and energy from their data alone, and each
// of them visibly drifts within seconds.
TEST(SampleAnimalNeedsTest, TheParksAnimalsHaveNeedsTrustAndEnergyThatDrift) {
    SampleNeedsData data;
    // The animals live in the exhibit's instance of a new game.
    const KRIntrusivePointer<IKRPropertyContainer> starting =
        data.Map(UnicodeStringToken(u"Config/Game/GameStartingInstancesConfig.xml"));
    ASSERT_NE(starting, nullptr);
    // The park's rules need the rule engine's loaders, which are not built here; the animal's
    // description must load without a fault.
    data.errors.texts.clear();
    AnimalVariableTableFactory tables;

    for (const char* name : {"SampleAnimal", "SampleAnimalElder"}) {
        SCOPED_TRACE(name);
        NeedsReports reports;
        const KRIntrusivePointer<KRPropertyMap> placement = SampleNeedsPlacement(*starting, name);
        ASSERT_NE(placement, nullptr);
        const KRUnicodeString* descriptionName =
            placement->GetValueOrDefault<KRUnicodeString>(StringToken("DescriptionName"), nullptr);
        ASSERT_NE(descriptionName, nullptr);
        const KRIntrusivePointer<IKRPropertyContainer> description =
            data.Map(UnicodeStringToken(*descriptionName));
        ASSERT_NE(description, nullptr);
        // The placement is the layer the entity writes, over its description.
        KRIntrusivePointer<RecordingBehavior> behavior(new RecordingBehavior());
        placement->Set(StringToken("BehaviorComponent"),
                       BehaviorComponentValue::MakeHandle(behavior.Get()));
        KRIntrusivePointer<LayeredPropertyMap> layered(
            new LayeredPropertyMap(kWorldNameEntity, placement.Get()));
        layered->AddParent(description.Get());
        KRIntrusivePointer<Entity> entity(new Entity(layered.Get()));
        const EntityHandle handle(entity.Get(), nullptr);

        const KRIntrusivePointer<IKRPropertyContainer> table = tables.Create(handle);
        ASSERT_NE(table, nullptr);
        KRMessageManager messages;
        NeedsTestClock clock;
        clock.Step(0.1f);
        auto trust =
            TrustController::Create(&messages, 0, handle, table.Get(), behavior.Get(), &clock);
        auto energy =
            EnergyController::Create(&messages, 0, handle, table.Get(), behavior.Get(), &clock);
        AnimalNeedsServices services;
        services.messages = &messages;
        services.clock = &clock;
        auto needs = AnimalNeeds::Create(services, handle, table.Get());
        EXPECT_EQ(reports.lines, std::vector<std::string>{});
        ASSERT_NE(trust, nullptr);
        ASSERT_NE(energy, nullptr);
        ASSERT_NE(needs, nullptr);
        // Drift goes both ways: up rates positive, down rates negative.
        EXPECT_GT(trust->GetUpRate(), 0.0f);
        EXPECT_LT(trust->GetDownRate(), 0.0f);
        EXPECT_GT(energy->GetUpRate(), 0.0f);
        EXPECT_LT(energy->GetDownRate(), 0.0f);
        // A top need is chosen from the starting needs and told to the graph.
        EXPECT_NE(TableInt(*table, "TopNeed"), kNeedNone);
        EXPECT_EQ(behavior->ints.count("TopNeed"), 1u);

        struct Drift {
            const char* key;
            float start;
            float baseline;
            float rate;
        };
        const auto tracked = [&](int32_t need) {
            const NeedTracker& tracker = *needs->GetTracker(need);
            return Drift{tracker.GetKey().CStr(), tracker.GetValue(), tracker.GetBaseline(),
                         tracker.GetRate()};
        };
        const float trustStart = trust->GetTrust();
        const float energyStart = energy->GetEnergy();
        const Drift drifts[] = {
            tracked(kNeedHunger),
            tracked(kNeedPlay),
            tracked(kNeedRest),
            {"Trust", trustStart, trust->GetBaseline(),
             trust->GetBaseline() > trustStart ? trust->GetUpRate() : trust->GetDownRate()},
            {"Energy", energyStart, energy->GetBaseline(),
             energy->GetBaseline() > energyStart ? energy->GetUpRate() : energy->GetDownRate()},
        };

        // Six seconds of frames, the set's members before the needs.
        for (int frame = 0; frame < 60; ++frame) {
            trust->Update();
            energy->Update();
            needs->Update();
        }
        for (const Drift& drift : drifts) {
            SCOPED_TRACE(drift.key);
            const float now = TableFloat(*table, drift.key);
            EXPECT_NEAR(now, SampleNeedsDrifted(drift.start, drift.baseline, drift.rate, 6.0f),
                        1e-4f);
            EXPECT_GE(std::fabs(now - drift.start), 0.02f) << "seen within seconds";
        }
        EXPECT_FLOAT_EQ(behavior->floats["Trust"], trust->GetTrust());
        EXPECT_FLOAT_EQ(behavior->floats["Energy"], energy->GetEnergy());
        EXPECT_EQ(reports.lines, std::vector<std::string>{});
    }
    EXPECT_EQ(data.errors.texts, std::vector<std::string>{});
}

} // namespace
