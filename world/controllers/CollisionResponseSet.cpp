/*
 * Filters an entity's collision contacts and turns those that pass into a property map for a set
 * of responses. OnContact finds which of the two bodies is the owner and hands Respond the pair in
 * owner-first order, with a sign that turns the normal to match. Respond applies the time and
 * impact limits, clears old copied keys, writes the contact's values, lets the copiers add entity
 * properties and runs the responses last. One payload map is reused throughout, so the order of
 * clearing, writing and copying matters.
 */
#include "world/controllers/CollisionResponseSet.h"

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/util/FrameClock.h"
#include "messages/TwoEntityMessage.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/xml/PropCopier.h"
#include "world/Entity.h"

#include <bit>

namespace {

constexpr float kFrameTolerance = 0.0055f;
// The flag of a contact with a trigger body.
constexpr uint8_t kTriggerContactFlag = 1u << 2;

struct ResponseKeys {
    StringToken entity{"Entity"};
    StringToken guid{"GUID"};
    StringToken transform{"Transform"};
    StringToken collidedEntity{"CollidedEntity"};
    StringToken collidedGuid{"CollidedGUID"};
    StringToken velocity{"Velocity"};
    StringToken impact{"Impact"};
    StringToken surfaceType{"SurfaceType"};
    StringToken normal{"Normal"};
    StringToken isTrigger{"IsTrigger"};
};

const ResponseKeys& Keys() {
    static const ResponseKeys keys;
    return keys;
}

// Leaves the fourth column alone, so it keeps what SetIdentity wrote.
void SetRow(Matrix44& matrix, int row, const Vector3& value) {
    matrix.At(row, 0) = value.x;
    matrix.At(row, 1) = value.y;
    matrix.At(row, 2) = value.z;
}

Vector3 Motion(const CollisionBodyRecord& body) {
    return {body.motion[0], body.motion[1], body.motion[2]};
}

} // namespace

// Builds the rows so that y is the signed normal. For n = (0.6, 0.8, 0) the cross product with up
// is (0, 0, 0.6), normalized to z = (0, 0, 1), and x = n x z = (0.8, -0.6, 0). The normal is
// expected to have unit length, since it is used as a row without being normalized.
void BuildContactFrame(Matrix44& out, float sign, const TwoEntityMessage& contact) {
    const Vector3 up(0.0f, 1.0f, 0.0f);
    const Vector3 n = contact.GetContactVector(1) * sign;
    out.SetIdentity();
    if (PointsWithinTolerance(n, up, kFrameTolerance)) {
        // No rotation.
    } else if (PointsWithinTolerance(n, -up, kFrameTolerance)) {
        // The cross product with up vanishes here: turn the frame over about x instead.
        SetRow(out, 0, Vector3(1.0f, 0.0f, 0.0f));
        SetRow(out, 1, n);
        SetRow(out, 2, Vector3(0.0f, 0.0f, -1.0f));
    } else {
        // Its length shrinks as n nears the vertical, hence the two branches above and the
        // normalization below.
        Vector3 z = Vector3::Cross(n, up);
        z.NormalizeSafe();
        SetRow(out, 0, Vector3::Cross(n, z));
        SetRow(out, 1, n);
        SetRow(out, 2, z);
    }
    const Vector3 position = contact.GetContactVector(0);
    out.At(3, 0) = position.x;
    out.At(3, 1) = position.y;
    out.At(3, 2) = position.z;
}

CollisionResponseSet::CollisionResponseSet(const FrameClock* clock, const EntityHandle& owner,
                                           IPropertyMapOperator* responses, float impactThreshold,
                                           float minimumInterval, PropCopier* ownCopier,
                                           PropCopier* otherCopier)
    : m_owner(owner), m_payload(new KRPropertyMap()), m_responses(responses), m_clock(clock),
      m_minimumInterval(minimumInterval), m_impactThreshold(impactThreshold),
      m_ownCopier(ownCopier), m_otherCopier(otherCopier) {
    const ResponseKeys& keys = Keys();
    Entity* entity = m_owner.Get();
    // With no owner entity the payload holds a null entity and GUID 0. The transform stays the
    // identity until a contact gets through.
    KRPropertyMap::SetEntityValue(*m_payload, keys.entity, entity);
    KRPropertyMap::SetUnsignedIntValue(*m_payload, keys.guid,
                                       entity != nullptr ? entity->GetGUID() : 0u);
    KRPropertyMap::SetTransform(*m_payload, keys.transform, Matrix44::Identity());
}

CollisionResponseSet::~CollisionResponseSet() = default;

void CollisionResponseSet::OnContact(const TwoEntityMessage& contact) {
    Entity* owner = m_owner.Get();
    if (owner == nullptr) {
        return;
    }
    // The sign is 1 when the owner is the first body and -1 when it is the second, which flips the
    // normal for that side.
    if (contact.GetFirstBody().entity.Get() == owner) {
        Respond(contact.GetFirstBody(), contact.GetSecondBody(), 1.0f, contact);
    } else if (contact.GetSecondBody().entity.Get() == owner) {
        Respond(contact.GetSecondBody(), contact.GetFirstBody(), -1.0f, contact);
    }
}

// A direct caller must keep OnContact's pairing of own and sign, as neither is checked here.
void CollisionResponseSet::Respond(const CollisionBodyRecord& own, const CollisionBodyRecord& other,
                                   float sign, const TwoEntityMessage& contact) {
    // Without a clock the time stays 0, so a positive interval stops every contact. With an
    // interval of 0.5 and the last contact at 10.0, one at 10.3 is dropped and one at 10.6 goes
    // on.
    const float now = m_clock != nullptr ? m_clock->GetTime() : 0.0f;
    if (m_minimumInterval > now - m_lastTime) {
        return;
    }
    // The interval counts from every contact it let through, weak ones included.
    m_lastTime = now;
    // The word carries the bits of a float. A numeric conversion would read 1.0 as 1065353216.
    const float impact = std::bit_cast<float>(contact.GetExtraWord(1));
    if (m_impactThreshold > impact) {
        return;
    }
    Entity* otherEntity = other.entity.Get();
    if (otherEntity == nullptr) {
        return;
    }
    const ResponseKeys& keys = Keys();
    KRPropertyMap& payload = *m_payload;
    // The payload outlives each contact: what the copiers brought from the last pair of
    // entities goes, so that a key this contact's entities lack is not answered by theirs.
    for (const PropCopier* copier : {m_ownCopier.Get(), m_otherCopier.Get()}) {
        // Runs before the contact's values are written: a copier destination that shares a name
        // with one of them, such as Impact, would otherwise be removed again.
        for (int32_t i = 0; copier != nullptr && i < copier->Count(); ++i) {
            const StringToken& key = copier->PairAt(i).destination;
            // The owner's own keys are written once, at construction.
            if (key != keys.entity && key != keys.guid) {
                payload.Remove(key);
            }
        }
    }
    KRPropertyMap::SetEntityHandle(payload, keys.collidedEntity, other.entity);
    KRPropertyMap::SetUnsignedIntValue(payload, keys.collidedGuid, otherEntity->GetGUID());
    Matrix44 frame;
    BuildContactFrame(frame, sign, contact);
    KRPropertyMap::SetTransform(payload, keys.transform, frame);
    // Relative motion: the owner's minus the other body's.
    KRPropertyMap::SetVector3(payload, keys.velocity, Motion(own) - Motion(other));
    KRPropertyMap::SetFloat(payload, keys.impact, impact);
    // The surface is that of the body the owner touched, not its own.
    KRPropertyMap::SetSurfaceType(payload, keys.surfaceType,
                                  static_cast<int32_t>(other.properties[0]));
    KRPropertyMap::SetVector3(payload, keys.normal, contact.GetContactVector(1) * sign);
    KRPropertyMap::SetBool(payload, keys.isTrigger,
                           (contact.GetFlags() & kTriggerContactFlag) != 0);
    if (m_ownCopier != nullptr) {
        if (Entity* owner = m_owner.Get()) {
            m_ownCopier->Apply(*owner, payload);
        }
    }
    if (m_otherCopier != nullptr) {
        m_otherCopier->Apply(*otherEntity, payload);
    }
    // Comes last so that the responses see the complete payload. With no responses the payload is
    // still updated and can be read through GetPayload.
    if (m_responses != nullptr) {
        m_responses->Apply(payload);
    }
}
