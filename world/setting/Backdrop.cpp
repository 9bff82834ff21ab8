/*
 * Keeps a backdrop's activation flag and its camera manager in step, whichever of the two is set
 * first.
 */
#include "world/setting/Backdrop.h"

#include <utility>

Backdrop::Backdrop(const StringToken& name, const UnicodeStringToken& fileName, int32_t owner,
                   KRIntrusivePointer<KRURefCounted> lightRig)
    : m_name(name), m_fileName(fileName), m_owner(owner), m_lightRig(std::move(lightRig)) {}

Backdrop::~Backdrop() {
    // The cameras go before the rig they may light.
    m_cameras.reset();
}

void Backdrop::Activate(bool active) {
    m_active = active;
    if (m_cameras != nullptr) {
        m_cameras->SetActive(active);
    }
}

void Backdrop::SetCameraManager(std::unique_ptr<IBackdropCameraManager> cameras) {
    m_cameras = std::move(cameras);
    // A manager that arrives after activation is switched on here; one given to an inactive
    // backdrop hears nothing until Activate.
    if (m_cameras != nullptr && m_active) {
        m_cameras->SetActive(true);
    }
}
