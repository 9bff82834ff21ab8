// The messages that switch modes, save and restore them, share them out and pick tools.
#include "InputModeFixture.h"

#include "app/flow/StoryDataReads.h"
#include "input/InputModeListeners.h"
#include "input/TargetEntityLatch.h"
#include "input/pointer/PointerHandlerMaker.h"
#include "messages/EntityMessages.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"
#include "world/Entity.h"
#include "world/spawn/EntityBuildServices.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Builds the payload of a request from just the keys given, so a key left out here is truly absent
// from the map and the listener has to fall back on its default. The list flag exists because an
// empty player list and no list at all are different requests: PlayerIDList is written only when
// list is true, whatever players holds.
KRIntrusivePointer<KRPropertyMap>
Request(std::initializer_list<std::pair<const char*, int32_t>> ints,
        std::vector<int32_t> players = {}, bool list = false) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    for (const auto& [key, value] : ints) {
        KRPropertyMap::SetInt(*map, StringToken(key), value);
    }
    if (list) {
        map->Set(StringToken("PlayerIDList"), NewListPropertyValue(std::move(players)));
    }
    return map;
}

// Gives listeners two real handler sets, one per player, without building the whole input. The
// index into sets is the player number, so with two sets only players 0 and 1 are in range.
class ModeListenerTest : public ::testing::Test {
protected:
    ModeListenerTest() {
        for (auto& set : m_sets) {
            set = std::make_unique<PlayerInputHandlerSet>(&m_active);
            sets.push_back(set.get());
        }
    }
    // Reads layer 0 of both players, in player order. A switch on another layer does not show here
    // and has to be read with GetMode on that layer.
    std::vector<int32_t> Modes() const { return {sets[0]->GetMode(0), sets[1]->GetMode(0)}; }
    void Set(int32_t a, int32_t b) {
        sets[0]->SetMode(a, 0);
        sets[1]->SetMode(b, 0);
    }

    KRMessageManager bus;
    // Declared before m_sets because each set is constructed with its address; members are
    // destroyed in reverse order, so the list outlives the sets.
    ActiveHandlerList m_active;
    std::unique_ptr<PlayerInputHandlerSet> m_sets[2];
    // Borrowed pointers to the sets that m_sets owns, in the form the listeners take.
    PlayerHandlerSets sets;
};

// Counts through a pointer to the test's own integer, because the listener takes the lock by
// unique_ptr and the test keeps no handle on it to ask afterwards.
class ForgettingLock final : public IModalInputLock {
public:
    explicit ForgettingLock(int32_t* calls) : m_calls(calls) {}
    void ForgetSaved(const IKRPropertyContainer&) override { ++*m_calls; }

private:
    int32_t* m_calls;
};

// Runs each row from a known pair of modes, sends one message and compares both players, so a row
// that should switch nobody proves it by ending where it began.
TEST_F(ModeListenerTest, SetAndSwapInputModesAddressOnlyPlayersInRange) {
    int32_t forgotten = 0;
    InputModeMessageListener listener(&bus, sets, std::make_unique<ForgettingLock>(&forgotten));
    struct Case {
        const char* what;
        int32_t type;
        KRIntrusivePointer<KRPropertyMap> request;
        std::vector<int32_t> before;
        std::vector<int32_t> after;
    };
    // The defaults differ by message. SetInputMode without a mode means 1, while SwapInputModes
    // without one means 0. A swap without PreviousInputMode does nothing. An entry out of range is
    // skipped without dropping the rest of its list: {0, 5} with mode 7 turns {2, 5} into {7, 5},
    // the second 5 being player 1's untouched mode.
    const Case cases[] = {
        {"no mode, no players: all inactive", MsgType::SetInputMode, Request({}), {2, 5}, {1, 1}},
        {"a mode alone: every player",
         MsgType::SetInputMode,
         Request({{"InputMode", 12}}),
         {2, 5},
         {12, 12}},
        {"one player",
         MsgType::SetInputMode,
         Request({{"InputMode", 12}, {"PlayerID", 1}}),
         {2, 5},
         {2, 12}},
        {"a list with one out of range",
         MsgType::SetInputMode,
         Request({{"InputMode", 7}}, {0, 5}, true),
         {2, 5},
         {7, 5}},
        {"player -1 is nobody",
         MsgType::SetInputMode,
         Request({{"InputMode", 7}, {"PlayerID", -1}}),
         {2, 5},
         {2, 5}},
        {"player 5 is nobody",
         MsgType::SetInputMode,
         Request({{"InputMode", 7}, {"PlayerID", 5}}),
         {2, 5},
         {2, 5}},
        {"a list of -1",
         MsgType::SetInputMode,
         Request({{"InputMode", 7}}, {-1}, true),
         {2, 5},
         {2, 5}},
        {"swap without the previous mode",
         MsgType::SwapInputModes,
         Request({{"InputMode", 12}}),
         {2, 5},
         {2, 5}},
        {"swap from the mode one player is in",
         MsgType::SwapInputModes,
         Request({{"InputMode", 12}, {"PreviousInputMode", 5}}),
         {2, 5},
         {2, 12}},
        {"swap without a mode goes to 0",
         MsgType::SwapInputModes,
         Request({{"PreviousInputMode", 2}}),
         {2, 2},
         {0, 0}},
    };
    for (const Case& test : cases) {
        // Both modes are set again for each row, so no row depends on what the one before it left.
        Set(test.before[0], test.before[1]);
        SendMap(bus, test.type, test.request.Get());
        EXPECT_EQ(Modes(), test.after) << test.what;
    }
    // Only the explicit switches reach the lock.
    EXPECT_EQ(forgotten, 7);
}

TEST_F(ModeListenerTest, ASubModeSwitchesThatLayerOnly) {
    // The listener also works without a lock, so null is a valid third argument.
    InputModeMessageListener listener(&bus, sets, nullptr);
    Set(2, 2);
    // No player is named, so the request goes to both, but SubMode 1 sends mode 9 to layer 1 and
    // leaves layer 0 at 2.
    SendMap(bus, MsgType::SetInputMode, Request({{"InputMode", 9}, {"SubMode", 1}}).Get());
    EXPECT_EQ(Modes(), (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(sets[0]->GetMode(1), 9);
}

// Walks through the three states of the saved modes: nothing saved yet, saved, and used up. A
// restore in the first or last state must leave the current modes alone.
TEST_F(ModeListenerTest, RestoringPutsBackTheSavedModesOnce) {
    InputModeSaveListener listener(&bus, sets);
    KRMessage save(MsgType::SaveInputModes);
    KRMessage restore(MsgType::RestoreInputModes);
    Set(2, 5);
    bus.Send(&restore);
    EXPECT_EQ(Modes(), (std::vector<int32_t>{2, 5}));
    bus.Send(&save);
    // Moves both players away from the saved {2, 5}, so that the restore has something visible to
    // undo.
    Set(0, 0);
    bus.Send(&restore);
    EXPECT_EQ(Modes(), (std::vector<int32_t>{2, 5}));
    // The second restore finds nothing to put back, since the first one consumed the saved modes;
    // otherwise {2, 5} would return here.
    Set(0, 0);
    bus.Send(&restore);
    EXPECT_EQ(Modes(), (std::vector<int32_t>{0, 0}));
    // -1 is what GetSaved answers when nothing is held for a player.
    EXPECT_EQ(listener.GetSaved(0), -1);
}

// The exclusive listener is given no handler sets. It answers with SetInputMode messages on the
// same bus, and the ordinary mode listener carries them out, so both must be alive for a mode to
// change.
TEST_F(ModeListenerTest, AnExclusiveModeSendsTheOthersInactive) {
    InputModeMessageListener modes(&bus, sets, nullptr);
    ExclusiveInputModeListener exclusive(&bus, 2);
    MessageLog log(&bus, {{MsgType::SetInputMode, "SetInputMode"}});
    Set(2, 2);
    SendMap(bus, MsgType::SetExclusiveInputMode,
            Request({{"InputMode", 12}, {"PlayerID", 0}}).Get());
    // The named player gets 12, and the other one drops to mode 1, the inactive mode.
    EXPECT_EQ(Modes(), (std::vector<int32_t>{12, 1}));
    // Player 7 does not exist and is passed over. Player 1 is on the list and gets 26; player 0 is
    // not, so it leaves 12 for mode 1.
    SendMap(bus, MsgType::SetExclusiveInputMode, Request({{"InputMode", 26}}, {1, 7}, true).Get());
    EXPECT_EQ(Modes(), (std::vector<int32_t>{1, 26}));
    // Neither a list nor a player: both requests go out empty and switch nobody.
    SendMap(bus, MsgType::SetExclusiveInputMode, Request({{"InputMode", 5}}).Get());
    EXPECT_EQ(Modes(), (std::vector<int32_t>{1, 26}));
    // Drops the requests logged so far, so that the empty log expected below speaks for the last
    // message alone.
    log.Take();
    // Without a mode the request means nothing.
    SendMap(bus, MsgType::SetExclusiveInputMode, Request({{"PlayerID", 0}}).Get());
    EXPECT_TRUE(log.Take().empty());
}

// Follows a click from the tool's name to its two effects, a mode request for the clicking player
// and a sound. The sound depends on the tool: Shovel has the build tool's own, Treasure_Finder the
// general one.
TEST_F(ModeListenerTest, AToolChosenInTheToolWellEntersItsModeWithTheToolWellsSound) {
    ToolSelector selector(&bus);
    EXPECT_EQ(selector.GetToolCount(), 17u);
    MessageLog log(&bus, {{MsgType::SetInputMode, "SetInputMode"}});
    std::vector<std::string> sounds;
    // The cast in OnMessage relies on this class subscribing to PlayUISound alone. Each token's
    // text is copied into a std::string, so the record does not depend on the message after the
    // send.
    class Sounds final : public KRUListener {
    public:
        Sounds(KRMessageManager* manager, std::vector<std::string>* out)
            : KRUListener(manager), m_out(out) {
            manager->Subscribe(MsgType::PlayUISound, this);
        }
        void OnMessage(KRMessage* message) override {
            m_out->push_back(static_cast<StringTokenMessage*>(message)->GetValue().CStr());
        }

    private:
        std::vector<std::string>* m_out;
    } soundLog(&bus, &sounds);
    const auto choose = [&](const char* tool) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetInt(*map, StringToken("PlayerID"), 0);
        KRPropertyMap::SetStringToken(*map, StringToken("ToolID"), StringToken(tool));
        SendMap(bus, MsgType::ToolWellCursorClicked, map.Get());
    };
    choose("Shovel");
    choose("Treasure_Finder");
    // Spoon is not among the tools, so it adds neither a mode request nor a sound to the two
    // expected of each.
    choose("Spoon");
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"SetInputMode PlayerID=0 InputMode=12",
                                                    "SetInputMode PlayerID=0 InputMode=29"}));
    EXPECT_EQ(sounds, (std::vector<std::string>{"Play_Tool_UI_SelectBuildTool",
                                                "Play_Tool_UI_SelectTool"}));
}

TEST_F(ModeListenerTest, TheInteractionModeFollowsMessagesForItsPlayer) {
    StringToken mode("general");
    // The listener writes straight into the test's token, which is declared first and so outlives
    // it. The last argument is the player it answers for.
    InteractionModeListener listener(&bus, &mode, 1);
    // A null token leaves InteractionMode out of the message altogether, which is a different case
    // from sending an empty one.
    const auto send = [&](const char* token,
                          std::initializer_list<std::pair<const char*, int32_t>> ints,
                          std::vector<int32_t> players = {}, bool list = false) {
        KRIntrusivePointer<KRPropertyMap> map = Request(ints, std::move(players), list);
        if (token != nullptr) {
            KRPropertyMap::SetStringToken(*map, StringToken("InteractionMode"), StringToken(token));
        }
        SendMap(bus, MsgType::SetInteractionMode, map.Get());
    };
    send("groom", {{"PlayerID", 0}});
    EXPECT_EQ(mode, StringToken("general"));
    // Naming no player reaches nobody here, unlike SetInputMode, where a request without a player
    // goes to all.
    send("groom", {});
    EXPECT_EQ(mode, StringToken("general"));
    // The right player but no InteractionMode: the current mode is kept and not reset.
    send(nullptr, {{"PlayerID", 1}});
    EXPECT_EQ(mode, StringToken("general"));
    send("wash", {{"PlayerID", 1}});
    EXPECT_EQ(mode, StringToken("wash"));
    // It is enough that player 1 is somewhere on the list; player 0 standing before it does not
    // matter.
    send("scan", {}, {0, 1}, true);
    EXPECT_EQ(mode, StringToken("scan"));
}

} // namespace

namespace {

// Plays both parts the return listener needs, the place that holds the carried entity and the way
// to end it. ClearCarried and RemoveEntity leave separate traces, so a test can tell whether both
// happened.
class CarriedDouble final : public ICarriedEntityHolder, public IEntityRemoval {
public:
    Entity* GetCarried() const override { return carried; }
    void ClearCarried() override { carried = nullptr; }
    void RemoveEntity(Entity* entity) override { removed.push_back(entity); }
    Entity* carried = nullptr;
    std::vector<Entity*> removed;
};

// An item goes back only if three things hold: something is carried, it is marked ToolWellSource,
// and the release addresses the listener's player. Each is broken in turn before the release that
// succeeds.
TEST(ToolWellReturn, OnlyAToolWellItemTheAddressedPlayerCarriesGoesBack) {
    KRMessageManager bus;
    CarriedDouble world;
    ToolWellReturnListener listener(&bus, &world, 0, &world);
    KRIntrusivePointer<KRPropertyMap> plain(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyMap> item(new KRPropertyMap());
    KRPropertyMap::SetBool(*item, StringToken("ToolWellSource"), true);
    KRIntrusivePointer<Entity> rock(new Entity(plain.Get()));
    KRIntrusivePointer<Entity> ball(new Entity(item.Get()));
    // Takes a pointer so that null can stand for a release with no PlayerID at all.
    const auto release = [&](const int32_t* player) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        if (player != nullptr) {
            KRPropertyMap::SetInt(*map, StringToken("PlayerID"), *player);
        }
        SendMap(bus, MsgType::ToolWellItemReleased, map.Get());
    };
    const int32_t us = 0;
    const int32_t other = 1;
    // Nothing is carried yet, so this release checks that the listener copes with a null entity.
    release(&us);
    // The rock has no ToolWellSource, so it stays in the hand even though the right player lets
    // go.
    world.carried = rock.Get();
    release(&us);
    EXPECT_EQ(world.carried, rock.Get());
    world.carried = ball.Get();
    release(&other);
    EXPECT_EQ(world.carried, ball.Get());
    // A release that names no player is accepted by player 0's listener, so the ball goes back.
    release(nullptr);
    EXPECT_EQ(world.carried, nullptr);
    // One entry for the whole test also shows that the three earlier releases removed nothing.
    EXPECT_EQ(world.removed, std::vector<Entity*>{ball.Get()});
}

// Stands in for the setting's spawner: builds an entity for a description it knows, with the
// request's values on it as the builder leaves them, and applies the request's operators.
class CappedSpawnerDouble final : public KRUListener {
public:
    explicit CappedSpawnerDouble(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::SpawnInstanceCappedEntityWithOperators, this);
    }
    // Takes the listener off the bus before it dies, so the bus is not left with a pointer to it.
    // The bus must therefore outlive the double, which the tests ensure by declaring it first.
    ~CappedSpawnerDouble() override {
        GetManager()->Unsubscribe(MsgType::SpawnInstanceCappedEntityWithOperators, this);
    }
    // Runs inside the sender's Send call, so by the time Send returns the entity exists and the
    // operators have been applied to it. An unknown description returns early and leaves made as
    // it was.
    void OnMessage(KRMessage* message) override {
        KRPropertyMap* request = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        KRUnicodeString description;
        story_data::WideTextAt(*request, StringToken("Description"), description);
        // Recorded before the description is checked, so refused requests are listed too. A
        // description without text is stored as an empty string, because a std::u16string cannot
        // be built from null.
        requests.emplace_back(description.CStr() != nullptr ? description.CStr() : u"");
        if (requests.back() != u"Objects/Apple.dsc") {
            return;
        }
        const KRPropertyValueRef* held = request->Get(StringToken("PropertyMapOperators"));
        const auto* operators =
            PayloadAs<OperatorObjectValue>(held != nullptr ? held->GetValue() : nullptr);
        // The builder copies the request's values onto the entity, its operators among them.
        KRIntrusivePointer<KRPropertyMap> own(new KRPropertyMap());
        // This reference keeps the entity alive after the message is gone. The next build replaces
        // it, so made is the latest entity only.
        made = KRIntrusivePointer<Entity>(new Entity(own.Get()));
        if (operators != nullptr) {
            made->Set(StringToken("PropertyMapOperators"),
                      KRPropertyValueRef::Make(new OperatorObjectValue(operators->Get())));
        }
        // Applying the operators to the new entity is what lets the sender learn which entity its
        // request produced, as the message itself carries no answer back.
        if (operators != nullptr && operators->Get() != nullptr) {
            operators->Get()->Apply(*made);
        }
    }
    std::vector<std::u16string> requests;
    KRIntrusivePointer<Entity> made;
};

// What the carry asks for, in order.
class CarryRecorder final : public KRUListener {
public:
    // One listener takes both message types and writes them to one log, so the order between the
    // mode switch and the carry can be checked.
    explicit CarryRecorder(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::SetInputMode, this);
        bus->Subscribe(MsgType::PutEntityOnCursor, this);
    }
    ~CarryRecorder() override {
        GetManager()->Unsubscribe(MsgType::SetInputMode, this);
        GetManager()->Unsubscribe(MsgType::PutEntityOnCursor, this);
    }
    void OnMessage(KRMessage* message) override {
        const KRPropertyMap* map = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        // Stands for a missing key, so a message without a player or a mode shows up in the log as
        // -1 instead of passing for player 0.
        const int32_t none = -1;
        const int32_t player = *map->GetValueOrDefault<int32_t>(StringToken("PlayerID"), &none);
        if (message->GetTypeId() == MsgType::SetInputMode) {
            said.push_back(
                "mode " +
                std::to_string(*map->GetValueOrDefault<int32_t>(StringToken("InputMode"), &none)) +
                " player " + std::to_string(player));
            return;
        }
        const EntityHandle* entity =
            map->GetValueOrDefault<EntityHandle>(StringToken("Entity"), nullptr);
        // A borrowed pointer, good for comparing with the spawner's entity, which is kept alive by
        // made.
        carried = entity != nullptr ? entity->Get() : nullptr;
        said.push_back("carry player " + std::to_string(player));
    }
    std::vector<std::string> said;
    Entity* carried = nullptr;
};

// A press on a food or toy in the tool well: the named player's spawner (the first player's when
// the press names none) spawns it through the caps, marks it as the well's and puts it on that
// player's cursor in the carry mode. Nothing is carried for a description the caps do not know.
TEST(ToolWellItems, APressedItemIsSpawnedMarkedAndCarriedByItsPlayer) {
    KRMessageManager bus;
    CappedSpawnerDouble spawner(&bus);
    CarryRecorder carry(&bus);
    // Both players' spawners listen on the same bus and both hear every press, so each has to
    // ignore those meant for the other.
    ToolWellItemSpawner first(&bus, 0);
    ToolWellItemSpawner second(&bus, 1);
    const auto press = [&](const int32_t* player, const char16_t* item) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        if (player != nullptr) {
            KRPropertyMap::SetInt(*map, StringToken("PlayerID"), *player);
        }
        if (item != nullptr) {
            KRPropertyMap::SetUnicodeString(*map, StringToken("PlayerInventoryItemTemplate"),
                                            KRUnicodeString(item));
        }
        SendMap(bus, MsgType::ToolWellItemClicked, map.Get());
    };
    const int32_t one = 1;
    // A missing and an empty template stop before any request is made. The unknown one is
    // requested, gets no entity, and so must cause neither a mode switch nor a carry.
    press(&one, nullptr);
    press(&one, u"");
    press(&one, u"Objects/Unknown.dsc");
    EXPECT_EQ(spawner.requests, std::vector<std::u16string>{u"Objects/Unknown.dsc"});
    EXPECT_TRUE(carry.said.empty());

    press(nullptr, u"Objects/Apple.dsc");
    ASSERT_NE(spawner.made, nullptr);
    // Exactly two lines, so only player 0's spawner reacted. The switch to mode 10 must come
    // first, and the item is put on the cursor after it.
    EXPECT_EQ(carry.said, (std::vector<std::string>{"mode 10 player 0", "carry player 0"}));
    EXPECT_EQ(carry.carried, spawner.made.Get());
    // This is the mark the return listener looks for when the item is released; without it the
    // item could not go back to the well.
    EXPECT_TRUE(*spawner.made->GetValueOrDefault<bool>(StringToken("ToolWellSource"), nullptr));
    // The operator that found the entity is not left on it: it would keep the entity alive.
    const KRPropertyValueRef* left = spawner.made->Get(StringToken("PropertyMapOperators"));
    EXPECT_TRUE(left == nullptr || !left->HasValue());

    // Empties the log so that the second press is judged alone, with player 1's spawner now the
    // one to act.
    carry.said.clear();
    press(&one, u"Objects/Apple.dsc");
    EXPECT_EQ(carry.said, (std::vector<std::string>{"mode 10 player 1", "carry player 1"}));
}

class RemovalRecorder final : public IEntityRemoval {
public:
    void RemoveEntity(Entity* entity) override { removed.push_back(entity); }
    std::vector<Entity*> removed;
};

// Stands in for the pick-up handler, which marks what it takes.
class PickUpDouble final : public KRUListener {
public:
    explicit PickUpDouble(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::PutEntityOnCursor, this);
    }
    ~PickUpDouble() override { GetManager()->Unsubscribe(MsgType::PutEntityOnCursor, this); }
    void OnMessage(KRMessage* message) override {
        const EntityHandle* entity =
            static_cast<KRPropertyMapMessage*>(message)
                ->GetPayload()
                ->GetValueOrDefault<EntityHandle>(StringToken("Entity"), nullptr);
        // The mark is set while the message is being sent, so the spawner can look for OnCursor as
        // soon as Send returns. With take off, the entity stays unmarked, as if no pick-up had
        // wanted it.
        if (take && entity != nullptr && entity->Get() != nullptr) {
            KRPropertyMap::SetBool(*entity->Get()->GetPropertyMap(), StringToken("OnCursor"), true);
        }
    }
    bool take = true;
};

// The item is made before it is put on the cursor: when no pick-up takes it, it is ended
// rather than left where it was made, counted against the caps. One taken stays.
TEST(ToolWellItems, AnItemNoPickUpTakesIsEndedNotLeftInThePark) {
    KRMessageManager bus;
    CappedSpawnerDouble spawner(&bus);
    PickUpDouble pickUp(&bus);
    RemovalRecorder removal;
    // The removal is an extra argument here; the spawners in the test above are made without one.
    ToolWellItemSpawner items(&bus, 0, &removal);
    const auto press = [&] {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetInt(*map, StringToken("PlayerID"), 0);
        KRPropertyMap::SetUnicodeString(*map, StringToken("PlayerInventoryItemTemplate"),
                                        KRUnicodeString(u"Objects/Apple.dsc"));
        SendMap(bus, MsgType::ToolWellItemClicked, map.Get());
    };
    press();
    EXPECT_TRUE(removal.removed.empty());

    pickUp.take = false;
    press();
    ASSERT_NE(spawner.made, nullptr);
    // made now holds the second press's item. Finding it alone in the list shows that the first
    // item, which was taken, was not ended.
    EXPECT_EQ(removal.removed, std::vector<Entity*>{spawner.made.Get()});
}

} // namespace

namespace {

class GraveyardDouble final : public NullEntityBuildServices {
public:
    // Only notes the entity and does not delete it, so its properties can still be read after the
    // release.
    void DeleteEntity(Entity* entity) override { deleted.push_back(entity); }
    std::vector<Entity*> deleted;
};

// Stands in for the pick-up handler: what it is asked to put down.
class PutDownRecorder final : public KRUListener {
public:
    explicit PutDownRecorder(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::TakeEntityOffCursor, this);
    }
    ~PutDownRecorder() override { GetManager()->Unsubscribe(MsgType::TakeEntityOffCursor, this); }
    // A message without a property map or without a handle is logged as null, so it counts as a
    // wrong request instead of going unnoticed. The key is EntityHandle here, not Entity as in the
    // message that puts something on the cursor.
    void OnMessage(KRMessage* message) override {
        const auto* map = dynamic_cast<KRPropertyMapMessage*>(message);
        const EntityHandle* handle = map != nullptr
                                         ? map->GetPayload()->GetValueOrDefault<EntityHandle>(
                                               StringToken("EntityHandle"), nullptr)
                                         : nullptr;
        asked.push_back(handle != nullptr ? handle->Get() : nullptr);
    }
    std::vector<Entity*> asked;
};

// Each player's return listener is made over the player's target latch, which the pick-up
// keeps the carried entity in, and the setting's entity builder, which ends what goes back.
TEST_F(InputModeTest, AToolWellItemCarriedByAPlayerGoesBackThroughTheSettingsBuilder) {
    GraveyardDouble graveyard;
    PointerServices pointer;
    pointer.builder = &graveyard;
    // The services must be in place before Build, which makes the return listeners from them.
    services.pointer = &pointer;
    Build(2);
    // A handle names an entity by its GUID.
    const auto item = [](uint32_t guid) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetBool(*map, StringToken("ToolWellSource"), true);
        KRPropertyMap::SetBool(*map, StringToken("OnCursor"), true);
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
        return KRIntrusivePointer<Entity>(new Entity(map.Get()));
    };
    KRIntrusivePointer<Entity> ball = item(7);
    KRIntrusivePointer<Entity> other = item(8);
    const auto release = [&](int32_t player) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetInt(*map, StringToken("PlayerID"), player);
        SendMap(bus, MsgType::ToolWellItemReleased, map.Get());
    };

    // Nothing carried: nothing ends.
    release(0);
    EXPECT_TRUE(graveyard.deleted.empty());

    // Player 1 carries the other item; player 0's release leaves it.
    input->GetTargetLatch(0)->SetTarget(EntityHandle(ball.Get(), nullptr));
    input->GetTargetLatch(1)->SetTarget(EntityHandle(other.Get(), nullptr));
    // It records the request to put the item down but does nothing about it, so the latch and the
    // OnCursor mark are cleared only if the listener sees to that itself.
    PutDownRecorder pickUp(&bus);
    release(0);
    EXPECT_EQ(graveyard.deleted, std::vector<Entity*>{ball.Get()});
    EXPECT_EQ(pickUp.asked, std::vector<Entity*>{ball.Get()});
    // No pick-up handler let go of it here, so the latch does.
    EXPECT_TRUE(input->GetTargetLatch(0)->IsReleased());
    EXPECT_FALSE(*ball->GetValueOrDefault<bool>(StringToken("OnCursor"), nullptr));
    // Player 1's item is just as much the tool well's, so only the player number protects it.
    EXPECT_FALSE(input->GetTargetLatch(1)->IsReleased());

    // Let go already: a second release ends nothing more.
    release(0);
    EXPECT_EQ(graveyard.deleted.size(), 1U);
}

} // namespace
