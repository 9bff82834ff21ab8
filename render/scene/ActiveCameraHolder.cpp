/*
 * Keeps the registered cameras and the one the game looks through, together with the shadow focus
 * box that belongs to it. SetActiveCamera installs camera and box together, and Update advances
 * the active camera. Registering and activating are independent: only registered cameras are
 * deleted here.
 */
#include "render/scene/ActiveCameraHolder.h"

#include "core/util/FrameClock.h"

#include <algorithm>

const AABox& ActiveCameraHolder::DefaultFocusBox() {
    // The centre's height of 7.5 is half of 15, which puts the underside at 0.
    static const AABox box(Vector3(0.0f, 7.5f, 0.0f), 40.0f, 15.0f, 40.0f);
    return box;
}

ActiveCameraHolder::ActiveCameraHolder(const FrameClock* clock, ICameraRenderTarget* target)
    : m_focusBox(DefaultFocusBox()), m_clock(clock),
      m_own(std::make_unique<PerspectiveRenderCamera>(target)) {}

ActiveCameraHolder::~ActiveCameraHolder() {
    for (RenderCamera* camera : m_cameras) {
        delete camera;
    }
    m_cameras.clear();
}

// A camera must be added only once, as the destructor deletes every entry.
void ActiveCameraHolder::AddCamera(RenderCamera* camera) {
    if (camera != nullptr) {
        m_cameras.push_back(camera);
    }
}

// The active pointer is not touched, so a caller about to delete the active camera has to activate
// another, or null, first.
void ActiveCameraHolder::RemoveCamera(RenderCamera* camera) {
    auto found = std::find(m_cameras.begin(), m_cameras.end(), camera);
    if (found != m_cameras.end()) {
        m_cameras.erase(found);
    }
}

const AABox& ActiveCameraHolder::SetActiveCamera(RenderCamera* camera, const AABox* focusBox) {
    // Set before Activate, so that a switch made during the activation is not overwritten
    // afterwards.
    m_active = camera;
    if (camera != nullptr) {
        camera->Activate();
        // A camera whose activation switched to another has had that one installed with its
        // own box; this box would be the shadow focus of a camera no longer shown.
        if (m_active != camera) {
            return m_focusBox;
        }
    }
    const AABox& box =
        focusBox == nullptr || focusBox->HasZeroExtents() ? DefaultFocusBox() : *focusBox;
    // The box is copied, so the caller's need not outlive the call.
    m_focusBox.SetCentre(box.GetCentre());
    m_focusBox.SetHalfExtents(box.GetHalfExtents());
    return m_focusBox;
}

void ActiveCameraHolder::SetPosition(const Vector3& position, bool updateView) {
    if (m_active == nullptr) {
        return;
    }
    m_active->SetEye(position);
    if (updateView) {
        m_active->UpdateView();
    }
}

Vector3 ActiveCameraHolder::GetPosition() const {
    return m_active != nullptr ? m_active->GetPosition() : m_own->GetPosition();
}

void ActiveCameraHolder::SetDirection(const Vector3& direction, bool updateView) {
    if (m_active != nullptr) {
        m_active->SetDirection(direction, updateView);
    }
}

bool ActiveCameraHolder::GetCameraPose(Vector3& eye, Vector3& viewDirection) const {
    const RenderCamera* camera = m_active != nullptr ? m_active : m_own.get();
    eye = camera->GetPosition();
    viewDirection = camera->GetDirection();
    return true;
}

void ActiveCameraHolder::Update() {
    if (m_active != nullptr) {
        m_active->Update(m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f);
    }
}
