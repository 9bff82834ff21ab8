#pragma once

#include "core/refs/EntityHandle.h"
#include "world/setting/BackdropLoader.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ActiveCameraHolder;
class CameraControllerFactory;
struct CameraDescHeader;
class CameraSet;
class FrameClock;
class ICameraControllerMaker;
class ICameraRenderTarget;
class IEntityCollection;
class IEntityLog;
class IIdSource;

// What a magic moment hands from the stage camera to its own: reset whenever a backdrop's
// cameras load.
struct MagicMomentState {
    EntityHandle animal;
    EntityHandle other;
    bool started = false;
    bool returning = false;
};

// Builds a backdrop's cameras from its "Cameras" while the backdrop loads, into the backdrop's
// camera set, and chooses its default camera by the screen's shape.
class CameraManager final : public IBackdropCameraContext {
public:
    // None owned; all outlive the manager. Any but the factory may be null.
    struct Services {
        IEntityCollection* entities = nullptr;
        KRMessageManager* messages = nullptr;
        const CameraControllerFactory* factory = nullptr;
        const FrameClock* clock = nullptr;
        ActiveCameraHolder* holder = nullptr;
        // Numbers for the controllers.
        IIdSource* ids = nullptr;
        // The back buffer, whose shape the cameras take.
        const ICameraRenderTarget* screen = nullptr;
        IEntityLog* log = nullptr;
        // The makers of the kinds' controllers, by kind; a kind without one gets an idle one.
        const std::map<int32_t, ICameraControllerMaker*>* controllers = nullptr;
    };

    explicit CameraManager(const Services& services);

    // Gives the backdrop its camera set and fills it; false without cameras or when any
    // description failed (the others stay).
    bool LoadCameras(Backdrop& backdrop, const IKRPropertyContainer& description,
                     KRURefCounted* extra, int32_t value) override;
    // "DefaultCamera": its "Default" (else "Default") by the screen's shape, its "Debug";
    // then the set switches to its default. False when either is missing.
    bool ChooseDefaultCamera(Backdrop& backdrop, const IKRPropertyContainer& description) override;
    bool CreateCamera(Backdrop& backdrop, CameraSet& cameras, const IKRPropertyContainer& map);

    const MagicMomentState& GetMagicMomentState() const { return m_magicMoment; }

private:
    void ScreenSize(uint32_t& width, uint32_t& height) const;
    bool CreateKindCamera(CameraSet& cameras, const IKRPropertyContainer& map,
                          const CameraDescHeader& header);

    Services m_services;
    MagicMomentState m_magicMoment;
};

// The names of the kinds whose cameras get idle controllers for want of makers, as the boot log
// names them; empty when every kind has one.
std::string IdleControllerKinds(const std::map<int32_t, ICameraControllerMaker*>* makers);
