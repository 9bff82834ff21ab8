/*
 * Checks the particle messages, two of which keep their data in a payload map while
 * ParticleAttachEventMessage keeps plain values and flags. The trigger message shares its map with
 * its clone; the one with a transform copies it, because its GetTransform may rewrite the stored
 * matrix. Several tests therefore look into the payload by key as well as through the getters.
 * Matrices are compared by element, with a small tolerance where a rotation was computed.
 */
#include "PayloadTestSupport.h"

#include "core/math/Matrix44.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

namespace {

using payloadtest::MapHolder;
using payloadtest::ParsedElement;
using payloadtest::SetType;

const StringToken kTransform("Transform");
// Key of the flag that makes GetTransform drop rotation and scale and keep just the translation.
const StringToken kForceIdentity("ForceIdentity");

// Rotated a quarter turn about Y, scaled by 2 and moved to (4, 5, 6).
Matrix44 TurnedScaledMoved() {
    Matrix44 rotation;
    // The angle is a quarter of a full turn in radians, passed as yaw, the first argument.
    rotation.RotationYawPitchRoll(1.5707964f, 0.0f, 0.0f);
    Matrix44 scaling;
    scaling.Scaling(2.0f, 2.0f, 2.0f);
    Matrix44 translation;
    translation.Translation(4.0f, 5.0f, 6.0f);
    // The leftmost factor applies first. With the translation last, the bottom row stays (4, 5,
    // 6); placed before the scaling it would come out doubled.
    return scaling * rotation * translation;
}

// Exact comparison would be too strict: the float cosine of a quarter turn is about -4e-8 and not
// 0. The index in the message tells which of the sixteen elements differs.
void ExpectMatrixNear(const Matrix44& actual, const Matrix44& expected) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual.m[i], expected.m[i], 1e-5f) << "element " << i;
    }
}

TEST(ParticleTriggerEventMessage, PayloadHoldsTheEvent) {
    const ParticleTriggerEventMessage message(77, StringToken("Head"),
                                              UnicodeStringToken(u"Sneeze"));
    EXPECT_EQ(message.GetTypeId(), MsgType::ParticleTriggerEvent);
    ASSERT_NE(message.GetPayload(), nullptr);
    const KRPropertyMap& payload = *message.GetPayload();
    int32_t guid = 0;
    EXPECT_TRUE(KRPropertyMap::GetInt(payload, StringToken("GUID"), guid));
    EXPECT_EQ(guid, 77);
    // The null default makes a missing entry fail the ASSERT below before anything is
    // dereferenced.
    const StringToken* bone =
        payload.GetValueOrDefault<StringToken>(StringToken("BoneName"), nullptr);
    ASSERT_NE(bone, nullptr);
    EXPECT_STREQ(bone->CStr(), "Head");
    // Stored as a UnicodeStringToken, unlike the bone name, which is a StringToken; the lookup has
    // to ask for the matching type.
    const UnicodeStringToken* system =
        payload.GetValueOrDefault<UnicodeStringToken>(StringToken("ParticleSystem"), nullptr);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(*system, UnicodeStringToken(u"Sneeze"));
}

TEST(ParticleTriggerEventMessage, CloneSharesPayload) {
    const ParticleTriggerEventMessage message(1, StringToken("Tail"), UnicodeStringToken(u"Dust"));
    const std::unique_ptr<KRMessage> clone(message.Clone());
    ASSERT_NE(clone, nullptr);
    const KRMessage& cloned = *clone;
    ASSERT_EQ(typeid(cloned), typeid(ParticleTriggerEventMessage));
    EXPECT_EQ(clone->GetTypeId(), MsgType::ParticleTriggerEvent);
    // Equal pointers mean one map for both messages, so a change made through one would show in
    // the other.
    EXPECT_EQ(static_cast<ParticleTriggerEventMessage&>(*clone).GetPayload(), message.GetPayload());
}

TEST(ParticleTriggerAtTransformEventMessage, GetTransformHonoursForceIdentity) {
    const Matrix44 transform = TurnedScaledMoved();
    {
        ParticleTriggerAtTransformEventMessage message(UnicodeStringToken(u"Splash"), transform,
                                                       false);
        EXPECT_EQ(message.GetTypeId(), MsgType::ParticleTriggerAtTransformEvent);
        EXPECT_EQ(message.GetParticleSystem(), UnicodeStringToken(u"Splash"));
        ExpectMatrixNear(message.GetTransform(), transform);
    }
    {
        // The same matrix with the flag set: of the rotation, the scale of 2 and the move, just
        // the move to (4, 5, 6) is left.
        ParticleTriggerAtTransformEventMessage message(UnicodeStringToken(u"Splash"), transform,
                                                       true);
        Matrix44 moved;
        moved.Translation(4.0f, 5.0f, 6.0f);
        // Has to run before the look at the payload below, since it is this call that reduces the
        // stored matrix, not the constructor.
        ExpectMatrixNear(message.GetTransform(), moved);
        // The stored transform itself lost its rotation and scale.
        const Matrix44* stored =
            message.GetPayload()->GetValueOrDefault<Matrix44>(kTransform, nullptr);
        ASSERT_NE(stored, nullptr);
        ExpectMatrixNear(*stored, moved);
    }
}

TEST(ParticleTriggerAtTransformEventMessage, MissingEntriesGiveDefaults) {
    // Even a default-made message has a payload map, which the test can write to. It holds no name
    // and no transform, so the getters answer the empty name and the identity, also with the flag
    // set.
    ParticleTriggerAtTransformEventMessage message;
    EXPECT_TRUE(message.GetParticleSystem().IsEmpty());
    KRPropertyMap::SetBool(*message.GetPayload(), kForceIdentity, true);
    ExpectMatrixNear(message.GetTransform(), Matrix44::Identity());
}

TEST(ParticleTriggerAtTransformEventMessage, XmlReadsNameAndTransform) {
    const struct {
        const char* xml;
        // Null stands for an element without a "ParticleSystem" attribute.
        const char16_t* particleSystem;
        float tx;
    } cases[] = {
        // The first child element holds the transform; text before it is skipped.
        {"<M type=\"ParticleTriggerAtTransformEvent\" ParticleSystem=\"Bubbles\" v30=\"1\">"
         "text<T v30=\"8\" v11=\"2\"/><T v30=\"9\"/></M>",
         u"Bubbles", 8.0f},
        // Without a child the element itself holds it.
        {"<M type=\"ParticleTriggerAtTransformEvent\" ParticleSystem=\"Bubbles\" v30=\"3\"/>",
         u"Bubbles", 3.0f},
        // No name: the empty name, stored all the same.
        {"<M type=\"ParticleTriggerAtTransformEvent\"/>", nullptr, 0.0f},
    };
    for (const auto& c : cases) {
        // "Old" must disappear in all three cases, the last one included: unlike
        // EntityNameMessage, this read does not keep the earlier name when the attribute is
        // missing.
        ParticleTriggerAtTransformEventMessage message(UnicodeStringToken(u"Old"), Matrix44(),
                                                       false);
        const ParsedElement element(c.xml);
        message.ReadFromXML(element.Get());
        EXPECT_EQ(message.GetTypeId(), MsgType::ParticleTriggerAtTransformEvent) << c.xml;
        EXPECT_EQ(message.GetParticleSystem(), UnicodeStringToken(c.particleSystem)) << c.xml;
        // At(3, 0) is the x translation, written as v30. In the first case the parent says 1, the
        // first child 8 and the second child 9, so 8 shows that the first child was read. Small
        // whole numbers are exact in float, so no tolerance is needed.
        EXPECT_EQ(message.GetTransform().At(3, 0), c.tx) << c.xml;
    }
    ParticleTriggerAtTransformEventMessage message;
    const ParsedElement element("<M type=\"ParticleTriggerAtTransformEvent\"><T v11=\"2\"/></M>");
    message.ReadFromXML(element.Get());
    // The digits of the attribute give row and column, so v11="2" on the child lands at (1, 1).
    EXPECT_EQ(message.GetTransform().At(1, 1), 2.0f);
}

TEST(ParticleTriggerAtTransformEventMessage, CloneCopiesPayload) {
    // The flag is set so that GetTransform on the copy really rewrites a matrix; without it a
    // shared map would go unnoticed.
    ParticleTriggerAtTransformEventMessage message(UnicodeStringToken(u"Sparks"),
                                                   TurnedScaledMoved(), true);
    const std::unique_ptr<KRMessage> clone(message.Clone());
    ASSERT_NE(clone, nullptr);
    const KRMessage& cloned = *clone;
    ASSERT_EQ(typeid(cloned), typeid(ParticleTriggerAtTransformEventMessage));
    auto& copy = static_cast<ParticleTriggerAtTransformEventMessage&>(*clone);
    EXPECT_NE(copy.GetPayload(), message.GetPayload());
    EXPECT_EQ(copy.GetParticleSystem(), UnicodeStringToken(u"Sparks"));
    // Forcing the copy's transform leaves the source's stored one alone.
    copy.GetTransform();
    const Matrix44* stored = message.GetPayload()->GetValueOrDefault<Matrix44>(kTransform, nullptr);
    ASSERT_NE(stored, nullptr);
    // The source still has its full matrix although its own flag is set, because nobody has called
    // GetTransform on it.
    ExpectMatrixNear(*stored, TurnedScaledMoved());
}

TEST(ParticleAttachEventMessage, ReadsNothingAndClonesEverything) {
    ParticleAttachEventMessage message(10, 20, 30, 0x5);
    EXPECT_EQ(message.GetTypeId(), MsgType::ParticleAttachEvent);

    // Names a type other than the message's own, in XML here and in a property map below. Both
    // reads must leave the type id as the constructor set it.
    const ParsedElement element("<M type=\"ExitApp\"/>");
    message.ReadFromXML(element.Get());
    const MapHolder description;
    SetType(*description, "ExitApp");
    message.ReadFromPropertyMap(*description);
    EXPECT_EQ(message.GetTypeId(), MsgType::ParticleAttachEvent);

    const std::unique_ptr<KRMessage> clone(message.Clone());
    ASSERT_NE(clone, nullptr);
    const KRMessage& cloned = *clone;
    ASSERT_EQ(typeid(cloned), typeid(ParticleAttachEventMessage));
    const auto& copy = static_cast<const ParticleAttachEventMessage&>(*clone);
    EXPECT_EQ(copy.GetTypeId(), MsgType::ParticleAttachEvent);
    EXPECT_EQ(copy.GetValue(0), 10u);
    EXPECT_EQ(copy.GetValue(1), 20u);
    EXPECT_EQ(copy.GetValue(2), 30u);
    // The constructor was given three values, so the fourth slot reads 0.
    EXPECT_EQ(copy.GetValue(3), 0u);
    EXPECT_EQ(copy.GetFlags(), 0x5);
}

} // namespace
