/*
 * Asks a behavior component about its bones, scales, movement, climbing, docking, states and
 * ragdoll, and checks the answers as well as what becomes of the outputs when there is no answer.
 * A test that needs special nodes or variables stores a function in the fixture's `prepare` and
 * then calls Make, which builds the sample animal with that change to its graph. Outputs are often
 * filled with a number such as 9 or -1 first, so that a value written and a value left alone can
 * be told apart. The name tree and the water probe are tested without the fixture.
 */
#include "animation/character/KRRagdollController.h"
#include "animation/model/HeadLookController.h"
#include "animation/nodes/KRClimbSurfaceModifier.h"
#include "animation/nodes/KRLocomotionModifier.h"
#include "animation/nodes/KRSamplePositionGenerator.h"
#include "platform/behavior/anim/Clip.h"
#include "platform/behavior/anim/Pose.h"
#include "platform/behavior/anim/Ragdoll.h"
#include "platform/physics/PhysicsTypes.h"
#include "tests/animation/component/ComponentTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

// Bone names are matched without regard to case, and an unknown name gives -1. That -1 can go
// straight into the transform queries, which refuse it like other indices outside 0 to 21.
TEST_F(BehaviorComponentTest, BonesByNameAndIndex) {
    KRIntrusivePointer<BehaviorComponent> animal = Make();
    EXPECT_EQ(animal->GetBoneIndex("head"), animal->GetBoneIndex("Head"));
    EXPECT_EQ(animal->GetBoneIndex("HEAD"), 6);
    EXPECT_EQ(animal->GetBoneIndex(""), -1);
    EXPECT_EQ(animal->GetBoneIndex("Tail9"), -1);
    const struct {
        int32_t bone;
        bool found;
    } bones[] = {{-1, false}, {0, true}, {21, true}, {22, false}, {1000, false}};
    for (const auto& b : bones) {
        SCOPED_TRACE(b.bone);
        Matrix44 model;
        // The 9s show that a refused index still writes the output: the translation comes back as
        // 0, so a caller that ignores the false result reads no leftover position.
        model.Translation(9.0f, 9.0f, 9.0f);
        EXPECT_EQ(animal->GetBoneModelTransform(b.bone, model), b.found);
        Matrix44 world;
        world.Translation(9.0f, 9.0f, 9.0f);
        EXPECT_EQ(animal->GetBoneWorldTransform(b.bone, world), b.found);
        if (!b.found) {
            EXPECT_EQ(Translation(model).x, 0.0f);
            EXPECT_EQ(Translation(world).x, 0.0f);
        }
    }
    // The head in the world: the model's head moved with the animal.
    Matrix44 world;
    world.Translation(3.0f, 0.0f, 0.0f);
    animal->UpdatePose(kFrame, world);
    Matrix44 head;
    animal->GetReferenceTransform(head);
    EXPECT_NEAR(Translation(head).x, 3.0f, 1e-4f);
    EXPECT_NEAR(Translation(head).y, 1.66f, 0.05f);
    // The sample's chest counts as its ribcage.
    Matrix44 chest;
    animal->GetRibcageModelTransform(chest);
    EXPECT_NEAR(Translation(chest).z, 0.35f, 0.05f);
}

TEST_F(BehaviorComponentTest, TheScaleNodeSizesTheAnimalAndABabysHead) {
    KRIntrusivePointer<Entity> baby = MakeEntity(800, 0.6f);
    // maps.back() is the property map of the entity made last, here the baby's. The flag and the
    // table have to be in place before Make, when the component is built and looks up its scales.
    KRPropertyMap::SetBool(*maps.back(), StringToken("IsBabyAnimal"), true);
    KRIntrusivePointer<KRPropertyMap> table(new KRPropertyMap());
    KRPropertyMap::SetFloat(*table, StringToken("babyAnimalHeadScale"), 1.3f);
    KRPropertyMap::SetMapValue(*maps.back(), StringToken("VariableTable"), table.Get());
    KRIntrusivePointer<BehaviorComponent> animal = Make(baby.Get());
    KRScaleModifier* scale = animal->GetScaleModifier();
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->name, "krScaleModifier");
    EXPECT_FLOAT_EQ(scale->scale, 0.6f);
    EXPECT_FLOAT_EQ(scale->headScale, 1.3f);
    EXPECT_FLOAT_EQ(scale->earScale, 1.0f); // not in the table
    // It wraps the graph's root.
    auto* root = dynamic_cast<amv::behavior::ModifierGenerator*>(animal->GetGraph()->GetRoot());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->modifier, scale);

    // A graph with scale nodes of its own: the last one gets the scale, nothing is wrapped.
    KRScaleModifier* first = nullptr;
    KRScaleModifier* last = nullptr;
    prepare = [&](amv::behavior::BehaviorGraph& graph) {
        first = dynamic_cast<KRScaleModifier*>(graph.CreateObject("KRScaleModifier"));
        last = dynamic_cast<KRScaleModifier*>(graph.CreateObject("KRScaleModifier"));
        // `last` goes round the root before `first` does, so `first` ends up outermost. Both the
        // order of creation and a walk from the root down therefore meet `last` in last place.
        WrapRoot(graph, last);
        WrapRoot(graph, first);
    };
    KRIntrusivePointer<Entity> adult = MakeEntity(801, 1.2f);
    KRIntrusivePointer<BehaviorComponent> own = Make(adult.Get());
    EXPECT_EQ(own->GetScaleModifier(), last);
    EXPECT_FLOAT_EQ(last->scale, 1.2f);
    EXPECT_FLOAT_EQ(first->scale, 1.0f);
    EXPECT_FLOAT_EQ(last->headScale, 1.0f);
}

TEST_F(BehaviorComponentTest, SideStepPoints) {
    KRIntrusivePointer<BehaviorComponent> animal = Make();
    // The query takes and returns world positions, while the table below is in model space. An
    // answer left in model space would be off by 10 in x.
    Matrix44 world;
    world.Translation(10.0f, 0.0f, 0.0f);
    animal->UpdatePose(kFrame, world);
    // The point lies `distance` to the side on which the target stands. For the target at x -3, a
    // step of 1 ends at -1, which is 2 away and clear; a step of 4 ends at -4, just 1 away, and is
    // not. In the last row the horizontal gap is again 1; were the height of 5 counted, it would
    // be about 5.1.
    const struct {
        AnimVec3 target; // model space
        float distance;
        AnimVec3 point;
        bool clear;
    } cases[] = {
        {{0, 0, 5}, 1.0f, {1, 0, 0}, true}, // straight ahead: the +x side
        {{-3, 0, 0}, 1.0f, {-1, 0, 0}, true},
        {{-3, 0, 0}, 4.0f, {-4, 0, 0}, false},
        {{2, 5, 0}, 1.0f, {1, 0, 0}, false}, // height does not count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        AnimVec3 out;
        EXPECT_EQ(
            animal->GetSideStepPoint(c.target.x + 10.0f, c.target.y, c.target.z, c.distance, out),
            c.clear);
        EXPECT_NEAR(out.x, c.point.x + 10.0f, 1e-4f);
        EXPECT_NEAR(out.z, c.point.z, 1e-4f);
    }
}

// With two active nodes the query returns false and leaves the output alone. The test gets from
// one active node to two by starting to walk, which adds the walk's node to the one wrapped round
// the root.
TEST_F(BehaviorComponentTest, TurnRadiusNeedsExactlyOneActiveLocomotionNode) {
    KRLocomotionModifier* extra = nullptr;
    prepare = [&](amv::behavior::BehaviorGraph& graph) {
        extra = dynamic_cast<KRLocomotionModifier*>(graph.CreateObject("KRLocomotionModifier"));
        WrapRoot(graph, extra);
    };
    KRIntrusivePointer<BehaviorComponent> animal = Make();
    auto* asAnimal = dynamic_cast<AnimalBehaviorComponent*>(animal.Get());
    ASSERT_NE(asAnimal, nullptr);
    // One node is the sample graph's own, used by its walk, the other is `extra`. The list holds
    // inactive nodes too, so its size does not tell how many are active.
    EXPECT_EQ(asAnimal->GetLocomotionModifiers().size(), 2u);
    // Standing: only the extra node is active, and it always answers 0.5.
    float radius = 0.0f;
    EXPECT_TRUE(animal->GetMinimumTurnRadius(radius));
    EXPECT_EQ(radius, 0.5f);
    EXPECT_TRUE(animal->IsLocomotionModifierActive());
    // The extra node has no speed: none is reported.
    float speed = -1.0f;
    EXPECT_FALSE(animal->GetSpeedOutput(speed));
    // Walking: the walk's node is active too, and two answer nothing.
    Matrix44 world;
    animal->SendEventByName("StartWalk");
    Run(*animal, world, 20);
    radius = -1.0f;
    EXPECT_FALSE(animal->GetMinimumTurnRadius(radius));
    EXPECT_EQ(radius, -1.0f);
    EXPECT_FALSE(animal->GetSpeedOutput(speed));
    EXPECT_EQ(speed, -1.0f);
    // The walk's node alone answers its speed.
    extra->axisOfRotation.z = -1.0f;
    KRLocomotionModifierTwo* walk = nullptr;
    for (amv::behavior::Modifier* node : asAnimal->GetLocomotionModifiers()) {
        walk = walk != nullptr ? walk : dynamic_cast<KRLocomotionModifierTwo*>(node);
    }
    ASSERT_NE(walk, nullptr);
    walk->linearSpeed = 1.25f;
    EXPECT_TRUE(animal->GetSpeedOutput(speed));
    EXPECT_EQ(speed, 1.25f);
    // A speed of 0 counts as no speed, so the query answers false even with the walk's node still
    // active.
    walk->linearSpeed = 0.0f;
    EXPECT_FALSE(animal->GetSpeedOutput(speed));
}

TEST_F(BehaviorComponentTest, ClimbingAsksThePathAndArrivesEvenWhileDisabled) {
    prepare = [](amv::behavior::BehaviorGraph& graph) {
        // The event must be in the graph's name table, or the arrival would have no id to be
        // queued under.
        graph.AppendEventName("ClimbArrived");
        for (const char* name : {"ClimbOriginX", "ClimbOriginZ", "PickBestTolerance"}) {
            amv::behavior::Variable variable;
            variable.name = name;
            variable.real = 7.0f;
            graph.AddVariable(variable);
        }
        auto* climb =
            dynamic_cast<KRClimbSurfaceModifier*>(graph.CreateObject("KRClimbSurfaceModifier"));
        WrapRoot(graph, climb);
    };
    KRIntrusivePointer<BehaviorComponent> animal = Make();
    // An empty name: the path is made, but no origin is set.
    EXPECT_FALSE(animal->SetClimbOrigin("", 2.0f));
    EXPECT_FALSE(animal->SetClimbOrigin(nullptr, 2.0f));
    EXPECT_EQ(services.paths, 1);
    EXPECT_EQ(services.origins, 0);
    // "Fence" is a name the services do not find and "Trunk" one they do. The path made earlier is
    // used again, so its count stays at 1 while the origins go from 0 to 1.
    EXPECT_FALSE(animal->SetClimbOrigin("Fence", 2.0f));
    EXPECT_TRUE(animal->SetClimbOrigin("Trunk", 2.0f));
    EXPECT_EQ(services.paths, 1);
    EXPECT_EQ(services.origins, 1);
    float x = 0.0f;
    float z = 0.0f;
    animal->GetFloatVariable("ClimbOriginX", x);
    animal->GetFloatVariable("ClimbOriginZ", z);
    EXPECT_EQ(x, 2.0f);
    EXPECT_EQ(z, 3.0f);
    // The target hands the path's waypoints to the graph's climb node.
    animal->SetClimbTarget({0, 0, 0}, {2, 3, 3});
    std::vector<amv::behavior::Node*> nodes;
    animal->GetGraph()->CollectNodes(nodes, true);
    KRClimbSurfaceModifier* climb = nullptr;
    for (amv::behavior::Node* node : nodes) {
        climb = climb != nullptr ? climb : dynamic_cast<KRClimbSurfaceModifier*>(node);
    }
    ASSERT_NE(climb, nullptr);
    EXPECT_TRUE(climb->validPlan);
    EXPECT_EQ(climb->climbTarget.y, 3.0f);

    // Behavior events are switched off before the climb arrives. The arrival event has to get into
    // the queue all the same, and the component must still count as disabled afterwards, so
    // arriving may not simply switch events back on.
    KRMessage disable(MsgType::DisableAllBehaviorEvents);
    dynamic_cast<AnimalBehaviorComponent&>(*animal).OnMessage(&disable);
    AnimVec3 next;
    EXPECT_TRUE(animal->AdvanceClimb({1, 1, 1}, next));
    EXPECT_NEAR(next.y, 1.1f, 1e-6f);
    EXPECT_TRUE(animal->AreEventsDisabled());
    amv::behavior::EventQueue& queue = animal->GetCharacter()->GetEventQueue();
    ASSERT_EQ(queue.Size(), 1u);
    amv::behavior::Event event;
    queue.Pop(event);
    EXPECT_STREQ(animal->GetEventName(event.id), "ClimbArrived");
    // By now the climb has brought the graph's variable from 7 to 0. The local starts at 1 so that
    // a failed read would not pass.
    float tolerance = 1.0f;
    animal->GetFloatVariable("PickBestTolerance", tolerance);
    EXPECT_EQ(tolerance, 0.0f);
}

TEST_F(BehaviorComponentTest, DockingQueriesNeedExactlyOneActiveDockingNode) {
    // Without a docking node, the neutral answers.
    KRIntrusivePointer<BehaviorComponent> plain = Make();
    const float one = 1.0f;
    const float none = 0.0f;
    EXPECT_FALSE(plain->PlanDockingPath({0, 0, 0}, {0, 0, 1}, {0, 0, 8}, {0, 0, 1}, none, one));
    EXPECT_EQ(plain->GetDockingPointCount(), 0);
    // Without a node the path is not called empty although it has 0 points, so the two queries
    // cannot stand in for each other.
    EXPECT_FALSE(plain->IsDockingPathEmpty());

    // The function reads this by reference at each Make, so changing it to 2 further down gives
    // the third animal two docking nodes.
    int nodesToAdd = 1;
    prepare = [&](amv::behavior::BehaviorGraph& graph) {
        for (int i = 0; i < nodesToAdd; ++i) {
            WrapRoot(graph, dynamic_cast<amv::behavior::Modifier*>(
                                graph.CreateObject("KRDynamicDockingModifier")));
        }
    };
    KRIntrusivePointer<BehaviorComponent> docking = Make();
    EXPECT_TRUE(docking->PlanDockingPath({0, 0, 0}, {0, 0, 1}, {0, 0, 8}, {0, 0, 1}, none, one));
    EXPECT_GE(docking->GetDockingPointCount(), 4);
    EXPECT_FALSE(docking->IsDockingPathEmpty());
    AnimVec3 last{9, 9, 9};
    docking->GetDockingPoint(docking->GetDockingPointCount() - 1, last);
    EXPECT_NEAR(last.z, 8.0f, 1e-5f);
    // An index past the end leaves the output as it was, unlike the bone queries, which clear it.
    AnimVec3 untouched{9, 9, 9};
    docking->GetDockingPoint(99, untouched);
    EXPECT_EQ(untouched.x, 9.0f);

    nodesToAdd = 2;
    KRIntrusivePointer<BehaviorComponent> two = Make();
    EXPECT_EQ(dynamic_cast<AnimalBehaviorComponent&>(*two).GetDockingModifiers().size(), 2u);
    EXPECT_FALSE(two->PlanDockingPath({0, 0, 0}, {0, 0, 1}, {0, 0, 8}, {0, 0, 1}, none, one));
    EXPECT_EQ(two->GetDockingPointCount(), 0);
}

TEST_F(BehaviorComponentTest, HeldBackWhileDockingTheAnimalIdles) {
    prepare = [](amv::behavior::BehaviorGraph& graph) {
        amv::behavior::Variable docking;
        docking.name = "DynamicDockingInProgress";
        docking.type = amv::behavior::VariableType::Bool;
        docking.integer = 1;
        graph.AddVariable(docking);
    };
    // The sample's chest is 0.35 ahead: a quarter of that is below 0.1, so 0.1 is the limit.
    const struct {
        float shortBy;
        bool idles;
    } cases[] = {{0.5f, true}, {0.09f, false}};
    // A quarter of 0.35 is 0.0875. Being short by 0.09 is over that but under 0.1, so the second
    // case would idle if the limit had no lower bound.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortBy);
        ShortPhysics physics;
        physics.shortBy = c.shortBy;
        KRIntrusivePointer<Entity> entity = MakeEntity(900, 1.0f);
        KRIntrusivePointer<BehaviorComponent> animal = Make(entity.Get(), 3, &physics);
        MessageCounter heard(&messages);
        messages.SubscribeTarget(900, MsgType::SendBehaviorEvent, &heard);
        WalkStraight(*animal);
        Matrix44 world;
        Run(*animal, world, 15);
        EXPECT_EQ(!heard.texts.empty(), c.idles);
        if (c.idles) {
            EXPECT_EQ(heard.texts.front(), "Idle");
        }
        // `heard` dies at the end of this pass while `messages` lives on, so it has to be
        // unsubscribed first.
        messages.UnsubscribeTarget(900, MsgType::SendBehaviorEvent, &heard);
    }
}

// A tree node is marked when it has the name of an active state machine, and the component then
// reports that name as its state. Where no name matches, the state name stays null.
TEST_F(BehaviorComponentTest, ActiveStatesAreMarkedOnTheNameTree) {
    KRIntrusivePointer<BehaviorComponent> animal = Make();
    NamedNodeTree tree(nullptr, StringToken("Locomotion"));
    NamedNodeTree* idle = tree.GetOrAddChild(StringToken("Idle"));
    animal->MarkActiveStates(tree);
    EXPECT_EQ(tree.active, 1);
    EXPECT_EQ(idle->active, 0); // a clip, not a state machine
    EXPECT_EQ(animal->GetBehaviorStateName(), StringToken("Locomotion"));

    NamedNodeTree other(nullptr, StringToken("Swimming"));
    KRIntrusivePointer<BehaviorComponent> second = Make();
    second->MarkActiveStates(other);
    EXPECT_EQ(other.active, 0);
    EXPECT_TRUE(second->GetBehaviorStateName().IsNull());

    std::string text;
    const auto* machine =
        dynamic_cast<const amv::behavior::StateMachine*>(animal->FindNodeByName("Locomotion"));
    ASSERT_NE(machine, nullptr);
    BehaviorComponent::DescribeStateMachine(text, *machine);
    EXPECT_EQ(text, "Locomotion: Idle");
}

// The ragdoll's root is bone 0's body as it lies: turned about the up axis and moved.
TEST_F(BehaviorComponentTest, TheRagdollRootIsTheRootBodyTurnedAndMoved) {
    KRIntrusivePointer<BehaviorComponent> animal = Make();
    ASSERT_NE(dynamic_cast<AnimalBehaviorComponent*>(animal.Get()), nullptr);
    amv::anim::Ragdoll* ragdoll = character->GetCharacter()->GetRagdollController().GetRagdoll();
    ASSERT_NE(ragdoll, nullptr);
    ASSERT_GT(ragdoll->BodyCount(), 0u);
    // At 148 degrees the sine is about 0.530 and the cosine about -0.848. They differ in size and
    // sign, so a swapped axis or a rotation applied backwards gives wrong positions.
    const float yaw = 148.0f * 3.14159265f / 180.0f;
    amv::physics::Transform placed;
    placed.rotation = {0.0f, std::sin(yaw / 2.0f), 0.0f, std::cos(yaw / 2.0f)};
    placed.position = {2.0f, 0.5f, -3.0f};
    ASSERT_TRUE(ragdoll->GetBody(0)->SetTransform(placed));

    Matrix44 root;
    animal->GetRagdollRootTransform(root);
    // The turn takes the local z axis to (sin, 0, cos) and the local x axis to (cos, 0, -sin). So
    // (0, 0, 1) lands at about (2.530, 0.5, -3.848) and (1, 0, 0) at about (1.152, 0.5, -3.530),
    // while a point on the up axis just gains the offset.
    const struct {
        Vector3 local;
        Vector3 world;
    } points[] = {{{0, 0, 0}, {2.0f, 0.5f, -3.0f}},
                  {{0, 0, 1}, {2.0f + std::sin(yaw), 0.5f, -3.0f + std::cos(yaw)}},
                  {{1, 0, 0}, {2.0f + std::cos(yaw), 0.5f, -3.0f - std::sin(yaw)}},
                  {{0, 1, 0}, {2.0f, 1.5f, -3.0f}}};
    for (const auto& p : points) {
        Vector3 world;
        root.TransformPoint(world, p.local);
        EXPECT_NEAR(world.x, p.world.x, 1e-4f) << p.local.x << p.local.y << p.local.z;
        EXPECT_NEAR(world.y, p.world.y, 1e-4f) << p.local.x << p.local.y << p.local.z;
        EXPECT_NEAR(world.z, p.world.z, 1e-4f) << p.local.x << p.local.y << p.local.z;
    }
}

// The simple component keeps a full pose of 22 bones, but walking does not move it. The queries
// that return false leave `out` and `radius` as they were. Two answers stand out: the ragdoll
// transform is cleared rather than left alone, and a locomotion node is reported as active
// although no turn radius is given.
TEST_F(BehaviorComponentTest, ThePlainComponentMovesNothingAndAnswersNeutrally) {
    KRIntrusivePointer<BehaviorComponent> plain = Make(nullptr, kSimpleBehaviorComponentType);
    WalkStraight(*plain);
    Matrix44 world;
    world.Translation(1.0f, 0.0f, 1.0f);
    Run(*plain, world, 30);
    EXPECT_EQ(Translation(world).z, 1.0f);
    EXPECT_EQ(plain->GetModelPose().size(), 22u);
    Matrix44 ragdoll;
    ragdoll.Translation(5.0f, 5.0f, 5.0f);
    plain->GetRagdollRootTransform(ragdoll);
    EXPECT_EQ(Translation(ragdoll).x, 0.0f);
    AnimVec3 out{9, 9, 9};
    float radius = 9.0f;
    EXPECT_TRUE(plain->IsLocomotionModifierActive());
    EXPECT_FALSE(plain->GetMinimumTurnRadius(radius));
    EXPECT_FALSE(plain->GetSpeedOutput(radius));
    EXPECT_FALSE(plain->SampleTravelPoint("Pounce", {0, 0, 0}, {0, 0, 1}, out));
    EXPECT_FALSE(plain->GetSideStepPoint(0, 0, 5, 1, out));
    EXPECT_FALSE(plain->SetClimbOrigin("Trunk", 2.0f));
    EXPECT_FALSE(plain->AdvanceClimb({0, 0, 0}, out));
    EXPECT_EQ(out.x, 9.0f);
    EXPECT_EQ(radius, 9.0f);
    // The animal makes a path even when no origin is found; the simple component asks the services
    // for none at all.
    EXPECT_EQ(services.paths, 0);
}

TEST(NamedNodeTreeTest, FullNamesChildrenAndUserNodes) {
    NamedNodeTree pen(nullptr, StringToken("Pen"));
    NamedNodeTree* lion = pen.GetOrAddChild(StringToken("Lion"));
    EXPECT_EQ(pen.GetOrAddChild(StringToken("Lion")), lion);
    NamedNodeTree* head = lion->GetOrAddChild(StringToken("Head"));
    EXPECT_STREQ(head->GetFullName().CStr(), "Pen_Lion_Head");
    EXPECT_EQ(head->Depth(), 3);
    // A separator only after a non-empty part.
    NamedNodeTree* unnamed = lion->GetOrAddChild(StringToken());
    EXPECT_STREQ(unnamed->GetFullName().CStr(), "Pen_Lion");
    NamedNodeTree root(nullptr, StringToken());
    EXPECT_STREQ(root.GetOrAddChild(StringToken("A"))->GetFullName().CStr(), "A");

    // Unlike the component's bone names, child names are matched by case. A null name finds the
    // child that was added with a default token.
    EXPECT_EQ(lion->FindChild("Head"), head);
    EXPECT_EQ(lion->FindChild("head"), nullptr);
    EXPECT_EQ(lion->FindChild(nullptr), unnamed);
    EXPECT_EQ(lion->FindChild(""), unnamed);

    // A node counts as a user node once its userData is set. Lion has none and is left out of both
    // lists, yet the walk goes on through it to Head. Pre-order gives Pen before Head, post-order
    // the reverse.
    int marker = 0;
    pen.userData = &marker;
    head->userData = &marker;
    std::vector<NamedNodeTree*> pre;
    std::vector<NamedNodeTree*> post;
    CollectUserNodes(pen, pre);
    CollectUserNodesPostOrder(pen, post);
    EXPECT_EQ(pre, (std::vector<NamedNodeTree*>{&pen, head}));
    EXPECT_EQ(post, (std::vector<NamedNodeTree*>{head, &pen}));
    lion->DeleteChildren();
    EXPECT_TRUE(lion->GetChildren().empty());
}

TEST(WaterSurfaceProbeTest, FindsTheSurfaceAbove) {
    using amv::physics::Body;
    amv::physics::World world;
    amv::physics::BodyDesc desc;
    // The numbers are half sizes, so the box reaches 0.1 above and below its centre. From y -4 the
    // probe meets the underside at 0, which makes the depth 4.
    desc.shape = amv::physics::Shape::MakeBox({10.0f, 0.1f, 10.0f});
    desc.motion = amv::physics::MotionType::Fixed;
    desc.transform.position = {0.0f, 0.1f, 0.0f}; // its bottom at 0
    desc.filterInfo = kWaterSurfaceLayer;
    amv::physics::PhysRef<Body> water = Body::Create(desc);
    world.AddBody(*water);
    WaterSurfaceProbe probe(&world);
    AnimVec3 surface;
    float depth = 0.0f;
    EXPECT_TRUE(probe.FindWaterSurface(surface, {1.0f, -4.0f, 2.0f}, depth));
    EXPECT_NEAR(depth, 4.0f, 1e-3f);
    EXPECT_NEAR(surface.y, 0.0f, 1e-3f);
    EXPECT_NEAR(surface.x, 1.0f, 1e-4f);
    // Above the water: nothing within reach.
    EXPECT_FALSE(probe.FindWaterSurface(surface, {1.0f, 1.0f, 2.0f}, depth));
    // A miss still writes both outputs: the depth becomes 10, and the surface is put at the height
    // of the query point.
    EXPECT_EQ(depth, 10.0f);
    EXPECT_EQ(surface.y, 1.0f);
}

// A probe made from a source asks it at each use: once the world is gone nothing is found.
TEST(WaterSurfaceProbeTest, ASourcedProbeAsksForTheWorldEachTime) {
    amv::physics::World world;
    amv::physics::BodyDesc desc;
    desc.shape = amv::physics::Shape::MakeBox({10.0f, 0.1f, 10.0f});
    desc.motion = amv::physics::MotionType::Fixed;
    desc.transform.position = {0.0f, 0.1f, 0.0f};
    desc.filterInfo = kWaterSurfaceLayer;
    amv::physics::PhysRef<amv::physics::Body> water = amv::physics::Body::Create(desc);
    world.AddBody(*water);
    amv::physics::World* current = nullptr;
    // Counts how often the probe asks for its world: three queries must give 3. A probe that kept
    // the first pointer would stay without a world, and one that kept the second would go on using
    // a world that has gone.
    int asked = 0;
    WaterSurfaceProbe probe([&] {
        ++asked;
        return current;
    });
    AnimVec3 surface;
    float depth = 0.0f;
    EXPECT_FALSE(probe.FindWaterSurface(surface, {0.0f, -2.0f, 0.0f}, depth));
    current = &world;
    EXPECT_TRUE(probe.FindWaterSurface(surface, {0.0f, -2.0f, 0.0f}, depth));
    EXPECT_NEAR(depth, 2.0f, 1e-3f);
    current = nullptr;
    EXPECT_FALSE(probe.FindWaterSurface(surface, {0.0f, -2.0f, 0.0f}, depth));
    EXPECT_EQ(surface.y, -2.0f);
    EXPECT_EQ(asked, 3);
}

TEST_F(BehaviorComponentTest, AnotherCharacterReplacesWhatTheOldGraphGave) {
    KRIntrusivePointer<BehaviorComponent> animal = Make();
    auto& asAnimal = dynamic_cast<AnimalBehaviorComponent&>(*animal);
    ASSERT_EQ(asAnimal.GetLocomotionModifiers().size(), 1u);
    amv::behavior::Modifier* old = asAnimal.GetLocomotionModifiers().front();
    animal->QueueEvent(0, nullptr);
    KRIntrusivePointer<BehaviorCharacter> clone(character->Clone(assets, EntityHandle(), false));
    animal->SetCharacter(clone.Get());
    character.Reset(); // the old character goes
    EXPECT_EQ(animal->GetBehaviorCharacter(), clone.Get());
    ASSERT_EQ(asAnimal.GetLocomotionModifiers().size(), 1u);
    // The clone was built while the old graph still lived, so its node cannot have got the old
    // address. `old` may be compared but not followed, since its graph may be gone.
    EXPECT_NE(asAnimal.GetLocomotionModifiers().front(), old);
    EXPECT_EQ(animal->GetCharacter()->GetEventQueue().Size(), 0u);
    animal->ActivateAt(Matrix44());
    Matrix44 world;
    WalkStraight(*animal);
    Run(*animal, world, 20);
    EXPECT_GT(Translation(world).z, 0.3f);
}

TEST_F(BehaviorComponentTest, NumbersOutOfRangeForIntVariablesAreHeldAtItsEnds) {
    prepare = [](amv::behavior::BehaviorGraph& graph) {
        amv::behavior::Variable count;
        count.name = "Count";
        count.type = amv::behavior::VariableType::Int;
        graph.AddVariable(count);
    };
    KRIntrusivePointer<BehaviorComponent> animal = Make();
    animal->SetVariableFromText("Count 1e30");
    int32_t count = 0;
    ASSERT_TRUE(animal->GetIntVariable("Count", count));
    // The largest int, 2147483647, has no exact float; the nearest is 2147483648, one too many.
    // Asking for more than 2000000000 leaves room for an end held slightly below the true one.
    EXPECT_GT(count, 2000000000);
    animal->SetVariableFromText("Count -7.9");
    animal->GetIntVariable("Count", count);
    EXPECT_EQ(count, -7);
}

// A head-look controller bound to the sample animal finds its head and reads the pose the
// component last handed to the model, and the graph's variables.
TEST_F(BehaviorComponentTest, AHeadLookOwnerShowsTheComponentsPoseAndVariables) {
    KRIntrusivePointer<BehaviorComponent> animal = Make();
    KRIntrusivePointer<BehaviorHeadLookOwner> owner(new BehaviorHeadLookOwner(animal.Get()));
    const HeadLookController head(owner.Get(), "Head", HeadLookSettings());
    EXPECT_EQ(head.GetBoneIndex(), animal->GetBoneIndex("Head"));

    Matrix44 world;
    WalkStraight(*animal);
    Run(*animal, world, 10);
    for (const int32_t bone : {0, 6, 21}) {
        Matrix44 model;
        animal->GetBoneModelTransform(bone, model);
        amv::anim::Pose* pose = owner->GetCurrentPose();
        ASSERT_NE(pose, nullptr);
        const AnimXf& posed = pose->Model(static_cast<size_t>(bone));
        EXPECT_NEAR(posed.translation.x, Translation(model).x, 1e-4f) << bone;
        EXPECT_NEAR(posed.translation.y, Translation(model).y, 1e-4f) << bone;
        EXPECT_NEAR(posed.translation.z, Translation(model).z, 1e-4f) << bone;
    }

    float value = 0.0f;
    animal->SetFloatVariable("TargetZ", 12.0f);
    EXPECT_TRUE(owner->GetBehaviorVariable("TargetZ", value));
    EXPECT_EQ(value, 12.0f);
    EXPECT_FALSE(owner->GetBehaviorVariable("TurnAngle", value));

    // Without its character the animal has no pose to look with.
    animal->SetCharacter(nullptr);
    // The owner asks the component at each call, so it answers null here and does not hand out the
    // earlier pose.
    EXPECT_EQ(owner->GetCurrentPose(), nullptr);
}

namespace {

// A clip of one second whose root travels `forward` along the model's z axis.
std::shared_ptr<amv::anim::Clip> ForwardClip(float forward) {
    auto clip = std::make_shared<amv::anim::Clip>();
    clip->duration = 1.0f;
    amv::anim::BoneTrack root;
    root.bone = 0;
    // Three evenly spaced keys at 0, 0.5 and 1 second. With `forward` 2 they stand at z 0, 1 and
    // 2, so the root moves at a steady pace.
    for (int i = 0; i <= 2; ++i) {
        amv::anim::ClipKey key;
        key.time = 0.5f * static_cast<float>(i);
        key.transform.translation = {0.0f, 0.0f, 0.5f * forward * static_cast<float>(i)};
        root.keys.push_back(key);
    }
    clip->boneTracks.push_back(root);
    return clip;
}

} // namespace

// An animal whose graph starts in a pounce: its size reaches the pounce's samples once the graph
// plays, and the pounce it plays is the one it chose, not the last sample's.
TEST_F(BehaviorComponentTest, ALargerAnimalsPounceGrowsWithoutUpsettingThePounceItPlays) {
    amv::behavior::Blender* blend = nullptr;
    KRSamplePositionGenerator* pounce = nullptr;
    prepare = [&](amv::behavior::BehaviorGraph& graph) {
        blend = dynamic_cast<amv::behavior::Blender*>(graph.CreateObject("Blender"));
        blend->flags =
            amv::behavior::Blender::FLAG_SYNC | amv::behavior::Blender::FLAG_PARAMETRIC_BLEND;
        for (const float forward : {0.5f, 2.0f}) {
            auto* clip =
                dynamic_cast<amv::behavior::ClipGenerator*>(graph.CreateObject("ClipGenerator"));
            clip->Bind(ForwardClip(forward));
            auto* child =
                dynamic_cast<amv::behavior::BlenderChild*>(graph.CreateObject("BlenderChild"));
            child->generator = clip;
            // The weights mark the two ends between which the blend parameter moves: 0 is the
            // short pounce and 1 the long one.
            child->weight = forward > 1.0f ? 1.0f : 0.0f;
            blend->children.push_back(child);
        }
        pounce = dynamic_cast<KRSamplePositionGenerator*>(
            graph.CreateObject("KRSamplePositionGenerator"));
        pounce->name = "Pounce";
        pounce->generator = {blend};
        pounce->numSamples = 3;
        pounce->acceptableErr = 0.1f;
        // The target is 1 ahead. At scale 1.5 the two clips travel 0.75 and 3, so a mix that lands
        // there has a weight strictly between 0 and 1.
        pounce->targetPointWS = {0.0f, 0.0f, 1.0f, 0.0f};
        graph.SetRoot(pounce);
    };
    KRIntrusivePointer<Entity> large = MakeEntity(802, 1.5f);
    KRIntrusivePointer<BehaviorComponent> animal = Make(large.Get());
    ASSERT_NE(pounce, nullptr);
    AnimVec3 out;
    // The answer is the point to start from: the target less the longest pounce along the
    // direction, 10 - 3 = 7. Had the scale not reached the samples, it would be 8.
    ASSERT_TRUE(animal->SampleTravelPoint("Pounce", {0, 0, 10}, {0, 0, 1}, out));
    EXPECT_NEAR(out.z, 10.0f - 3.0f, 1e-4f) << "the longest pounce, 2 at scale 1.5";
    EXPECT_GT(pounce->currBlendWeight, 0.0f);
    // The last sample is the long pounce, with weight 1. Staying under 1 shows that sampling did
    // not leave its own weight behind, and the blender must still hold the weight the pounce
    // chose.
    EXPECT_LT(pounce->currBlendWeight, 1.0f);
    EXPECT_FLOAT_EQ(blend->blendParameter, pounce->currBlendWeight);
}
