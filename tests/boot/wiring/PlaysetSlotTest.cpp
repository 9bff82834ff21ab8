/*
 * Runs HoldsOtherThanDefaultItem over a table of slots, each built afresh from property maps. A
 * slot's map may refer to a building point, which lists the default descriptions, and the item in
 * the slot is a handle stored on either of the two. The answer is false only for a living item
 * whose description matches a default of a linked building point. The items are held by local
 * pointers throughout, because a handle alone does not keep its entity alive.
 */
#include "boot/world/PlaysetObjects.h"
#include "core/refs/EntityHandle.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "world/Entity.h"

#include <gtest/gtest.h>

#include <string>

// Whether a playset slot holds something other than its default item, as its button tells
// the movie.
namespace {

KRIntrusivePointer<Entity> Item(const char16_t* description) {
    // Shared by all calls and raised before use, so the items get 701, 702 and so on, and two
    // items with the same description still differ.
    static uint32_t guid = 700;
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), ++guid);
    KRPropertyMap::SetUnicodeString(*map, StringToken("DescriptionName"),
                                    KRUnicodeString(description));
    return KRIntrusivePointer<Entity>(new Entity(map.Get()));
}

// A building point whose defaults are a hut, written as text, and a bench, as a token.
KRIntrusivePointer<KRPropertyMap> BuildingPoint() {
    KRIntrusivePointer<KRPropertyVector> defaults(new KRPropertyVector());
    defaults->AppendValue(KRPropertyType::UnicodeString,
                          KRPropertyValueRef::Make(new UnicodeStringValue(
                              KRUnicodeString(u"Objects/Sample/Data/SampleHut.dsc"))));
    // The items store their description as Unicode text, so matching this entry means comparing
    // text with a token.
    defaults->AppendValue(KRPropertyType::StringToken,
                          KRPropertyValueRef::Make(new StringTokenValue(StringToken("Bench"))));
    KRIntrusivePointer<KRPropertyMap> point(new KRPropertyMap());
    KRPropertyMap::SetObject(*point, StringToken("DefaultBuildItemDescriptionSet"), defaults.Get());
    return point;
}

TEST(PlaysetSlot, OnlyADefaultItemBuiltInTheSlotIsItsDefault) {
    const KRIntrusivePointer<Entity> hut = Item(u"objects/sample/data/SAMPLEHUT.dsc");
    const KRIntrusivePointer<Entity> bench = Item(u"Bench");
    const KRIntrusivePointer<Entity> swing = Item(u"Objects/Sample/Data/SampleSwing.dsc");
    const KRIntrusivePointer<Entity> unnamed = Item(u"");
    KRIntrusivePointer<Entity> gone = Item(u"Bench");
    // The handle has to be taken while the item lives; the next line then drops the only pointer
    // to it. Its description would match the bench, so only its absence can make the answer true.
    const EntityHandle goneHandle(gone.Get(), nullptr);
    gone = KRIntrusivePointer<Entity>();
    enum class Where { Slot, Point, Nowhere };
    struct Case {
        const char* name;
        bool point;
        // Where the item's handle is written: on the slot, on its building point, or on neither.
        Where where;
        EntityHandle item;
        bool other;
    };
    const Case cases[] = {
        {"the hut, in another letter case", true, Where::Slot, EntityHandle(hut.Get(), nullptr),
         false},
        {"the bench", true, Where::Slot, EntityHandle(bench.Get(), nullptr), false},
        {"the hut, recorded on the building point", true, Where::Point,
         EntityHandle(hut.Get(), nullptr), false},
        {"a swing", true, Where::Slot, EntityHandle(swing.Get(), nullptr), true},
        {"an item without description", true, Where::Slot, EntityHandle(unnamed.Get(), nullptr),
         true},
        {"an item that has gone", true, Where::Slot, goneHandle, true},
        {"nothing", true, Where::Nowhere, EntityHandle(), true},
        {"no building point", false, Where::Slot, EntityHandle(hut.Get(), nullptr), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KRIntrusivePointer<KRPropertyMap> slot(new KRPropertyMap());
        // Made anew for each case, so a handle written on the point in one case cannot leak into
        // the next. It is linked to the slot only if the case asks for it.
        KRIntrusivePointer<KRPropertyMap> point = BuildingPoint();
        if (c.point) {
            KRPropertyMap::SetMapValue(*slot, StringToken("BuildingPoint"), point.Get());
        }
        const KRIntrusivePointer<Entity> entity(new Entity(slot.Get()));
        // Build mode writes the item on the slot entity once it is in the world.
        if (c.where == Where::Slot) {
            KRPropertyMap::SetEntityHandle(*entity, StringToken("SpawnedEntity"), c.item);
        } else if (c.where == Where::Point) {
            // Written after the point was linked, so the expected match depends on the slot
            // referring to this same map and not to a copy.
            KRPropertyMap::SetEntityHandle(*point, StringToken("SpawnedEntity"), c.item);
        }
        EXPECT_EQ(HoldsOtherThanDefaultItem(*entity), c.other);
    }
}

} // namespace
