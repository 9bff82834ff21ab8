/*
 * Drives an interaction listener with begin, end and interrupt messages and checks which
 * interactions its registry holds and which operators ran on the target. The fixture sends
 * messages over a bus, and the operators attached to the target entities write to a shared log, so
 * the order of the log is the order of execution. An interaction is identified by initiator,
 * target and type. Update stands for the end of a frame and closes the interactions begun for a
 * single frame. Most checks clear the log after the setup, so that it holds just the step under
 * test.
 */
#include "world/EntityInteractions.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/RuleObjectValues.h"
#include "tests/world/entities/ServiceDoubles.h"
#include "world/OperatorEntityInteraction.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Logs "<phase> <type> <entity>" whenever an operator of that phase and type runs on the
// target.
void GiveInteractionHandlers(Entity& target, std::vector<std::string>& log,
                             const std::vector<int32_t>& types,
                             const std::function<void(const std::string&)>& hook = nullptr) {
    // Each phase becomes a property on the target, holding a list of maps that pair an interaction
    // type with the operator to run for it.
    for (const char* phase : {"OnEntityInteractionBegin", "OnEntityInteractionEnd"}) {
        KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
        for (int32_t type : types) {
            // "OnEntityInteraction" is 19 characters long, so index 19 is the first letter after
            // it: 'B' for Begin, 'E' for End. Renaming the phases would break this test of the
            // letter.
            const std::string tag =
                std::string(phase[19] == 'B' ? "begin " : "end ") + std::to_string(type);
            auto* op = new LoggingOperator(log, tag);
            if (hook) {
                // Copies the hook and the tag, because the operator runs long after this function
                // has returned. The hook receives the tag without the entity name, for example
                // "begin 5".
                op->hook = [hook, tag](IKRPropertyContainer&) { hook(tag); };
            }
            KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
            KRPropertyMap::SetInt(*map, StringToken("EntityInteractionType"), type);
            map->Set(StringToken("Operator"), OperatorObjectValue::MakeHandle(op));
            list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(map.Get()));
        }
        KRPropertyMap::SetObject(target, StringToken(phase), list.Get());
    }
}

class EntityInteractionsTest : public ::testing::Test {
protected:
    // Keeper gets no operators because it acts as the initiator; toy and bowl are the targets.
    // They handle types 0, 1 and 3, so a test that needs another type brings its own entity.
    EntityInteractionsTest() {
        keeper = world.Add("keeper", 1);
        toy = world.Add("toy", 2);
        bowl = world.Add("bowl", 3);
        GiveInteractionHandlers(*toy, log, {0, 1, 3});
        GiveInteractionHandlers(*bowl, log, {0, 1, 3});
    }

    // Sends one of the three messages; a null entity leaves its handle out, a type < -1
    // leaves the type out.
    void Send(int32_t message, Entity* first, Entity* second, int32_t type,
              bool singleFrame = false) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        if (first != nullptr) {
            KRPropertyMap::SetEntityHandle(*payload, StringToken("FirstEntity"),
                                           EntityHandle(first, nullptr));
        }
        if (second != nullptr) {
            KRPropertyMap::SetEntityHandle(*payload, StringToken("SecondEntity"),
                                           EntityHandle(second, nullptr));
        }
        // The limit is -1 and not 0, so -1 itself can still be sent as a type; the tests pass -2
        // to leave the type out.
        if (type >= -1) {
            KRPropertyMap::SetInt(*payload, StringToken("EntityInteractionType"), type);
        }
        KRPropertyMap::SetBool(*payload, StringToken("SingleFrame"), singleFrame);
        KRPropertyMapMessage sent(message, payload.Get());
        bus.Send(&sent);
    }
    void Begin(Entity* first, Entity* second, int32_t type, bool singleFrame = false) {
        Send(MsgType::BeginEntityInteraction, first, second, type, singleFrame);
    }
    void End(Entity* first, Entity* second, int32_t type) {
        Send(MsgType::EndEntityInteraction, first, second, type);
    }
    void Interrupt(Entity* first, Entity* second, int32_t type) {
        Send(MsgType::InterruptEntityInteraction, first, second, type);
    }
    int32_t Count() { return listener.GetRegistry().Count(); }

    // The bus and the maker are declared before the listener that is given their addresses, so
    // they are built before it and destroyed after it. Keep that order.
    KRMessageManager bus;
    ListEntityAccess world;
    // Plain pointers into the world's list; they are good only while the entity's entry stays
    // there.
    Entity* keeper = nullptr;
    Entity* toy = nullptr;
    Entity* bowl = nullptr;
    std::vector<std::string> log;
    OperatorInteractionMaker maker;
    EntityInteractionListener listener{&bus, &maker, 4};
};

TEST_F(EntityInteractionsTest, BeginNeedsTwoLiveEntitiesAndARealTypeAndMakesNoDuplicate) {
    // Holds a second reference, so that the entity survives being taken out of the world and a
    // handle to it can still be made. The Reset below then drops the last one.
    KRIntrusivePointer<Entity> ghost(world.Add("ghost", 9));
    world.entities.pop_back();
    Entity* gone = ghost.Get();
    const EntityHandle goneHandle(gone, nullptr);
    ghost.Reset();
    // Fatal on purpose: if the entity were still alive, the final part of the test would prove
    // nothing about dead handles.
    ASSERT_EQ(goneHandle.Get(), nullptr);
    // The rows run in order on one registry and their counts build up: four refused begins leave
    // 0, then the valid ones lead to 1, 2 and 3, with the repeat staying at 1.
    const struct {
        const char* what;
        std::function<void()> begin;
        int32_t interactions;
    } rows[] = {
        {"no second entity", [&] { Begin(keeper, nullptr, 3); }, 0},
        {"no first entity", [&] { Begin(nullptr, toy, 3); }, 0},
        {"no type", [&] { Begin(keeper, toy, -2); }, 0},
        {"type None", [&] { Begin(keeper, toy, 6); }, 0},
        {"a valid begin", [&] { Begin(keeper, toy, 3); }, 1},
        {"the same three again", [&] { Begin(keeper, toy, 3); }, 1},
        {"another type", [&] { Begin(keeper, toy, 1); }, 2},
        {"another target", [&] { Begin(keeper, bowl, 3); }, 3},
    };
    for (const auto& row : rows) {
        row.begin();
        EXPECT_EQ(Count(), row.interactions) << row.what;
    }
    // Only three lines for four complete begins with a real type: the repeated one must not run
    // the begin operators again.
    EXPECT_EQ(log, (std::vector<std::string>{"begin 3 toy", "begin 1 toy", "begin 3 bowl"}));

    // A deleted entity's handle does not resolve.
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    // Built by hand because Send takes live entity pointers and cannot express a handle whose
    // entity is gone.
    KRPropertyMap::SetEntityHandle(*payload, StringToken("FirstEntity"), goneHandle);
    KRPropertyMap::SetEntityHandle(*payload, StringToken("SecondEntity"),
                                   EntityHandle(toy, nullptr));
    // Toy has operators for type 0 and no such interaction is active, so the dead initiator is the
    // one reason left for refusing.
    KRPropertyMap::SetInt(*payload, StringToken("EntityInteractionType"), 0);
    KRPropertyMapMessage begin(MsgType::BeginEntityInteraction, payload.Get());
    bus.Send(&begin);
    EXPECT_EQ(Count(), 3);
}

TEST_F(EntityInteractionsTest, EndAndInterruptFindTheirInteraction) {
    Begin(keeper, toy, 3);
    Begin(keeper, toy, 1);
    Begin(keeper, bowl, 0);
    log.clear();

    // Type 0 is active, but with bowl as its target, so ending it for toy must match nothing.
    End(keeper, toy, 0);
    EXPECT_EQ(Count(), 3) << "no interaction of that type";
    // "None" ends the first interaction between the two, whatever its type.
    End(keeper, toy, 6);
    EXPECT_EQ(log, (std::vector<std::string>{"end 3 toy"}));
    EXPECT_FALSE(
        listener.HasInteraction(EntityHandle(keeper, nullptr), EntityHandle(toy, nullptr), 3));
    EXPECT_TRUE(
        listener.HasInteraction(EntityHandle(keeper, nullptr), EntityHandle(toy, nullptr), 1));
    // Without a second entity any target matches.
    log.clear();
    // Type 0 still has to match, which picks the bowl interaction and passes over the type 1
    // interaction with toy.
    End(keeper, nullptr, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"end 0 bowl"}));
    // An interrupt removes without the end operators.
    log.clear();
    Interrupt(keeper, toy, 1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Count(), 0);
    EXPECT_FALSE(listener.HasInteractionAsInitiator(EntityHandle(keeper, nullptr)));
}

TEST_F(EntityInteractionsTest, TheQueriesAnswerForEitherSide) {
    Begin(keeper, toy, 3);
    const EntityHandle k(keeper, nullptr);
    const EntityHandle t(toy, nullptr);
    EXPECT_TRUE(listener.HasInteractionAsInitiator(k));
    EXPECT_FALSE(listener.HasInteractionAsTarget(k));
    EXPECT_TRUE(listener.HasInteractionAsTarget(t));
    EXPECT_TRUE(listener.HasInteraction(k, t, 6)) << "None asks for any type";
    // The order of the two handles matters: toy is the target, so asking for it as the initiator
    // finds nothing.
    EXPECT_FALSE(listener.HasInteraction(t, k, 3));
}

TEST_F(EntityInteractionsTest, SingleFrameInteractionsEndAtTheEndOfTheFrameOnly) {
    // Only this one is begun for a single frame; the bowl interaction beside it must outlast both
    // updates.
    Begin(keeper, toy, 3, true);
    Begin(keeper, bowl, 3);
    log.clear();
    listener.Update();
    EXPECT_EQ(log, (std::vector<std::string>{"end 3 toy"}));
    EXPECT_EQ(Count(), 1);
    log.clear();
    listener.Update();
    EXPECT_TRUE(log.empty()) << "the list is emptied";
}

// Each ends a single-frame interaction before the frame is over; the frame's end must then
// leave it alone (run under AddressSanitizer).
TEST_F(EntityInteractionsTest, ASingleFrameInteractionGoneBeforeTheFrameEndsIsNotEndedAgain) {
    const struct {
        const char* what;
        std::function<void()> gone;
        std::vector<std::string> ends;
        int32_t remaining;
    } rows[] = {
        {"ended", [&] { End(keeper, toy, 3); }, {"end 3 toy"}, 0},
        {"interrupted", [&] { Interrupt(keeper, toy, 3); }, {}, 0},
        {"interrupted, then the same begun for good",
         [&] {
             // The second begin has the same entities and type but is not for a single frame. The
             // frame's end must therefore not look up its work by those three values, or it would
             // end the new interaction as well.
             Interrupt(keeper, toy, 3);
             Begin(keeper, toy, 3);
         },
         {"begin 3 toy"},
         1},
        {"its entity deleted and the interaction dropped by a query",
         [&] {
             // Index 1 is toy, added second after keeper. This row has to stay last, since the
             // rows before it need the entity.
             world.entities.erase(world.entities.begin() + 1);
             toy = nullptr;
             // Asked for its side effect of dropping the interaction whose target has gone; the
             // empty handles name nobody and the answer is ignored.
             listener.HasInteraction(EntityHandle(), EntityHandle(), 6);
         },
         {},
         0},
    };
    for (const auto& row : rows) {
        // The third row leaves an interaction behind, which would otherwise throw off the count of
        // the next row.
        listener.GetRegistry().Clear();
        Begin(keeper, toy, 3, true);
        ASSERT_EQ(Count(), 1) << row.what;
        // Comes after the first Begin, so the "begin 3 toy" expected by the third row can only
        // stem from its second one.
        log.clear();
        row.gone();
        listener.Update();
        EXPECT_EQ(log, row.ends) << row.what;
        EXPECT_EQ(Count(), row.remaining) << row.what;
        // The frame's list must be empty even where the interaction had gone before Update ran.
        EXPECT_EQ(listener.GetSingleFrameCount(), 0u) << row.what;
    }
}

TEST_F(EntityInteractionsTest, AnInteractionEndedByItsOwnBeginOperatorsEndsOnceTheyAreDone) {
    Entity* ball = world.Add("ball", 4);
    // Captured by reference, so changing it later switches the same operators from ending to
    // interrupting.
    bool askEnd = true;
    GiveInteractionHandlers(*ball, log, {5}, [&](const std::string& tag) {
        if (tag == "begin 5" && askEnd) {
            // Asked twice while the begin operators are still running: the end must wait for them
            // and then run once, not twice.
            End(keeper, ball, 5);
            End(keeper, ball, 5);
        } else if (tag == "begin 5") {
            Interrupt(keeper, ball, 5);
        } else if (tag == "end 5") {
            // Already ending: nothing more happens.
            Interrupt(keeper, ball, 5);
        }
    });
    Begin(keeper, ball, 5, true);
    EXPECT_EQ(log, (std::vector<std::string>{"begin 5 ball", "end 5 ball"}));
    EXPECT_EQ(Count(), 0);
    // The interaction was for a single frame and has already ended, so the update must not run its
    // end operators a second time.
    listener.Update();
    EXPECT_EQ(log.size(), 2u);

    log.clear();
    askEnd = false;
    // Now the begin operator interrupts instead. The interaction is dropped without its end
    // operators, so the log stops at the begin line.
    Begin(keeper, ball, 5);
    EXPECT_EQ(log, (std::vector<std::string>{"begin 5 ball"}));
    EXPECT_EQ(Count(), 0);
}

TEST_F(EntityInteractionsTest, ARunningOperatorThatEndsItsInteractionStopsTheRunThere) {
    Entity* ball = world.Add("ball", 4);
    // Supplies the "end 5 ball" line; the running operators are set up by hand below, as this
    // helper covers just the begin and end phases.
    GiveInteractionHandlers(*ball, log, {5});
    // The running phase is run by its caller, outside the listener: the end comes at once.
    KRIntrusivePointer<KRPropertyVector> running(new KRPropertyVector());
    auto* ender = new LoggingOperator(log, "running 5");
    ender->hook = [&](IKRPropertyContainer&) { End(keeper, ball, 5); };
    // Second in the list, behind the operator that ends the interaction. It must never reach the
    // log.
    IPropertyMapOperator* after = new LoggingOperator(log, "after the end");
    for (IPropertyMapOperator* op : {static_cast<IPropertyMapOperator*>(ender), after}) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetInt(*map, StringToken("EntityInteractionType"), 5);
        map->Set(StringToken("Operator"), OperatorObjectValue::MakeHandle(op));
        running->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(map.Get()));
    }
    KRPropertyMap::SetObject(*ball, StringToken("OnEntityInteractionRunning"), running.Get());
    Begin(keeper, ball, 5);
    EntityInteractionRegistry::Query query;
    query.initiator = EntityHandle(keeper, nullptr);
    query.target = EntityHandle(ball, nullptr);
    query.kind = 5;
    query.excludedKind = EntityInteractionListener::kTypeNone;
    auto* interaction =
        dynamic_cast<OperatorEntityInteraction*>(listener.GetRegistry().Find(query));
    ASSERT_NE(interaction, nullptr);

    // The first operator ends the interaction while this call is still on the stack, so OnRunning
    // must notice the removal and stop before the second operator. The pointer must not be used
    // afterwards.
    interaction->OnRunning();
    EXPECT_EQ(log, (std::vector<std::string>{"begin 5 ball", "running 5 ball", "end 5 ball"}));
    EXPECT_EQ(Count(), 0);
}

} // namespace
