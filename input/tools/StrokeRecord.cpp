/*
 * Keeps the record of a stroke from frame to frame, finds the point under the cursor and supplies
 * the amounts for cleaning. PickStroke gives a surface point or one floating in front of the
 * camera, while Fill stores a hit together with the movement and time of that moment. The amount
 * sources that use the record keep a pointer to it, so it must outlive them, and their values are
 * as recent as the last Fill.
 */
#include "input/tools/StrokeRecord.h"

#include "core/math/Ray.h"
#include "core/util/FrameClock.h"
#include "input/pointer/PointerHits.h"
#include "properties/KRPropertyMap.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/SceneObjects.h"

// Position, normal, movement and time keep their old values here; filled is false until the next
// Fill.
void StrokeRecord::Reset() {
    hit = false;
    newlyHit = false;
    held = false;
    filled = false;
    previousHit = false;
    toolValue = 0.0f;
    target.Clear();
    frame.SetIdentity();
}

void StrokeRecord::Fill(const Vector3& hitPosition, const Vector3& hitNormal, bool isHit,
                        const float (&uv)[2], const RALColor& color, const FrameClock* clock) {
    // This must come before previousHit is overwritten: hits of false, true, true give newlyHit
    // false, true, false.
    newlyHit = isHit && !previousHit;
    hit = isHit;
    previousHit = isHit;
    position = hitPosition;
    normal = hitNormal;
    texCoord[0] = uv[0];
    texCoord[1] = uv[1];
    surfaceColor = color;
    movement = motion != nullptr ? motion->Query().movement : Vector3();
    time = clock != nullptr ? clock->GetTime() : 0.0f;
    filled = true;
}

namespace {

class MovementAmount final : public CleanAmountSource {
public:
    explicit MovementAmount(const StrokeRecord* record) : m_record(record) {}
    float Amount() const override {
        return m_record != nullptr ? Vector3Length(m_record->movement) : 0.0f;
    }

private:
    const StrokeRecord* m_record;
};

class UnitAmount final : public CleanAmountSource {
public:
    float Amount() const override { return 1.0f; }
};

// A first touch scrubs hard even when the cursor rests on the spot.
class FirstContactAmount final : public CleanAmountSource {
public:
    static constexpr float kFirstContact = 1000.0f;

    explicit FirstContactAmount(const StrokeRecord* record) : m_record(record) {}
    float Amount() const override {
        if (m_record == nullptr) {
            return 0.0f;
        }
        // The contact frame gives 1000 whatever the movement; after that a movement of (3, 4, 0)
        // gives 5.
        return m_record->newlyHit ? kFirstContact : Vector3Length(m_record->movement);
    }

private:
    const StrokeRecord* m_record;
};

} // namespace

std::unique_ptr<CleanAmountSource> MakeCleanAmountSource(int32_t type, const StrokeRecord* record) {
    switch (type) {
    case 0:
        return std::make_unique<MovementAmount>(record);
    case 1:
        return std::make_unique<UnitAmount>();
    case 3:
        return std::make_unique<FirstContactAmount>(record);
    // Type 2 and other unlisted types have no source, so the caller must expect null.
    default:
        return nullptr;
    }
}

void PickStroke(ICameraProvider* cameras, int32_t cursorX, int32_t cursorY, bool onTarget,
                IStrokeTargetSurface* surface, StrokePick& out) {
    out = StrokePick();
    RenderCamera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr;
    if (camera == nullptr) {
        return;
    }
    Vector3 look = camera->GetDirection();
    look.NormalizeSafe();
    // This normal, facing back along the view, stays in the result unless a surface hit replaces
    // it, even when no ray can be made.
    out.normal = -look;
    Ray ray;
    if (!camera->ScreenPointToRay(static_cast<float>(cursorX), static_cast<float>(cursorY), ray,
                                  0.0f)) {
        return;
    }
    StrokeSurfaceHit hit;
    if (onTarget && surface != nullptr && surface->Intersect(ray.origin, ray.direction, hit)) {
        out.hit = true;
        out.point = hit.point;
        out.normal = hit.normal;
        out.texCoord[0] = hit.texCoord[0];
        out.texCoord[1] = hit.texCoord[1];
        return;
    }
    // The ray meets the plane facing the camera at this distance along the ray itself.
    out.point = ray.origin + ray.unitDirection * kStrokeFloatDistance;
}

StringToken ReadToolName(const IKRPropertyContainer* settings, const char* key) {
    StringToken name;
    if (settings != nullptr) {
        KRPropertyMap::GetStringToken(*settings, StringToken(key), name);
    }
    return name;
}
