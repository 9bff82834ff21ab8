#pragma once

#include "core/math/Vector3.h"
#include "core/strings/StringToken.h"
#include "render/util/BoundingVolume.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class EntityModelAsset;
class GameCamera;
class ICameraRenderTarget;
class IEntityCollection;
class IEntityLog;
class IKRPropertyContainer;
class KRMessageManager;
class Matrix44;
namespace amv::asset {
struct Object;
}

// What reading a description needs besides the description: the screen's size, the factory's
// aspect ratio, where the setting's entities are found by name and where errors go (both may
// be null), and the backdrop's name for the error lines.
struct CameraReadContext {
    uint32_t width = 0;
    uint32_t height = 0;
    float defaultAspect = 0.0f;
    IEntityCollection* entities = nullptr;
    IEntityLog* log = nullptr;
    StringToken backdrop;
};

// The candidate aspect ratio while it is within 0.2 of the screen's, else the screen's. With
// no screen height the candidate stays (1.0 when there is none).
float ChooseAspectRatio(uint32_t width, uint32_t height, float candidate);

// Which kind of camera a description makes, and under which name.
struct CameraDescHeader {
    explicit CameraDescHeader(const IKRPropertyContainer& map);
    int32_t kind = 0;
    std::string gameCameraId;
    bool embedded = false;
};

// A plain or embedded description as the factory turns it into a camera.
struct CameraDesc {
    std::string name = "None";
    std::string gameCameraId = "Unspecified";
    std::string sceneCameraName = "Unspecified";
    float nearClip = 0.0f;
    float farClip = 0.0f;
    float aspect = 0.0f;
    // Radians; authored backdrops rely on this default being passed on as it is.
    float fieldOfView = 90.0f;
    float topCutOff = 0.0f;
    float bottomCutOff = 0.0f;
    uint32_t flags = 0;
    Vector3 position;
    Vector3 lookAt{1.0f, 0.0f, 0.0f};
    Vector3 up{0.0f, 1.0f, 0.0f};
    std::vector<int32_t> hideIds;
    AABox focusBox;
};

// The scene a kind or embedded description refers to: the model of the entity "EntityName"
// names and its camera "CameraName". Either may be missing.
class SceneCameraSource {
public:
    SceneCameraSource(const IKRPropertyContainer& map, IEntityCollection* entities);

    const EntityModelAsset* GetScene() const { return m_scene; }
    // Null without a scene or without the named camera.
    const amv::asset::Object* GetCameraRecord() const { return m_record; }
    const StringToken& GetCameraName() const { return m_cameraName; }
    // The camera node's "hkHideId" values, appended.
    void CollectHideIds(std::vector<int32_t>& out) const;
    // False without a scene or without the node.
    bool FindNodeTransform(const StringToken& node, Matrix44& out) const;
    // The record's eye, the origin without a record.
    Vector3 GetCameraPosition() const;

    // The record's values; meaningful only with a record.
    Vector3 GetFrom() const;
    Vector3 GetFocus() const;
    Vector3 GetUp() const;
    float GetFieldOfView() const;
    float GetNear() const;
    float GetFar() const;

    bool HasEntity() const { return m_entityFound; }

private:
    const EntityModelAsset* m_scene = nullptr;
    const amv::asset::Object* m_record = nullptr;
    StringToken m_cameraName;
    int32_t m_recordIndex = -1;
    bool m_entityFound = false;
};

// What a kind camera is built from.
class GameCameraDescription {
public:
    GameCameraDescription() = default;
    // The scene's camera first, then the description's own keys.
    GameCameraDescription(const IKRPropertyContainer& map, const SceneCameraSource& source);

    float nearClip = 0.1f;
    float farClip = 1000.0f;
    float aspect = 1.0f;
    Vector3 position;
    Vector3 forward{1.0f, 0.0f, 0.0f};
    Vector3 up{0.0f, 1.0f, 0.0f};
    float fieldOfView = 0.78539816f;
    std::string gameCameraId = "undefined";
    std::vector<int32_t> hideIds;
    AABox focusBox;
    float toolPlaneDistance = 4.5f;

    // Normalised forward x up.
    Vector3 GetRight() const;
    // False when the box has no extent.
    bool GetShadowFocusBox(AABox& out) const;
    // Forward towards the point; up square to it against the reference up. Nothing when the
    // point is the position.
    void AimAt(const Vector3& point, const Vector3& referenceUp);
};

// "ShadowFocusBox" with both its centre and its full size; false otherwise (the box is left
// as it was).
bool ReadShadowFocusBox(const IKRPropertyContainer& map, AABox& out);

// The plain description; false without "Type" or with numbers that are not finite (reported).
bool ReadCameraDesc(const IKRPropertyContainer& map, const CameraReadContext& context,
                    CameraDesc& out);
// The description of a camera in an entity's scene; false, reported, when a required key, the
// entity, its scene or the camera is missing. The scene is the entity's model.
bool ReadEmbeddedCameraDesc(const IKRPropertyContainer& map, const CameraReadContext& context,
                            CameraDesc& out, const EntityModelAsset*& scene);

// Makes cameras from plain and embedded descriptions ("FirstPerson" ones fly free).
class CameraControllerFactory {
public:
    CameraControllerFactory(KRMessageManager* messages, float defaultAspect)
        : m_messages(messages), m_defaultAspect(defaultAspect) {}

    std::unique_ptr<GameCamera> Create(const CameraDesc& description) const;
    float GetDefaultAspectRatio() const { return m_defaultAspect; }
    KRMessageManager* GetMessages() const { return m_messages; }
    // Where the cameras it makes draw; set once the render target exists (null before).
    void SetRenderTarget(ICameraRenderTarget* target) { m_target = target; }
    ICameraRenderTarget* GetRenderTarget() const { return m_target; }

private:
    KRMessageManager* m_messages;
    float m_defaultAspect;
    ICameraRenderTarget* m_target = nullptr;
};
