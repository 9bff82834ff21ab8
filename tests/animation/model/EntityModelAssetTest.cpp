/*
 * Checks how a model container becomes an entity model asset: template bodies with properties,
 * joints and frames, pose sets, scene nodes and climbing edges. Many of the tests assemble a small
 * XML model from string helpers, load it, build the asset and compare it with numbers that can be
 * worked out from the XML; a few load sample model files instead. Later steps are followed too:
 * physics components clone the templates, a cache shares them between assets, views pose the
 * skeletons, and a physics world moves the bodies. Errors are gathered in a sink whose texts are
 * compared, so the wording of reports counts as behaviour here.
 */
#include "animation/model/EntityModelAsset.h"
#include "../../physics/world/PhysicsTestWorld.h"
#include "ModelAssetFixtures.h"
#include "animation/model/EntityModelAssetView.h"
#include "animation/model/LocalFrameSet.h"
#include "physics/PhysicsBodies.h"
#include "physics/PhysicsComponent.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"
#include "properties/xml/IErrorSink.h"
#include "world/EntityComponents.h"
#include "world/construction/NavigationRegistration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

// Keeps reports in the order they arrive, so a test can check both how many there were and what
// they said.
class AssetErrors final : public IErrorSink {
public:
    void Report(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

// The size is given as full edge lengths, not halves. The extra text is pasted in directly after
// the mass attribute, so it has to begin with a space.
std::string BoxBody(const std::string& name, const std::string& size,
                    const std::string& extra = "") {
    return "<body name=\"" + name + "\" shape=\"1\" size=\"" + size + "\" mass=\"1\"" + extra +
           "/>";
}

// Joints name their bodies by position in the bodies text, counting from 0, so reordering the
// bodies changes what a joint connects. The constraints element is left out altogether when there
// are none. The id "sys" turns up again in the expected error reports.
std::string PhysicsXml(const std::string& bodies, const std::string& constraints = "") {
    return "<physicsSystem id=\"sys\" name=\"sys\"><bodies>" + bodies + "</bodies>" +
           (constraints.empty() ? "" : "<constraints>" + constraints + "</constraints>") +
           "</physicsSystem><physicsData name=\"data\" systems=\"sys\"/>";
}

std::string SceneXml(const std::string& nodes) {
    return "<scene name=\"s\"><nodes>" + nodes + "</nodes></scene>";
}

// Null can mean that the XML did not load or that the container gave no asset. The local container
// reference is dropped on return, so whatever a test reads afterwards has to be kept alive by the
// asset itself.
KRIntrusivePointer<EntityModelAsset> BuildFrom(const std::string& xml,
                                               AssetErrors* errors = nullptr) {
    KRIntrusivePointer<HkxContainerResource> container = LoadModelXml(xml);
    return container != nullptr ? BuildEntityModelAsset(*container, errors) : nullptr;
}

} // namespace

// The shapes' own boxes count: B's placement, a quarter turn about z, changes nothing.
TEST(EntityModelAssetTest, ExtentsAndVolumeComeFromTheShapeBoxesWithoutTolerance) {
    // The half extents are the largest per axis over both boxes: A gives 1, 0.5, 0.5 and B gives
    // 0.5, 1.5, 0.5, which makes 1, 1.5, 0.5. The volumes add up to 2 + 3 = 5. If B's turn
    // counted, its long side would lie along x and the x value would be 1.5.
    auto asset = BuildFrom(
        PhysicsXml(
            BoxBody("A", "2 1 1") +
            BoxBody("B", "1 3 1", " position=\"5 0 0\" rotation=\"0 0 0.70710677 0.70710677\"")) +
        SceneXml("<node name=\"root\"/>"));
    ASSERT_NE(asset, nullptr);
    const float* half = asset->GetPhysics().GetHalfExtents();
    EXPECT_FLOAT_EQ(half[0], 1.0f);
    EXPECT_FLOAT_EQ(half[1], 1.5f);
    EXPECT_FLOAT_EQ(half[2], 0.5f);
    EXPECT_FLOAT_EQ(asset->GetTotalVolume(), 5.0f);
    EXPECT_EQ(asset->GetBodyCount(), 2);
    EXPECT_EQ(asset->GetPhysics().FindBody("B"), asset->GetBody(1));
    EXPECT_EQ(asset->GetPhysics().FindBody("C"), nullptr);
    // The bodies are templates: in no world.
    EXPECT_EQ(asset->GetBody(0)->GetWorld(), nullptr);
}

// The nodes' attributes become the bodies' properties; a query id of 0 gives none.
TEST(EntityModelAssetTest, BodiesTakeTheAttributesOfTheNodesOfTheirNames) {
    // Nodes and bodies are matched by name alone. C has no node of its name and so must end up
    // without a trigger property.
    auto asset = BuildFrom(
        PhysicsXml(BoxBody("A", "1 1 1") + BoxBody("B", "1 1 1") + BoxBody("C", "1 1 1")) +
        SceneXml(NodeXml("A", ValueXml("hkTriggerId", 1, "4") + ValueXml("hkSurfaceType", 1, "3") +
                                  ValueXml("hkSurfaceSound", 1, "2") + ValueXml("hkSlide", 3, "1") +
                                  ValueXml("hkQueryId", 1, "0") +
                                  ValueXml("hkClimbingRadius", 2, "0.5")) +
                 NodeXml("B", ValueXml("hkQueryId", 1, "677"))));
    ASSERT_NE(asset, nullptr);
    const PhysicsBody& a = *asset->GetBody(0);
    EXPECT_EQ(a.GetPropertyInt(BodyKey::kTrigger), 4);
    EXPECT_EQ(a.GetPropertyInt(BodyKey::kSurfaceType), 3);
    EXPECT_EQ(a.GetPropertyInt(BodyKey::kSoundSurface), 2);
    EXPECT_EQ(a.GetPropertyInt(BodyKey::kSlideSurface), 1);
    EXPECT_FALSE(a.HasProperty(BodyKey::kQueryRole));
    EXPECT_FLOAT_EQ(a.GetPropertyFloat(BodyKey::kClimbRadius), 0.5f);
    EXPECT_EQ(asset->GetBody(1)->GetPropertyInt(BodyKey::kQueryRole), 677);
    EXPECT_FALSE(asset->GetBody(2)->HasProperty(BodyKey::kTrigger));

    std::deque<PhysicsBody*> queried;
    // The result says whether a body was found. The second search finds none and must leave the
    // list as the first one filled it, which the size of 1 then confirms.
    EXPECT_TRUE(asset->GetPhysics().CollectBodiesWithProperty(BodyKey::kQueryRole, queried));
    EXPECT_FALSE(asset->GetPhysics().CollectBodiesWithProperty(BodyKey::kFixedMark, queried));
    ASSERT_EQ(queried.size(), 1u);
    EXPECT_EQ(queried.front(), asset->GetBody(1));
}

// A property already on a body wins over the node's attribute: the surface type stays 6 although
// the node says 3, while the missing trigger is filled in with 8. A surface sound that stands
// alone on its node is not applied, unlike the one beside other attributes in the test above.
TEST(EntityModelAssetTest, PresentKeysStayAndSurfaceSoundsAloneApplyNothing) {
    auto container = LoadModelXml(SceneXml(
        NodeXml("A", ValueXml("hkSurfaceType", 1, "3") + ValueXml("hkTriggerId", 1, "8"))));
    ASSERT_NE(container, nullptr);
    BodyDesc desc;
    desc.shape = Shape::MakeSphere(1.0f);
    // The body is made by hand because its surface type has to be set before the scene attributes
    // are applied, which building a whole asset would not allow.
    std::vector<PhysRef<Body>> bodies{Body::Create(desc)};
    bodies[0]->SetName("A");
    bodies[0]->SetPropertyInt(BodyKey::kSurfaceType, 6);
    ApplySceneAttributes(SceneAttributeTable(container->GetScene()), bodies);
    EXPECT_EQ(bodies[0]->GetPropertyInt(BodyKey::kSurfaceType), 6);
    EXPECT_EQ(bodies[0]->GetPropertyInt(BodyKey::kTrigger), 8);

    auto sounds = BuildFrom(PhysicsXml(BoxBody("A", "1 1 1")) +
                            SceneXml(NodeXml("A", ValueXml("hkSurfaceSound", 1, "4"))));
    ASSERT_NE(sounds, nullptr);
    EXPECT_FALSE(sounds->GetBody(0)->HasProperty(BodyKey::kSoundSurface));
}

// No scene, or a scene without nodes, gives no asset, and whatever was built on the way goes
// (the leak checker watches); a file without physics data gives an asset without bodies.
TEST(EntityModelAssetTest, NoSceneOrNoRootGivesNothingAndNoPhysicsGivesNoBodies) {
    // There is physics data here but no scene element at all; the next container has a scene whose
    // node list is empty.
    EXPECT_EQ(BuildFrom(PhysicsXml(BoxBody("A", "1 1 1"))), nullptr);
    auto container = LoadModelXml(PhysicsXml(BoxBody("A", "1 1 1")) +
                                  "<skeleton id=\"k\" name=\"k\"><bones><bone name=\"b\"/></bones>"
                                  "</skeleton><animation skeletons=\"k\"/>" +
                                  SceneXml(""));
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(BuildEntityModelAsset(*container), nullptr);
    // A count of 1 means that the failed build kept no reference to the container; the test's own
    // pointer is the one left.
    EXPECT_EQ(container->GetRefCount(), 1);

    auto bare = BuildFrom(SceneXml("<node name=\"root\"/>"));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetBodyCount(), 0);
    EXPECT_EQ(bare->GetPhysics().GetConstraintCount(), 0);
    // Without bodies the volume and extents must be plain zeros rather than leftovers of an unset
    // minimum or maximum.
    EXPECT_EQ(bare->GetTotalVolume(), 0.0f);
    EXPECT_EQ(bare->GetPhysics().GetHalfExtents()[1], 0.0f);
    PoseHolderList holders;
    bare->FillPoseHolders(holders);
    EXPECT_EQ(holders.Count(), 0u);
    EXPECT_EQ(bare->GetFirstPose(), nullptr);
}

// Head exists in both skeletons, as bone 1 of the first and bone 2 of the second, and the later
// one has to win. Root is only in the first, so the search must still fall back to set 0. Names
// are compared with case, so "head" is not found.
TEST(EntityModelAssetTest, BonesAreFoundInTheLaterPoseSetAndOnlyTheFirstHolderIsMade) {
    auto asset = BuildFrom(
        "<skeleton id=\"first\" name=\"first\"><bones><bone name=\"Root\"/>"
        "<bone name=\"Head\" parent=\"0\"/></bones></skeleton>"
        "<skeleton id=\"second\" name=\"second\"><bones><bone name=\"Hip\"/>"
        "<bone name=\"Tail\" parent=\"0\"/><bone name=\"Head\" parent=\"0\"/></bones></skeleton>"
        "<animation skeletons=\"first second\"/>" +
        SceneXml("<node name=\"root\"/>"));
    ASSERT_NE(asset, nullptr);
    // Both start at -1, which is no valid index, so a search that succeeds without writing its
    // results would be noticed.
    int32_t set = -1;
    int32_t bone = -1;
    ASSERT_TRUE(asset->GetPoseSets().FindBone("Head", set, bone));
    EXPECT_EQ(set, 1);
    EXPECT_EQ(bone, 2);
    EXPECT_TRUE(asset->GetPoseSets().FindBone("Root", set, bone));
    EXPECT_EQ(set, 0);
    EXPECT_FALSE(asset->GetPoseSets().FindBone("head", set, bone));

    PoseHolderList holders;
    // The asset's first pose is the one placed in this list, so the holders have to be filled
    // before GetFirstPose is asked for it.
    asset->FillPoseHolders(holders);
    ASSERT_EQ(holders.Count(), 1u);
    EXPECT_EQ(holders.At(0).skeleton->name, "first");
    EXPECT_EQ(asset->GetFirstPose(), holders.At(0).pose.get());

    // Releasing the model empties the pose sets although the asset object itself lives on.
    asset->ReleaseModel();
    EXPECT_EQ(asset->GetPoseSets().Count(), 0);
}

// The filter value 65541 is 65536 + 5: its low half equals B's whole value, but the upper half
// differs. A search for 5 must therefore return B alone, under its body index 2.
TEST(EntityModelAssetTest, JointsFilterInfoTagsAndBitFlags) {
    auto asset =
        BuildFrom(PhysicsXml(BoxBody("A", "1 1 1", " filterInfo=\"65541\"") +
                                 BoxBody("Water", "4 1 4", " filterInfo=\"22\" motion=\"2\"") +
                                 BoxBody("B", "1 1 1", " filterInfo=\"5\" position=\"0 1 0\""),
                             "<joint kind=\"1\" first=\"0\" second=\"2\" pivotFirst=\"0 0.5 0\" "
                             "pivotSecond=\"0 -0.5 0\"/>") +
                  SceneXml(NodeXml("Flags", ValueXml("Legs", 1, "27"))));
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->GetPhysics().GetConstraintCount(), 1);
    // The joint's second body is given as index 2, so it must resolve to B and not to Water, which
    // lies between the two.
    EXPECT_EQ(asset->GetPhysics().GetConstraint(0)->GetDesc().second.Get(), asset->GetBody(2));
    // The whole word counts, group included.
    std::map<int32_t, PhysicsBody*> filtered;
    EXPECT_TRUE(asset->GetPhysics().CollectBodiesByFilterInfo(filtered, 5));
    ASSERT_EQ(filtered.size(), 1u);
    EXPECT_EQ(filtered.begin()->first, 2);
    ASSERT_EQ(asset->GetTagCount(), 1);
    // Of the three bodies just Water gets a tag, and the tag refers to it by its index in the body
    // list.
    EXPECT_EQ(asset->GetTag(0).key, kLayerWater);
    EXPECT_EQ(asset->GetTag(0).bodyIndex, 1);

    std::vector<int32_t> bits;
    EXPECT_TRUE(asset->ReadNodeBitFlags("Flags", "Legs", bits));
    EXPECT_EQ(bits, (std::vector<int32_t>{0, 1, 3}));
    // A missing attribute on a known node and a missing node both give false.
    EXPECT_FALSE(asset->ReadNodeBitFlags("Flags", "Arms", bits));
    EXPECT_FALSE(asset->ReadNodeBitFlags("None", "Legs", bits));
}

// One bad body or joint costs the whole physics system its bodies, the sound ones included, but
// not the asset, which is still built. Flat fails because its size has two numbers instead of
// three.
TEST(EntityModelAssetTest, ABrokenSystemIsReportedAndGivesNoBodies) {
    AssetErrors errors;
    auto asset = BuildFrom(PhysicsXml(BoxBody("A", "1 1 1") + BoxBody("Flat", "1 1"),
                                      "<joint first=\"0\" second=\"0\"/>") +
                               SceneXml("<node name=\"root\"/>"),
                           &errors);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->GetBodyCount(), 0);
    ASSERT_EQ(errors.texts.size(), 1u);
    EXPECT_NE(errors.texts[0].find("Flat"), std::string::npos) << errors.texts[0];

    // Here the body is fine and the joint is not: with one body the only valid index is 0, and the
    // joint names 3.
    AssetErrors jointErrors;
    auto joint = BuildFrom(PhysicsXml(BoxBody("A", "1 1 1"), "<joint first=\"0\" second=\"3\"/>") +
                               SceneXml("<node name=\"root\"/>"),
                           &jointErrors);
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->GetBodyCount(), 0);
    EXPECT_EQ(jointErrors.texts.size(), 1u);
}

// Each entity simulates clones of the model's bodies; only the shapes are shared.
TEST(EntityModelAssetTest, TwoEntitiesOfOneModelShareShapesOnly) {
    // The world access is null, so the components clone bodies without putting them into a world;
    // that is enough to compare pointers.
    auto asset = BuildFrom(PhysicsXml(BoxBody("Crate", "1 1 1", " position=\"0 0.5 0\"")) +
                           SceneXml("<node name=\"root\"/>"));
    ASSERT_NE(asset, nullptr);
    TestRegistry registry;
    KRIntrusivePointer<PhysicsComponent> first(new PhysicsComponent(nullptr));
    KRIntrusivePointer<PhysicsComponent> second(new PhysicsComponent(nullptr));
    first->CreateObjects(nullptr, asset.Get(), EntityHandle(registry.Spawn(1), &registry), 0,
                         nullptr, nullptr, nullptr);
    second->CreateObjects(nullptr, asset.Get(), EntityHandle(registry.Spawn(2), &registry), 0,
                          nullptr, nullptr, nullptr);
    ASSERT_EQ(first->GetObjectCount(), 1u);
    ASSERT_EQ(second->GetObjectCount(), 1u);
    PhysicsBody* a = first->GetObject(0)->GetBody();
    PhysicsBody* b = second->GetObject(0)->GetBody();
    // The first two checks compare body addresses, which must differ between the entities and from
    // the template. The next two compare shape addresses, which must all be the same.
    EXPECT_NE(a, b);
    EXPECT_NE(a, asset->GetBody(0));
    EXPECT_EQ(&a->GetShape(), &b->GetShape());
    EXPECT_EQ(&a->GetShape(), &asset->GetBody(0)->GetShape());
    // The entity was given no placement, so the clone stands where the template does.
    EXPECT_FLOAT_EQ(a->GetPosition().y, 0.5f);
}

// Frames as the authoring form's list holds them, parents unchecked.
std::string FramesXml(const std::vector<std::pair<std::string, int32_t>>& frames) {
    std::string xml = "<frames>";
    for (const auto& [name, parent] : frames) {
        // The y position is the parent's index plus 1, so a frame's place reveals which parent it
        // was given: parent 1 gives y 2, and parent -1 gives y 0.
        xml += "<frame name=\"" + name + "\" parent=\"" + std::to_string(parent) +
               "\" position=\"0 " + std::to_string(parent + 1) + " 0.5\"/>";
    }
    return xml + "</frames>";
}

// Differs from BoxBody in leaving the element open, so that the frames can stand inside it as
// children.
std::string FramedBox(const std::string& name, const std::string& frames) {
    return "<body name=\"" + name + "\" shape=\"1\" size=\"1 1 1\" mass=\"1\">" + frames +
           "</body>";
}

// Writes each frame as its name, "<" and its parent's index, for example "Low<0". A null body and
// a body without frames both give an empty list, so tests that care about the difference ask
// FramesOf directly.
std::vector<std::string> FrameNames(const PhysicsBody* body) {
    std::vector<std::string> names;
    if (const LocalFrameSet* set = body != nullptr ? FramesOf(*body) : nullptr) {
        for (const LocalFrame& frame : set->GetFrames()) {
            names.push_back(frame.name + "<" + std::to_string(frame.parent));
        }
    }
    return names;
}

// A body's frames go with its template, and every entity's clone shares that one set.
TEST(EntityModelAssetTest, BodiesCarryTheirFramesAndClonesShareThem) {
    AssetErrors errors;
    auto asset = BuildFrom(
        PhysicsXml(FramedBox("Crate", FramesXml({{"BaseFrame", -1}, {"Low", 0}, {"Top", 1}})) +
                   BoxBody("Plain", "1 1 1")) +
            SceneXml("<node name=\"root\"/>"),
        &errors);
    ASSERT_NE(asset, nullptr);
    EXPECT_TRUE(errors.texts.empty());
    EXPECT_EQ(FrameNames(asset->GetBody(0)),
              (std::vector<std::string>{"BaseFrame<-1", "Low<0", "Top<1"}));
    EXPECT_EQ(FramesOf(*asset->GetBody(1)), nullptr);
    const LocalFrameSet* set = FramesOf(*asset->GetBody(0));
    ASSERT_NE(set, nullptr);
    // Frame 2 is Top, whose parent is 1, so FramesXml placed it at y 2.
    EXPECT_FLOAT_EQ(set->GetFrames()[2].position.y, 2.0f);
    EXPECT_EQ(set->Find("Top"), 2);
    // Frame names are matched with case, and a name that is not there gives -1.
    EXPECT_EQ(set->Find("top"), -1);

    TestRegistry registry;
    KRIntrusivePointer<PhysicsComponent> first(new PhysicsComponent(nullptr));
    KRIntrusivePointer<PhysicsComponent> second(new PhysicsComponent(nullptr));
    first->CreateObjects(nullptr, asset.Get(), EntityHandle(registry.Spawn(1), &registry), 0,
                         nullptr, nullptr, nullptr);
    second->CreateObjects(nullptr, asset.Get(), EntityHandle(registry.Spawn(2), &registry), 0,
                          nullptr, nullptr, nullptr);
    ASSERT_EQ(first->GetObjectCount(), 2u);
    ASSERT_EQ(second->GetObjectCount(), 2u);
    EXPECT_NE(first->GetObject(0)->GetBody(), asset->GetBody(0));
    // Comparing addresses, not contents, shows that the clones hold the template's own set and not
    // an equal copy.
    EXPECT_EQ(FramesOf(*first->GetObject(0)->GetBody()), set);
    EXPECT_EQ(FramesOf(*second->GetObject(0)->GetBody()), set);
    EXPECT_EQ(FramesOf(*second->GetObject(1)->GetBody()), nullptr);
    // The set outlives the model's templates while a clone holds it.
    const amv::physics::PhysRef<PhysicsBody> kept(first->GetObject(0)->GetBody());
    asset->ReleaseModel();
    // With the templates released and both components gone, the reference in kept is what still
    // holds the clone, and the clone is what still holds the frames. It had to be taken while the
    // first component was alive.
    first = nullptr;
    second = nullptr;
    EXPECT_EQ(FrameNames(kept.Get()).size(), 3u);
}

// A frame whose parent is not an earlier one leaves the whole system without frames (its bodies
// stay), reported once with the model's name.
TEST(EntityModelAssetTest, FramesWithBrokenParentsAreLeftOutAndReported) {
    struct Case {
        std::vector<std::pair<std::string, int32_t>> frames;
        const char* report;
    };
    // An acceptable parent lies between -1 and the index just before the frame's own. The cases
    // miss that range in turn: an index beyond the list, a first frame naming itself, a later
    // frame that does exist, a second frame naming itself, and a value below -1.
    const Case cases[] = {
        {{{"BaseFrame", -1}, {"Low", 5}}, "frame 1 (Low) names parent 5"},
        {{{"BaseFrame", 0}}, "frame 0 (BaseFrame) names parent 0"},
        {{{"BaseFrame", -1}, {"Low", 2}, {"Top", 0}}, "frame 1 (Low) names parent 2"},
        {{{"BaseFrame", -1}, {"Low", 1}}, "frame 1 (Low) names parent 1"},
        {{{"BaseFrame", -2}}, "frame 0 (BaseFrame) names parent -2"},
    };
    for (const Case& c : cases) {
        AssetErrors errors;
        auto asset = BuildFrom(PhysicsXml(FramedBox("Good", FramesXml({{"BaseFrame", -1}})) +
                                          FramedBox("Crate", FramesXml(c.frames))) +
                                   SceneXml("<node name=\"root\"/>"),
                               &errors);
        ASSERT_NE(asset, nullptr);
        ASSERT_EQ(asset->GetBodyCount(), 2) << c.report;
        // Good has a valid frame of its own and still loses it, because one broken parent drops
        // the frames of every body in the system.
        EXPECT_EQ(FramesOf(*asset->GetBody(0)), nullptr) << c.report;
        EXPECT_EQ(FramesOf(*asset->GetBody(1)), nullptr) << c.report;
        ASSERT_EQ(errors.texts.size(), 1u) << c.report;
        // The report is compared in full, model path and system name included, so any change of
        // wording has to be made here as well.
        EXPECT_EQ(errors.texts[0], std::string("Objects/Test/Test.hkx: physics system sys: body "
                                               "Crate: ") +
                                       c.report +
                                       ", which is not an earlier frame; the system's frames "
                                       "are left out");
    }
}

// A climb solves over a body's frames in cube time: more than 256 are refused with one line
// naming the model, and nothing climbs that body; the others keep theirs.
TEST(EntityModelAssetTest, MoreFramesThanAClimbTakesAreRefused) {
    // 256 is the last count accepted and 257 the first one refused; 1000 shows that the refusal
    // does not depend on being just over the limit.
    for (const size_t count : {size_t{256}, size_t{257}, size_t{1000}}) {
        std::vector<std::pair<std::string, int32_t>> frames;
        for (size_t i = 0; i < count; ++i) {
            // Each frame hangs on the one before it: frame 0 has parent -1, frame 1 has parent 0,
            // and so on. The parents are thus all valid, and the count alone can cause a refusal.
            frames.emplace_back("F" + std::to_string(i), static_cast<int32_t>(i) - 1);
        }
        AssetErrors errors;
        auto asset = BuildFrom(PhysicsXml(FramedBox("Tree", FramesXml(frames)) +
                                          FramedBox("Crate", FramesXml({{"BaseFrame", -1}}))) +
                                   SceneXml("<node name=\"root\"/>"),
                               &errors);
        ASSERT_NE(asset, nullptr);
        // Unlike a broken parent, too many frames cost just that body its set; Crate, in the same
        // system, keeps its own.
        EXPECT_NE(FramesOf(*asset->GetBody(1)), nullptr) << count;
        if (count <= LocalFrameSet::kMaxFrames) {
            EXPECT_EQ(FrameNames(asset->GetBody(0)).size(), count);
            EXPECT_TRUE(errors.texts.empty());
            continue;
        }
        EXPECT_EQ(FramesOf(*asset->GetBody(0)), nullptr) << count;
        ASSERT_EQ(errors.texts.size(), 1u) << count;
        // The limit is written out as 256 in the expected text, so a change to kMaxFrames has to
        // be followed here.
        EXPECT_EQ(errors.texts[0],
                  "Objects/Test/Test.hkx: physics system sys: body Tree: " + std::to_string(count) +
                      " frames, more than the 256 a climb can take; its frames "
                      "are left out");
    }
}

// Every entity of a model gets an asset of its own over the model's one set of template
// bodies, read once while any asset holds them.
TEST(EntityModelAssetTest, AssetsOfOneFileShareItsBodiesThroughTheCache) {
    auto container = LoadModelXml(PhysicsXml(BoxBody("A", "1 1 1")) +
                                  SceneXml(NodeXml("A", ValueXml("hkSurfaceType", 1, "3"))) +
                                  "<skeleton id=\"k\" name=\"k\"><bones><bone name=\"b\"/></bones>"
                                  "</skeleton><animation skeletons=\"k\"/>");
    // Has the same body as the first container but no surface type on its node, so the cache must
    // keep the two models apart.
    auto other = LoadModelXml(PhysicsXml(BoxBody("A", "1 1 1")) + SceneXml("<node name=\"A\"/>"));
    ASSERT_NE(container, nullptr);
    ASSERT_NE(other, nullptr);
    ModelPhysicsCache cache;
    auto first = BuildEntityModelAsset(*container, nullptr, &cache);
    auto second = BuildEntityModelAsset(*container, nullptr, &cache);
    auto elsewhere = BuildEntityModelAsset(*other, nullptr, &cache);
    // Built without the cache while the cached bodies are alive, so it has to read its own set of
    // templates.
    auto uncached = BuildEntityModelAsset(*container);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(elsewhere, nullptr);
    ASSERT_NE(uncached, nullptr);
    // The assets are separate objects even when the cache joins them: the template bodies are
    // shared, the pose sets are not.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->GetBody(0), second->GetBody(0));
    EXPECT_NE(elsewhere->GetBody(0), first->GetBody(0));
    EXPECT_NE(uncached->GetBody(0), first->GetBody(0));
    EXPECT_EQ(second->GetBody(0)->GetPropertyInt(BodyKey::kSurfaceType), 3);
    EXPECT_NE(first->GetPoseSets().GetSet(0), second->GetPoseSets().GetSet(0));

    // Releasing one asset's model leaves the others theirs.
    first->ReleaseModel();
    EXPECT_EQ(first->GetBodyCount(), 0);
    ASSERT_EQ(second->GetBodyCount(), 1);
    EXPECT_EQ(second->GetPoseSets().Count(), 1);

    // Once no asset holds them, the next asset reads the file's bodies again.
    PhysicsBody* shared = second->GetBody(0);
    // This asset lives only until the end of the statement. Because second still holds the bodies,
    // the cache has to hand out the same ones again.
    EXPECT_EQ(BuildEntityModelAsset(*container, nullptr, &cache)->GetBody(0), shared);
    // First has already released its model and uncached has bodies of its own, so this drops the
    // last holder of the shared ones. The pointer in shared must not be followed from here on.
    second = nullptr;
    auto again = BuildEntityModelAsset(*container, nullptr, &cache);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->GetBodyCount(), 1);
    // The contents are checked, not the address, since newly read bodies may happen to land where
    // the old ones were.
    EXPECT_EQ(again->GetBody(0)->GetPropertyInt(BodyKey::kSurfaceType), 3);
    // The other model's bodies are still held by elsewhere, so its cache entry must have survived
    // the loss of the first model's.
    EXPECT_EQ(BuildEntityModelAsset(*other, nullptr, &cache)->GetBody(0), elsewhere->GetBody(0));
}

namespace {

// Passes on a pointer it does not own, so the world has to be declared before it and live longer.
class SampleWorldAccess final : public IPhysicsWorldAccess {
public:
    explicit SampleWorldAccess(PhysicsWorld* world) : m_world(world) {}
    PhysicsWorld* GetWorld() override { return m_world; }

private:
    PhysicsWorld* m_world;
};

KRIntrusivePointer<EntityModelAsset> LoadSampleModel(const std::string& folder,
                                                     const std::string& file) {
    // Climbs four folders from the fixtures directory and then goes down to the object's data. The
    // path is normalised first so that a failure message shows it without the ".." steps.
    const std::filesystem::path path =
        std::filesystem::path(std::string(AMV_TEST_FIXTURES) + "/../../../..").lexically_normal() /
        "data/data/Retail/Objects" / folder / "Retail" / file;
    std::ifstream in(path, std::ios::binary);
    // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value. A
    // load failure is recorded and returned as null, and the callers stop on that null with an
    // ASSERT of their own.
    EXPECT_TRUE(in) << path;
    ByteVectorStream stream(
        std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    KRIntrusivePointer<HkxContainerResource> container(
        new HkxContainerResource(UnicodeStringToken(u"sample")));
    if (!container->Load(stream)) {
        ADD_FAILURE() << path << " does not load";
        return nullptr;
    }
    return BuildEntityModelAsset(*container);
}

} // namespace

// The sample crate's model gives it a box the physics moves, the terrain's its own triangles:
// dropped from two units up, the crate comes to rest on the ground.
TEST(EntityModelAssetTest, TheSampleCrateFallsOntoTheSampleTerrain) {
    auto crateModel = LoadSampleModel("SampleCrate", "SampleCrate.hkx");
    auto groundModel = LoadSampleModel("SampleTerrain", "SampleTerrain.hkx");
    ASSERT_NE(crateModel, nullptr);
    ASSERT_NE(groundModel, nullptr);
    KRMessageManager messages;
    PhysicsWorld physics(nullptr, &messages);
    SampleWorldAccess access(&physics);
    TestRegistry registry;
    Entity* ground = registry.Spawn(1);
    Entity* crate = registry.Spawn(2);
    Matrix44 up;
    // Row 3, column 1 is the height. The matrix is set before CreateObjects so that the crate's
    // body is created at that height and has something to fall through.
    up.At(3, 1) = 2.0f;
    crate->SetWorldMatrix(up, false);
    KRIntrusivePointer<PhysicsComponent> groundBodies(new PhysicsComponent(nullptr));
    KRIntrusivePointer<PhysicsComponent> crateBodies(new PhysicsComponent(nullptr));
    groundBodies->CreateObjects(&messages, groundModel.Get(), EntityHandle(ground, &registry), 0,
                                nullptr, nullptr, &access);
    crateBodies->CreateObjects(&messages, crateModel.Get(), EntityHandle(crate, &registry), 0,
                               nullptr, nullptr, &access);
    // Both models must have put one body each into the world; otherwise the fall below would prove
    // nothing.
    ASSERT_EQ(physics.GetHavokWorld()->GetBodyCount(), 2);
    for (int32_t step = 0; step < 90; ++step) {
        physics.Step();
    }
    // The simulation moves the body; this brings its place over to the entity, whose matrix is
    // read next.
    crateBodies->SyncEntityFromPhysics();
    // The middle of the park is level at 0.
    EXPECT_NEAR(crate->GetWorldMatrix().At(3, 1), 0.0f, 0.03f);
    // A height near 0 alone could be a crate caught while passing through; a vertical speed near 0
    // as well means it has come to rest.
    EXPECT_NEAR(crateBodies->GetObject(0)->GetBody()->GetLinearVelocity().y, 0.0f, 0.05f);
}

TEST(EntityModelAssetTest, TheSampleToyIsThreeJointedBallsWithTheirAttributes) {
    auto toy = LoadSampleModel("SampleToy", "SampleToy.hkx");
    ASSERT_NE(toy, nullptr);
    ASSERT_EQ(toy->GetBodyCount(), 3);
    EXPECT_EQ(toy->GetJointCount(), 2);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(toy->GetBody(i)->GetPropertyInt(BodyKey::kSurfaceType), 2);
        // The slide property belongs to the middle ball alone; the two outer ones must lack the
        // key altogether, not carry it as 0.
        EXPECT_EQ(toy->GetBody(i)->HasProperty(BodyKey::kSlideSurface), i == 1);
        // Its balls lose speed as they roll, so that a knock does not send it across the park.
        EXPECT_FLOAT_EQ(toy->GetBody(i)->GetLinearDamping(), 0.5f);
        EXPECT_FLOAT_EQ(toy->GetBody(i)->GetAngularDamping(), 0.95f);
    }
    // The entity follows the last ball, which sits at the model's origin.
    EXPECT_EQ(toy->GetBody(2)->GetPosition().x, 0.0f);
    Matrix44 handle;
    ASSERT_TRUE(toy->GetNodeTransform("SampleToyHandle", handle));
    EXPECT_FLOAT_EQ(handle.At(3, 0), 0.15f);
}

// A ball of the sample toy knocked along flat ground rolls a little way, slowing to a stop; one
// with the physics kit's own damping, knocked the same, rolls on several times as far.
TEST(EntityModelAssetTest, AKnockedSampleToyBallRollsToAStop) {
    auto toy = LoadSampleModel("SampleToy", "SampleToy.hkx");
    ASSERT_NE(toy, nullptr);
    amv::physics::World world;
    amv::physics::BodyDesc floor;
    // The box takes half sizes, so with its centre at y -0.5 and half a unit of height on either
    // side its top lies exactly at 0.
    floor.shape = amv::physics::Shape::MakeBox({50.0f, 0.5f, 50.0f});
    floor.motion = amv::physics::MotionType::Fixed;
    floor.transform.position = {0.0f, -0.5f, 0.0f};
    floor.friction = 0.8f;
    PhysRef<amv::physics::Body> ground = amv::physics::Body::Create(floor);
    ASSERT_TRUE(ground);
    ASSERT_TRUE(world.AddBody(*ground));
    // Rolls a fresh ball over the same floor and returns the distance after four seconds and the
    // further distance in the two after that. The flag picks the toy's own damping or replaces it
    // with the lighter values.
    const auto roll = [&](bool ownDamping) {
        // Works on a clone, so neither the changed damping nor the movement reaches the template
        // and the second roll starts from the same state as the first.
        PhysRef<amv::physics::Body> ball = toy->GetBody(0)->Clone();
        EXPECT_TRUE(ball);
        // The lambda returns a value, so it cannot stop with an ASSERT; zeros are returned once
        // the failure has been recorded.
        if (!ball) {
            return std::make_pair(0.0f, 0.0f);
        }
        if (!ownDamping) {
            ball->SetLinearDamping(0.0f);
            ball->SetAngularDamping(0.05f);
        }
        amv::physics::Transform start;
        // 0.15 is also the radius used for the spin below, so the ball starts just touching the
        // floor.
        start.position = {0.0f, 0.15f, 0.0f};
        ball->SetTransform(start);
        world.AddBody(*ball);
        // Rolling at 2 m/s: its spin matches its speed over the ground.
        ball->SetLinearVelocity({2.0f, 0.0f, 0.0f});
        // Speed divided by radius gives 2 / 0.15, about 13.3 radians a second. The sign is
        // negative because rolling towards +x turns clockwise about z; the lowest point then has
        // no speed over the floor and friction has nothing to correct at the start.
        ball->SetAngularVelocity({0.0f, 0.0f, -2.0f / 0.15f});
        // Where it is after four seconds, and how far it goes in the next two.
        for (int32_t step = 0; step < 120; ++step) {
            // 120 steps of a thirtieth make four seconds, and the 60 that follow make two more.
            world.Step(1.0f / 30.0f);
        }
        const float atFour = ball->GetPosition().x;
        for (int32_t step = 0; step < 60; ++step) {
            world.Step(1.0f / 30.0f);
        }
        const std::pair<float, float> result(atFour, ball->GetPosition().x - atFour);
        // The ball has to leave the world, or the next one would be placed inside it or run into
        // it.
        world.RemoveBody(*ball);
        return result;
    };
    const auto [toyDistance, toyAfter] = roll(true);
    const auto [plainDistance, plainAfter] = roll(false);
    EXPECT_LT(toyDistance, 3.0f);
    // The last two seconds must add less than a quarter of the first four, which shows the ball
    // dying down and not merely moving slowly. The lightly damped ball, by contrast, must still
    // cover more than 1 in that time.
    EXPECT_LT(toyAfter, 0.25f * toyDistance);
    EXPECT_GT(plainDistance, 3.0f * toyDistance);
    EXPECT_GT(plainAfter, 1.0f) << plainDistance;
}

// Each entity's view poses the model's skeletons itself and finds its named locators.
TEST(EntityModelAssetTest, TheEntityViewPosesTheSkeletonsAndFindsTheLocators) {
    auto asset =
        BuildFrom("<skeleton id=\"k\" name=\"k\"><bones><bone name=\"Root\" translation=\"0 1 0\"/>"
                  "<bone name=\"Head\" parent=\"0\" translation=\"0 0.5 0\"/></bones></skeleton>"
                  "<animation skeletons=\"k\"/>" +
                  SceneXml("<node name=\"Grip\"><keys><key time=\"0\" "
                           "transform=\"1 0 0 0 0 1 0 0 0 0 1 0 0 0 2 1\"/></keys></node>"));
    ASSERT_NE(asset, nullptr);
    EntityModelAssetViews views;
    KRIntrusivePointer<IEntityModelAsset> view = views.Open(asset.Get());
    KRIntrusivePointer<IEntityModelAsset> other = views.Open(asset.Get());
    ASSERT_NE(view, nullptr);
    ISkeletonPose* pose = view->GetMainPose();
    ASSERT_NE(pose, nullptr);
    // Two views of one asset must not share a pose, or moving one entity's bones would move the
    // other's.
    EXPECT_NE(pose, other->GetMainPose());
    ASSERT_EQ(pose->GetBoneCount(), 2);
    EXPECT_EQ(pose->GetParent(1), 0);
    // Head's model height is Root's 1 plus its own 0.5.
    EXPECT_FLOAT_EQ(pose->GetModelTransform(1).At(3, 1), 1.5f);
    pose->GetLocalTransform(0).At(3, 1) = 2.0f;
    // Writing a local transform does not by itself update the model ones; after the rebuild Head
    // stands at 2 + 0.5 = 2.5.
    pose->RebuildModelTransforms();
    EXPECT_FLOAT_EQ(pose->GetModelTransform(1).At(3, 1), 2.5f);
    Matrix44 raised;
    raised.At(3, 1) = 4.0f;
    ASSERT_EQ(view->GetSkeletonInstances()->GetCount(), 1);
    EXPECT_TRUE(view->GetSkeletonInstances()->GetInstance(0)->SetBoneModelTransform(1, raised));
    // Setting a bone in model space works back to its local transform: Head at 4 under Root at 2
    // gives a local height of 2.
    EXPECT_FLOAT_EQ(pose->GetLocalTransform(1).At(3, 1), 2.0f);
    // The skeleton has two bones, so 2 is the first index out of range and is refused.
    EXPECT_FALSE(view->GetSkeletonInstances()->GetInstance(0)->SetBoneModelTransform(2, raised));

    NodeReference grip;
    ASSERT_TRUE(view->ResolveNode("Grip", grip));
    Matrix44 place;
    ASSERT_TRUE(view->GetNodeTransform(grip, place));
    // The key's sixteen numbers fill the matrix row by row, so the 2 in the last row is the z
    // position.
    EXPECT_FLOAT_EQ(place.At(3, 2), 2.0f);
    // Root is a bone here and not a scene node, and node lookup does not search the bones.
    EXPECT_FALSE(view->ResolveNode("Root", grip));
    EXPECT_EQ(view->GetNamedValues(), nullptr);
    EXPECT_EQ(view->GetNavigationCurves(), nullptr) << "no climbing edges";

    // Open accepts any counted object, so it has to find out for itself whether it was given a
    // model asset.
    KRIntrusivePointer<KRURefCounted> notAModel(new KRURefCounted());
    EXPECT_EQ(views.Open(notAModel.Get()), nullptr);
}

namespace {

// A scene node with attribute groups of float lists, each group's first attribute "p".
std::string EdgeNodeXml(const std::string& name,
                        const std::vector<std::pair<std::string, std::string>>& groups) {
    std::string xml = "<node name=\"" + name + "\"><attributes>";
    for (const auto& [group, numbers] : groups) {
        xml += "<group group=\"" + group + "\"><values>" + ValueXml("p", 2, numbers) +
               "</values></group>";
    }
    return xml + "</attributes></node>";
}

} // namespace

// The model's climbing edges are the entity's navigation curves: an "EdgeVectorInfo" node is a
// polyline, an "EdgeVectorInfo2" node pairs of points, and a node's feeler distance is its
// radius. The navigation's segment list reads them as the builder does.
TEST(EntityModelAssetTest, ClimbingEdgesAreTheNavigationCurvesOfTheEntityView) {
    // Points are written as four numbers each, x, y and z followed by one more: ledge has 12
    // numbers for three points, and rail has 20 for five. The root node has no edge group and must
    // not produce a curve.
    auto asset = BuildFrom(SceneXml(
        "<node name=\"root\"/>" +
        EdgeNodeXml("ledge",
                    {{"EdgeVectorInfo", "0 0 0 0  1 0 0 0  1 0 2 0"}, {"FeelerDistance", "2"}}) +
        EdgeNodeXml("rail", {{"EdgeVectorInfo2", "0 1 0 0  0 2 0 0  5 1 0 0  5 2 0 0  9 9 9 0"}}) +
        EdgeNodeXml("crack", {{"EdgeVectorInfo", "4 4 4 0"}})));
    ASSERT_NE(asset, nullptr);
    EntityModelAssetViews views;
    KRIntrusivePointer<IEntityModelAsset> view = views.Open(asset.Get());
    ASSERT_NE(view, nullptr);
    const INavigationCurveSet* curves = view->GetNavigationCurves();
    ASSERT_NE(curves, nullptr);
    // The curves come in node order. Crack counts as one too, although its single point cannot
    // form a segment.
    ASSERT_EQ(curves->GetCount(), 3);
    EXPECT_EQ(curves->GetKind(0), INavigationCurveSet::kPolyline);
    EXPECT_EQ(curves->GetKind(1), INavigationCurveSet::kLineList);
    ASSERT_EQ(curves->GetPointCount(0), 3);
    EXPECT_FLOAT_EQ(curves->GetPoints(0)[2].z, 2.0f);
    EXPECT_EQ(curves->GetPointCount(1), 5);
    float radius = -1.0f;
    EXPECT_TRUE(curves->GetRadius(0, radius));
    EXPECT_FLOAT_EQ(radius, 2.0f);
    // Rail has no feeler distance, so the query reports false instead of inventing a radius.
    EXPECT_FALSE(curves->GetRadius(1, radius));
    // An index past the end or below 0 is answered with null or 0 and must not read outside the
    // list.
    EXPECT_EQ(curves->GetPoints(7), nullptr);
    EXPECT_EQ(curves->GetPointCount(-1), 0);

    // Two pieces of the ledge, two pairs of the rail (its fifth point has no partner), nothing
    // of the one-point crack; the ledge's radius is the default for them all.
    Matrix44 world;
    NavSegmentList segments;
    segments.Build(*curves, world);
    ASSERT_EQ(segments.GetCount(), 4);
    // Segments 0 and 1 are the ledge's, running 1 along x and then 2 along z; segments 2 and 3 are
    // the rail's pairs, the second of which goes from 5 1 0 to 5 2 0. The world matrix is left at
    // its default, so the coordinates stay as written.
    EXPECT_FLOAT_EQ(segments.GetSegment(1)->vector.z, 2.0f);
    EXPECT_FLOAT_EQ(segments.GetSegment(3)->start.x, 5.0f);
    EXPECT_FLOAT_EQ(segments.GetSegment(3)->vector.y, 1.0f);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(segments.GetRadius(i, 1.0f), 2.0f) << i;
    }
}
