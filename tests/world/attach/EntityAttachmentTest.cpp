/*
 * Tests how a child entity is hung on a parent and kept in place, and how attachment groups are
 * read from property maps. The attachment tests share a fixture with a message bus, a manager and
 * an offset two units along z: they build a parent and a child, call Attach and Update, and read
 * the child's world matrix. In the simple cases its translation shows which parts took effect,
 * since the parent moves along x, the node adds 1 in y and the offset 2 in z. The group test needs
 * no manager; it builds the property maps by hand and queries the set made from them.
 */
#include "world/attach/EntityAttachment.h"
#include "core/math/Vector3.h"
#include "messages/KRMessageManager.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "tests/world/attach/AttachDoubles.h"
#include "tests/world/entities/WorldDoubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class EntityAttachmentTest : public ::testing::Test {
protected:
    // A parent whose model has a node "Hand" one unit up.
    KRIntrusivePointer<Entity> MakeParent(int32_t motionType) {
        KRIntrusivePointer<Entity> parent = MakeAttachEntity("Parent", 1, motionType);
        auto* model = new TableModelComponent();
        model->AddNode("Hand", Vector3(0.0f, 1.0f, 0.0f));
        parent->Set(kWorldKeyModelComponent, ModelComponentValue::MakeHandle(model));
        return parent;
    }
    // Replaces the whole world matrix by a translation along x, so an earlier rotation, scale or y
    // and z position is gone.
    static void MoveTo(Entity& entity, float x) {
        Matrix44 m;
        m.Translation(x, 0.0f, 0.0f);
        entity.SetWorldMatrix(m, false);
    }
    // Row 3 holds the translation because points are multiplied as row vectors; that is why the
    // products below read offset * node * parent from left to right.
    static float X(const Entity& entity) { return entity.GetWorldMatrix().At(3, 0); }
    static float Y(const Entity& entity) { return entity.GetWorldMatrix().At(3, 1); }

    // Declared before the manager, which is given its address: members are destroyed in reverse
    // order, so the bus outlives the manager.
    KRMessageManager bus;
    AttachmentManager manager{&bus, &GetEntityAttachmentFactory()};
    Matrix44 offset = [] {
        Matrix44 m;
        m.Translation(0.0f, 0.0f, 2.0f);
        return m;
    }();
};

// Motion type 1 on the parent gives a limited number of placements. Attach makes the first and
// each Update one more up to kFixedUpdates; after that the parent can move without its child.
TEST_F(EntityAttachmentTest, AFixedParentPlacesItsChildElevenTimesThenLeavesIt) {
    KRIntrusivePointer<Entity> parent = MakeParent(1);
    KRIntrusivePointer<Entity> child = MakeAttachEntity("Saddle", 7, 1);
    MoveTo(*parent, 5.0f);
    manager.Attach(child.Get(), parent.Get(), StringToken("Hand"), offset);
    IAttachment* record = manager.FindEntityAttachment(child.Get());
    ASSERT_EQ(record, nullptr) << "active from the next flush";
    // Attach placed it once already: offset, then the node, then the parent.
    EXPECT_EQ(X(*child), 5.0f);
    EXPECT_EQ(Y(*child), 1.0f);
    EXPECT_EQ(child->GetWorldMatrix().At(3, 2), 2.0f);
    EXPECT_TRUE(*child->GetValueOrDefault<bool>(kWorldKeyAttached, nullptr));
    EXPECT_EQ(*child->GetValueOrDefault<uint32_t>(kWorldKeyParentGUID, nullptr), 1u);

    // Starts at 2 because the placement made by Attach counts as the first. With a limit of 11 the
    // loop runs ten updates, and the child has to match the parent's x after each.
    for (int frame = 2; frame <= EntityAttachment::kFixedUpdates; ++frame) {
        MoveTo(*parent, static_cast<float>(frame));
        manager.Update();
        EXPECT_EQ(X(*child), static_cast<float>(frame)) << "update " << frame;
    }
    // Looked up again because the record can be found only once an Update has run.
    record = manager.FindEntityAttachment(child.Get());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetName(), StringToken("Saddle"));
    EXPECT_EQ(record->GetId(), 7u);
    EXPECT_EQ(record->GetParent(), parent.Get());
    // The placements are used up, so the child must keep the x of the last one and not jump to 40.
    for (int frame = 0; frame < 3; ++frame) {
        MoveTo(*parent, 40.0f);
        manager.Update();
    }
    EXPECT_EQ(X(*child), static_cast<float>(EntityAttachment::kFixedUpdates));
}

// Parent and child have motion type 2 here, and 20 updates go past the limit of the fixed case.
// The child's y stays 0 because without a bone the height of Hand is not applied.
TEST_F(EntityAttachmentTest, WithoutABoneTheChildFollowsTheParentEveryFrame) {
    KRIntrusivePointer<Entity> parent = MakeParent(2);
    KRIntrusivePointer<Entity> child = MakeAttachEntity("Toy", 8, 2);
    manager.Attach(child.Get(), parent.Get(), StringToken(), offset);
    for (int frame = 1; frame <= 20; ++frame) {
        MoveTo(*parent, static_cast<float>(frame));
        manager.Update();
    }
    EXPECT_EQ(X(*child), 20.0f);
    EXPECT_EQ(Y(*child), 0.0f);
    EXPECT_EQ(child->GetWorldMatrix().At(3, 2), 2.0f);
}

// The offset is in the frame of the node (or of the parent without a bone): with the parent
// scaled, yawed and moved, and a turned offset, the child is at offset x node x parent.
TEST_F(EntityAttachmentTest, TheOffsetTurnsAndScalesWithTheNodeAndTheParent) {
    // The scale of 2 and the quarter turn make a wrong order of factors visible: for example,
    // Hand's height of 1 has to come out as 2 in the world.
    Matrix44 place;
    place.FromTranslationRotationScale({5, 0, -1}, {0, 1.5707964f, 0}, {2, 2, 2});
    Matrix44 turned;
    turned.FromTranslationRotationScale({0, 0, 2}, {0, 0.5f, 0}, {1, 1, 1});
    Matrix44 hand;
    hand.Translation(0.0f, 1.0f, 0.0f);
    const struct {
        const char* bone;
        Matrix44 expected;
    } cases[] = {{"Hand", turned * hand * place}, {"", turned * place}};
    std::vector<KRIntrusivePointer<Entity>> kept;
    uint32_t id = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bone);
        KRIntrusivePointer<Entity> parent = MakeParent(1);
        parent->SetWorldMatrix(place, false);
        // Each case gets an id of its own, 21 and then 22, because the manager still holds the
        // record of the case before.
        KRIntrusivePointer<Entity> child = MakeAttachEntity("Toy", ++id, 1);
        manager.Attach(child.Get(), parent.Get(), StringToken(c.bone), turned);
        manager.Update();
        for (int k = 0; k < 16; ++k) {
            EXPECT_NEAR(child->GetWorldMatrix().m[k], c.expected.m[k], 1e-4f) << k;
        }
        // The manager's records refer to both until the test ends.
        kept.push_back(parent);
        kept.push_back(child);
    }
}

// The parent's model has only the node Hand, so asking for Tail makes Attach fail. Both earlier
// values of the flag are tried, since a failure that just wrote false would pass with the first
// alone.
TEST_F(EntityAttachmentTest, AFailedAttachLeavesTheChildAsItWas) {
    KRIntrusivePointer<Entity> parent = MakeParent(2);
    // Entities always carry "Attached"; whatever it said before comes back.
    for (const bool before : {false, true}) {
        KRIntrusivePointer<Entity> child = MakeAttachEntity("Hat", 9, 1);
        KRPropertyMap::SetBool(*child, kWorldKeyAttached, before);
        manager.Attach(child.Get(), parent.Get(), StringToken("Tail"), offset);
        // A record shows up only after an update, so without this call the lookup would find
        // nothing even if Attach had succeeded.
        manager.Update();
        EXPECT_EQ(manager.FindEntityAttachment(child.Get()), nullptr) << before;
        const bool* attached = child->GetValueOrDefault<bool>(kWorldKeyAttached, nullptr);
        ASSERT_NE(attached, nullptr) << before;
        EXPECT_EQ(*attached, before);
        EXPECT_FALSE(child->Get(kWorldKeyParentGUID)->HasValue()) << before;
    }
}

// One "AttachmentGroups" element; null fields are left out.
KRIntrusivePointer<KRPropertyMap> Group(const char* name, const bool* optional, const char* bone,
                                        std::initializer_list<const char*> attachments) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    if (name != nullptr) {
        KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken(name));
    }
    if (optional != nullptr) {
        KRPropertyMap::SetBool(*map, StringToken("Optional"), *optional);
    }
    if (bone != nullptr) {
        KRPropertyMap::SetStringToken(*map, StringToken("RigidBoneName"), StringToken(bone));
    }
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const char* attachment : attachments) {
        list->AppendValue(KRPropertyType::StringToken, MakeStringTokenValue(attachment));
    }
    KRPropertyMap::SetObject(*map, StringToken("Attachments"), list.Get());
    return map;
}

TEST(AttachmentGroupSetTest, ReadsNamedGroupsWithTheirDefaults) {
    const bool no = false;
    KRIntrusivePointer<KRPropertyVector> groups(new KRPropertyVector());
    for (const auto& group :
         {Group("Saddles", nullptr, nullptr, {"Saddle", "Blanket"}),
          Group(nullptr, &no, "Spine", {"Lost"}), Group("Bells", &no, "Neck", {"Bell"})}) {
        // The loop's own references end with the loop; from then on the maps live by the
        // references held in the list.
        groups->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(group.Get()));
    }
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    KRPropertyMap::SetObject(*description, StringToken("AttachmentGroups"), groups.Get());

    const AttachmentGroupSet set(*description);
    EXPECT_EQ(set.Count(), 2u) << "the unnamed element is skipped";
    const AttachmentDescriptor* saddles = set.FindGroup(StringToken("Saddles"));
    ASSERT_NE(saddles, nullptr);
    // Saddles gives neither Optional nor RigidBoneName, so these are the defaults: optional, and
    // no bone.
    EXPECT_TRUE(saddles->optional);
    EXPECT_TRUE(saddles->rigidBoneName.IsEmpty());
    const AttachmentDescriptor* bells = set.FindGroup(StringToken("Bells"));
    ASSERT_NE(bells, nullptr);
    EXPECT_FALSE(bells->optional);
    EXPECT_EQ(bells->rigidBoneName, StringToken("Neck"));
    EXPECT_EQ(set.FindGroup(StringToken("Lost")), nullptr);

    // Starts with an entry to show that collecting appends. Bell comes before Saddle although its
    // group was added last, while Saddle and Blanket keep the order of their own list.
    std::vector<StringToken> all{StringToken("Before")};
    set.CollectAttachments(all);
    EXPECT_EQ(all, (std::vector<StringToken>{StringToken("Before"), StringToken("Bell"),
                                             StringToken("Saddle"), StringToken("Blanket")}));
    // A map without the AttachmentGroups key gives an empty set.
    const KRPropertyMap none;
    EXPECT_EQ(AttachmentGroupSet(none).Count(), 0u);
}

} // namespace
