/*
 * Checks how a ParticleTriggerListener turns a ParticleTriggerInDirection message into a
 * ParticleTriggerAtTransformEvent. A Trigger builds the property map and sends it over the
 * fixture's bus; the listener rewrites the map's transform in place and sends the same map on to
 * the EventRecorder. Delivery happens inside Send, so a test can read the result from its own
 * Trigger right after sending. Where a camera is wanted, FixedCameraTurn supplies a known matrix
 * and logs the directions it was given.
 */
#include "render/particles/ParticleTriggerListener.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "properties/KRPropertyMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A quarter turn in radians, pi/2 as a float.
constexpr float kHalfPi = 1.5707964f;

// Keeps every "ParticleTriggerAtTransformEvent" with its payload.
class EventRecorder final : public KRUListener {
public:
    explicit EventRecorder(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::ParticleTriggerAtTransformEvent, this);
    }
    void OnMessage(KRMessage* message) override {
        auto* event = dynamic_cast<ParticleTriggerAtTransformEventMessage*>(message);
        // ASSERT_NE returns from this handler only, so a message of the wrong type is reported as
        // a failure without being dereferenced, and the test body carries on.
        ASSERT_NE(event, nullptr);
        payloads.emplace_back(event->GetPayload());
    }
    std::vector<KRIntrusivePointer<KRPropertyMap>> payloads;
};

// A camera turn that is a fixed matrix, remembering the directions it was asked about.
class FixedCameraTurn final : public ICameraRelativeRotation {
public:
    void CameraRelativeDirectionRotation(const Vector3& direction, int32_t screenX, int32_t screenY,
                                         Matrix44& out) override {
        directions.push_back(direction);
        // The listener has to pass 0 for both screen coordinates. EXPECT rather than ASSERT lets
        // the turn still be written to out after a mismatch.
        EXPECT_EQ(screenX, 0);
        EXPECT_EQ(screenY, 0);
        out = turn;
    }
    Matrix44 turn;
    std::vector<Vector3> directions;
};

// A null argument leaves its key out of the map, which is how the incomplete triggers are made.
struct Trigger {
    KRIntrusivePointer<KRPropertyMap> payload{new KRPropertyMap()};
    Trigger(const Matrix44* transform, const Vector3* direction) {
        if (transform != nullptr) {
            KRPropertyMap::SetTransform(*payload, "Transform", *transform);
        }
        if (direction != nullptr) {
            KRPropertyMap::SetVector3(*payload, "DirectionVector", *direction);
        }
    }
    // The message lives only for this call; the Trigger keeps its own reference to the map, so
    // Transform() can read it afterwards.
    void SendOn(KRMessageManager& bus) {
        KRPropertyMapMessage message(MsgType::ParticleTriggerInDirection, payload.Get());
        bus.Send(&message);
    }
    // Dereferences the lookup directly, so it may be called only on a Trigger that was given a
    // transform.
    Matrix44 Transform() const {
        return *KRPropertyMap::FindValue<Matrix44>(*payload, "Transform");
    }
};

// Translation takes no part: the first test expects (1, 0, 0) from a matrix that also carries (5,
// 6, 7).
Vector3 Turned(const Matrix44& m, const Vector3& v) {
    Vector3 out;
    m.RotateVector(v, out);
    return out;
}

void ExpectNear(const Vector3& a, const Vector3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-3f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-3f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-3f) << what;
}

class ParticleTriggerListenerTest : public ::testing::Test {
protected:
    KRMessageManager m_bus;
    // Built from m_bus, so it must be declared after it; it is then also destroyed first.
    EventRecorder m_events{&m_bus};
};

TEST_F(ParticleTriggerListenerTest, TheEffectFacesTheHeadingAndKeepsItsPlace) {
    ParticleTriggerListener listener(&m_bus, nullptr);
    Matrix44 transform;
    transform.Translation(5.0f, 6.0f, 7.0f);
    // Only x and y count, and the length does not.
    const Vector3 direction(3.0f, 0.0f, 9.0f);
    // Dropping z and normalising turns (3, 0, 9) into (1, 0, 0), the direction +z must end up on.
    Trigger trigger(&transform, &direction);
    trigger.SendOn(m_bus);
    ASSERT_EQ(m_events.payloads.size(), 1u);
    EXPECT_EQ(m_events.payloads[0].Get(), trigger.payload.Get()) << "the same map travels on";
    const Matrix44 turned = trigger.Transform();
    ExpectNear(Turned(turned, {0.0f, 0.0f, 1.0f}), {1.0f, 0.0f, 0.0f}, "+z faces the heading");
    EXPECT_EQ(turned.At(3, 0), 5.0f);
    EXPECT_EQ(turned.At(3, 1), 6.0f);
    EXPECT_EQ(turned.At(3, 2), 7.0f);
}

TEST_F(ParticleTriggerListenerTest, TheCameraTurnComesFirstThenTheTransformThenTheHeading) {
    FixedCameraTurn camera;
    camera.turn.RotationAxis(kHalfPi, {1.0f, 0.0f, 0.0f});
    ParticleTriggerListener listener(&m_bus, &camera);
    Matrix44 transform;
    // The three factors differ on purpose. A uniform scale commutes with rotations, so it could
    // not show a wrong order.
    transform.Scaling(2.0f, 3.0f, 4.0f);
    transform.At(3, 0) = 1.0f;
    const Vector3 direction(0.0f, 1.0f, 0.0f);
    Trigger trigger(&transform, &direction);
    trigger.SendOn(m_bus);
    ASSERT_EQ(camera.directions.size(), 1u);
    ExpectNear(camera.directions[0], {0.0f, 1.0f, 0.0f}, "the normalised heading");
    // Row vectors: a vector meets the camera turn, then the scale, then the heading turn.
    Matrix44 heading;
    heading.RotationAxis(kHalfPi, {-1.0f, 0.0f, 0.0f}); // +z onto +y
    Matrix44 scale;
    scale.Scaling(2.0f, 3.0f, 4.0f);
    // Follow +z through it: the camera turn gives (0, -1, 0), the scale (0, -3, 0), the heading
    // turn (0, 0, 3). With the camera turn last the length would be 4 instead of 3.
    const Matrix44 expected = camera.turn * (scale * heading);
    const Matrix44 turned = trigger.Transform();
    // The first twelve elements are the three upper rows. The fourth holds the translation, which
    // expected lacks, so it is checked by itself below.
    for (int i = 0; i < 12; ++i) {
        EXPECT_NEAR(turned.m[i], expected.m[i], 1e-4f) << i;
    }
    EXPECT_EQ(turned.At(3, 0), 1.0f);
}

TEST_F(ParticleTriggerListenerTest, IncompleteOrHeadinglessTriggers) {
    FixedCameraTurn camera;
    // The camera's turn stays as constructed; the exact comparison at the end needs it to act as
    // the identity.
    ParticleTriggerListener listener(&m_bus, &camera);
    Matrix44 transform;
    transform.Scaling(2.0f, 2.0f, 2.0f);
    const Vector3 up(0.0f, 0.0f, 5.0f);

    Trigger noTransform(nullptr, &up);
    noTransform.SendOn(m_bus);
    Trigger noDirection(&transform, nullptr);
    noDirection.SendOn(m_bus);
    EXPECT_TRUE(m_events.payloads.empty()) << "nothing to place or to aim";
    // A trigger without a direction is not sent on, and its transform stays as it was.
    EXPECT_EQ(noDirection.Transform().At(0, 0), 2.0f);

    // No heading at all: no turn, no NaN, and the cameras are asked about (0, 0, 0).
    Trigger straightUp(&transform, &up);
    straightUp.SendOn(m_bus);
    ASSERT_EQ(m_events.payloads.size(), 1u);
    const Matrix44 turned = straightUp.Transform();
    // Exact comparison also catches a NaN, since NaN equals nothing, not even itself.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(turned.m[i], transform.m[i]) << i;
    }
    // One entry for three triggers: the two incomplete ones did not get as far as the camera.
    ASSERT_EQ(camera.directions.size(), 1u);
    EXPECT_TRUE(camera.directions[0].IsZero());
}

} // namespace
