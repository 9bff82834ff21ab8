/*
 * Turns the 2D cursor into world data for the handlers that need it each frame. The scanner casts
 * a pick ray through the cursor and stores the hits sorted by distance; selectors walk that list
 * through filters, and the record handler, hit transform and contact recorder use what they find.
 * A selected hit points into the scanner's own list, so it holds only until the scanner updates
 * again, and the scanner has to run before its readers. A second path needs no hit: it places the
 * cursor at the tool distance in front of the camera and feeds the cursor transform and the effect
 * spawner.
 */
#include "input/pointer/PointerHits.h"

#include "app/flow/StoryDataReads.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/FrameClock.h"
#include "input/IPlayerInputDevice.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "physics/RayQuery.h"
#include "physics/scene/PhysicsUtilities.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/SceneObjects.h"
#include "world/Entity.h"
#include "world/controllers/SettingControllerServices.h"

#include <algorithm>
#include <cmath>

bool PointerRaySource::GetRay(Ray& out, float length) const {
    if (m_device == nullptr || m_cursor == nullptr || m_cameras == nullptr ||
        !m_device->GetFlag0() || !m_cursor->IsCursorShown()) {
        return false;
    }
    RenderCamera* camera = m_cameras->GetCurrentCamera();
    if (camera == nullptr) {
        return false;
    }
    int32_t x = 0;
    int32_t y = 0;
    m_cursor->GetCursorPosition(x, y);
    return camera->ScreenPointToRay(static_cast<float>(x), static_cast<float>(y), out, length);
}

PointerHitScanner::PointerHitScanner(ICameraProvider* cameras, PointerRaySource* rays,
                                     IKRPropertyContainer* scan, RayCastService* casts)
    : m_cameras(cameras), m_rays(rays), m_scan(scan), m_casts(casts) {}

PointerHitScanner::~PointerHitScanner() = default;

// Starts from 0, which is the layer used when there is no scan map.
int32_t PointerHitScanner::GetLayer() const {
    int32_t layer = 0;
    if (m_scan != nullptr) {
        KRPropertyMap::GetInt(*m_scan, StringToken("CollisionLayer"), layer);
    }
    return layer;
}

void PointerHitScanner::Update() {
    // Cleared ahead of the checks, so a hidden cursor, a missing camera or a failed cast leaves an
    // empty list and not last frame's hits.
    m_hits.clear();
    Ray ray;
    if (m_cameras == nullptr || m_cameras->GetCurrentCamera() == nullptr || m_rays == nullptr ||
        m_casts == nullptr || !m_rays->GetRay(ray, kRayLength)) {
        return;
    }
    m_records.clear();
    // The cast ends at origin + direction, so the direction has to carry the full ray length and
    // must not be normalised here.
    if (!m_casts->CastAll(GetLayer(), ray.origin, ray.origin + ray.direction, m_records)) {
        return;
    }
    // Nearest first; equal distances keep the cast's order.
    std::stable_sort(
        m_records.begin(), m_records.end(),
        [](const RayHitRecord& a, const RayHitRecord& b) { return a.fraction < b.fraction; });
    for (const RayHitRecord& record : m_records) {
        HitRecord hit;
        hit.entity = record.owner;
        // The fraction runs along the ray, so 0.25 becomes 100 units. This holds only while GetRay
        // is asked for the same kRayLength.
        hit.distance = record.fraction * kRayLength;
        hit.point = record.position;
        hit.normal = record.normal;
        hit.surfaceType = record.surfaceType;
        hit.soundSurfaceType = record.surfaceSound;
        // A mesh's bounds take a pass over its points: only the touched shape's are needed.
        if (record.body != nullptr && m_hits.empty()) {
            // The list is empty only for the nearest record. If that one has no body, no hit of
            // the frame gets bounds, and the fields keep the defaults of HitRecord.
            amv::physics::Vec3 lower;
            amv::physics::Vec3 upper;
            BodyWorldBox(*record.body, lower, upper);
            hit.shapeLower = Vector3(lower.x, lower.y, lower.z);
            hit.shapeHeight = upper.y - lower.y;
        }
        m_hits.push_back(hit);
    }
}

namespace {

// Null filters are skipped, and an empty list lets the hit through.
bool PassesAll(const HitFilterList& filters, const HitRecord& hit) {
    for (IHitRecordFilter* filter : filters) {
        if (filter != nullptr && !filter->Accepts(hit)) {
            return false;
        }
    }
    return true;
}

} // namespace

// May return scenery, that is a hit without an entity. The pointer goes stale when the scanner
// next clears its list, so callers copy what they want to keep.
const HitRecord* FirstHitSelector::Select(const HitFilterList& filters) const {
    if (m_scanner == nullptr) {
        return nullptr;
    }
    for (const HitRecord& hit : m_scanner->GetHits()) {
        if (PassesAll(filters, hit)) {
            return &hit;
        }
    }
    return nullptr;
}

const HitRecord* FirstHitEntitySelector::Select(const HitFilterList& filters) const {
    if (m_scanner == nullptr) {
        return nullptr;
    }
    for (const HitRecord& hit : m_scanner->GetHits()) {
        // The entity is checked before the filters, so scenery in front does not keep an entity
        // behind it from being chosen.
        if (hit.entity.Get() != nullptr && PassesAll(filters, hit)) {
            return &hit;
        }
    }
    return nullptr;
}

// With m_liveMode left null, the test built here serves for the filter's whole life.
InteractableHitFilter::InteractableHitFilter(const StringToken& mode)
    : m_mode(mode), m_test(std::make_unique<HasInteractionTest>(mode)) {}

// The test starts out for the same default token that m_mode holds. The live token is first read
// in Accepts, so its owner must outlive the filter's use.
InteractableHitFilter::InteractableHitFilter(const StringToken* liveMode)
    : m_liveMode(liveMode), m_test(std::make_unique<HasInteractionTest>(StringToken())) {}

InteractableHitFilter::~InteractableHitFilter() = default;

bool InteractableHitFilter::Accepts(const HitRecord& hit) {
    // A test is bound to the mode it was built with. m_mode remembers that mode, so a new test is
    // allocated only when the live token has changed and not for each hit.
    if (m_liveMode != nullptr && *m_liveMode != m_mode) {
        m_mode = *m_liveMode;
        m_test = std::make_unique<HasInteractionTest>(m_mode);
    }
    Entity* entity = hit.entity.Get();
    IKRPropertyContainer* map = entity != nullptr ? entity->GetPropertyMap() : nullptr;
    // Entities that are gone or have no property map are refused.
    return map != nullptr && m_test->Evaluate(*map);
}

void HitRecordHandler::Update() {
    const HitRecord* hit = m_selector != nullptr ? m_selector->Select(m_filters) : nullptr;
    if (hit != nullptr) {
        // Copied by value, so readers can still use the record after the scanner has emptied its
        // list.
        m_record = *hit;
    } else {
        m_record.Clear();
    }
}

CursorWorldPointSource::CursorWorldPointSource(ICameraProvider* cameras,
                                               IPointerCameraSource* gameCamera,
                                               IPlayerInputDevice* device, const int32_t* viewSize,
                                               RayCastService* casts)
    : m_cameras(cameras), m_gameCamera(gameCamera), m_device(device), m_viewSize(viewSize),
      m_casts(casts) {}

// Leaves out untouched when it fails, which Update relies on.
bool CursorWorldPointSource::PlanePoint(float x, float y, Vector3& out) const {
    RenderCamera* camera = m_cameras != nullptr ? m_cameras->GetCurrentCamera() : nullptr;
    Ray ray;
    if (camera == nullptr || !camera->ScreenPointToRay(x, y, ray, 1.0f)) {
        return false;
    }
    const float distance = m_gameCamera != nullptr ? m_gameCamera->GetToolPlaneDistance() : 0.0f;
    // The distance is measured along the ray: at 10, the point lies 10 units from the eye wherever
    // the cursor is. The unit direction is used, so the ray length of 1 asked for above has no
    // effect. Without a game camera the distance is 0 and the point is the camera's own position.
    out = camera->GetPosition() + ray.unitDirection * distance;
    return true;
}

void CursorWorldPointSource::Update() {
    if (m_device == nullptr) {
        return;
    }
    int32_t x = 0;
    int32_t y = 0;
    m_device->GetCursorPosition(x, y);
    // The result is ignored on purpose: without a camera, m_point keeps its last good value.
    PlanePoint(static_cast<float>(x), static_cast<float>(y), m_point);
}

// Refreshes m_point first, so the answer does not depend on whether Update has already run this
// frame.
Vector3 CursorWorldPointSource::GetPickPoint() {
    Update();
    Vector3 centre;
    // Half the view size is the screen's centre: 1920 by 1080 gives 960, 540. PlanePoint comes
    // last because it reads the sizes checked before it.
    if (m_casts == nullptr || m_viewSize == nullptr ||
        !PlanePoint(static_cast<float>(m_viewSize[0]) * 0.5f,
                    static_cast<float>(m_viewSize[1]) * 0.5f, centre)) {
        return m_point;
    }
    float fraction = 0.0f;
    Vector3 normal;
    if (m_casts->CastClosest(kPickLayer, centre, m_point, fraction, normal)) {
        // The fraction counts from the centre towards the cursor's point: from (0, 0, 0) to (8, 0,
        // 0), a hit at 0.25 gives (2, 0, 0).
        return centre + (m_point - centre) * fraction;
    }
    return m_point;
}

// Returns a reference to m_motion, which the next call overwrites. Without a device or clock it is
// all defaults.
const CursorMotion& CursorMotionSource::Query() {
    m_motion = CursorMotion();
    if (m_device == nullptr || m_clock == nullptr) {
        return m_motion;
    }
    int32_t dx = 0;
    int32_t dy = 0;
    m_device->GetMotion(dx, dy);
    const float dt = m_clock->GetDeltaTime();
    const auto fx = static_cast<float>(dx);
    const auto fy = static_cast<float>(dy);
    // The squared pixel movement over the frame time: 3 and 4 pixels in 0.02 seconds give 25 /
    // 0.02 = 1250. Frames of kMinFrameTime or shorter give 0, which also keeps a zero time out of
    // the division.
    m_motion.speed = std::fabs(dt) <= kMinFrameTime ? 0.0f : (fx * fx + fy * fy) / dt;
    Vector3 stroke(fx, -fy, 0.0f);
    RenderCamera* camera = m_cameras != nullptr ? m_cameras->GetCurrentCamera() : nullptr;
    if (camera != nullptr) {
        Matrix44 inverse;
        // Inverted as a copy, so the camera's own matrix stays as it is. Only the rotation is
        // applied, since a stroke has no position. Without a camera or an inverse the stroke stays
        // in view axes.
        inverse.Copy(camera->GetViewMatrix());
        if (inverse.Invert()) {
            inverse.RotateVector(stroke, stroke);
        }
    }
    // Stored before NormalizeSafe changes stroke in place; the contact recorder needs the length.
    m_motion.movement = stroke;
    stroke.NormalizeSafe();
    m_motion.direction = stroke;
    return m_motion;
}

void CursorContactRecorder::AddPlayer(const PointerHitScanner* scanner,
                                      CursorMotionSource* motion) {
    // Update uses both pointers unchecked, so an incomplete pair is never stored.
    if (scanner != nullptr && motion != nullptr) {
        m_players.push_back({scanner, motion});
    }
}

void CursorContactRecorder::Update() {
    if (m_contacts == nullptr) {
        return;
    }
    // Empties both lists, so that contacts do not pile up from frame to frame.
    Deactivate();
    const float dt = m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
    for (const PlayerSources& player : m_players) {
        const std::vector<HitRecord>& hits = player.scanner->GetHits();
        // What lies nearest is what the cursor touches; scenery before an entity hides it.
        Entity* entity = !hits.empty() ? hits.front().entity.Get() : nullptr;
        // Skipped players leave no gap, so an index in the lists is not a player number.
        if (entity == nullptr) {
            continue;
        }
        const HitRecord& hit = hits.front();
        CursorContact contact;
        contact.entityId = entity->GetGUID();
        contact.hit = hit.point;
        contact.surfaceType = hit.soundSurfaceType;
        contact.shapeLower = hit.shapeLower;
        contact.shapeHeight = hit.shapeHeight;
        const CursorMotion& motion = player.motion->Query();
        CursorSwipe swipe;
        if (dt > CursorMotionSource::kMinFrameTime) {
            // A movement of length 5 in 0.02 seconds is 250 a second and a magnitude of 62.5; the
            // cap is reached at 12000 a second. Shorter frames leave the magnitude at its default.
            const float speed = Vector3Length(motion.movement) / dt;
            swipe.magnitude = std::min(speed * kSwipeScale, kMaxSwipe);
        }
        swipe.direction = motion.direction;
        // Both lists grow together, so a contact and its swipe share one index.
        m_contacts->contacts.push_back(contact);
        m_contacts->swipes.push_back(swipe);
    }
}

void CursorContactRecorder::Deactivate() {
    if (m_contacts != nullptr) {
        m_contacts->contacts.clear();
        m_contacts->swipes.clear();
    }
}

bool HitTransformSource::GetTransform(Matrix44& out) {
    const HitRecord* hit = m_selector != nullptr ? m_selector->Select(m_filters) : nullptr;
    if (hit == nullptr) {
        return false;
    }
    out.SetIdentity();
    if (m_turn) {
        out.LookDirection(hit->normal);
    }
    // Row 3 holds the translation. It is written after the turn, so the position stands whatever
    // LookDirection does to the matrix.
    out.At(3, 0) = hit->point.x;
    out.At(3, 1) = hit->point.y;
    out.At(3, 2) = hit->point.z;
    return true;
}

bool CursorPointTransformSource::GetTransform(Matrix44& out) {
    // Without a point source the transform sits at the world's origin.
    const Vector3 point = m_point != nullptr ? m_point->GetPoint() : Vector3();
    out.Translation(point.x, point.y, point.z);
    return true;
}

namespace {

// The system's name as the request holds it: a resource name as data files load it, a wide
// token or text, or a narrow token or text as code may write it.
UnicodeStringToken SystemNameOf(const KRPropertyValueRef* holder) {
    UnicodeStringToken wide;
    if (story_data::PathOf(holder, wide)) {
        return wide;
    }
    // Tried only when no wide name was found. The narrow text is widened, and the result is an
    // empty token if this fails too.
    StringToken narrow;
    if (story_data::NameOf(holder, narrow) && !narrow.IsEmpty()) {
        KRUnicodeString text;
        text.AssignNarrow(narrow.CStr());
        return UnicodeStringToken(text);
    }
    return UnicodeStringToken();
}

} // namespace

CursorEffectSpawner::CursorEffectSpawner(KRMessageManager* messages, int32_t player,
                                         const CursorWorldPointSource* point)
    : KRUListener(messages), m_player(player), m_point(point) {
    if (messages != nullptr && MsgType::SpawnEffectAtCursor != 0) {
        messages->Subscribe(MsgType::SpawnEffectAtCursor, this);
    }
}

CursorEffectSpawner::~CursorEffectSpawner() = default;

void CursorEffectSpawner::OnMessage(KRMessage* message) {
    const auto* request = dynamic_cast<const KRPropertyMapMessage*>(message);
    const KRPropertyMap* payload = request != nullptr ? request->GetPayload() : nullptr;
    int32_t player = 0;
    // The result of GetInt is checked as well as the number; otherwise a message without
    // "PlayerID" would count as one for player 0.
    if (payload == nullptr || !KRPropertyMap::GetInt(*payload, StringToken("PlayerID"), player) ||
        player != m_player || GetManager() == nullptr) {
        return;
    }
    const Vector3 point = m_point != nullptr ? m_point->GetPoint() : Vector3();
    Matrix44 at;
    at.Translation(point.x, point.y, point.z);
    // The pointer holds a reference to the new message until Send has returned.
    KRIntrusivePointer<KRMessage> effect(new ParticleTriggerAtTransformEventMessage(
        SystemNameOf(payload->Get(StringToken("ParticleSystem"))), at, false));
    GetManager()->Send(effect.Get());
}
