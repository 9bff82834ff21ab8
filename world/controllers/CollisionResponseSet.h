#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"

#include <cstdint>

class FrameClock;
class IPropertyMapOperator;
class KRPropertyMap;
class Matrix44;
class PropCopier;
class TwoEntityMessage;
struct CollisionBodyRecord;

// The frame of a contact: rows x, y = sign x the contact normal, z, and the contact position
// as translation. A normal within 0.0055 of straight up gives no rotation; straight down
// gives the rows (1, 0, 0), n, (0, 0, -1).
void BuildContactFrame(Matrix44& out, float sign, const TwoEntityMessage& contact);

// Turns an entity's contacts into a payload map ("CollidedEntity", "CollidedGUID",
// "Transform", "Velocity", "Impact", "SurfaceType", "Normal", "IsTrigger") and runs the
// responses with it, at most once per minimum interval and only for impacts that reach the
// threshold.
class CollisionResponseSet {
public:
    // Keeps one reference to the responses and to each copier (either may be null).
    CollisionResponseSet(const FrameClock* clock, const EntityHandle& owner,
                         IPropertyMapOperator* responses, float impactThreshold,
                         float minimumInterval, PropCopier* ownCopier, PropCopier* otherCopier);
    ~CollisionResponseSet();

    CollisionResponseSet(const CollisionResponseSet&) = delete;
    CollisionResponseSet& operator=(const CollisionResponseSet&) = delete;

    // Responds when the owner is one of the two parties; contacts of others are ignored.
    void OnContact(const TwoEntityMessage& contact);
    void Respond(const CollisionBodyRecord& own, const CollisionBodyRecord& other, float sign,
                 const TwoEntityMessage& contact);

    KRPropertyMap* GetPayload() const { return m_payload.Get(); }
    float GetLastTime() const { return m_lastTime; }

private:
    EntityHandle m_owner;
    KRIntrusivePointer<KRPropertyMap> m_payload;
    KRIntrusivePointer<IPropertyMapOperator> m_responses;
    const FrameClock* m_clock;
    float m_lastTime = 0.0f;
    float m_minimumInterval;
    float m_impactThreshold;
    KRIntrusivePointer<PropCopier> m_ownCopier;
    KRIntrusivePointer<PropCopier> m_otherCopier;
};
