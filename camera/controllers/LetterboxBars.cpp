/*
 * Slides two scene entities over the top and bottom of a camera's picture and back again. Finding
 * them records their rest transforms; each placement then turns mode and elapsed time into a
 * strength, scales the cut-off by it and builds both transforms from the camera's axes. When
 * nothing is to be covered the rest transforms are written back, so a caller can place the bars
 * every frame without tracking whether they are out.
 */
#include "camera/controllers/LetterboxBars.h"

#include "core/math/Vector3.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "render/scene/RenderCamera.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/WorldKeys.h"

#include <algorithm>
#include <cmath>

// Named, not anonymous: the folder's files are compiled together.
namespace letterbox {

// A handle that still resolves is left alone: its bar may be standing in front of the camera, and
// reading the transform then would lose the real rest.
void FindBar(IEntityCollection& entities, const char* name, EntityHandle& handle, Matrix44& rest) {
    if (handle.Get() != nullptr) {
        return;
    }
    Entity* entity = entities.FindByName(StringToken(name));
    if (entity == nullptr) {
        handle.Clear();
        return;
    }
    handle = EntityHandle(entity, nullptr);
    const Matrix44* transform = KRPropertyMap::FindValue<Matrix44>(*entity, kWorldKeyTransform);
    rest.Copy(transform != nullptr ? *transform : entity->GetWorldMatrix());
}

void Move(const EntityHandle& handle, const Matrix44& transform) {
    if (Entity* entity = handle.Get()) {
        entity->SetWorldMatrix(transform, true);
    }
}

} // namespace letterbox

void LetterboxBars::Find(IEntityCollection* entities) {
    if (entities == nullptr) {
        return;
    }
    letterbox::FindBar(*entities, "x_LetterboxTop", m_top, m_topRest);
    letterbox::FindBar(*entities, "x_LetterboxBottom", m_bottom, m_bottomRest);
}

float LetterboxBars::Strength(Mode mode, float elapsed, float flightDuration) const {
    switch (mode) {
    case kFull:
        return 1.0f;
    case kOpening:
        if (m_transitionTime <= 0.0f) {
            return elapsed >= flightDuration ? 1.0f : 0.0f;
        }
        if (elapsed >= flightDuration - m_transitionTime) {
            // With a flight of 2 s and a transition of 0.4 s, opening starts at 1.6 s and gives 1
            // - 0.2 / 0.4 = 0.5 at 1.8 s. Past the flight's end the ratio would exceed 1, so the
            // caller changes to kFull there.
            return 1.0f - (flightDuration - elapsed) / m_transitionTime;
        }
        return 0.0f;
    case kClosing:
        if (m_transitionTime <= 0.0f) {
            return 0.0f;
        }
        return elapsed <= m_transitionTime ? 1.0f - elapsed / m_transitionTime : 0.0f;
    case kRest:
        break;
    }
    return 0.0f;
}

bool LetterboxBars::Compute(const RenderCamera& camera, float fieldOfView, float plateDistance,
                            float coverage, Matrix44& top, Matrix44& bottom) {
    const float c = std::clamp(coverage, 0.0f, 1.0f);
    // Written as a negation so that NaN counts as no coverage.
    if (!(c > 0.0f)) {
        return false;
    }
    const Vector3& eye = camera.GetEye();
    const Vector3& forward = camera.GetDirection();
    const Vector3& up = camera.GetUp();
    const Vector3& right = camera.GetRight();
    const float d = plateDistance;
    const Vector3 centre = eye + forward * d;
    // Half the picture's height at distance d, less the covered share: 90 degrees, d = 2 and c =
    // 0.25 give 1 * 2 * 0.75 = 1.5.
    const float h = std::tan(fieldOfView * 0.5f) * d * (1.0f - c);
    // Growing with d keeps the bars' size on screen the same at any plate distance.
    const float scale = 4.0f * d;
    const Vector3 rows[3] = {right * scale, up * scale, forward * -scale};
    for (int r = 0; r < 3; ++r) {
        top.At(r, 0) = rows[r].x;
        top.At(r, 1) = rows[r].y;
        top.At(r, 2) = rows[r].z;
        top.At(r, 3) = 0.0f;
    }
    // Copied before row 3 is filled, since the two bars differ only in their translation.
    bottom.Copy(top);
    const Vector3 high = centre + up * h;
    const Vector3 low = centre - up * h;
    top.At(3, 0) = high.x;
    top.At(3, 1) = high.y;
    top.At(3, 2) = high.z;
    top.At(3, 3) = 1.0f;
    bottom.At(3, 0) = low.x;
    bottom.At(3, 1) = low.y;
    bottom.At(3, 2) = low.z;
    bottom.At(3, 3) = 1.0f;
    return true;
}

void LetterboxBars::Place(Mode mode, const RenderCamera& camera, float fieldOfView,
                          float plateDistance, float elapsed, float flightDuration) {
    if (mode == kRest) {
        Rest();
        return;
    }
    const float f = Strength(mode, elapsed, flightDuration);
    Matrix44 top;
    Matrix44 bottom;
    if (!(f > 0.0f) || !Compute(camera, fieldOfView, plateDistance, m_cutOff * f, top, bottom)) {
        Rest();
        return;
    }
    letterbox::Move(m_top, top);
    letterbox::Move(m_bottom, bottom);
}

void LetterboxBars::Rest() {
    letterbox::Move(m_top, m_topRest);
    letterbox::Move(m_bottom, m_bottomRest);
}
