/*
 * Checks two per-frame trackers in a toy scene. The attachment tracker compares what its manager
 * lists with the entries it holds: a new attachment makes the carried body light and flags its
 * entity, and one that has ended undoes both. The body set keeps records tied to entities; it
 * launches or reports bodies touching a slide and moves followers along with their entity. In both
 * cases a test changes the inputs first and then calls Update, since that call is when the tracker
 * notices. Each fixture hands over the entity registry before anything is tracked.
 */
#include "MultiBodyExpect.h"
#include "MultiBodyTestSupport.h"

#include "core/util/RandomGenerator.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessage.h"
#include "messages/MessageTypeIds.h"
#include "physics/PhysicsAttachmentTracker.h"
#include "physics/TrackedBodySet.h"
#include "properties/KRPropertyMap.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The behaviour runtime's attachments as the test lists them.
class TrkManager final : public IPhysicsAttachmentManager {
public:
    int32_t GetAttachmentCount() const override { return static_cast<int32_t>(list.size()); }
    PhysicsAttachment GetAttachment(int32_t index) const override {
        return list[static_cast<size_t>(index)];
    }
    // Notes the time it was given and leaves the list alone. Letting go is therefore modelled by
    // clearing the list, and an empty steps vector proves that the tracker never got this far.
    void Update(float dt) override { steps.push_back(dt); }
    void Attach(Body* attacher, Body* attachee) {
        PhysicsAttachment attachment;
        attachment.attacher.body = attacher;
        attachment.attachee.body = attachee;
        list.push_back(attachment);
    }
    std::vector<PhysicsAttachment> list;
    std::vector<float> steps;
};

// Time stands still until a test writes to now, so elapsed milliseconds are exact.
class TrkClock final : public IFrameTimeSource {
public:
    uint32_t GetMilliseconds() override { return now; }
    uint32_t now = 1000;
};

// A missing property reads the same as false, so an entity the tracker has not touched counts as
// unattached. The handle must resolve, because the entity is dereferenced without a check.
bool IsAttached(const EntityHandle& entity) {
    const bool* value =
        KRPropertyMap::FindValue<bool>(*entity.Get()->GetPropertyMap(), StringToken("IsAttached"));
    return value != nullptr && *value;
}

// The tracker owns the manager; the raw pointer is taken before ownership moves and stays good as
// long as the tracker lives. The scene is declared first, so it is destroyed after the tracker
// that points into it.
struct TrkSetting {
    TrkSetting() {
        auto owned = std::make_unique<TrkManager>();
        manager = owned.get();
        tracker = std::make_unique<PhysicsAttachmentTracker>(&scene.world(), &scene.messages,
                                                             std::move(owned), &scene.physics);
        tracker->SetEntityRegistry(&scene.registry);
    }
    // The body is not added to the world. These tests look at inertia, spin and flags, which need
    // no stepping. An owner of 0 stands for a body without an entity.
    PhysRef<Body> Ball(uint32_t owner, MotionType motion = MotionType::Dynamic) {
        return MakeBody(Shape::MakeSphere(0.3f), Vec3{}, motion, 1, owner);
    }
    // Entity 1's hand and entity 2's ball, not yet attached.
    void HandAndBall() {
        keeper = scene.Spawn(1);
        toy = scene.Spawn(2);
        hand = Ball(1);
        ball = Ball(2);
    }
    ToyScene scene;
    TrkManager* manager = nullptr;
    std::unique_ptr<PhysicsAttachmentTracker> tracker;
    EntityHandle keeper;
    EntityHandle toy;
    PhysRef<Body> hand;
    PhysRef<Body> ball;
};

// The inverse inertia a dynamic body has while it is attached. A test can also set it by hand to
// make a body look carried.
const Vec3 kCarried{0.1f, 0.1f, 0.1f};

} // namespace

TEST(PhysicsAttachmentTrackerTest, CarriedBodiesAreLightUntilLetGo) {
    TrkSetting s;
    const EntityHandle keeper = s.scene.Spawn(1);
    const EntityHandle toy = s.scene.Spawn(2);
    const EntityHandle post = s.scene.Spawn(3);
    PhysRef<Body> hand = s.Ball(1);
    PhysRef<Body> ball = s.Ball(2);
    PhysRef<Body> rail = s.Ball(3, MotionType::Keyframed);
    // The spin is there to be lost: without it, the check for zero angular velocity after Update
    // would prove nothing.
    ball->SetAngularVelocity(Vec3{0, 3, 0});
    // Must be read before the first Update, which overwrites the inertia; it is the value expected
    // back after letting go.
    const Vec3 own = ball->GetInverseInertia();
    s.manager->Attach(hand.Get(), ball.Get());
    s.manager->Attach(hand.Get(), rail.Get());
    s.tracker->Update();
    ASSERT_EQ(s.manager->steps.size(), 1u);
    EXPECT_FLOAT_EQ(s.manager->steps[0], kToyStep);
    ExpectVecNear(ball->GetInverseInertia(), kCarried);
    ExpectVecNear(ball->GetAngularVelocity(), Vec3{});
    // A keyframed body keeps what it has.
    ExpectVecNear(rail->GetInverseInertia(), Vec3{});
    EXPECT_TRUE(IsAttached(toy));
    EXPECT_TRUE(IsAttached(post));
    EXPECT_FALSE(IsAttached(keeper));

    EntityHandle found;
    EXPECT_TRUE(s.tracker->FindAttacherOf(toy, found));
    EXPECT_EQ(found.GetId(), 1u);
    // The hand holds both the ball and the rail, and the one attached first is returned. Pairs
    // have a direction, attacher then attachee, so (1, 3) matches and (3, 1) does not.
    EXPECT_TRUE(s.tracker->FindAttacheeOf(keeper, found));
    EXPECT_EQ(found.GetId(), 2u);
    EXPECT_FALSE(s.tracker->FindAttacheeOf(toy, found));
    EXPECT_TRUE(s.tracker->IsPairAttached(1, 3));
    EXPECT_FALSE(s.tracker->IsPairAttached(3, 1));

    s.manager->list.clear();
    s.tracker->Update();
    ExpectVecNear(ball->GetInverseInertia(), own);
    // The rail's inverse inertia was zero before, during and after. Being keyframed, it was
    // flagged and tracked without being made light.
    ExpectVecNear(rail->GetInverseInertia(), Vec3{});
    EXPECT_FALSE(IsAttached(toy));
    EXPECT_FALSE(IsAttached(post));
    EXPECT_EQ(s.tracker->GetTrackedCount(), 0u);
}

TEST(PhysicsAttachmentTrackerTest, AnEndWithoutAnOwnerAnswersForNoEntity) {
    TrkSetting s;
    const EntityHandle toy = s.scene.Spawn(2);
    PhysRef<Body> loose = s.Ball(0);
    PhysRef<Body> ball = s.Ball(2);
    PhysRef<Body> stray = s.Ball(0);
    // One body without an owner is an attacher and the other an attachee. An empty handle has id 0
    // too, so comparing ids alone would match it with these ends; the false answers below show
    // that 0 matches nothing.
    s.manager->Attach(loose.Get(), ball.Get());
    s.manager->Attach(ball.Get(), stray.Get());
    s.tracker->Update();
    EntityHandle found;
    EXPECT_FALSE(s.tracker->FindAttacheeOf(EntityHandle(), found));
    EXPECT_FALSE(s.tracker->FindAttacherOf(EntityHandle(), found));
    EXPECT_EQ(found.GetId(), 0u);
    EXPECT_FALSE(s.tracker->IsPairAttached(0, 2));
    EXPECT_FALSE(s.tracker->IsPairAttached(2, 0));
    // The owned ends still answer.
    EXPECT_TRUE(s.tracker->FindAttacherOf(toy, found));
    EXPECT_TRUE(s.tracker->FindAttacheeOf(toy, found));
}

TEST(PhysicsAttachmentTrackerTest, LettingGoRestoresTheSiblingsAndAsksTheComponent) {
    TrkSetting s;
    KRIntrusivePointer<ToyModel> model(new ToyModel());
    model->Add(Shape::MakeSphere(0.3f), Vec3{-0.5f, 0, 0});
    model->Add(Shape::MakeSphere(0.3f), Vec3{0.5f, 0, 0});
    const EntityHandle toy = s.scene.Spawn(2);
    auto component = s.scene.Make(*model, toy);
    // The list id on the held body is its link to the component's other bodies.
    component->GetBodies()[0]->SetProperty(BodyKey::kBodyList, component->GetBodyListId());
    PhysRef<Body> hand = s.Ball(1);
    // The handle is not kept; what matters is that owner 1 of the hand resolves to an entity.
    s.scene.Spawn(1);
    Body& held = *component->GetBodies()[0];
    Body& sibling = *component->GetBodies()[1];
    // The two spheres are alike, so this one value serves as the expected inertia for both.
    const Vec3 own = held.GetInverseInertia();
    s.manager->Attach(hand.Get(), &held);
    s.tracker->Update();
    // Only the held body was attached, so the sibling is made light by hand. Its return to the old
    // value can then only come from the tracker's restoring of the whole list.
    sibling.SetInverseInertia(kCarried);
    s.manager->list.clear();
    s.tracker->Update();
    ExpectVecNear(held.GetInverseInertia(), own, 1e-5f);
    ExpectVecNear(sibling.GetInverseInertia(), own, 1e-5f);
    // Two bodies were restored, but the component is asked just once.
    EXPECT_EQ(component->restoreRequests, 1);
}

TEST(PhysicsAttachmentTrackerTest, OneEntryPerAttacheeWhateverTheFrameDid) {
    TrkSetting s;
    s.HandAndBall();
    // Attached, let go and attached again between two updates, and held twice.
    s.manager->Attach(s.hand.Get(), s.ball.Get());
    s.manager->list.clear();
    s.manager->Attach(s.hand.Get(), s.ball.Get());
    s.manager->Attach(s.hand.Get(), s.ball.Get());
    // The tracker sees only the list as it stands now, with the same pair in it twice. The second
    // Update shows that going over an unchanged list again adds no entry either.
    s.tracker->Update();
    s.tracker->Update();
    EXPECT_EQ(s.tracker->GetTrackedCount(), 1u);
    EXPECT_TRUE(IsAttached(s.toy));
}

TEST(PhysicsAttachmentTrackerTest, NoStepTimeNoWork) {
    TrkSetting s;
    s.HandAndBall();
    s.manager->Attach(s.hand.Get(), s.ball.Get());
    // A step of 0.0001 in either direction counts as no time at all. The tracker returns before it
    // updates the manager, so the attachment already in the list stays unnoticed.
    for (float step : {0.0f, 0.0001f, -0.0001f}) {
        s.scene.physics.step = step;
        s.tracker->Update();
    }
    EXPECT_TRUE(s.manager->steps.empty());
    EXPECT_EQ(s.tracker->GetTrackedCount(), 0u);
}

TEST(PhysicsAttachmentTrackerTest, AVanishedAttacheeIsDroppedWithoutTouchingItsBody) {
    TrkSetting s;
    s.HandAndBall();
    Body* held = s.ball.Get();
    s.manager->Attach(s.hand.Get(), held);
    s.tracker->Update();
    ASSERT_EQ(s.tracker->GetTrackedCount(), 1u);
    // The entity goes, and its attachment; only the tracker still holds the body.
    s.scene.registry.Remove(2);
    s.manager->list.clear();
    s.tracker->Update();
    EXPECT_EQ(s.tracker->GetTrackedCount(), 0u);
    // The value is still the carried one: with the entity gone, the entry is dropped and the old
    // inertia is not written back.
    ExpectVecNear(held->GetInverseInertia(), kCarried);
    // Until then the tracker's own reference kept the body.
    s.manager->Attach(s.hand.Get(), held);
    // Entity 2 has to exist again before the Update, so that the ball's owner resolves and a new
    // entry is made.
    s.scene.Spawn(2);
    s.tracker->Update();
    // With the test's reference gone, held may dangle once the entry is dropped, so the last check
    // reads the count and not the body.
    s.ball.Reset();
    s.scene.registry.Remove(2);
    s.manager->list.clear();
    s.tracker->Update();
    EXPECT_EQ(s.tracker->GetTrackedCount(), 0u);
}

TEST(PhysicsAttachmentTrackerTest, CleanupDropsEndedEntriesAsTheyAre) {
    TrkSetting s;
    s.HandAndBall();
    s.manager->Attach(s.hand.Get(), s.ball.Get());
    s.tracker->Update();
    KRMessage cleanup(MsgType::AttachmentCleanup);
    s.scene.messages.Send(&cleanup);
    // The attachment is still listed, so cleanup leaves its entry in place.
    EXPECT_EQ(s.tracker->GetTrackedCount(), 1u);
    s.manager->list.clear();
    s.scene.messages.Send(&cleanup);
    EXPECT_EQ(s.tracker->GetTrackedCount(), 0u);
    // Unlike Update, cleanup forgets an ended entry without undoing anything: the body stays light
    // and the entity stays flagged.
    ExpectVecNear(s.ball->GetInverseInertia(), kCarried);
    EXPECT_TRUE(IsAttached(s.toy));
}

// Without a manager of its own the tracker keeps the behaviour runtime's: what is attached
// there is carried to its holder, light while carried, and itself again once let go.
TEST(PhysicsAttachmentTrackerTest, TheRuntimesAttachmentsAreCarriedAndTracked) {
    ToyScene scene;
    PhysicsAttachmentTracker tracker(&scene.world(), &scene.messages, nullptr, &scene.physics);
    tracker.SetEntityRegistry(&scene.registry);
    // The cast both proves which kind of manager the tracker made for itself and gives access to
    // the runtime, where the test attaches directly.
    auto* manager = dynamic_cast<BehaviorAttachmentManager*>(&tracker.GetAttachmentManager());
    ASSERT_NE(manager, nullptr);
    scene.Spawn(1);
    const EntityHandle toy = scene.Spawn(2);
    amv::behavior::AttachmentHandle holder;
    holder.body = MakeBody(Shape::MakeSphere(0.3f), Vec3{0, 2, 0}, MotionType::Keyframed, 0, 1);
    // The holder's frame lies one unit below its body at y = 2, so the held body is expected at
    // (0, 1, 0).
    holder.localFrame.translation = {0.0f, -1.0f, 0.0f};
    amv::behavior::AttachmentHandle held;
    held.body = MakeBody(Shape::MakeSphere(0.3f), Vec3{3, 0, 0}, MotionType::Dynamic, 0, 2);
    for (Body* body : {holder.body.Get(), held.body.Get()}) {
        ASSERT_TRUE(scene.world().AddBody(*body));
    }
    const Vec3 own = held.body->GetInverseInertia();
    const auto* attachment = manager->GetRuntime().Attach({}, holder, held);
    ASSERT_NE(attachment, nullptr);

    // Update has to come before Step: it prepares the motion towards the holder, and the step
    // carries it out. The body covers the way from (3, 0, 0) in this one step.
    tracker.Update();
    ASSERT_TRUE(scene.world().Step(kToyStep));
    EXPECT_TRUE(IsAttached(toy));
    ExpectVecNear(held.body->GetInverseInertia(), kCarried);
    ExpectVecNear(held.body->GetPosition(), Vec3{0, 1, 0}, 0.03f);
    EXPECT_TRUE(tracker.IsPairAttached(1, 2));

    ASSERT_TRUE(manager->GetRuntime().Detach(attachment));
    tracker.Update();
    EXPECT_FALSE(IsAttached(toy));
    ExpectVecNear(held.body->GetInverseInertia(), own);
    EXPECT_EQ(tracker.GetTrackedCount(), 0u);
}

// ---------------------------------------------------------------------------------------------

namespace {

// A slide entity with a fixed box that reaches 1 unit to each side in x and z and 0.2 in y. The
// box is not added to the world here; each test passes it to the set. The set takes the addresses
// of the scene, the random source and the clock, so it is declared after them.
struct TrkSlide {
    TrkSlide() {
        slide = scene.Spawn(10);
        slideShape = MakeBody(Shape::MakeBox(Vec3{1, 0.2f, 1}), Vec3{}, MotionType::Fixed, 1);
        set.SetEntityRegistry(&scene.registry);
    }
    // In contrast to the attachment fixture, the ball goes into the world, where the slide can
    // find it.
    PhysRef<Body> Ball(uint32_t owner, const Vec3& at) {
        PhysRef<Body> body = MakeBody(Shape::MakeSphere(0.3f), at, MotionType::Dynamic, 1, owner);
        scene.world().AddBody(*body);
        return body;
    }
    void SetSliding(bool sliding) {
        KRPropertyMap::SetBool(*slide.Get()->GetPropertyMap(), StringToken("PhysicsSliding"),
                               sliding);
    }
    bool IsSliding() const {
        const bool* value = KRPropertyMap::FindValue<bool>(*slide.Get()->GetPropertyMap(),
                                                           StringToken("PhysicsSliding"));
        return value != nullptr && *value;
    }
    ToyScene scene;
    RandomGenerator random;
    TrkClock clock;
    TrackedBodySet set{&scene.world(), &scene.messages, &random, &clock};
    EntityHandle slide;
    PhysRef<Body> slideShape;
};

} // namespace

TEST(TrackedBodySetTest, ASlidingSlideLaunchesOwnedBodiesEveryFrameFor99Ms) {
    TrkSlide t;
    t.scene.Spawn(20);
    t.set.AddBodyOrPhantom(*t.slideShape, t.slide, true);
    PhysRef<Body> owned = t.Ball(20, Vec3{0, 0.3f, 0});
    PhysRef<Body> stray = t.Ball(0, Vec3{0.5f, 0.3f, 0});
    // This leaves the stray with no owner property at all, rather than one holding 0. It lies on
    // the slide too, and yet it is not launched.
    stray->RemoveProperty(BodyKey::kOwnerGuid);
    t.SetSliding(true);

    // The seed is set, two numbers are drawn, and the same seed is set again, so that Update draws
    // the same two. The order matters: the first scales the sideways x speed up to 3 and the
    // second the z speed up to 5, while the upward 3 is fixed.
    RandomGenerator::Seed(42);
    const float r1 = static_cast<float>(t.random.Rand()) / 32767.0f;
    const float r2 = static_cast<float>(t.random.Rand()) / 32767.0f;
    RandomGenerator::Seed(42);
    t.set.Update();
    ExpectVecNear(owned->GetLinearVelocity(), Vec3{3.0f * r1, 3.0f, 5.0f * r2}, 1e-4f);
    ExpectVecNear(stray->GetLinearVelocity(), Vec3{});

    // The launch began at 1000. At 1098, 98 ms later, the slide is still sliding; at 1099 the flag
    // is cleared, though that frame still launches. The world is not stepped, so each launch
    // simply adds 3 to the upward speed: 3, then 6, 9 and 12.
    const uint32_t times[] = {1050, 1098, 1099};
    for (uint32_t now : times) {
        t.clock.now = now;
        const float before = owned->GetLinearVelocity().y;
        owned->SetTransform(TranslationOf(Vec3{0, 0.3f, 0}));
        t.set.Update();
        EXPECT_NEAR(owned->GetLinearVelocity().y - before, 3.0f, 1e-3f);
        EXPECT_EQ(t.IsSliding(), now < 1099) << now;
    }
    // Out of launch mode the slide reports instead.
    const float resting = owned->GetLinearVelocity().y;
    t.set.Update();
    EXPECT_FLOAT_EQ(owned->GetLinearVelocity().y, resting);
}

TEST(TrackedBodySetTest, AQuietSlideReportsEachOwnedBodyOncePerFrame) {
    TrkSlide t;
    t.scene.Spawn(20);
    t.scene.Spawn(21);
    t.set.AddBodyOrPhantom(*t.slideShape, t.slide, true);
    PhysRef<Body> first = t.Ball(20, Vec3{-0.5f, 0.3f, 0});
    PhysRef<Body> second = t.Ball(21, Vec3{0.5f, 0.3f, 0});
    // At x = 5 this ball is well clear of the box, which ends at x = 1, so it must not be
    // reported.
    PhysRef<Body> far = t.Ball(22, Vec3{5, 0, 0});
    std::vector<uintptr_t> heard;
    MessageRecorder recorder(&t.scene.messages, [&](KRMessage& message) {
        heard.push_back(static_cast<EntityHandleMessage&>(message).GetEntityHandle().GetId());
    });
    recorder.HearTarget(10, MsgType::IncomingObject);
    t.set.Update();
    t.set.Update();
    // Sorting makes the check independent of the order in which the bodies are found. Two updates
    // with two bodies each give four reports.
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<uintptr_t>{20, 20, 21, 21}));
}

// A slide's listener may add records or empty the set while the slides are walked.
TEST(TrackedBodySetTest, AListenerOfASlideMayAddOrRemoveRecordsMeanwhile) {
    for (const bool removeAll : {false, true}) {
        SCOPED_TRACE(removeAll ? "the set emptied" : "records added");
        TrkSlide t;
        t.scene.Spawn(20);
        t.scene.Spawn(21);
        EntityHandle other = t.scene.Spawn(11);
        t.set.AddBodyOrPhantom(*t.slideShape, t.slide, true);
        PhysRef<Body> first = t.Ball(20, Vec3{-0.5f, 0.3f, 0});
        PhysRef<Body> second = t.Ball(21, Vec3{0.5f, 0.3f, 0});
        size_t heard = 0;
        MessageRecorder recorder(&t.scene.messages, [&](KRMessage&) {
            ++heard;
            if (removeAll) {
                t.set.RemoveAll();
                return;
            }
            // Adding this many records from inside the callback puts the walk over the slides to
            // the test if their storage has to grow. They belong to entity 11, so their own
            // reports do not reach the recorder, which hears only target 10.
            for (int i = 0; i < 200; ++i) {
                PhysRef<Body> shape =
                    MakeBody(Shape::MakeBox(Vec3{1, 0.2f, 1}), Vec3{}, MotionType::Fixed, 1);
                t.set.AddBodyOrPhantom(*shape, other, true);
            }
        });
        recorder.HearTarget(10, MsgType::IncomingObject);
        t.set.Update();
        // Emptying the set at the first report stops the second one. When records are added, both
        // balls are still reported, which leaves 1 + 2 * 200 = 401 records.
        EXPECT_EQ(heard, removeAll ? 1u : 2u);
        EXPECT_EQ(t.set.GetRecordCount(), removeAll ? 0u : 401u);
        t.set.Update();
        // With the original slide still in place, the next frame brings two more reports; the
        // emptied set stays silent.
        EXPECT_EQ(heard, removeAll ? 1u : 4u);
    }
}

TEST(TrackedBodySetTest, RecordsFollowTheirEntityAndGoWithIt) {
    TrkSlide t;
    const EntityHandle carrier = t.scene.Spawn(30, Vec3{1, 2, 3});
    const EntityHandle holder = t.scene.Spawn(31, Vec3{0, 0, 2});
    PhysRef<Body> object = MakeBody(Shape::MakeSphere(0.2f), Vec3{}, MotionType::Dynamic, 1, 0);
    PhysRef<Body> plain = MakeBody(Shape::MakeSphere(0.2f), Vec3{}, MotionType::Dynamic, 1, 0);
    t.set.AddObjectBody(object.Get(), nullptr, carrier);
    t.set.AddBodyOrPhantom(*plain, holder, false);
    t.set.AddBodyOrPhantom(*t.slideShape, carrier, true);
    // The body came with owner 0, which counts as unnamed, so the carrier's id is written in.
    EXPECT_EQ(object->GetPropertyInt(BodyKey::kOwnerGuid), 30);
    EXPECT_TRUE(t.scene.world().Contains(*object));
    EXPECT_TRUE(t.scene.world().Contains(*plain));
    // A plain body starts at its entity, and the entity's cached matrix is the body's.
    ExpectVecNear(plain->GetPosition(), Vec3{0, 0, 2});
    EXPECT_FLOAT_EQ(holder.Get()->GetCachedMatrix().At(3, 2), 2.0f);
    // An owner already named stays.
    PhysRef<Body> named = MakeBody(Shape::MakeSphere(0.2f), Vec3{}, MotionType::Dynamic, 1, 99);
    t.set.AddObjectBody(named.Get(), nullptr, carrier);
    EXPECT_EQ(named->GetPropertyInt(BodyKey::kOwnerGuid), 99);

    Matrix44 moved;
    moved.At(3, 0) = 4.0f;
    carrier.Get()->SetWorldMatrix(moved, false);
    t.set.Update();
    ExpectVecNear(object->GetPosition(), Vec3{4, 0, 0});
    // Record 2 is the slide, the third one added. Its last argument was true, so it is held as a
    // phantom, and it follows the carrier just as the object body does.
    ExpectVecNear(t.set.GetRecord(2).phantom->GetTransform().position, Vec3{4, 0, 0});
    ExpectVecNear(plain->GetPosition(), Vec3{0, 0, 2}, 0.05f);

    // Followers of a vanished entity go; a plain body stays until the set is emptied.
    t.scene.registry.Remove(30);
    t.scene.registry.Remove(31);
    t.set.Update();
    // Of four records, the object, the named body and the phantom go with the carrier. The named
    // body goes although its owner property says 99: what counts is the entity it was added for.
    ASSERT_EQ(t.set.GetRecordCount(), 1u);
    EXPECT_FALSE(t.scene.world().Contains(*named));
    EXPECT_FALSE(t.scene.world().Contains(*object));
    EXPECT_TRUE(t.scene.world().Contains(*plain));
    t.set.RemoveAll();
    EXPECT_FALSE(t.scene.world().Contains(*plain));
}

TEST(TrackedBodySetTest, PointInsideShapeBoxCountsItsBounds) {
    const PhysRef<Shape> box = Shape::MakeBox(Vec3{1, 2, 3});
    // Half of a quarter turn, as a quaternion takes half the angle. The box has half extents 1, 2
    // and 3, so once turned it spans 8 to 12 in x, -1 to 1 in y and -3 to 3 in z. A point exactly
    // on a face counts as inside, and one 0.01 beyond it does not.
    const float half = 0.5f * 1.5707963f;
    const Transform turned{Quat{0, 0, std::sin(half), std::cos(half)}, Vec3{10, 0, 0}};
    struct Case {
        Vec3 point;
        bool inside;
    };
    // A quarter turn about z puts the box's y extent along world x.
    const Case cases[] = {{{10, 0, 0}, true},      {{12, 0, 0}, true},      {{12.01f, 0, 0}, false},
                          {{10, 1, 0}, true},      {{10, 1.01f, 0}, false}, {{10, 0, 3}, true},
                          {{10, 0, -3.01f}, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(TrackedBodySet::PointInsideShapeAabb(c.point, *box, turned), c.inside)
            << c.point.x << " " << c.point.y << " " << c.point.z;
    }
}
