#pragma once

#include "core/math/Vector3.h"
#include "core/strings/StringToken.h"
#include "world/EntityCollection.h"

#include <cstdint>
#include <vector>

class Entity;
class ICameraProvider;

// Where an entity lies around the camera, from -2 to 2: 0 straight ahead, growing to the
// right, and +-2 straight behind, so that ordering by it walks once around the camera. A point
// at the camera, or a zero or non-finite direction, lies at 0.
float TrackingPseudoAngle(const Vector3& cameraPosition, const Vector3& viewDirection,
                          const Vector3& point);

// Visits the setting's entities that hold "CameraTracking" and answers the one after the
// currently tracked entity in the walk around the camera (direction 1 or -1; 0 walks in
// order of identity).
class TrackingCycleSearch final : public EntityVisitor {
public:
    // The current entity may be null.
    TrackingCycleSearch(const Vector3& cameraPosition, const Vector3& viewDirection,
                        int32_t direction, const Entity* current);

    bool Visit(Entity* entity) override;
    // Null without candidates. A current entity that was not visited stands past the end of
    // the order, so the second candidate follows it (the only one when there is one).
    Entity* Next();
    size_t GetCandidateCount() const { return m_candidates.size(); }

private:
    struct Candidate {
        float score = 0.0f;
        Entity* entity = nullptr;
    };

    Vector3 m_position;
    Vector3 m_direction;
    int32_t m_cycle;
    const Entity* m_current;
    std::vector<Candidate> m_candidates;
    Candidate m_currentPair;
    bool m_currentFound = false;
};

// Visits the setting's entities that hold "CameraTracking" and answers the one nearest the
// view direction, wherever it stands in depth.
class TrackingStartSearch final : public EntityVisitor {
public:
    TrackingStartSearch(const Vector3& viewOrigin, const Vector3& viewDirection);
    // The current camera's eye and direction; none without a camera.
    static TrackingStartSearch FromCamera(ICameraProvider& cameras);

    bool Visit(Entity* entity) override;
    // The candidate at the smallest angle from the view (the first on ties); with a zero
    // view direction the first candidate; null without candidates.
    Entity* ClosestToView() const;
    size_t GetCandidateCount() const { return m_candidates.size(); }

private:
    Vector3 m_origin;
    Vector3 m_direction;
    std::vector<Entity*> m_candidates;
};

// The key both searches look for.
const StringToken& CameraTrackingKey();
