/*
 * Checks the sample animal from its source files to its movement in a physics world. The first
 * tests compile the sources and compare them with the data files, and match the rig's skeleton
 * with the body's. The later ones load the animal, set graph variables, send events and measure
 * where the root and the chest end up. Walker plays one full frame of graph, ragdoll controller
 * and world, and carries the root motion over to the next. EventfulWalker adds the feedback of
 * raised events, without which the approach and the pounce could not be followed to their end.
 */
#include "animation/character/BehaviorAssetSource.h"
#include "animation/character/BehaviorCharacter.h"
#include "animation/character/CharacterRig.h"
#include "animation/character/KRRagdollController.h"
#include "animation/character/SimpleCharacter.h"
#include "animation/nodes/KRAlignSurfaceModifier.h"
#include "animation/nodes/KRScaleModifier.h"
#include "animation/nodes/NodeSupport.h"
#include "core/refs/EntityHandle.h"
#include "platform/asset/AssetFile.h"
#include "platform/behavior/anim/Clip.h"
#include "platform/behavior/anim/Pose.h"
#include "platform/behavior/anim/Ragdoll.h"
#include "platform/behavior/anim/Skeleton.h"
#include "platform/behavior/graph/BehaviorGraph.h"
#include "platform/physics/CollisionFilter.h"
#include "platform/physics/World.h"
#include "resources/database/KitAssetLoaders.h"
#include "tests/animation/SampleDataAssets.h"
#include "tools/assetc/AssetCompiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Thirty frames make a second, which the frame counts below build on: 60 frames are two seconds,
// 15 are half a second.
constexpr float kStep = 1.0f / 30.0f;
// Has to match the layer of the rig's ragdoll bodies, or the filter set up in Walker would not
// keep the ground rays off them.
constexpr uint32_t kRagdollLayer = 3;

// Plays one character in one world. It keeps references to both, so they must outlive it, and the
// character must already be loaded, as the constructor reads its setup and both skeletons.
struct Walker {
    BehaviorCharacter& character;
    amv::physics::World& world;
    amv::behavior::Context context;
    amv::behavior::GeneratorOutput output;

    Walker(BehaviorCharacter& c, amv::physics::World& w) : character(c), world(w) {
        // As in the park, the feet's ground rays pass through the animal's own ragdoll.
        amv::physics::CollisionFilter filter;
        filter.DisableCollisionsBetween(KRAlignSurfaceModifier::kGroundRayLayer, kRagdollLayer);
        world.SetCollisionFilter(filter);
        SimpleCharacter& simple = *character.GetCharacter();
        context.character = &simple;
        context.world = &world;
        const amv::behavior::CharacterSetup& setup = *simple.GetSetup();
        output.Size(setup.animationSkeleton->bones.size(), setup.ragdollSkeleton->bones.size(), 0,
                    0);
        // Starts from the reference pose, so that the output holds a whole pose before the graph
        // has generated one.
        output.Pose() = setup.animationSkeleton->referencePose;
    }

    // The event must be one the graph knows: FindEvent answers -1 for other names, and the number
    // is passed on as it comes.
    void Send(const char* event) {
        amv::behavior::BehaviorGraph& graph = *character.GetBehaviorGraph();
        graph.HandleEvent(context, {graph.FindEvent(event), nullptr});
    }

    // One frame, in an order that matters. The graph advances its time, the output is invalidated,
    // and the controller prepares before the graph generates, so that requests made by nodes reach
    // PostGenerate in the same frame. The world steps last, with the bodies already driven towards
    // the new pose.
    void Frame() {
        SimpleCharacter& simple = *character.GetCharacter();
        amv::behavior::BehaviorGraph& graph = *character.GetBehaviorGraph();
        graph.Update(context, kStep);
        output.Invalidate();
        simple.GetRagdollController().PreGenerate(context, output);
        graph.Generate(context, output);
        simple.GetRagdollController().PostGenerate(kStep, context, output);
        // Writing the root back makes the motion add up: the next frame starts from where this one
        // ended.
        simple.GetWorldFromModel() = output.WorldFromModel();
        world.Step(kStep);
    }
};

} // namespace

TEST(SampleAnimalTest, BehaviourFilesMatchTheirSources) {
    const std::string sources = RepositoryRoot() + "/tools/assetc/samples/SampleAnimalBehavior/";
    const std::string data = RepositoryRoot() + "/data/data/Retail/Actors/SampleAnimal/";
    const struct {
        const char* source;
        const char* output;
    } files[] = {
        {"SampleAnimalRig", "Model/Retail/SampleAnimalRig.hkx"},
        {"SampleAnimalProject", "Behavior/Retail/SampleAnimal.hkx"},
        {"SampleAnimalGraph", "Data/Retail/SampleAnimalGraph.hkx"},
        {"SampleAnimalPenGraph", "Data/Retail/SampleAnimalPenGraph.hkx"},
        {"SampleAnimal", "Data/Retail/SampleAnimal.xml"},
        {"SampleAnimal_Idle", "Animation/Retail/SampleAnimal_Idle.xml"},
        {"SampleAnimal_Walk_Cycle", "Animation/Walk/Retail/SampleAnimal_Walk_Cycle.xml"},
        {"SampleAnimal_Turn_Left", "Animation/Turn/Retail/SampleAnimal_Turn_Left.xml"},
        {"SampleAnimal_Turn_Right", "Animation/Turn/Retail/SampleAnimal_Turn_Right.xml"},
        {"SampleAnimal_Turn_Step", "Animation/Turn/Retail/SampleAnimal_Turn_Step.xml"},
        {"SampleAnimal_Walk_CurveLeft", "Animation/Walk/Retail/SampleAnimal_Walk_CurveLeft.xml"},
        {"SampleAnimal_Walk_CurveRight", "Animation/Walk/Retail/SampleAnimal_Walk_CurveRight.xml"},
        {"SampleAnimal_Step_Short", "Animation/Step/Retail/SampleAnimal_Step_Short.xml"},
        {"SampleAnimal_Pounce_Short", "Animation/Pounce/Retail/SampleAnimal_Pounce_Short.xml"},
        {"SampleAnimal_Pounce_Long", "Animation/Pounce/Retail/SampleAnimal_Pounce_Long.xml"}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.source);
        std::string error;
        // An empty result means that the source did not compile, with the reason in error. That
        // ends the test, whereas an outdated file is only reported and the loop goes on to the
        // next.
        const std::vector<uint8_t> made = CompileAssetXml(
            amv::asset::KindRegistry::Shared(), FileText(sources + f.source + ".xml"), error);
        ASSERT_FALSE(made.empty()) << error;
        // Built from a range, so zero bytes inside a binary asset are kept and do not cut the
        // string short.
        std::string expected(made.begin(), made.end());
        // Files kept as XML are not compared with the source text. The compiled bytes are read
        // back and written out as XML again, so layout or comments in the source do not matter,
        // only what the writer makes of the content.
        if (std::string(f.output).ends_with(".xml")) {
            amv::asset::AssetFile file;
            ASSERT_TRUE(amv::asset::ReadAsset(amv::asset::KindRegistry::Shared(), made.data(),
                                              made.size(), file)
                            .ok);
            ASSERT_TRUE(WriteAssetXml(file, expected, error)) << error;
        }
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both files, some of them
        // binary, when they differ.
        EXPECT_TRUE(FileText(data + f.output) == expected)
            << f.output << " is out of date: build the target sample_behavior";
    }
}

// The rig's animation skeleton is the body's: the skin's bones and the animation's are one.
TEST(SampleAnimalTest, TheRigAnimatesTheBodysSkeleton) {
    const std::string folder =
        RepositoryRoot() + "/data/data/Retail/Actors/SampleAnimal/Model/Retail/";
    amv::asset::AssetFile body;
    amv::asset::AssetFile rig;
    for (auto [path, file] : {std::pair{folder + "SampleAnimal.hkx", &body},
                              std::pair{folder + "SampleAnimalRig.hkx", &rig}}) {
        const std::string bytes = FileText(path);
        ASSERT_TRUE(amv::asset::ReadAsset(amv::asset::KindRegistry::Shared(),
                                          reinterpret_cast<const uint8_t*>(bytes.data()),
                                          bytes.size(), *file)
                        .ok)
            << path;
    }
    // FindFirst takes the first skeleton in each file, so in the rig the animation skeleton has to
    // come before any other.
    const amv::asset::Object* bodySkeleton = body.FindFirst(amv::asset::kSkeletonKind);
    const amv::asset::Object* rigSkeleton = rig.FindFirst(amv::asset::kSkeletonKind);
    ASSERT_NE(bodySkeleton, nullptr);
    ASSERT_NE(rigSkeleton, nullptr);
    amv::anim::Skeleton a;
    amv::anim::Skeleton b;
    ASSERT_TRUE(amv::anim::ReadSkeleton(*bodySkeleton, a));
    ASSERT_TRUE(amv::anim::ReadSkeleton(*rigSkeleton, b));
    // Has to stop the test on a mismatch, because the loop indexes both skeletons with the one
    // count.
    ASSERT_EQ(a.bones.size(), b.bones.size());
    for (size_t i = 0; i < a.bones.size(); ++i) {
        // Bones are matched by index, so the same bones in another order fail as well.
        EXPECT_EQ(a.bones[i].name, b.bones[i].name) << i;
        EXPECT_EQ(a.bones[i].parent, b.bones[i].parent) << i;
        EXPECT_NEAR(a.referencePose[i].translation.x, b.referencePose[i].translation.x, 1e-4f) << i;
        EXPECT_NEAR(a.referencePose[i].translation.y, b.referencePose[i].translation.y, 1e-4f) << i;
        EXPECT_NEAR(a.referencePose[i].translation.z, b.referencePose[i].translation.z, 1e-4f) << i;
    }
}

TEST(SampleAnimalTest, LoadsClonesAndWalksOnItsRootMotion) {
    SampleDataAssets assets;
    // The path leaves out the Retail folder in which the file is stored; the asset source has to
    // find it all the same.
    const ResourceHandle project =
        assets.Request(u"Actors/SampleAnimal/Behavior/SampleAnimal.hkx", kContainerResourceType);
    ASSERT_TRUE(project);
    KRIntrusivePointer<BehaviorCharacter> first(new BehaviorCharacter(project));
    // As the animal's description names them (a folder with a slash at its end included).
    first->Load(assets, u"Actors\\SampleAnimal\\", u"SampleAnimal_",
                StringToken("SampleAnimalGraph"), EntityHandle());
    ASSERT_NE(first->GetBehaviorGraph(), nullptr);
    EXPECT_EQ(first->GetBehaviorGraph()->name, "SampleAnimalGraph");
    EXPECT_EQ(first->GetAnimationResources().size(), 17u); // one for each clip node
    const amv::behavior::CharacterSetup& setup = *first->GetCharacter()->GetSetup();
    ASSERT_NE(setup.animationSkeleton, nullptr);
    EXPECT_EQ(setup.animationSkeleton->bones.size(), 22u);
    ASSERT_NE(setup.ragdollSkeleton, nullptr);
    // The skeleton has 22 bones and the ragdoll 8 bodies, so a pose needs a mapper to cross from
    // one to the other, one for each direction.
    ASSERT_NE(setup.ragdollToAnimation, nullptr);
    ASSERT_NE(setup.animationToRagdoll, nullptr);
    amv::anim::Ragdoll* ragdoll = first->GetCharacter()->GetRagdollController().GetRagdoll();
    ASSERT_NE(ragdoll, nullptr);
    EXPECT_EQ(ragdoll->BodyCount(), 8u);
    // The walk's footstep cues became events of the graph.
    EXPECT_GE(first->GetBehaviorGraph()->FindEvent("SFX_Footstep"), 0);
    // -1 stands for a name the graph does not have, while 0 is a valid event, hence the check for
    // 0 or more above.
    EXPECT_EQ(first->GetBehaviorGraph()->FindEvent("Note_Contact"), -1);

    const int loads = assets.requests;
    KRIntrusivePointer<BehaviorCharacter> second(first->Clone(assets, EntityHandle(), false));
    EXPECT_EQ(assets.requests, loads); // a clone reads no file
    EXPECT_NE(second->GetCharacter()->GetRagdollController().GetRagdoll(), ragdoll);

    amv::physics::World world;
    Walker walker(*second, world);
    // The walk steers towards the graph's target point: put it straight ahead.
    amv::behavior::BehaviorGraph& graph = *second->GetBehaviorGraph();
    // At 100 ahead the target lies far beyond the two seconds of walking, so the animal neither
    // arrives nor turns during the measurement.
    ASSERT_TRUE(graph.SetReal(graph.FindVariable("TargetZ"), 100.0f));
    for (int i = 0; i < 10; ++i) {
        walker.Frame();
    }
    const amv::anim::Vec3 standing = second->GetCharacter()->GetWorldFromModel().translation;
    EXPECT_NEAR(standing.z, 0.0f, 1e-5f); // the idle does not move the root
    EXPECT_EQ(world.GetBodyCount(), 8);   // the ragdoll was placed in the world, keyframed

    walker.Send("StartWalk");
    for (int i = 0; i < 60; ++i) {
        walker.Frame();
    }
    // Two seconds at 1.2 units a second, less what the 0.3 s blend from the idle held back.
    const float walked = second->GetCharacter()->GetWorldFromModel().translation.z - standing.z;
    // The idle adds no travel while it blends out. A linear blend of 0.3 s would cost half of 0.3
    // x 1.2, that is 0.18, which fits in the margin of 0.2.
    EXPECT_GT(walked, 2.4f - 0.2f);
    EXPECT_LT(walked, 2.4f + 0.01f);
    // The ragdoll's pelvis went along with the root.
    amv::anim::Ragdoll& walking = *second->GetCharacter()->GetRagdollController().GetRagdoll();
    // The pelvis body rides 0.45 behind the root. The walk began at z = 0, as checked above, so
    // the distance walked can stand for the root's position.
    EXPECT_NEAR(walking.GetBody(0)->GetPosition().z, walked - 0.45f, 0.05f);
    // The first character has not moved.
    EXPECT_EQ(first->GetCharacter()->GetWorldFromModel().translation.z, 0.0f);

    walker.Send("StopWalk");
    // One second is enough to blend back into the idle; the single frame after it must then add no
    // travel.
    for (int i = 0; i < 30; ++i) {
        walker.Frame();
    }
    const float stopped = second->GetCharacter()->GetWorldFromModel().translation.z;
    walker.Frame();
    EXPECT_NEAR(second->GetCharacter()->GetWorldFromModel().translation.z, stopped, 1e-5f);
}

namespace {

// Frames of the walker whose raised events go back into the graph, as the component hands
// them on; the names of those raised are kept.
struct EventfulWalker {
    Walker walker;
    // Names pile up over all calls of Frames until a test clears them, so an event from an earlier
    // part of the test still counts as raised.
    std::vector<std::string> raised;

    EventfulWalker(BehaviorCharacter& character, amv::physics::World& world)
        : walker(character, world) {}

    // Plays up to count frames and returns after the first in which the event named by until was
    // raised. Running out of frames is no failure in itself, so callers check Raised afterwards.
    void Frames(int32_t count, const char* until = nullptr) {
        amv::behavior::BehaviorGraph& graph = *walker.character.GetBehaviorGraph();
        for (int32_t i = 0; i < count; ++i) {
            walker.Frame();
            amv::behavior::Event event;
            bool stop = false;
            // The queue is emptied even once the awaited event is found, so the graph gets the
            // rest of that frame's events too. An event queued while another is being handled is
            // taken in the same pass.
            while (walker.character.GetCharacter()->GetEventQueue().Pop(event)) {
                const std::string& name = graph.GetEventNames()[static_cast<size_t>(event.id)];
                raised.push_back(name);
                stop = stop || (until != nullptr && name == until);
                graph.HandleEvent(walker.context, event);
            }
            if (stop) {
                return;
            }
        }
    }

    bool Raised(const char* name) const {
        return std::find(raised.begin(), raised.end(), name) != raised.end();
    }

    void Set(const char* variable, float value) {
        amv::behavior::BehaviorGraph& graph = *walker.character.GetBehaviorGraph();
        // In a helper the ASSERT leaves only the helper: a misspelt variable marks the test as
        // failed, but the test runs on.
        ASSERT_TRUE(graph.SetReal(graph.FindVariable(variable), value)) << variable;
    }

    const amv::anim::QsTransform& Root() const {
        return walker.character.GetCharacter()->GetWorldFromModel();
    }

    // The chest bone in the world, in the pose last generated.
    amv::anim::Vec3 Chest() const {
        const amv::anim::Skeleton& skeleton =
            *walker.character.GetCharacter()->GetSetup()->animationSkeleton;
        // This gives the chest in the model's space, and Root then takes it into the world. Frame
        // copies the root from the same output, so the pose and the root belong to one frame.
        const AnimXf chest =
            NodeModelTransform(skeleton, walker.output.Pose(), findRibcageBone(&skeleton));
        return amv::anim::TransformPoint(Root(), chest.translation);
    }
};

KRIntrusivePointer<BehaviorCharacter> LoadSampleAnimal(SampleDataAssets& assets) {
    const ResourceHandle project =
        assets.Request(u"Actors/SampleAnimal/Behavior/SampleAnimal.hkx", kContainerResourceType);
    KRIntrusivePointer<BehaviorCharacter> animal(new BehaviorCharacter(project));
    animal->Load(assets, u"Actors\\SampleAnimal\\", u"SampleAnimal_",
                 StringToken("SampleAnimalGraph"), EntityHandle());
    return animal;
}

} // namespace

// An animal sized by the scale node stands the scale times as tall: its head at 1.5 times the
// height, not 1.5 squared, both as the skin is drawn and as bone queries answer.
TEST(SampleAnimalTest, AScaledAnimalsHeadStandsAtItsScaleTimesTheHeight) {
    SampleDataAssets assets;
    const ResourceHandle project =
        assets.Request(u"Actors/SampleAnimal/Behavior/SampleAnimal.hkx", kContainerResourceType);
    ASSERT_TRUE(project);
    KRIntrusivePointer<BehaviorCharacter> animal(new BehaviorCharacter(project));
    animal->Load(assets, u"Actors\\SampleAnimal\\", u"SampleAnimal_",
                 StringToken("SampleAnimalGraph"), EntityHandle());
    const amv::anim::Skeleton* skeleton = animal->GetCharacter()->GetSetup()->animationSkeleton;
    ASSERT_NE(skeleton, nullptr);
    const int32_t head = skeleton->FindBone("Head");
    // Above 0 rules out both a missing bone and the root: the head must have parents for a scale
    // to be passed down through them.
    ASSERT_GT(head, 0);
    const auto shared =
        std::shared_ptr<const amv::anim::Skeleton>(skeleton, [](const amv::anim::Skeleton*) {});
    float heights[2] = {};
    float queried[2] = {};
    for (const float scale : {1.0f, 1.5f}) {
        KRScaleModifier node;
        node.scale = scale;
        // Both rounds start from a fresh output in the reference pose, so the 1.5 is not applied
        // on top of an earlier result.
        amv::behavior::GeneratorOutput out;
        out.Size(skeleton->bones.size(), 0, 0, 0);
        out.Pose() = skeleton->referencePose;
        amv::behavior::Context context;
        node.Modify(context, out);
        amv::anim::Pose pose(shared);
        for (size_t bone = 0; bone < out.Pose().size(); ++bone) {
            pose.SetLocal(bone, out.Pose()[bone]);
        }
        const size_t at = scale == 1.0f ? 0 : 1;
        // The same pose is measured in two ways, by Pose chaining the local transforms and by the
        // bone query the nodes use. The two must agree on the scale.
        heights[at] = pose.Model(static_cast<size_t>(head)).translation.y;
        queried[at] = NodeModelTransform(*skeleton, out.Pose(), head).translation.y;
    }
    // With a head at height 0 the comparisons below would hold for any scale.
    ASSERT_GT(heights[0], 0.1f);
    EXPECT_NEAR(heights[1], 1.5f * heights[0], 1e-4f);
    EXPECT_NEAR(queried[1], 1.5f * queried[0], 1e-4f);
}

TEST(SampleAnimalTest, ApproachesArrivesOnTheSpotAndPounces) {
    SampleDataAssets assets;
    KRIntrusivePointer<BehaviorCharacter> animal = LoadSampleAnimal(assets);
    ASSERT_NE(animal->GetBehaviorGraph(), nullptr);
    amv::physics::World world;
    EventfulWalker run(*animal, world);
    // Off to its left and ahead: it walks, steers round along its curves, then steps up to it
    // and, as it stops, is brought onto the spot the AI wrote, facing +x.
    run.Set("TargetX", 3.0f);
    run.Set("TargetZ", 5.0f);
    run.Set("TransitionEffectPositionX", 3.0f);
    run.Set("TransitionEffectPositionZ", 5.0f);
    run.Set("TransitionEffectDirectionX", 1.0f);
    // One frame with the new values before the first event, so that the nodes have seen the target
    // by the time the walk starts.
    run.Frames(1);
    run.walker.Send("StartWalk");
    run.Frames(10);
    run.walker.Send("Approach");
    // The counts are upper limits, 20 seconds here and 30 for the stop below; the run ends as soon
    // as the event comes.
    run.Frames(600, "Arrive");
    ASSERT_TRUE(run.Raised("Arrive"));
    run.Frames(900, "StopWalk");
    ASSERT_TRUE(run.Raised("StopWalk"));
    const amv::anim::Vec3 arrived = run.Root().translation;
    // When it stops, the root need only be within 1 of the spot. The half second after that brings
    // the chest, not the root, to within 0.01 of it.
    EXPECT_LT(std::hypot(arrived.x - 3.0f, arrived.z - 5.0f), 1.0f);
    run.Frames(15);
    EXPECT_NEAR(run.Chest().x, 3.0f, 0.01f);
    EXPECT_NEAR(run.Chest().z, 5.0f, 0.01f);
    // Yaw 0 faces +z, the direction rotated to find what lies ahead further down, so facing +x is
    // a quarter turn.
    EXPECT_NEAR(amv::anim::YawOf(run.Root().rotation), 3.14159265f / 2.0f, 0.02f);
    EXPECT_NEAR(run.Root().translation.y, 0.0f, 1e-4f);

    // A pounce 1.5 beyond its chest, from a walk: one leap of the sampled length.
    run.walker.Send("StartWalk");
    run.Frames(15); // past the blend into the walk
    const amv::anim::Vec3 chest = run.Chest();
    const amv::anim::Vec3 ahead = amv::anim::Rotate(run.Root().rotation, {0.0f, 0.0f, 1.0f});
    // Measured from the chest along the facing direction: with the chest at (3, 5) and facing +x,
    // the target would be (4.5, 5).
    const float targetX = chest.x + 1.5f * ahead.x;
    const float targetZ = chest.z + 1.5f * ahead.z;
    run.Set("TransitionTargetX", targetX);
    run.Set("TransitionTargetZ", targetZ);
    run.Frames(1); // the variables reach the node before the event, as in the game
    run.walker.Send("Pounce");
    run.Frames(90, "PounceDone");
    ASSERT_TRUE(run.Raised("PounceDone"));
    const amv::anim::Vec3 landed = run.Chest();
    // Done once within 0.3 of it, a frame's travel on.
    EXPECT_LT(std::hypot(landed.x - targetX, landed.z - targetZ), 0.4f);
    // The distance covered along the direction of the leap. A landing within 0.4 of a target 1.5
    // away has gone at least 1.1, so an animal that hardly moved cannot pass.
    EXPECT_GT((landed.x - chest.x) * ahead.x + (landed.z - chest.z) * ahead.z, 1.1f);

    // A second pounce leaps again: the pounce echoed itself when it was done.
    run.Frames(15); // back in the idle
    run.walker.Send("StartWalk");
    run.Frames(15);
    const amv::anim::Vec3 again = run.Chest();
    const amv::anim::Vec3 onward = amv::anim::Rotate(run.Root().rotation, {0.0f, 0.0f, 1.0f});
    run.Set("TransitionTargetX", again.x + 1.5f * onward.x);
    run.Set("TransitionTargetZ", again.z + 1.5f * onward.z);
    run.Frames(1);
    // The first pounce left its PounceDone in the list, which would satisfy the checks below
    // before the second had begun.
    run.raised.clear();
    run.walker.Send("Pounce");
    // A tenth of a second is too short for the leap, so a PounceDone here would be left over from
    // the first pounce.
    run.Frames(3);
    EXPECT_FALSE(run.Raised("PounceDone")) << "not done before it has leapt";
    run.Frames(90, "PounceDone");
    ASSERT_TRUE(run.Raised("PounceDone"));
    const amv::anim::Vec3 second = run.Chest();
    EXPECT_GT((second.x - again.x) * onward.x + (second.z - again.z) * onward.z, 1.1f);
}
