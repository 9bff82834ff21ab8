/*
 * Checks how an entity collection finds, walks, removes and saves the entities added to it, both
 * alone and as a member of a composite. The helpers build entities from small property maps and
 * read a collection back through its First and Next cursor or through visitors and predicates.
 * Deletions are also announced on the message bus the collection was built with, and the tests
 * look at the result as soon as Send returns, so they rely on immediate delivery. Expected results
 * depend on the order of the Add calls, because entities may share a name, a description name or a
 * GUID.
 */
#include "world/EntityCollection.h"
#include "core/strings/GlobalTokens.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyValueMakers.h"
#include "properties/rules/IPredicate.h"
#include "tests/world/entities/WorldDoubles.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"
#include "world/WorldKeys.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// MakeEntity writes under these keys and NamePredicate reads kName back, so both sides must keep
// using the same tokens.
const StringToken kName("Name");
const StringToken kGUID("GUID");

// Without a description the key is left out of the map altogether, not stored as an empty string.
// The caller must hold on to the returned pointer, since the tests compare raw addresses taken
// from it.
KRIntrusivePointer<Entity> MakeEntity(const char* name, uint32_t guid,
                                      const char16_t* description = nullptr) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*map, kName, StringToken(name));
    KRPropertyMap::SetUnsignedIntValue(*map, kGUID, guid);
    if (description != nullptr) {
        KRPropertyMap::SetUnicodeString(*map, kWorldKeyDescriptionName,
                                        KRUnicodeString(description));
    }
    return KRIntrusivePointer<Entity>(new Entity(map.Get()));
}

// Uses the collection's own cursor, so calling this in the middle of another First/Next walk on
// the same collection would lose that walk's place.
std::vector<Entity*> Walk(IEntityCollection& collection) {
    std::vector<Entity*> seen;
    for (Entity* entity = collection.First(); entity != nullptr; entity = collection.Next()) {
        seen.push_back(entity);
    }
    return seen;
}

// Covers the two forms in which a deletion can arrive: with a handle that resolves to the entity,
// or with an id alone. The guid argument is read only when entity is null.
void AnnounceDeletion(KRMessageManager& bus, Entity* entity, uint32_t guid) {
    EntityHandleMessage message(MsgType::EntityDeleting);
    if (entity != nullptr) {
        message.SetEntityHandle(EntityHandle(entity, nullptr));
    } else {
        // A handle whose entity is already gone still carries its id.
        EntityHandle byId;
        byId.Assign(guid, nullptr);
        message.SetEntityHandle(byId);
    }
    bus.Send(&message);
}

class NamePredicate final : public IPredicate {
public:
    explicit NamePredicate(const char* name) : m_name(name) {}
    bool Evaluate(IKRPropertyContainer& map) override {
        // An entity without a name gives null here and counts as no match, so the predicate never
        // compares against a missing value.
        const StringToken* name = KRPropertyMap::FindValue<StringToken>(map, kName);
        return name != nullptr && *name == m_name;
    }

private:
    StringToken m_name;
};

// Makes the order of a ForEach visible: the visitor hands over entities and they are noted in the
// order of arrival. The pointers are plain, so the entities must still be alive when the list is
// checked.
class RecordingGraveyard final : public IEntityGraveyard {
public:
    void PutInGraveyard(Entity* entity) override { buried.push_back(entity); }
    std::vector<Entity*> buried;
};

TEST(EntityCollectionTest, AnEmptyCollectionFindsAndWalksNothing) {
    KRMessageManager bus;
    EntityCollection collection(&bus);
    EXPECT_EQ(collection.Count(), 0u);
    EXPECT_EQ(collection.First(), nullptr);
    // Next must stay null even though the First before it found nothing to stand on.
    EXPECT_EQ(collection.Next(), nullptr);
    NamePredicate any("Rock");
    std::vector<Entity*> selected;
    collection.Select(any, selected);
    EXPECT_TRUE(selected.empty());
    RecordingGraveyard graveyard;
    EntityManagerVisitor visitor(&graveyard);
    collection.ForEach(visitor);
    EXPECT_TRUE(graveyard.buried.empty());
    EXPECT_EQ(collection.FindByGUID(1), nullptr);
    EXPECT_EQ(collection.FindByName(StringToken("Rock")), nullptr);
}

// Two entities share a name and a description name, and two share GUID 1, so the tie-breaking rule
// of each lookup shows.
TEST(EntityCollectionTest, FindsTakeTheEarliestAndTheGuidIndexTheLatest) {
    KRMessageManager bus;
    EntityCollection collection(&bus);
    auto rockA = MakeEntity("Rock", 1, u"Objects/Rock");
    auto rockB = MakeEntity("Rock", 2, u"Objects/Rock");
    // Takes GUID 1 a second time. The add is accepted, the count goes to 3, and neither entity
    // pushes the other out of the collection.
    auto twin = MakeEntity("Twin", 1);
    collection.Add(rockA.Get());
    collection.Add(rockB.Get());
    collection.Add(twin.Get());
    EXPECT_EQ(collection.Count(), 3u);
    EXPECT_EQ(collection.FindByName(StringToken("Rock")), rockA.Get());
    EXPECT_EQ(collection.FindByDescriptionName(UnicodeStringToken(u"Objects/Rock")), rockA.Get());
    EXPECT_EQ(collection.FindByDescriptionName(UnicodeStringToken(u"Objects/Hut")), nullptr);
    // rockA was added first with GUID 1, but twin came later with the same GUID and now answers
    // for it. Lookups by name and description still give the earliest match.
    EXPECT_EQ(collection.FindByGUID(1), twin.Get());
    EXPECT_EQ(collection.FindByGUID(2), rockB.Get());

    NamePredicate rocks("Rock");
    std::vector<Entity*> selected;
    collection.Select(rocks, selected);
    // Select gathers every match in order of adding, where FindByName stops at the first. Twin is
    // left out because its name differs.
    EXPECT_EQ(selected, (std::vector<Entity*>{rockA.Get(), rockB.Get()}));

    RecordingGraveyard graveyard;
    EntityManagerVisitor visitor(&graveyard);
    EXPECT_EQ(visitor.GetVisitorType(), 26);
    collection.ForEach(visitor);
    // rockA is visited although the GUID lookup no longer returns it, so a walk must go over the
    // entities themselves and not over the GUID index.
    EXPECT_EQ(graveyard.buried, (std::vector<Entity*>{rockA.Get(), rockB.Get(), twin.Get()}));
}

// A visit that walks the same collection (an operator run on every entity that teleports one
// by name, which selects it) no longer ends the outer walk: each walk keeps its own place.
TEST(EntityCollectionTest, AWalkInsideAWalkLeavesTheOuterOneWhole) {
    KRMessageManager bus;
    auto a = MakeEntity("A", 1);
    auto b = MakeEntity("B", 2);
    auto c = MakeEntity("C", 3);
    // Placed first in the composite, so its walk has to pass over an empty member before it
    // reaches A, B and C.
    EntityCollection empty(&bus);
    EntityCollection plain(&bus);
    for (Entity* entity : {a.Get(), b.Get(), c.Get()}) {
        plain.Add(entity);
    }
    CompositeEntityCollection composite;
    composite.AddMember(&empty);
    composite.AddMember(&plain);
    for (IEntityCollection* collection :
         {static_cast<IEntityCollection*>(&plain), static_cast<IEntityCollection*>(&composite)}) {
        // Runs a full Select on the walked collection from inside each visit. A visitor is built
        // anew for each of the two collections, so its counters start from zero.
        class Nested final : public EntityVisitor {
        public:
            explicit Nested(IEntityCollection& walked) : m_walked(walked) {}
            bool Visit(Entity* entity) override {
                seen.push_back(entity);
                NamePredicate named("C");
                std::vector<Entity*> found;
                m_walked.Select(named, found);
                selected += found.size();
                // Returning true lets the outer walk go on to the next entity.
                return true;
            }
            std::vector<Entity*> seen;
            size_t selected = 0;

        private:
            IEntityCollection& m_walked;
        } nested(*collection);
        collection->ForEach(nested);
        EXPECT_EQ(nested.seen, (std::vector<Entity*>{a.Get(), b.Get(), c.Get()}));
        // Three visits with one match for "C" in each give 3. A smaller number would mean that an
        // inner walk had disturbed the outer one or had been cut short itself.
        EXPECT_EQ(nested.selected, 3u);
    }
}

TEST(EntityCollectionTest, FindByPhysicsKindAsksComponentsThatAreNotBusy) {
    KRMessageManager bus;
    EntityCollection collection(&bus);
    auto none = MakeEntity("None", 1);
    auto busy = MakeEntity("Busy", 2);
    auto ready = MakeEntity("Ready", 3);
    auto* busyPhysics = new RecordingPhysicsComponent();
    // With this flag set the component is passed over, although its kind is also 4 and its entity
    // comes earlier than Ready.
    busyPhysics->anyObject = true;
    busyPhysics->objectKind = 4;
    busy->Set(StringToken("PhysicsComponent"), PhysicsComponentValue::MakeHandle(busyPhysics));
    auto* readyPhysics = new RecordingPhysicsComponent();
    readyPhysics->objectKind = 4;
    ready->Set(StringToken("PhysicsComponent"), PhysicsComponentValue::MakeHandle(readyPhysics));
    for (Entity* entity : {none.Get(), busy.Get(), ready.Get()}) {
        collection.Add(entity);
    }
    // None has no physics component at all, so the search must get past a missing one, then past
    // the busy one, to reach Ready.
    EXPECT_EQ(collection.FindByPhysicsKind(4), ready.Get());
    EXPECT_EQ(collection.FindByPhysicsKind(5), nullptr);
    // Two lookups have run by now, so a count of 1 shows that neither kept a reference to the
    // component.
    EXPECT_EQ(readyPhysics->GetRefCount(), 1);
}

TEST(EntityCollectionTest, DeletingOneOfTwoEntitiesOfAGuidRemovesThatOne) {
    // Both orders, and the entity already gone (found by its GUID alone).
    struct Case {
        const char* label;
        int deleted; // 0 first added, 1 second added
        // False sends the GUID without an entity, and then the deleted field plays no part in
        // choosing what goes.
        bool resolves;
        int remaining;
    };
    const Case cases[] = {
        {"later deleted", 1, true, 0},
        {"earlier deleted", 0, true, 1},
        {"gone, by GUID: the earliest goes", 1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        KRMessageManager bus;
        EntityCollection collection(&bus);
        KRIntrusivePointer<Entity> pair[2] = {MakeEntity("First", 8), MakeEntity("Second", 8)};
        collection.Add(pair[0].Get());
        collection.Add(pair[1].Get());
        // With both entities on GUID 8 the index names Second. Deleting Second must hand the index
        // back to First, while deleting First must leave it alone. Given the GUID alone, First is
        // removed, even though a lookup by that GUID would have returned Second.
        AnnounceDeletion(bus, c.resolves ? pair[c.deleted].Get() : nullptr, 8);
        EXPECT_EQ(Walk(collection), std::vector<Entity*>{pair[c.remaining].Get()});
        // The one left is still found by its GUID.
        EXPECT_EQ(collection.FindByGUID(8), pair[c.remaining].Get());
    }
}

TEST(EntityCollectionTest, RemovingWhatIsNotHeldKeepsEveryEntryAndUnknownDeletionsChangeNothing) {
    KRMessageManager bus;
    EntityCollection collection(&bus);
    auto held = MakeEntity("Held", 4);
    // Shares GUID 4 with the held entity, so a Remove that matched by GUID instead of by address
    // would take out the wrong one.
    auto stranger = MakeEntity("Stranger", 4);
    collection.Add(held.Get());
    collection.Remove(stranger.Get());
    collection.RemoveByGUID(99);
    AnnounceDeletion(bus, nullptr, 77);
    EXPECT_EQ(collection.FindByGUID(4), held.Get());
    EXPECT_EQ(collection.Count(), 1u);
    // Removing the entity really held must clear both the walk order and the GUID lookup.
    collection.Remove(held.Get());
    EXPECT_EQ(collection.FindByGUID(4), nullptr);
    EXPECT_EQ(collection.Count(), 0u);
}

TEST(EntityCollectionTest, RemovingTheCurrentElementSkipsTheNextOneOfTheWalk) {
    KRMessageManager bus;
    EntityCollection collection(&bus);
    auto a = MakeEntity("A", 1);
    auto b = MakeEntity("B", 2);
    auto c = MakeEntity("C", 3);
    auto d = MakeEntity("D", 4);
    for (Entity* entity : {a.Get(), b.Get(), c.Get(), d.Get()}) {
        collection.Add(entity);
    }
    EXPECT_EQ(collection.First(), a.Get());
    EXPECT_EQ(collection.Next(), b.Get());
    // The cursor stands at position 1, on B. Taking B out moves C into position 1, and the
    // following Next goes to position 2, which is D, so C is never seen. Code that removes
    // entities during such a walk must allow for this.
    collection.Remove(b.Get());
    // The cursor is shared and not adjusted.
    EXPECT_EQ(collection.Next(), d.Get());
    EXPECT_EQ(collection.Next(), nullptr);
}

TEST(EntityCollectionTest, ACompositeWalksItsMembersInOrderAndIgnoresAdds) {
    KRMessageManager bus;
    EntityCollection empty(&bus);
    EntityCollection pair(&bus);
    auto a = MakeEntity("A", 1);
    auto b = MakeEntity("B", 2);
    pair.Add(a.Get());
    pair.Add(b.Get());
    CompositeEntityCollection composite;
    composite.AddMember(&empty);
    composite.AddMember(&pair);
    EXPECT_EQ(Walk(composite), (std::vector<Entity*>{a.Get(), b.Get()}));
    EXPECT_EQ(composite.Count(), 2u);
    auto c = MakeEntity("C", 3);
    // The composite passes the entity to neither member, so the count stays 2 and a lookup for "C"
    // finds nothing. Entities have to be added to a member directly.
    composite.Add(c.Get());
    EXPECT_EQ(composite.Count(), 2u);
    EXPECT_EQ(composite.FindByGUID(2), b.Get());
    EXPECT_EQ(composite.FindByName(StringToken("A")), a.Get());
    EXPECT_EQ(composite.FindByName(StringToken("C")), nullptr);

    // A composite without members must answer a walk with null, just as one holding empty members
    // would.
    CompositeEntityCollection none;
    EXPECT_EQ(none.First(), nullptr);
    EXPECT_EQ(none.Next(), nullptr);
}

TEST(EntityCollectionTest, WritesEachMapWithItsTransformUnderEntities) {
    KRMessageManager bus;
    EntityCollection collection(&bus);
    auto referenced = MakeEntity("Referenced", 1);
    // An entity carrying this file name is expected to be saved in the same form as the plain one,
    // with its whole map in the list.
    referenced->Set(kTokenXMLRefFileName,
                    NewUnicodeStringPropertyValue(KRUnicodeString(u"Data/Rock.xml")));
    referenced->SetPosition(1.0f, 2.0f, 3.0f);
    auto plain = MakeEntity("Plain", 2);
    collection.Add(referenced.Get());
    collection.Add(plain.Get());

    KRIntrusivePointer<KRPropertyMap> saved(new KRPropertyMap());
    collection.WriteEntities(*saved);
    KRIntrusivePointer<KRPropertyVector> list;
    // A fatal check, because the lines below dereference the list.
    ASSERT_TRUE(KRPropertyMap::GetObjectRef(*saved, kWorldKeyEntities, list));
    ASSERT_EQ(list->Count(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        const KRPropertyVectorElement* element = list->ElementAt(i);
        EXPECT_EQ(element->typeCode, 16);
        auto* map = PayloadAs<MapPropertyValue>(element->holder->GetValue());
        ASSERT_NE(map, nullptr);
        // Compares addresses: the saved list holds the entity's own map, not a copy, so a later
        // change to that map would show in the saved data too.
        EXPECT_EQ(map->Get(), i == 0 ? referenced->GetPropertyMap() : plain->GetPropertyMap());
        // Required for both entities, including Plain, whose position was never set here.
        EXPECT_NE(KRPropertyMap::FindValue<Matrix44>(*map->Get(), kWorldKeyTransform), nullptr);
    }
}

} // namespace
