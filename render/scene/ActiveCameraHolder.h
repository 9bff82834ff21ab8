#pragma once

#include "app/IKRUpdatable.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/SceneObjects.h"
#include "render/system/ParamBlock.h"
#include "render/util/BoundingVolume.h"

#include <memory>
#include <vector>

class FrameClock;

// The one place that knows which camera the game looks through. Without an active camera it
// answers with a camera of its own, so that there is always a view to draw, and the default
// shadow focus box. The "cameramgr" step updates the active camera every frame.
class ActiveCameraHolder final : public ICameraProvider,
                                 public ICameraPoseSource,
                                 public IKRUpdatable {
public:
    // 40 x 15 x 40 standing on the ground plane around the origin.
    static const AABox& DefaultFocusBox();

    // The clock is not owned; the own camera draws into the target (which may be null).
    explicit ActiveCameraHolder(const FrameClock* clock, ICameraRenderTarget* target = nullptr);
    ~ActiveCameraHolder() override;
    ActiveCameraHolder(const ActiveCameraHolder&) = delete;
    ActiveCameraHolder& operator=(const ActiveCameraHolder&) = delete;

    // The active camera, else the own one; never null.
    RenderCamera* GetCurrentCamera() override { return GetCamera(); }
    RenderCamera* GetCamera() { return m_active != nullptr ? m_active : m_own.get(); }
    // The holder owns the camera from now on.
    void AddCamera(RenderCamera* camera);
    // Gives ownership back; nothing when absent.
    void RemoveCamera(RenderCamera* camera);
    // Null makes no camera active. A missing box, or one of zero extent, gives the default.
    const AABox& SetActiveCamera(RenderCamera* camera, const AABox* focusBox);
    // Without an active camera the writes do nothing.
    void SetPosition(const Vector3& position, bool updateView);
    // The active camera's eye, else the own camera's.
    Vector3 GetPosition() const;
    void SetDirection(const Vector3& direction, bool updateView);
    const AABox* GetFocusBox() { return GetCurrentCamera() != nullptr ? &m_focusBox : nullptr; }

    const BoundingVolume* GetShadowRegion() override { return GetFocusBox(); }
    bool GetCameraPose(Vector3& eye, Vector3& viewDirection) const override;
    // The active camera's update with the clock's step.
    void Update() override;

    RenderCamera* GetActiveCamera() const { return m_active; }
    RenderCamera* GetOwnCamera() const { return m_own.get(); }
    size_t GetCameraCount() const { return m_cameras.size(); }

private:
    std::vector<RenderCamera*> m_cameras;
    RenderCamera* m_active = nullptr;
    AABox m_focusBox;
    const FrameClock* m_clock;
    std::unique_ptr<RenderCamera> m_own;
};
