/*
 * Compares what start-up has put into the shared registry and factory with the row tables of the
 * core, game and application modules and with names and ids written out by hand. A row links a
 * name, a global and a prototype kind: the registry turns the name into the id that the global
 * holds, and the factory finds the prototype under that id. Later tests register everything again,
 * once over the filled singletons and once after destroying them, and expect the same ids. The
 * modules must have been started before these tests run.
 */
#include "MessageTypesEnvironment.h"

#include "core/strings/StringToken.h"
#include "messages/AnimalMessages.h"
#include "messages/AppMessageTypes.h"
#include "messages/CoreMessageTypes.h"
#include "messages/EntityMessages.h"
#include "messages/GameMessageTypes.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/PhysicsDebugMessageTypes.h"
#include "messages/RenderDebugMessageTypes.h"
#include "messages/RenderDeviceMessageTypes.h"
#include "messages/SoundMessages.h"
#include "messages/TwoEntityMessage.h"
#include "messages/ValueMessages.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// base is the id of row 0, and row i must have the id base + i. prototypes is the expected number
// of rows whose kind is not None.
struct Table {
    const char* label;
    const MessageTypeRow* rows;
    size_t count;
    int32_t base;
    size_t prototypes;
};

// With their row counts the bases give the ranges 1 to 78, 4000 to 4277 and 5000 to 5260. The last
// column is smaller than the row count because some rows have no prototype, 78 - 57 = 21 of them
// in core.
std::vector<Table> Tables() {
    return {
        {"core", CoreMessageTypes::Rows(), CoreMessageTypes::RowCount(), 1, 57},
        {"game", GameMessageTypes::Rows(), GameMessageTypes::RowCount(), 4000, 244},
        {"application", AppMessageTypes::Rows(), AppMessageTypes::RowCount(), 5000, 243},
    };
}

// Fetches the instance on each call. A reference kept across tests would dangle once
// AFreshRegistryAfterShutdownIsFilledTheSameWay has destroyed the singletons.
KRMessageTypeRegistry& Registry() {
    return KRMessageTypeRegistry::Instance();
}

KRMessageFactory& Factory() {
    return KRMessageFactory::Instance();
}

int32_t IdOf(const char* name) {
    return Registry().FindIdByName(StringToken(name));
}

// Maps a row's kind to the exact class its prototype must have. There is no default label, so a
// compiler can warn when a new kind lacks a case.
const std::type_info& ClassOf(MessagePrototypeKind kind) {
    switch (kind) {
    case MessagePrototypeKind::PropertyMap:
        return typeid(KRPropertyMapMessage);
    case MessagePrototypeKind::Bool:
        return typeid(BoolMessage);
    case MessagePrototypeKind::Int:
        return typeid(IntMessage);
    case MessagePrototypeKind::Float:
        return typeid(FloatMessage);
    case MessagePrototypeKind::StringToken:
        return typeid(StringTokenMessage);
    case MessagePrototypeKind::UnicodeStringToken:
        return typeid(UnicodeStringTokenMessage);
    case MessagePrototypeKind::Guid:
        return typeid(GuidMessage);
    case MessagePrototypeKind::EntityHandle:
        return typeid(EntityHandleMessage);
    case MessagePrototypeKind::TwoEntity:
        return typeid(TwoEntityMessage);
    case MessagePrototypeKind::PlaySoundFromEntity:
        return typeid(PlaySoundFromEntityMessage);
    case MessagePrototypeKind::ObjectPointer:
        return typeid(ObjectPointerMessage);
    case MessagePrototypeKind::EntityName:
        return typeid(EntityNameMessage);
    case MessagePrototypeKind::InterestType:
        return typeid(InterestTypeMessage);
    case MessagePrototypeKind::WorldTouched:
        return typeid(WorldTouchedMessage);
    case MessagePrototypeKind::Gui:
        return typeid(KRGUIMessage);
    // Plain rows hold a bare KRMessage. None has no class to compare, and
    // EveryPrototypeIsOfItsRowsClass skips such rows before it gets here.
    case MessagePrototypeKind::None:
    case MessagePrototypeKind::Plain:
        break;
    }
    return typeid(KRMessage);
}

TEST(MessageTypeTables, CountsRangesAndUniqueNames) {
    std::set<std::string> names;
    size_t total = 0;
    for (const Table& table : Tables()) {
        SCOPED_TRACE(table.label);
        size_t withPrototype = 0;
        for (size_t i = 0; i < table.count; ++i) {
            const MessageTypeRow& row = table.rows[i];
            // The set drops repeated names, so its size equals the total only if no name occurs
            // twice, within a table or across them.
            names.insert(row.name);
            // Ids come from position alone: row 21 of the application table must hold 5021.
            // Inserting a row in the middle would shift the ids of the rows after it.
            EXPECT_EQ(*row.global, table.base + static_cast<int32_t>(i)) << row.name;
            EXPECT_EQ(IdOf(row.name), *row.global) << row.name;
            EXPECT_STREQ(Registry().FindNameById(*row.global).CStr(), row.name);
            withPrototype += row.prototype != MessagePrototypeKind::None ? 1 : 0;
        }
        EXPECT_EQ(withPrototype, table.prototypes);
        total += table.count;
    }
    EXPECT_EQ(CoreMessageTypes::RowCount(), 78u);
    EXPECT_EQ(GameMessageTypes::RowCount(), 278u);
    EXPECT_EQ(AppMessageTypes::RowCount(), 261u);
    // No name belongs to two modules, and the registry holds exactly ours plus the ten names
    // of the render and physics modules.
    EXPECT_EQ(names.size(), total);
    // 78 + 278 + 261 makes 617 names, so the registry must hold 627.
    EXPECT_EQ(Registry().GetNameCount(), total + 10);
}

TEST(MessageTypeTables, SampleIdsAndTheirGlobals) {
    struct Case {
        const char* name;
        int32_t id;
        const int32_t* global;
    };
    // Literal ids catch what the table test can't: two swapped rows would still get ids that match
    // their positions.
    const Case cases[] = {
        {"TeleportAgent", 1, &MsgType::TeleportAgent},
        {"ExitApp", 7, &MsgType::ExitApp},
        {"PlaySoundFromEntity", 27, &MsgType::PlaySoundFromEntity},
        {"Pause", 33, &MsgType::Pause},
        {"PrePhysicsSimStep", 60, &MsgType::PrePhysicsSimStep},
        {"EndFall", 78, &MsgType::EndFall},
        {"EntityDirtAmountUpdate", 4000, &MsgType::EntityDirtAmountUpdate},
        {"EntityRemovedFromWorld", 4013, &MsgType::EntityRemovedFromWorld},
        {"ClearSelectionGraphics", 4029, &MsgType::ClearSelectionGraphics},
        {"AddResourceBundle", 4060, &MsgType::AddResourceBundle},
        {"EarnedHearts", 4093, &MsgType::EarnedHearts},
        {"SettingFullyLoaded", 4238, &MsgType::SettingFullyLoaded},
        {"SetupAnimalsForChallenge", 4277, &MsgType::SetupAnimalsForChallenge},
        {"LoadingNewBackdropThroughPropertyMap", 5000,
         &MsgType::LoadingNewBackdropThroughPropertyMap},
        {"LoadSetting", 5021, &MsgType::LoadSetting},
        {"TouchObject", 5029, &MsgType::TouchObject},
        {"FamilyTokenLevelReached", 5260, &MsgType::FamilyTokenLevelReached},
        {"RemoveGlobalMaterialCallback", 13000, &MsgType::RemoveGlobalMaterialCallback},
        {"InteroplateLight", 13007, &MsgType::InteroplateLight},
        {"DrawNavRepAll", 15000, &MsgType::DrawNavRepAll},
        {"DeviceLostOrReset", 16000, &MsgType::DeviceLostOrReset},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IdOf(c.name), c.id) << c.name;
        EXPECT_EQ(*c.global, c.id) << c.name;
    }
    // Unusual spellings are the vocabulary; the tidied ones are not names.
    EXPECT_NE(IdOf("PathNeedsReevaulation"), 0);
    EXPECT_EQ(IdOf("PathNeedsReevaluation"), 0);
    EXPECT_EQ(IdOf("Unpause"), 0);
    EXPECT_EQ(IdOf("NoSuchMessage"), 0);
    EXPECT_TRUE(Registry().FindNameById(0).IsNull());
    // 79 is just past the last core id, 78, and falls in the gap before 4000.
    EXPECT_TRUE(Registry().FindNameById(79).IsNull());
}

TEST(MessageTypeTables, EveryPrototypeIsOfItsRowsClass) {
    for (const Table& table : Tables()) {
        SCOPED_TRACE(table.label);
        for (size_t i = 0; i < table.count; ++i) {
            const MessageTypeRow& row = table.rows[i];
            const KRMessage* prototype = Factory().FindPrototype(*row.global);
            if (row.prototype == MessagePrototypeKind::None) {
                EXPECT_EQ(prototype, nullptr) << row.name;
                EXPECT_EQ(Factory().Create(*row.global), nullptr) << row.name;
                continue;
            }
            ASSERT_NE(prototype, nullptr) << row.name;
            EXPECT_EQ(typeid(*prototype), ClassOf(row.prototype)) << row.name;
            EXPECT_EQ(prototype->GetTypeId(), *row.global) << row.name;
        }
    }
    // The three tables account for 544 prototypes; the one more comes from outside them.
    EXPECT_EQ(Factory().GetPrototypeCount(), 57u + 244u + 243u + 1u);
    const KRMessage& collision = *Factory().FindPrototype(IdOf("ObjectCollision"));
    const KRMessage& directed = *Factory().FindPrototype(IdOf("SendDirectedMessageByEntityName"));
    // The classes are named by hand here, since the loop above takes its expectation from the rows
    // themselves.
    EXPECT_EQ(typeid(collision), typeid(TwoEntityMessage));
    EXPECT_EQ(typeid(directed), typeid(EntityNameMessage));
    EXPECT_EQ(Factory().FindPrototype(IdOf("StartFall")), nullptr);
    EXPECT_EQ(Factory().FindPrototype(IdOf("EntityAddedToWorld")), nullptr);
    EXPECT_EQ(Factory().FindPrototype(IdOf("SpawnChildBuildItems")), nullptr);
}

TEST(MessageTypeTables, PrototypesHoldTheirInitialValues) {
    // Folds three outcomes into one int: 1 or 0 for the value, and -1 when no message was made or
    // it is not a BoolMessage, so that a missing type can't pass for false.
    const auto boolOf = [](const char* name) {
        std::unique_ptr<KRMessage> made(Factory().Create(IdOf(name)));
        const auto* message = dynamic_cast<const BoolMessage*>(made.get());
        return message != nullptr ? static_cast<int>(message->GetValue()) : -1;
    };
    EXPECT_EQ(boolOf("AllowMessageBox"), 1);
    EXPECT_EQ(boolOf("EnableAttentionTargetTracking"), 1);
    EXPECT_EQ(boolOf("EnableExitButton"), 1);
    EXPECT_EQ(boolOf("DeactivateWeatherMachine"), 1);
    EXPECT_EQ(boolOf("LostAppFocus"), 0);
    EXPECT_EQ(boolOf("EntityBeingHeld"), 0);

    std::unique_ptr<KRMessage> angle(Factory().Create(MsgType::SetMaxAttentionTargetTrackingAngle));
    const auto* angleMessage = dynamic_cast<const IntMessage*>(angle.get());
    ASSERT_NE(angleMessage, nullptr);
    EXPECT_EQ(angleMessage->GetValue(), 180);
    EXPECT_EQ(angleMessage->GetTypeId(), 4149);

    std::unique_ptr<KRMessage> zoom(Factory().Create(MsgType::SwitchToZoomMap));
    const auto* zoomMessage = dynamic_cast<const FloatMessage*>(zoom.get());
    ASSERT_NE(zoomMessage, nullptr);
    EXPECT_EQ(zoomMessage->GetValue(), 1.0f);

    std::unique_ptr<KRMessage> tokens(Factory().Create(MsgType::EarnedTokens));
    const auto* tokensMessage = dynamic_cast<const IntMessage*>(tokens.get());
    ASSERT_NE(tokensMessage, nullptr);
    EXPECT_EQ(tokensMessage->GetValue(), 0);
}

TEST(MessageTypeTables, ClassesWithoutTheirOwnCloneMakePlainMessages) {
    for (const char* name : {"HideEntity", "ObjectCollision", "TeleportAgent"}) {
        std::unique_ptr<KRMessage> made(Factory().Create(IdOf(name)));
        ASSERT_NE(made, nullptr) << name;
        const KRMessage& madeObject = *made;
        // The prototype of ObjectCollision is a TwoEntityMessage, but its clone is a bare
        // KRMessage with the same type id. Code that receives such a message must not cast it to
        // the prototype's class.
        EXPECT_EQ(typeid(madeObject), typeid(KRMessage)) << name;
        EXPECT_EQ(made->GetTypeId(), IdOf(name));
        EXPECT_EQ(made->GetRefCount(), 0);
    }
}

TEST(MessageTypeTables, StartingUpAgainGivesTheSameIdsAndNewPrototypes) {
    MessageTypeModuleList* modules = msgtest::StartedModules();
    ASSERT_NE(modules, nullptr);
    ASSERT_EQ(modules->GetCount(), 6u); // no GUI or animal AI module in this program
    for (size_t i = 0; i < modules->GetCount(); ++i) {
        EXPECT_TRUE(modules->GetModule(i)->TypesRegistered());
        EXPECT_TRUE(modules->GetModule(i)->PrototypesRegistered());
    }
    const size_t names = Registry().GetNameCount();
    const size_t prototypes = Factory().GetPrototypeCount();
    // Kept only to compare addresses. RegisterAll() replaces the prototypes, so the old one must
    // not be dereferenced afterwards.
    const KRMessage* before = Factory().FindPrototype(MsgType::AllowMessageBox);

    // The counts can stay the same because a repeated name or id replaces its entry. The ids
    // repeat only if the modules start from their fixed bases again and not from the next free id.
    modules->RegisterAll(Registry(), Factory());

    EXPECT_EQ(Registry().GetNameCount(), names);
    EXPECT_EQ(Factory().GetPrototypeCount(), prototypes);
    EXPECT_EQ(IdOf("EndFall"), 78);
    EXPECT_EQ(MsgType::SettingFullyLoaded, 4238);
    EXPECT_EQ(MsgType::LoadSetting, 5021);
    EXPECT_EQ(MsgType::DrawBounds, 13005);
    const KRMessage* after = Factory().FindPrototype(MsgType::AllowMessageBox);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_TRUE(dynamic_cast<const BoolMessage&>(*after).GetValue());

    // The list is built once.
    EXPECT_FALSE(modules->Build(nullptr, nullptr, nullptr));
    EXPECT_EQ(modules->GetCount(), 6u);
}

TEST(MessageTypeTables, AFreshRegistryAfterShutdownIsFilledTheSameWay) {
    // Pointers and references taken from either singleton earlier are invalid from here on; the
    // next Instance() call gives an empty object.
    KRMessageTypeRegistry::DestroyInstance();
    KRMessageFactory::DestroyInstance();
    EXPECT_EQ(Registry().GetNameCount(), 0u);
    EXPECT_EQ(Factory().GetPrototypeCount(), 0u);
    EXPECT_EQ(IdOf("Pause"), 0);

    // Also puts the shared state back for tests that run after this one.
    msgtest::StartedModules()->RegisterAll(Registry(), Factory());
    EXPECT_EQ(IdOf("Pause"), 33);
    EXPECT_EQ(IdOf("EntityDirtAmountUpdate"), 4000);
    EXPECT_NE(Factory().FindPrototype(MsgType::LoadSetting), nullptr);
}

TEST(MessageTypeTables, AModuleRunBeforeItsNamesRegistersNoPrototype) {
    // A factory and a module of its own keep the shared prototypes and the started modules' flags
    // out of this test.
    KRMessageFactory factory;
    GameMessageTypes game;
    // The global is shared with the other tests, so its value is set aside and put back right
    // after the call, before anything is checked.
    const int32_t saved = MsgType::AllowMessageBox;
    // Globals still 0 stand for names not registered yet.
    MsgType::AllowMessageBox = 0;
    game.RegisterPrototypes(factory);
    MsgType::AllowMessageBox = saved;
    EXPECT_TRUE(game.PrototypesRegistered());
    // The two flags are independent: this module object has not registered names itself, and the
    // other globals already hold their ids from start-up.
    EXPECT_FALSE(game.TypesRegistered());
    EXPECT_EQ(factory.FindPrototype(0), nullptr);
    // One of the game table's 244 prototypes is missing, the one whose id was 0.
    EXPECT_EQ(factory.GetPrototypeCount(), 243u);
}

} // namespace
