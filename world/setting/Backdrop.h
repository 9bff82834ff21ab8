#pragma once

#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <memory>

// A backdrop's camera as the world reads it; the camera subsystem supplies it.
class IBackdropCamera {
public:
    virtual ~IBackdropCamera() = default;
    virtual Vector3 GetPosition() const = 0;
    // How far in front of the camera loose objects are pushed away.
    virtual float GetReach() const = 0;
    virtual Vector3 GetPushDirection() const = 0;
};

// The cameras of one backdrop; the camera subsystem supplies them.
class IBackdropCameraManager {
public:
    virtual ~IBackdropCameraManager() = default;
    // Null when no camera is current.
    virtual IBackdropCamera* GetCurrentCamera() = 0;
    virtual void Reset(int32_t mode) = 0;
    virtual void Start() = 0;
    // Follows its backdrop's activation.
    virtual void SetActive(bool /*active*/) {}
};

// One loaded backdrop: a named sub-scene of a setting with its file, its light rig and its
// cameras. The backdrop loader makes and deletes it.
class Backdrop {
public:
    Backdrop(const StringToken& name, const UnicodeStringToken& fileName, int32_t owner,
             KRIntrusivePointer<KRURefCounted> lightRig);
    virtual ~Backdrop();
    Backdrop(const Backdrop&) = delete;
    Backdrop& operator=(const Backdrop&) = delete;

    const StringToken& GetName() const { return m_name; }
    const UnicodeStringToken& GetFileName() const { return m_fileName; }
    int32_t GetOwner() const { return m_owner; }
    // Null when the backdrop has no rig; the backdrop keeps the reference.
    KRURefCounted* GetLightRig() const { return m_lightRig.Get(); }

    void Activate(bool active);
    bool IsActive() const { return m_active; }

    // Null until the camera context gave it one.
    IBackdropCameraManager* GetCameraManager() const { return m_cameras.get(); }
    void SetCameraManager(std::unique_ptr<IBackdropCameraManager> cameras);

private:
    StringToken m_name;
    UnicodeStringToken m_fileName;
    int32_t m_owner;
    KRIntrusivePointer<KRURefCounted> m_lightRig;
    std::unique_ptr<IBackdropCameraManager> m_cameras;
    bool m_active = false;
};
