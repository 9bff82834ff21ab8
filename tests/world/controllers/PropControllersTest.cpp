/*
 * Exercises controllers for props: a collision responder, anti-gravity, the dance and bounce
 * render transforms, the scale hand-over to physics, and the table that registers their factories.
 * Tests create a controller through its factory or constructor for an owner with GUID 7, then send
 * messages over the bus or set the clock and call Update. Effects are read back from the owner's
 * RenderTransform property, from messages caught on the bus, and from doubles that log what
 * physics and responses were asked to do. The doubles do not filter repeated calls, so a
 * controller that acts twice shows up in the counts.
 */
#include "core/math/Matrix44.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/TwoEntityMessage.h"
#include "messages/ValueMessages.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"
#include "tests/world/controllers/ControllerDoubles.h"
#include "world/IPhysicsComponent.h"
#include "world/PointerBox.h"
#include "world/controllers/BehaviorControllerServices.h"
#include "world/controllers/ControllerFactoryRegistry.h"
#include "world/controllers/ControllerRegistry.h"
#include "world/controllers/PhysicsReactionControllers.h"
#include "world/controllers/RenderTransformControllers.h"
#include "world/controllers/SmallBehaviorControllers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Owner id and message target must agree: MakePropWithPhysics, SendFlag and TargetCatcher all rely
// on this one value.
constexpr uint32_t kPropGuid = 7;

// A bus that logs every subscription change it is asked for, and delivers as usual.
class SubscriptionLoggingBus final : public KRMessageManager {
public:
    void Subscribe(int32_t type, KRUListener* listener) override {
        log.push_back("sub " + std::to_string(type));
        KRMessageManager::Subscribe(type, listener);
    }
    void Unsubscribe(int32_t type, KRUListener* listener) override {
        log.push_back("unsub " + std::to_string(type));
        KRMessageManager::Unsubscribe(type, listener);
    }
    void SubscribeTarget(int32_t target, int32_t type, KRUListener* listener) override {
        log.push_back("target " + std::to_string(target) + " " + std::to_string(type));
        KRMessageManager::SubscribeTarget(target, type, listener);
    }
    std::vector<std::string> log;
};

// Counts the messages of some types sent to one target.
class TargetCatcher final : public KRUListener {
public:
    TargetCatcher(KRMessageManager& messages, std::vector<int32_t> types) : KRUListener(&messages) {
        // This loops over the parameter, which hides the member of the same name. The member
        // starts empty and collects the types that arrive.
        for (const int32_t type : types) {
            messages.SubscribeTarget(static_cast<int32_t>(kPropGuid), type, this);
        }
    }
    void OnMessage(KRMessage* message) override { types.push_back(message->GetTypeId()); }
    int Count(int32_t type) const {
        return static_cast<int>(std::count(types.begin(), types.end(), type));
    }
    std::vector<int32_t> types;
};

class CountingResponses final : public IPropertyMapOperator {
public:
    bool Apply(IKRPropertyContainer&) override {
        ++runs;
        return true;
    }
    int runs = 0;
};

// Stands for a physics action: the bodies it holds, by number.
struct BodyList {
    std::vector<int> bodies;
};

// Wraps a list it does not own and counts its own destruction, which lets a test see the moment an
// action is released.
class BodyListBox final : public PointerBox {
public:
    BodyListBox(BodyList* list, int& destroyed) : PointerBox(list), m_destroyed(destroyed) {}
    ~BodyListBox() override { ++m_destroyed; }

private:
    // Refers to the counter inside the action source, so the source has to outlive the boxes it
    // hands out.
    int& m_destroyed;
};

class RecordingActionSource final : public IAntiGravityActionSource {
public:
    // The caller takes over the new box; nothing here deletes it. The list stays with the source,
    // so a test can still read it after the box is gone.
    PointerBox* MakeAction(const IKRPropertyContainer&) override {
        lists.push_back(std::make_unique<BodyList>());
        return new BodyListBox(lists.back().get(), destroyed);
    }
    // Held by pointer so that a list keeps its address when the vector grows; boxes and tests hold
    // on to those addresses.
    std::vector<std::unique_ptr<BodyList>> lists;
    int destroyed = 0;
};

// The pointer is really the BodyList that RecordingActionSource put in the box and only travels as
// an action. The cast back is valid for actions from that source and no others.
BodyList* AsBodyList(IPhysicsAntiGravityAction* action) {
    return reinterpret_cast<BodyList*>(action);
}

// Bodies 1 and 3 move, body 2 is fixed; the component hands the moving ones to an action.
class FloatingBodies final : public NullPhysicsComponent {
public:
    // Adds without looking for duplicates, so a controller that adds its owner twice leaves {1, 3,
    // 1, 3}.
    void AddToAntiGravity(IPhysicsAntiGravityAction* action) override {
        for (const int body : {1, 3}) {
            AsBodyList(action)->bodies.push_back(body);
        }
    }
    // Takes out one entry per body, so a body that was added twice would still be listed after a
    // single removal.
    void RemoveFromAntiGravity(IPhysicsAntiGravityAction* action) override {
        auto& bodies = AsBodyList(action)->bodies;
        for (const int body : {1, 3}) {
            auto at = std::find(bodies.begin(), bodies.end(), body);
            if (at != bodies.end()) {
                bodies.erase(at);
            }
        }
    }
    void SetScale(float value) override { scales.push_back(value); }
    std::vector<float> scales;
};

// With null physics the property is left out altogether, which is the case the factories have to
// refuse.
KRIntrusivePointer<Entity> MakePropWithPhysics(IPhysicsComponent* physics,
                                               uint32_t guid = kPropGuid) {
    KRIntrusivePointer<Entity> prop = MakeControllerOwner(guid);
    if (physics != nullptr) {
        prop->Set(StringToken("PhysicsComponent"),
                  KRPropertyValueRef::Make(new PhysicsComponentValue(physics)));
    }
    return prop;
}

void SendFlag(KRMessageManager& bus, int32_t type, bool flag) {
    BoolMessage message(type, flag);
    bus.SendToTarget(static_cast<int32_t>(kPropGuid), &message);
}

// Covers both ways of switching the responder. With switch message 0 it listens from the start,
// and being held turns it off. With a switch message it starts without the collision subscription,
// and the flag true turns it on. Repeating a flag must not subscribe or unsubscribe again, hence
// the empty entries.
TEST(CollisionResponderTest, SubscriptionFollowsHoldingOrTheSwitchMessage) {
    const int32_t kSwitch = MsgType::TriggerBouncyScale;
    const std::string collision = "sub " + std::to_string(MsgType::CollisionDetected);
    const std::string stop = "unsub " + std::to_string(MsgType::CollisionDetected);
    const std::string held = "target 7 " + std::to_string(MsgType::EntityBeingHeld);
    const std::string switched = "target 7 " + std::to_string(kSwitch);
    struct Step {
        bool flag;
        const char* expected; // the log entry the step adds, or "" for none
    };
    const struct {
        int32_t switchMessage;
        // The order counts, because the whole log is compared: the collision subscription comes
        // before the one for being held.
        std::vector<std::string> atStart;
        std::vector<Step> steps;
    } cases[] = {
        {0, {collision, held}, {{true, "unsub"}, {true, ""}, {false, "sub"}, {false, ""}}},
        {kSwitch, {switched}, {{false, ""}, {true, "sub"}, {true, ""}, {false, "unsub"}}},
    };
    for (const auto& c : cases) {
        SubscriptionLoggingBus bus;
        KRIntrusivePointer<Entity> prop = MakeControllerOwner(kPropGuid);
        KRIntrusivePointer<CountingResponses> responses(new CountingResponses());
        FakeFrameClock clock;
        CollisionResponder responder(&bus, 0, &clock, EntityHandle(prop.Get(), nullptr),
                                     responses.Get(), 0.0f, 0.1f, nullptr, nullptr,
                                     c.switchMessage);
        EXPECT_EQ(bus.log, c.atStart) << "switch " << c.switchMessage;
        // Picks the one message type that this kind of responder listens to; the other type is
        // sent after the steps to show that it has no effect.
        const int32_t type = c.switchMessage != 0 ? c.switchMessage : MsgType::EntityBeingHeld;
        for (const Step& step : c.steps) {
            bus.log.clear();
            SendFlag(bus, type, step.flag);
            // Turns the short word of the table into the full log line, which contains the message
            // id.
            const std::string want = std::string(step.expected) == "sub"     ? collision
                                     : std::string(step.expected) == "unsub" ? stop
                                                                             : "";
            EXPECT_EQ(bus.log,
                      want.empty() ? std::vector<std::string>{} : std::vector<std::string>{want})
                << "switch " << c.switchMessage << " flag " << step.flag;
            // When a step changed the subscription, IsListening has to agree with it: true after
            // "sub", false after "unsub".
            EXPECT_EQ(responder.IsListening(),
                      !bus.log.empty() ? want == collision : responder.IsListening());
        }
        // With the other message type nothing changes.
        bus.log.clear();
        SendFlag(bus, c.switchMessage != 0 ? MsgType::EntityBeingHeld : kSwitch, true);
        EXPECT_TRUE(bus.log.empty());
    }
}

// Of three contacts, the one at 2000 falls while the prop is held and is not answered, so the
// count goes 1, 1, 2. The third shows that the responder subscribes again after release.
TEST(CollisionResponderTest, RespondsToTheOwnersContactsOnlyWhileListening) {
    KRMessageManager bus;
    KRIntrusivePointer<Entity> prop = MakeControllerOwner(kPropGuid);
    KRIntrusivePointer<Entity> other = MakeControllerOwner(9);
    KRIntrusivePointer<CountingResponses> responses(new CountingResponses());
    FakeFrameClock clock;
    CollisionResponder responder(&bus, 0, &clock, EntityHandle(prop.Get(), nullptr),
                                 responses.Get(), 0.0f, 0.1f, nullptr, nullptr, 0);
    auto contact = [&](uint32_t ms) {
        clock.Set(ms);
        TwoEntityMessage message(MsgType::CollisionDetected);
        message.GetFirstBody().entity = EntityHandle(other.Get(), nullptr);
        // The prop is placed in the second slot, so the responder has to find its owner there and
        // not just in the first.
        message.GetSecondBody().entity = EntityHandle(prop.Get(), nullptr);
        // The extra word is 32 raw bits, so the float is stored by its bit pattern, 0x3F800000 for
        // 1.0. A numeric conversion would store the integer 1, which read as a float is almost
        // zero.
        message.SetExtraWord(1, std::bit_cast<uint32_t>(1.0f));
        bus.Send(&message);
    };
    contact(1000);
    EXPECT_EQ(responses->runs, 1);
    SendFlag(bus, MsgType::EntityBeingHeld, true);
    contact(2000);
    EXPECT_EQ(responses->runs, 1);
    SendFlag(bus, MsgType::EntityBeingHeld, false);
    contact(3000);
    EXPECT_EQ(responses->runs, 2);
}

// A description without responses gives no controller and exactly one error. The same description
// with responses added then works with the same factory, so the refusal leaves nothing behind.
TEST(CollisionResponderTest, NoResponsesMakesNoControllerAndOneReport) {
    // Set up before the first Create call so that the report from the refusal is collected.
    PropertyErrorCollector errors;
    KRIntrusivePointer<Entity> prop = MakeControllerOwner(kPropGuid);
    KRIntrusivePointer<KRPropertyMap> description = MakeDescription(25);
    ControllerServices services;
    CollisionResponderFactory factory(services);
    KRMessageManager bus;
    EXPECT_EQ(factory.Create(&bus, EntityHandle(prop.Get(), nullptr), *description), nullptr);
    EXPECT_EQ(errors.texts.size(), 1u);

    KRIntrusivePointer<CountingResponses> responses(new CountingResponses());
    description->Set(StringToken("CollisionResponses"),
                     KRPropertyValueRef::Make(new OperatorObjectValue(responses.Get())));
    std::unique_ptr<KRController> made(
        factory.Create(&bus, EntityHandle(prop.Get(), nullptr), *description));
    auto* responder = dynamic_cast<CollisionResponder*>(made.get());
    ASSERT_NE(responder, nullptr);
    EXPECT_TRUE(responder->IsListening());
}

// The factory gets the addresses of services and source, so both are declared before it and
// destroyed after it.
class AntiGravityTest : public ::testing::Test {
protected:
    AntiGravityTest() : factory(services, &source) {}

    // A null amount leaves the property out, which is not the same as 0: the controller then uses
    // its default of 1.0.
    KRIntrusivePointer<KRPropertyMap> Amount(const float* amount) {
        KRIntrusivePointer<KRPropertyMap> description = MakeDescription(31);
        if (amount != nullptr) {
            KRPropertyMap::SetFloat(*description, StringToken("AntiGravityAmount"), *amount);
        }
        return description;
    }
    // A refusal by the factory comes through as null, since dynamic_cast of a null pointer is
    // null. The description is local and released on return.
    std::unique_ptr<AntiGravityController> Make(Entity& prop, const float* amount) {
        KRIntrusivePointer<KRPropertyMap> description = Amount(amount);
        return std::unique_ptr<AntiGravityController>(dynamic_cast<AntiGravityController*>(
            factory.Create(&bus, EntityHandle(&prop, nullptr), *description)));
    }
    // Sent to all listeners, not to one target, so each controller has to check whether the entity
    // is its own.
    void Announce(int32_t type, Entity& entity) {
        EntityHandleMessage message(type, EntityHandle(&entity, nullptr));
        bus.Send(&message);
    }

    KRMessageManager bus;
    ControllerServices services;
    RecordingActionSource source;
    AntiGravityFactory factory;
};

// With 0.5 cached, 0.55 and 0.45 are 0.05 away and share its action, while 0.25 is too far off and
// gets a second one. An absent amount gives a third, which an explicit 1.0 then shares. Seven
// controllers thus need three actions.
TEST_F(AntiGravityTest, AmountsWithinATenthShareOneAction) {
    KRIntrusivePointer<FloatingBodies> physics(new FloatingBodies());
    KRIntrusivePointer<Entity> prop = MakePropWithPhysics(physics.Get());
    const float half = 0.5f;
    const float above = 0.55f;
    const float below = 0.45f;
    const float quarter = 0.25f;
    std::unique_ptr<AntiGravityController> first = Make(*prop, &half);
    ASSERT_NE(first, nullptr);
    const struct {
        const float* amount;
        bool sharesFirst;
        int cached;
    } cases[] = {
        {&half, true, 1},     {&above, true, 1},   {&below, true, 1},
        {&quarter, false, 2}, {nullptr, false, 3}, // 1.0
    };
    // Holding on to the controllers keeps their actions alive, so equal pointers mean a shared
    // action and not a new one at a reused address.
    std::vector<std::unique_ptr<AntiGravityController>> kept;
    for (const auto& c : cases) {
        kept.push_back(Make(*prop, c.amount));
        ASSERT_NE(kept.back(), nullptr);
        EXPECT_EQ(kept.back()->GetAction() == first->GetAction(), c.sharesFirst)
            << (c.amount != nullptr ? *c.amount : 1.0f);
        EXPECT_EQ(factory.GetCachedCount(), c.cached);
    }
    const float one = 1.0f;
    EXPECT_EQ(Make(*prop, &one)->GetAction(), kept.back()->GetAction());
    EXPECT_EQ(static_cast<int>(source.lists.size()), 3);
}

TEST_F(AntiGravityTest, LeavingAndReenteringListsEachBodyOnce) {
    KRIntrusivePointer<FloatingBodies> physics(new FloatingBodies());
    KRIntrusivePointer<Entity> prop = MakePropWithPhysics(physics.Get());
    KRIntrusivePointer<Entity> other = MakePropWithPhysics(physics.Get(), 8);
    std::unique_ptr<AntiGravityController> controller = Make(*prop, nullptr);
    ASSERT_NE(controller, nullptr);
    // A reference into the source, which keeps the list alive even after the controller is
    // destroyed; the last check depends on that.
    const std::vector<int>& held = source.lists.at(0)->bodies;

    // This entity has the same physics component as the prop, so a controller that did not compare
    // entities would add bodies 1 and 3 here.
    Announce(MsgType::EntityAddedToWorld, *other);
    EXPECT_TRUE(held.empty());
    Announce(MsgType::EntityAddedToWorld, *prop);
    EXPECT_EQ(held, (std::vector<int>{1, 3}));
    Announce(MsgType::EntityRemovedFromWorld, *prop);
    EXPECT_TRUE(held.empty());
    // The component adds blindly, so after two announcements the list stays at {1, 3} only if the
    // controller remembers that it has already added its owner.
    Announce(MsgType::EntityAddedToWorld, *prop);
    Announce(MsgType::EntityAddedToWorld, *prop);
    EXPECT_EQ(held, (std::vector<int>{1, 3}));
    // Destroyed while its owner is in the world, the controller must take the bodies out of the
    // action itself.
    controller.reset();
    EXPECT_TRUE(held.empty());
}

TEST_F(AntiGravityTest, ActionLivesAsLongAsItsLastControllerNotTheFactory) {
    KRIntrusivePointer<FloatingBodies> physics(new FloatingBodies());
    KRIntrusivePointer<Entity> prop = MakePropWithPhysics(physics.Get());
    std::unique_ptr<AntiGravityController> controller;
    {
        // The factory dies at the end of this scope while its controller lives on. The action must
        // survive that, with the counter still at 0, and go when the last controller does.
        AntiGravityFactory shortLived(services, &source);
        KRIntrusivePointer<KRPropertyMap> description = Amount(nullptr);
        controller.reset(dynamic_cast<AntiGravityController*>(
            shortLived.Create(&bus, EntityHandle(prop.Get(), nullptr), *description)));
    }
    EXPECT_EQ(source.destroyed, 0);
    Announce(MsgType::EntityAddedToWorld, *prop);
    controller.reset();
    EXPECT_EQ(source.destroyed, 1);
}

TEST_F(AntiGravityTest, WithoutPhysicsNoControllerAndOneReport) {
    PropertyErrorCollector errors;
    KRIntrusivePointer<Entity> prop = MakePropWithPhysics(nullptr);
    EXPECT_EQ(Make(*prop, nullptr), nullptr);
    EXPECT_EQ(errors.texts.size(), 1u);
    // The check for physics comes before the request for an action, so none is made and thrown
    // away.
    EXPECT_TRUE(source.lists.empty());
}

// ---- render transform controllers

const StringToken kRenderTransform("RenderTransform");

// A scale value of 0 means size 1, so two zero values give the identity. The scale is the same on
// all axes, so the order of the product does not change the result.
Matrix44 ExpectedDanceTransform(float scaleValue, float rotationValue, const Vector3& axis) {
    Matrix44 scale;
    scale.Scaling(1.0f + scaleValue, 1.0f + scaleValue, 1.0f + scaleValue);
    Matrix44 rotation;
    rotation.RotationAxis(rotationValue, axis);
    return scale * rotation;
}

void ExpectMatrixNear(const Matrix44& a, const Matrix44& b, const std::string& label) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(a.m[i], b.m[i], 1e-5f) << label << " element " << i;
    }
}

// A failed lookup is recorded but does not stop the test. The static matrix gives the returned
// reference something to point at in that case.
const Matrix44& RenderTransformOf(const Entity& entity) {
    const Matrix44* transform = KRPropertyMap::FindValue<Matrix44>(entity, kRenderTransform);
    EXPECT_NE(transform, nullptr);
    static const Matrix44 none;
    return transform != nullptr ? *transform : none;
}

// Without an axis both config maps are left out, amplitude and speed are ignored, and the
// controller's defaults apply. With one, rotation and scale get the same amplitude and speed.
KRIntrusivePointer<KRPropertyMap> DanceMap(const char* name, const Vector3* axis, float amplitude,
                                           float speed) {
    KRIntrusivePointer<KRPropertyMap> dance(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*dance, StringToken("type"), StringToken(name));
    if (axis != nullptr) {
        KRIntrusivePointer<KRPropertyMap> rotation(new KRPropertyMap());
        KRPropertyMap::SetVector3(*rotation, StringToken("Axis"), *axis);
        KRPropertyMap::SetFloat(*rotation, StringToken("WaveAmplitude"), amplitude);
        KRPropertyMap::SetFloat(*rotation, StringToken("Speed"), speed);
        KRPropertyMap::SetMapValue(*dance, StringToken("RotationConfig"), rotation.Get());
        KRIntrusivePointer<KRPropertyMap> scale(new KRPropertyMap());
        KRPropertyMap::SetFloat(*scale, StringToken("WaveAmplitude"), amplitude);
        KRPropertyMap::SetFloat(*scale, StringToken("Speed"), speed);
        KRPropertyMap::SetMapValue(*dance, StringToken("ScaleConfig"), scale.Get());
    }
    return dance;
}

KRIntrusivePointer<KRPropertyMap>
DanceDescription(const std::vector<KRIntrusivePointer<KRPropertyMap>>& dances) {
    KRIntrusivePointer<KRPropertyMap> description = MakeDescription(24);
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const auto& dance : dances) {
        list->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(dance.Get())));
    }
    KRPropertyMap::SetObject(*description, StringToken("DanceDescriptions"), list.Get());
    return description;
}

// Owner, clock, bus and catcher for the dance tests, reused by the bounce tests. The catcher
// exists before any controller, so it also hears messages sent during creation.
class DanceTest : public ::testing::Test {
protected:
    DanceTest()
        : prop(MakeControllerOwner(kPropGuid)),
          catcher(bus, {MsgType::ApplyRenderTransform, MsgType::DisableRenderTransform}) {
        services.clock = &clock;
    }
    // The factory is local and gone on return, so the controller must not depend on it.
    std::unique_ptr<BouncyDanceController> Make(IKRPropertyContainer& description) {
        BouncyDanceControllerFactory factory(services);
        return std::unique_ptr<BouncyDanceController>(dynamic_cast<BouncyDanceController*>(
            factory.Create(&bus, EntityHandle(prop.Get(), nullptr), description)));
    }
    // Leaves the running time at 0 and sets only the length of the frame, because dances advance
    // by frame time. Bounces use the running time instead.
    void Step(float seconds) { clock.Set(0, seconds); }
    void Switch(const char* name) {
        StringTokenMessage message(MsgType::SwitchDance, StringToken(name));
        bus.SendToTarget(static_cast<int32_t>(kPropGuid), &message);
    }

    KRMessageManager bus;
    FakeFrameClock clock;
    ControllerServices services;
    KRIntrusivePointer<Entity> prop;
    TargetCatcher catcher;
};

// Without config maps the wave is sin(phase) * 0.5 at speed 1, used for both angle and scale.
// Phase 0 gives the identity at the start.
TEST_F(DanceTest, DefaultDanceSwaysAboutZAndPulses) {
    KRIntrusivePointer<KRPropertyMap> description =
        DanceDescription({DanceMap("DefaultDance", nullptr, 0, 0)});
    std::unique_ptr<BouncyDanceController> dance = Make(*description);
    ASSERT_NE(dance, nullptr);
    EXPECT_EQ(catcher.Count(MsgType::ApplyRenderTransform), 1);
    ExpectMatrixNear(RenderTransformOf(*prop), Matrix44::Identity(), "at start");

    float phase = 0.0f;
    for (const float dt : {0.5f, 0.0055f, -0.003f, 1.07f}) {
        Step(dt);
        dance->Update();
        // Frames no longer than 0.0055 s do not move the phase, and the limit itself is still too
        // short. Of the four frames 0.5 and 1.07 count, giving the phase 1.57 checked at the end.
        if (std::fabs(dt) > 0.0055f) {
            phase += dt;
        }
        const float value = std::sin(phase) * 0.5f;
        ExpectMatrixNear(RenderTransformOf(*prop),
                         ExpectedDanceTransform(value, value, Vector3(0, 0, 1)),
                         "dt " + std::to_string(dt));
    }
    EXPECT_FLOAT_EQ(dance->GetCurrent().scale.phase, 1.57f);
}

// A blend factor of 1 means settled and 0 means just switched. An unknown name leaves it at 1, so
// no blend starts, and the 4 ms frame is too short to move it.
TEST_F(DanceTest, SwitchBlendsToTheTargetInOneSecondAndIgnoresUnknownNames) {
    const Vector3 x(1, 0, 0);
    const Vector3 z(0, 0, 1);
    KRIntrusivePointer<KRPropertyMap> description = DanceDescription(
        {DanceMap("DefaultDance", &z, 0.5f, 1.0f), DanceMap("Spin", &x, 1.0f, 3.0f)});
    std::unique_ptr<BouncyDanceController> dance = Make(*description);
    ASSERT_NE(dance, nullptr);

    Switch("NoSuchDance");
    EXPECT_EQ(dance->GetBlendFactor(), 1.0f);
    Switch("Spin");
    EXPECT_EQ(dance->GetBlendFactor(), 0.0f);
    Step(0.004f);
    dance->Update();
    EXPECT_EQ(dance->GetBlendFactor(), 0.0f);

    Step(0.5f);
    dance->Update();
    // Halfway, the amplitude is (0.5 + 1) / 2 = 0.75 and the speed (1 + 3) / 2 = 2. The axis is
    // brought back to unit length: midway between z and x lies (0.5, 0, 0.5), which becomes
    // (0.707, 0, 0.707).
    EXPECT_FLOAT_EQ(dance->GetCurrent().rotation.amplitude, 0.75f);
    EXPECT_FLOAT_EQ(dance->GetCurrent().scale.speed, 2.0f);
    const Vector3 halfway = dance->GetCurrent().axis;
    EXPECT_NEAR(halfway.x, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(halfway.y, 0.0f, 1e-5f);
    EXPECT_NEAR(halfway.z, std::sqrt(0.5f), 1e-5f);

    Step(0.25f);
    dance->Update();
    Step(0.25f);
    dance->Update();
    // At the end of the blend the values must equal the target exactly, so they are compared
    // without tolerance.
    EXPECT_EQ(dance->GetBlendFactor(), 1.0f);
    EXPECT_EQ(dance->GetCurrent().rotation.amplitude, 1.0f);
    EXPECT_EQ(dance->GetCurrent().rotation.speed, 3.0f);
    EXPECT_EQ(dance->GetCurrent().axis, x);
    // Phases are never blended: they kept advancing by the blended speeds.
    EXPECT_FLOAT_EQ(dance->GetCurrent().rotation.phase, 0.5f * 2.0f + 0.25f * 2.5f + 0.25f * 3.0f);

    Switch("NoSuchDance");
    Step(0.1f);
    dance->Update();
    EXPECT_EQ(dance->GetCurrent().axis, x);
    // Catches a NaN or infinity, which an unknown dance with a zero axis or bad factor could put
    // into the matrix.
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(std::isfinite(RenderTransformOf(*prop).m[i]));
    }
}

// The two refusals differ. A list without DefaultDance is an error and is reported, while a second
// dance on the same entity returns null and leaves the error count at 1. The failed first try does
// not use up the entity's one dance.
TEST_F(DanceTest, OneDancePerEntityAndDefaultDanceRequired) {
    PropertyErrorCollector errors;
    KRIntrusivePointer<KRPropertyMap> without =
        DanceDescription({DanceMap("Other", nullptr, 0, 0)});
    EXPECT_EQ(Make(*without), nullptr);
    EXPECT_EQ(errors.texts.size(), 1u);

    KRIntrusivePointer<KRPropertyMap> description =
        DanceDescription({DanceMap("DefaultDance", nullptr, 0, 0)});
    std::unique_ptr<BouncyDanceController> first = Make(*description);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(Make(*description), nullptr);
    EXPECT_EQ(errors.texts.size(), 1u);
}

TEST_F(DanceTest, DescriptionLayerKeepsItsRenderTransform) {
    // Two entities over one description that itself holds a render transform.
    KRIntrusivePointer<KRPropertyMap> shared(new KRPropertyMap());
    // The GUID sits in the shared layer as well, so the prop built on it still has the id that the
    // controller and the catcher use.
    KRPropertyMap::SetUnsignedIntValue(*shared, StringToken("GUID"), kPropGuid);
    Matrix44 marker;
    marker.Translation(1, 2, 3);
    KRPropertyMap::SetTransform(*shared, kRenderTransform, marker);
    KRIntrusivePointer<LayeredPropertyMap> layers(new LayeredPropertyMap(UnicodeStringToken()));
    layers->AddParent(shared.Get());
    // Replaces the fixture's owner before Make is called, since Make takes whatever prop holds at
    // that moment.
    prop = KRIntrusivePointer<Entity>(new Entity(layers.Get()));
    KRIntrusivePointer<LayeredPropertyMap> otherLayers(
        new LayeredPropertyMap(UnicodeStringToken()));
    otherLayers->AddParent(shared.Get());
    KRIntrusivePointer<Entity> sibling(new Entity(otherLayers.Get()));

    KRIntrusivePointer<KRPropertyMap> description =
        DanceDescription({DanceMap("DefaultDance", nullptr, 0, 0)});
    std::unique_ptr<BouncyDanceController> dance = Make(*description);
    ASSERT_NE(dance, nullptr);
    Step(0.5f);
    dance->Update();
    const float value = std::sin(0.5f) * 0.5f;
    const Matrix44* seen = KRPropertyMap::FindValue<Matrix44>(*prop, kRenderTransform);
    ASSERT_NE(seen, nullptr);
    ExpectMatrixNear(*seen, ExpectedDanceTransform(value, value, Vector3(0, 0, 1)), "own");
    // The dance must write to the prop's own entries. A write that went through to the shared
    // layer would overwrite the marker and reach each entity built on that description. The
    // sibling is expected to find no transform at all.
    ExpectMatrixNear(*KRPropertyMap::FindValue<Matrix44>(*shared, kRenderTransform), marker,
                     "description");
    EXPECT_EQ(KRPropertyMap::FindValue<Matrix44>(*sibling, kRenderTransform), nullptr);
}

class BounceTest : public DanceTest {
protected:
    std::unique_ptr<BounceController> MakeBounce(float scaleTime, bool startAtOnce) {
        KRIntrusivePointer<KRPropertyMap> description = MakeDescription(20);
        KRPropertyMap::SetFloat(*description, StringToken("ScaleTime"), scaleTime);
        // The flag goes in by address and is a parameter of this function, so it is valid only
        // until the return; the factory ends here too.
        BounceControllerFactory factory(services, &startAtOnce);
        return std::unique_ptr<BounceController>(dynamic_cast<BounceController*>(
            factory.Create(&bus, EntityHandle(prop.Get(), nullptr), *description)));
    }
    // Runs one update at the given running time and returns the x scale from the matrix the
    // controller wrote.
    float ScaleAt(BounceController& bounce, uint32_t ms) {
        clock.Set(ms);
        bounce.Update();
        return RenderTransformOf(*prop).At(0, 0);
    }
    void Trigger() {
        KRMessage message(MsgType::TriggerBouncyScale);
        bus.SendToTarget(static_cast<int32_t>(kPropGuid), &message);
    }
};

// The bounce is measured from the trigger time. It starts at 0, swings around 1 with a fading
// cosine, and is exactly 1 once the scale time has passed. The transform is then disabled once,
// and the update at 12200 must not send that message again.
TEST_F(BounceTest, PopsFromZeroToOneAndDisablesOnce) {
    std::unique_ptr<BounceController> bounce = MakeBounce(1.5f, false);
    ASSERT_NE(bounce, nullptr);
    EXPECT_TRUE(bounce->IsDone());
    EXPECT_TRUE(catcher.types.empty());
    clock.Set(10000);
    Trigger();
    EXPECT_EQ(catcher.Count(MsgType::ApplyRenderTransform), 1);
    EXPECT_FLOAT_EQ(ScaleAt(*bounce, 10000), 0.0f);
    const float t = 0.3f;
    const float u = t / 1.5f;
    // After 0.3 of 1.5 seconds, u is 0.2 and the fading factor is 0.8 to the fifth, about 0.328.
    // Five swings fit into the scale time, so the cosine has made one full turn and is 1, giving a
    // scale of about 0.672.
    EXPECT_NEAR(ScaleAt(*bounce, 10300),
                1.0f - std::pow(1.0f - u, 5.0f) * std::cos(t * 5.0f * 6.2831853f / 1.5f), 1e-5f);
    // A retrigger starts over from nothing.
    clock.Set(10600);
    Trigger();
    EXPECT_FLOAT_EQ(ScaleAt(*bounce, 10600), 0.0f);
    // 1500 ms after the second trigger, not the first, which shows that the retrigger moved the
    // start time.
    EXPECT_EQ(ScaleAt(*bounce, 12100), 1.0f);
    ExpectMatrixNear(RenderTransformOf(*prop), Matrix44::Identity(), "at the end");
    ScaleAt(*bounce, 12200);
    EXPECT_EQ(catcher.Count(MsgType::DisableRenderTransform), 1);
    EXPECT_TRUE(bounce->IsDone());
    // Once per entity.
    EXPECT_EQ(MakeBounce(1.5f, false), nullptr);
}

// A scale time of zero or less cannot be divided by, so the first update must go straight to full
// size and finish, even with no time passed since the trigger.
TEST_F(BounceTest, ZeroScaleTimeEndsAtOnce) {
    for (const float scaleTime : {0.0f, -1.0f}) {
        // An entity accepts one bounce, so each pass needs a new owner; clearing the catcher keeps
        // the counts separate.
        prop = MakeControllerOwner(kPropGuid);
        catcher.types.clear();
        std::unique_ptr<BounceController> bounce = MakeBounce(scaleTime, false);
        ASSERT_NE(bounce, nullptr);
        Trigger();
        EXPECT_EQ(ScaleAt(*bounce, 0), 1.0f);
        EXPECT_TRUE(bounce->IsDone());
        EXPECT_EQ(catcher.Count(MsgType::DisableRenderTransform), 1);
    }
}

// No trigger is sent and no update runs: creation alone has to apply the transform and write scale
// 0, so the prop is not shown at full size first.
TEST_F(BounceTest, StartAtOnceBouncesFromCreation) {
    clock.Set(4000);
    std::unique_ptr<BounceController> bounce = MakeBounce(1.5f, true);
    ASSERT_NE(bounce, nullptr);
    EXPECT_FALSE(bounce->IsDone());
    EXPECT_EQ(catcher.Count(MsgType::ApplyRenderTransform), 1);
    EXPECT_FLOAT_EQ(RenderTransformOf(*prop).At(0, 0), 0.0f);
}

// Without physics there is no one to give the scale to, so the factory returns null and reports
// once. With physics, two updates lead to a single SetScale call with 2.5. A null bus is enough,
// as the scale comes from the owner's properties.
TEST(ScaleControllerTest, HandsTheEntityScaleToPhysicsOnce) {
    PropertyErrorCollector errors;
    ControllerServices services;
    ScaleControllerFactory factory(services);
    KRIntrusivePointer<Entity> bare = MakePropWithPhysics(nullptr);
    EXPECT_EQ(factory.Create(nullptr, EntityHandle(bare.Get(), nullptr), *MakeDescription(23)),
              nullptr);
    EXPECT_EQ(errors.texts.size(), 1u);

    KRIntrusivePointer<FloatingBodies> physics(new FloatingBodies());
    KRIntrusivePointer<Entity> prop = MakePropWithPhysics(physics.Get());
    KRPropertyMap::SetFloat(*prop, StringToken("EntityScale"), 2.5f);
    std::unique_ptr<KRController> scale(
        factory.Create(nullptr, EntityHandle(prop.Get(), nullptr), *MakeDescription(23)));
    ASSERT_NE(scale, nullptr);
    scale->Update();
    scale->Update();
    EXPECT_EQ(physics->scales, (std::vector<float>{2.5f}));
}

TEST(BehaviorFactoryTableTest, TheSettingRegistersTheBehaviourFactoriesUnderTheirIds) {
    ControllerRegistry registry;
    ControllerServices services;
    // The registry must be in the services before the next line, because the constructor of
    // ControllerFactoryRegistry puts the factories into it.
    services.registry = &registry;
    ControllerFactoryRegistry factories(services);
    // The typed null pointer is never followed; it only tells the lambda which class to cast to.
    // An id with no factory gives false as well, since casting a null result stays null.
    auto is = [&](int32_t id, auto* typed) {
        return dynamic_cast<decltype(typed)>(registry.Find(id)) != nullptr;
    };
    EXPECT_TRUE(is(20, static_cast<BounceControllerFactory*>(nullptr)));
    EXPECT_TRUE(is(23, static_cast<ScaleControllerFactory*>(nullptr)));
    EXPECT_TRUE(is(24, static_cast<BouncyDanceControllerFactory*>(nullptr)));
    EXPECT_TRUE(is(25, static_cast<CollisionResponderFactory*>(nullptr)));
    EXPECT_TRUE(is(31, static_cast<AntiGravityFactory*>(nullptr)));
    // One class serves all of these ids, so the cast alone would not notice a mix-up; GetType
    // shows that each instance was registered under its own id.
    for (const int32_t id : {18, 19, 34, 46, 47, 51, 53}) {
        auto* small = dynamic_cast<SmallBehaviorControllerFactory*>(registry.Find(id));
        ASSERT_NE(small, nullptr) << id;
        EXPECT_EQ(small->GetType(), id);
    }
    // Without a physics side the anti-gravity factory makes no action, so no controller.
    KRIntrusivePointer<FloatingBodies> physics(new FloatingBodies());
    // The prop does have physics, so the null result below comes from the factory having no action
    // source and not from the owner.
    KRIntrusivePointer<Entity> prop = MakePropWithPhysics(physics.Get());
    EXPECT_EQ(
        registry.Find(31)->Create(nullptr, EntityHandle(prop.Get(), nullptr), *MakeDescription(31)),
        nullptr);
}

} // namespace
