#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Ray.h"
#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "input/helpers/InteractableTest.h"
#include "input/helpers/PickRayFrame.h"
#include "messages/KRUListener.h"
#include "properties/input/InputHandler.h"

#include <cstdint>
#include <memory>
#include <vector>

class FrameClock;
class ICameraProvider;
class IKRPropertyContainer;
class IPlayerInputDevice;
class KRPropertyMap;
class RayCastService;
struct CursorContacts;
struct RayHitRecord;

// The game camera the pointer works with: how far in front of the eye the tools' plane lies.
class IPointerCameraSource {
public:
    virtual ~IPointerCameraSource() = default;
    // The camera's kind; 0 without a game camera.
    virtual int32_t GetKind() const = 0;
    virtual float GetToolPlaneDistance() const = 0;
};

// Where the player's 2D cursor is and whether it is shown.
class IPointerCursorState {
public:
    virtual ~IPointerCursorState() = default;
    virtual bool IsCursorShown() const = 0;
    // Back-buffer pixels.
    virtual void GetCursorPosition(int32_t& x, int32_t& y) const = 0;
};

// The pick ray through the player's cursor, while the pointer is on and the 2D cursor shown.
class PointerRaySource {
public:
    PointerRaySource(IPlayerInputDevice* device, IPointerCursorState* cursor,
                     ICameraProvider* cameras)
        : m_device(device), m_cursor(cursor), m_cameras(cameras) {}

    bool GetRay(Ray& out, float length) const;

private:
    IPlayerInputDevice* m_device;
    IPointerCursorState* m_cursor;
    ICameraProvider* m_cameras;
};

// Decides whether a hit may be selected.
class IHitRecordFilter {
public:
    virtual ~IHitRecordFilter() = default;
    virtual bool Accepts(const HitRecord& hit) = 0;
};
using HitFilterList = std::vector<IHitRecordFilter*>;

// Casts the pick ray every frame and keeps every hit, nearest first.
class PointerHitScanner final : public InputHandler {
public:
    static constexpr float kRayLength = 400.0f;

    // The scan map's "CollisionLayer" is read on every cast, so that mode overrides apply.
    PointerHitScanner(ICameraProvider* cameras, PointerRaySource* rays, IKRPropertyContainer* scan,
                      RayCastService* casts);
    ~PointerHitScanner() override;

    void Update() override;
    // Before the handlers that read the hits.
    float GetValue() const override { return -1.0f; }
    const std::vector<HitRecord>& GetHits() const { return m_hits; }
    int32_t GetLayer() const;

private:
    ICameraProvider* m_cameras;
    PointerRaySource* m_rays;
    IKRPropertyContainer* m_scan;
    RayCastService* m_casts;
    std::vector<HitRecord> m_hits;
    std::vector<RayHitRecord> m_records;
};

// The first hit that every filter accepts; the first refusal ends a hit's test.
class FirstHitSelector {
public:
    explicit FirstHitSelector(const PointerHitScanner* scanner) : m_scanner(scanner) {}
    const HitRecord* Select(const HitFilterList& filters) const;

private:
    const PointerHitScanner* m_scanner;
};

// The live entity of the first hit that every filter accepts; hits without one are skipped.
class FirstHitEntitySelector {
public:
    explicit FirstHitEntitySelector(const PointerHitScanner* scanner) : m_scanner(scanner) {}
    const HitRecord* Select(const HitFilterList& filters) const;

private:
    const PointerHitScanner* m_scanner;
};

// Hits on entities that answer the interaction mode.
class InteractableHitFilter final : public IHitRecordFilter {
public:
    explicit InteractableHitFilter(const StringToken& mode);
    // Follows the player's current mode token (not owned).
    explicit InteractableHitFilter(const StringToken* liveMode);
    ~InteractableHitFilter() override;
    bool Accepts(const HitRecord& hit) override;

private:
    const StringToken* m_liveMode = nullptr;
    StringToken m_mode;
    std::unique_ptr<HasInteractionTest> m_test;
};

// Keeps the selected hit of the frame for those who read it; cleared without one.
class HitRecordHandler final : public InputHandler {
public:
    HitRecordHandler(const FirstHitSelector* selector, HitFilterList filters)
        : m_selector(selector), m_filters(std::move(filters)) {}

    void Update() override;
    void Deactivate() override { m_record.Clear(); }
    const HitRecord& GetRecord() const { return m_record; }

private:
    const FirstHitSelector* m_selector;
    HitFilterList m_filters;
    HitRecord m_record;
};

// The point on the tools' plane under the cursor.
class CursorWorldPointSource final : public InputHandler {
public:
    static constexpr int32_t kPickLayer = 4;

    // The view size is the back buffer's, in pixels; the casts may be null (no pick point).
    CursorWorldPointSource(ICameraProvider* cameras, IPointerCameraSource* gameCamera,
                           IPlayerInputDevice* device, const int32_t* viewSize,
                           RayCastService* casts);

    void Activate() override { Update(); }
    void Update() override;
    const Vector3& GetPoint() const { return m_point; }
    // The tool-plane point under the cursor moved onto the first surface on layer 4 between
    // the view centre's tool-plane point and it.
    Vector3 GetPickPoint();

private:
    bool PlanePoint(float x, float y, Vector3& out) const;

    ICameraProvider* m_cameras;
    IPointerCameraSource* m_gameCamera;
    IPlayerInputDevice* m_device;
    const int32_t* m_viewSize;
    RayCastService* m_casts;
    Vector3 m_point;
};

struct CursorMotion {
    float speed = 0.0f;
    // Unit length, or zero while the cursor rests.
    Vector3 direction;
    // The frame's cursor movement turned into world space, before normalising.
    Vector3 movement;
};

// How fast and which way the cursor moves this frame.
class CursorMotionSource {
public:
    static constexpr float kMinFrameTime = 0.0055f;

    CursorMotionSource(IPlayerInputDevice* device, const FrameClock* clock,
                       ICameraProvider* cameras)
        : m_device(device), m_clock(clock), m_cameras(cameras) {}

    const CursorMotion& Query();
    const CursorMotion& GetMotion() const { return m_motion; }

private:
    IPlayerInputDevice* m_device;
    const FrameClock* m_clock;
    ICameraProvider* m_cameras;
    CursorMotion m_motion;
};

// What the players' cursors touch this frame, for the setting's controllers: for each player
// whose pick ray hits an entity first, a contact naming it, with the hit and the hit shape's
// bounds, and beside it the cursor's swipe: how fast the cursor moves (in the gestures' units
// of strength) and which way, in the world.
class CursorContactRecorder final : public InputHandler {
public:
    // The strength of a swipe: its speed in pixels a second times the scale, at most the cap.
    static constexpr float kSwipeScale = 0.25f;
    static constexpr float kMaxSwipe = 3000.0f;

    // Neither is owned; the contacts are filled in place.
    CursorContactRecorder(CursorContacts* contacts, const FrameClock* clock)
        : m_contacts(contacts), m_clock(clock) {}

    // The player's scanner and motion, not owned, must outlive the recorder's updates.
    void AddPlayer(const PointerHitScanner* scanner, CursorMotionSource* motion);
    void Update() override;
    // No cursor touches anything once the pointer stops.
    void Deactivate() override;
    // After every player's scanner.
    float GetValue() const override { return -0.5f; }

private:
    struct PlayerSources {
        const PointerHitScanner* scanner;
        CursorMotionSource* motion;
    };

    CursorContacts* m_contacts;
    const FrameClock* m_clock;
    std::vector<PlayerSources> m_players;
};

// A transform for an effect under the pointer.
class ITransformSource {
public:
    virtual ~ITransformSource() = default;
    virtual bool GetTransform(Matrix44& out) = 0;
};

// At the selected hit, turned to its normal when asked.
class HitTransformSource final : public ITransformSource {
public:
    HitTransformSource(const FirstHitSelector* selector, HitFilterList filters, bool turnToNormal)
        : m_selector(selector), m_filters(std::move(filters)), m_turn(turnToNormal) {}
    bool GetTransform(Matrix44& out) override;

private:
    const FirstHitSelector* m_selector;
    HitFilterList m_filters;
    bool m_turn;
};

// At the cursor's tool-plane point; always answers.
class CursorPointTransformSource final : public ITransformSource {
public:
    explicit CursorPointTransformSource(const CursorWorldPointSource* point) : m_point(point) {}
    bool GetTransform(Matrix44& out) override;

private:
    const CursorWorldPointSource* m_point;
};

// "SpawnEffectAtCursor" for its player plays the named effect once at the cursor.
class CursorEffectSpawner final : public KRUListener {
public:
    CursorEffectSpawner(KRMessageManager* messages, int32_t player,
                        const CursorWorldPointSource* point);
    ~CursorEffectSpawner() override;
    void OnMessage(KRMessage* message) override;

private:
    int32_t m_player;
    const CursorWorldPointSource* m_point;
};
