#pragma once

#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <memory>

class Backdrop;
class IKRPropertyContainer;
class IKRUResourceFactory;
class ISettingResources;
class KRMessageManager;

// The camera subsystem's part that sets up a backdrop's cameras: each answers success.
class IBackdropCameraContext {
public:
    virtual ~IBackdropCameraContext() = default;
    // Reads the description's "Cameras" into the backdrop's camera manager.
    virtual bool LoadCameras(Backdrop& backdrop, const IKRPropertyContainer& description,
                             KRURefCounted* extra, int32_t value) = 0;
    // Chooses the camera that "DefaultCamera" names.
    virtual bool ChooseDefaultCamera(Backdrop& backdrop,
                                     const IKRPropertyContainer& description) = 0;
};

// Environment parameters that the backdrop sets for the simulation.
class IEnvironmentManager {
public:
    virtual ~IEnvironmentManager() = default;
    virtual void SetParameter(int32_t id, const float* value) = 0;
    virtual void Reset() = 0;
};

inline constexpr int32_t kEnvironmentParameterAirResistance = 1;

// Makes a backdrop's entity in the setting.
class IBackdropEntityFactory {
public:
    virtual ~IBackdropEntityFactory() = default;
    // The null handle when no entity was made.
    virtual EntityHandle CreateEntity(IKRPropertyContainer& description, const StringToken& name,
                                      Backdrop& backdrop) = 0;
    // Sends an entity made for a backdrop that then failed to the graveyard.
    virtual void DiscardEntity(const EntityHandle& entity) = 0;
};

// None owned; any may be null (the step that needs it then does nothing, or fails where a
// backdrop needs it).
struct BackdropLoaderServices {
    IBackdropCameraContext* cameras = nullptr;
    KRMessageManager* messages = nullptr;
    // Descriptions and light-rig files, both synchronous.
    ISettingResources* resources = nullptr;
    // Given to every backdrop made.
    int32_t owner = 0;
    // Handed to the camera context.
    int32_t cameraValue = 0;
    IEnvironmentManager* environment = nullptr;
    // Makes the rig of a description's own "Lights".
    IKRUResourceFactory* rigFactory = nullptr;
};

// Makes a setting's backdrops from their description files (light rig, announcement, entity,
// cameras, environment) and takes them down again. It keeps no list: the caller owns what it
// returns and hands it back to UnloadBackdrop.
class BackdropLoader {
public:
    static constexpr const char16_t* kDefaultLightRig = u"Environments/Lights/Data/default";
    static constexpr const char16_t* kEmbeddedLightRigName = u"EmbeddedLightrig";
    static constexpr int32_t kLightRigResourceType = 7;

    explicit BackdropLoader(const BackdropLoaderServices& services);
    virtual ~BackdropLoader();
    BackdropLoader(const BackdropLoader&) = delete;
    BackdropLoader& operator=(const BackdropLoader&) = delete;

    // Null, with nothing made or sent, when the file cannot be had.
    virtual std::unique_ptr<Backdrop> LoadBackdrop(IBackdropEntityFactory* entities,
                                                   const StringToken& name,
                                                   const UnicodeStringToken& fileName,
                                                   KRURefCounted* cameraExtra);
    // "UnloadingBackdrop", then the environment's reset; the backdrop goes.
    virtual void UnloadBackdrop(std::unique_ptr<Backdrop> backdrop);

    // Without a description the backdrop has the default rig and nothing else. A failed
    // entity, camera or environment step gives null once every step ran, and leaves the
    // environment's parameters as they were.
    std::unique_ptr<Backdrop> LoadBackdropFromMap(IBackdropEntityFactory* entities,
                                                  IKRPropertyContainer* description,
                                                  const StringToken& name,
                                                  const UnicodeStringToken& fileName,
                                                  KRURefCounted* cameraExtra);
    // The description's own "Lights", else a copy of "ExhibitLightRig", else of the default
    // rig; null when none can be had.
    KRIntrusivePointer<KRURefCounted> SelectLightRig(const IKRPropertyContainer* description);
    // False for an "EnvironmentalMgr" without "AirResistance".
    bool ApplyEnvironment(const IKRPropertyContainer& description);
    // What ApplyEnvironment answers, with nothing set.
    static bool EnvironmentComplete(const IKRPropertyContainer& description);

private:
    KRIntrusivePointer<KRURefCounted> CopyRigFile(const UnicodeStringToken& fileName);
    void SendUnloading(const StringToken& name);

    BackdropLoaderServices m_services;
};
