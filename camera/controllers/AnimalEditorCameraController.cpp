/*
 * Moves the animal editor's camera between designed views. The constructor reads the default view
 * and the body parts, Activate looks up the named cameras, and messages then choose a view by
 * setting the state, target pose and pivot. StartTransition turns that choice into a flight that
 * Update plays, while Cut applies it at once. A drag only changes m_yaw and marks the view dirty;
 * Update turns the view about the pivot once no flight is running. Snapshots place the camera
 * directly, and RevertSnapshot puts the saved view back.
 */
#include "camera/controllers/AnimalEditorCameraController.h"

#include "app/flow/StoryDataReads.h"
#include "camera/CameraDescriptions.h"
#include "camera/CameraSet.h"
#include "camera/GameCamera.h"
#include "camera/controllers/CameraSettingReaders.h"
#include "camera/controllers/StageOrbit.h"
#include "core/math/Matrix44.h"
#include "messages/KRMessage.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kNoMargin = 1000000.0f;
const Vector3 kUp(0.0f, 1.0f, 0.0f);
// Below this the parabola through the three thumbnails is too steep to trust (and at 1 it
// has no solution): the line through the small and medium ones serves instead.
constexpr float kSmallestParabolaSize = 1.0055f;

// Eases in and out, as the slope is 0 at both ends: 0.25 gives about 0.156 and 0.5 gives 0.5. It
// expects t between 0 and 1.
float Smoothstep(float t) {
    return (3.0f - 2.0f * t) * t * t;
}

// Elements 12 to 14 are the translation of the node's transform. On false, out keeps its value, so
// a caller goes on with its default pivot.
bool FindPivot(const SceneCameraSource* scene, const IKRPropertyContainer& map, Vector3& out) {
    StringToken node;
    Matrix44 transform;
    if (scene == nullptr || !camera_settings::ReadToken(map, "RotationPivot", node) ||
        !scene->FindNodeTransform(node, transform)) {
        return false;
    }
    out = {transform.m[12], transform.m[13], transform.m[14]};
    return true;
}

// The three sizes; false unless all three are present.
bool ReadSizes(const IKRPropertyContainer* map, float& minimum, float& maximum, float& current) {
    minimum = 1.0f;
    maximum = 3.0f;
    current = 2.0f;
    if (map == nullptr) {
        return false;
    }
    // Three separate statements, so that a missing size does not short-circuit the reads after it.
    // Infinite and NaN sizes count as missing, since sizes scale camera positions.
    const bool a = camera_settings::ReadFloat(*map, "MinimumSize", minimum);
    const bool b = camera_settings::ReadFloat(*map, "MaximumSize", maximum);
    const bool c = camera_settings::ReadFloat(*map, "CurrentSize", current);
    return a && b && c && std::isfinite(minimum) && std::isfinite(maximum) &&
           std::isfinite(current);
}

const IKRPropertyContainer* PayloadOf(KRMessage* message) {
    const auto* map = dynamic_cast<KRPropertyMapMessage*>(message);
    return map != nullptr ? map->GetPayload() : nullptr;
}

// Through (0.5, s) and (1, m), and (large, b) when the large size is far enough from 1.
float Thumbnail(float s, float m, float b, float large, float c) {
    if (large <= kSmallestParabolaSize) {
        return s + (m - s) * (c - 0.5f) / 0.5f;
    }
    const float x0 = 0.5f;
    const float x1 = 1.0f;
    const float x2 = large;
    // Each term is its own value at its own size and 0 at the other two. With s 10, m 20, b 40,
    // large 2 and c 1.5 the terms are -3.33, 20 and 13.33, which make 30.
    return s * (c - x1) * (c - x2) / ((x0 - x1) * (x0 - x2)) +
           m * (c - x0) * (c - x2) / ((x1 - x0) * (x1 - x2)) +
           b * (c - x0) * (c - x1) / ((x2 - x0) * (x2 - x1));
}

Vector3 Thumbnail(const Vector3& s, const Vector3& m, const Vector3& b, float large, float c) {
    return {Thumbnail(s.x, m.x, b.x, large, c), Thumbnail(s.y, m.y, b.y, large, c),
            Thumbnail(s.z, m.z, b.z, large, c)};
}

} // namespace

void NamedCameraPose::Resolve(const CameraSet* cameras) {
    if (found || cameras == nullptr) {
        return;
    }
    if (const GameCamera* camera = cameras->FindByName(name)) {
        found = true;
        pose.SetFromCamera(*camera);
    }
}

AnimalEditorCameraController::AnimalEditorCameraController(const CameraControllerInputs& inputs)
    : GameCameraController(inputs) {
    // The camera's pose at construction becomes the default view, so the camera must already stand
    // there.
    m_defaultPose.SetFromCamera(*inputs.camera);
    m_targetPose.CopyFrom(&m_defaultPose);
    ComputeScaledTarget();
    if (inputs.description == nullptr) {
        return;
    }
    const IKRPropertyContainer& description = *inputs.description;
    camera_settings::ReadFloat(description, "TransitionTime", m_transitionTime);
    FindPivot(inputs.scene, description, m_rotationPivot);
    const KRPropertyVector* list =
        story_data::VectorAt(description, StringToken("BodyPartCameras"));
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        const IKRPropertyContainer* map = story_data::MapOf(list->HolderAt(i));
        if (map == nullptr) {
            continue;
        }
        BodyPartCamera part;
        camera_settings::ReadToken(*map, "BodyPartId", part.bodyPart);
        camera_settings::ReadToken(*map, "CameraId", part.cameraId);
        FindPivot(inputs.scene, *map, part.pivot);
        // Margins are written in degrees and kept in radians, the unit of m_yaw, which Drag clamps
        // against them.
        camera_settings::ReadScaled(*map, "MarginLeft", camera_settings::kDegrees, part.marginLeft);
        camera_settings::ReadScaled(*map, "MarginRight", camera_settings::kDegrees,
                                    part.marginRight);
        m_bodyParts.push_back(part);
    }
}

void AnimalEditorCameraController::Refresh() {
    GameCamera& camera = *GetCamera();
    camera.UpdateView();
    camera.Apply();
    camera.UpdateView();
}

// Looks up the cameras not found earlier and resets the state to the default view. The camera is
// not moved to that view; its present settings are applied again.
void AnimalEditorCameraController::Activate() {
    CameraSet* cameras = GetCameraSet();
    for (BodyPartCamera& part : m_bodyParts) {
        if (part.found || cameras == nullptr) {
            continue;
        }
        if (const GameCamera* camera = cameras->FindByName(part.cameraId.CStr())) {
            part.found = true;
            part.pose.SetFromCamera(*camera);
        }
        const std::string button = std::string(part.cameraId.CStr()) + "_Button";
        if (const GameCamera* camera = cameras->FindByName(button)) {
            part.buttonFound = true;
            part.buttonPose.SetFromCamera(*camera);
        }
    }
    for (NamedCameraPose* named :
         {&m_thumbSmall, &m_thumbMedium, &m_thumbBig, &m_fullBodyButton, &m_colorPicker, &m_hub}) {
        named->Resolve(cameras);
    }
    GameCamera& camera = *GetCamera();
    camera.Apply();
    camera.UpdateView();
    m_holder = -1;
    float width = 0.0f;
    float height = 0.0f;
    BackBufferSize(camera, width, height);
    m_pixelToUnit = width > 0.0f ? 1.0f / width : 0.0f;
    m_targetPose.CopyFrom(&m_defaultPose);
    ComputeScaledTarget();
    m_viewPivot = GroundPivot();
    m_state = kDefault;
}

// Has to run again after m_targetPose or m_currentSize changes, before the scaled pose is used.
// Only the position scales, about the world's origin: (0, 2, 6) at size 1.5 becomes (0, 3, 9).
void AnimalEditorCameraController::ComputeScaledTarget() {
    m_scaledTargetPose.CopyFrom(&m_targetPose);
    m_scaledTargetPose.SetPosition(m_targetPose.GetPosition() * m_currentSize);
}

// Only fills in the target: the caller sets m_state itself and follows with StartTransition or
// Cut.
void AnimalEditorCameraController::DefaultView() {
    m_viewPivot = GroundPivot();
    m_marginLeft = m_marginRight = kNoMargin;
    m_targetPose.CopyFrom(&m_defaultPose);
}

// Sizes of 1 or less, NaN and infinity give 1, so a small animal does not pull the view closer:
// 0.6 gives 1, 1.8 gives 1.8.
float AnimalEditorCameraController::FramingSize() const {
    return std::isfinite(m_currentSize) && m_currentSize > 1.0f ? m_currentSize : 1.0f;
}

// Flies from wherever the camera stands now, so a new view can be chosen in mid-flight.
// m_targetPose must be set first, as the end pose is derived from it. Pass true for the default
// and hub views, and false for views that follow m_currentSize below 1 as well.
void AnimalEditorCameraController::StartTransition(bool unscaled) {
    m_startPose.SetFromCamera(*GetCamera());
    m_elapsed = 0.0f;
    m_running = true;
    ComputeScaledTarget();
    m_endPose.CopyFrom(unscaled ? &m_targetPose : &m_scaledTargetPose);
    // The default and hub views are placed for an animal of size 1: they stand back by the
    // size of a bigger one, or its head would be cut off.
    if (unscaled) {
        m_endPose.SetPosition(m_targetPose.GetPosition() * FramingSize());
    }
    // The end pose is the new zero for dragging, so an earlier turn must not be added to it.
    m_yaw = m_yawAtGrab = 0.0f;
    m_positionBlend.Set(m_startPose.GetPosition(), m_endPose.GetPosition());
    m_directionBlend.Set(m_startPose.GetDirection(), m_endPose.GetDirection());
}

void AnimalEditorCameraController::Cut() {
    StartTransition(true);
    // The camera takes the view at once: the screens that cut to a view pause the game, and
    // with it the updates that would end the transition.
    m_elapsed = 0.0f;
    m_running = false;
    GameCamera& camera = *GetCamera();
    camera.SetFieldOfView(m_endPose.GetFieldOfView());
    camera.SetDirection(m_endPose.GetDirection(), false);
    camera.SetEye(m_endPose.GetPosition());
    Refresh();
}

// A running flight comes first; a turn asked for meanwhile waits in m_dirty until the flight is
// over.
void AnimalEditorCameraController::Update(float seconds) {
    GameCamera& camera = *GetCamera();
    if (m_running) {
        m_elapsed += seconds;
        // Landing takes the end pose itself, so no rounding is left over. A transition time of 0
        // also ends here, before the division below.
        if (m_elapsed >= m_transitionTime) {
            m_elapsed = 0.0f;
            m_running = false;
            camera.SetFieldOfView(m_endPose.GetFieldOfView());
            camera.SetDirection(m_endPose.GetDirection(), false);
            camera.SetEye(m_endPose.GetPosition());
        } else {
            const float s = Smoothstep(m_elapsed / m_transitionTime);
            Vector3 direction = m_directionBlend.Evaluate(s);
            direction.NormalizeSafe();
            camera.SetFieldOfView(m_startPose.GetFieldOfView() * (1.0f - s) +
                                  m_endPose.GetFieldOfView() * s);
            camera.SetDirection(direction, false);
            camera.SetEye(m_positionBlend.Evaluate(s));
        }
        Refresh();
    } else if (m_dirty) {
        ApplyRotatedView();
        m_dirty = false;
    }
}

// Rebuilds the view from the unturned target pose and the whole of m_yaw, instead of turning the
// camera a bit further, so repeated drags pile up no error.
void AnimalEditorCameraController::ApplyRotatedView() {
    const bool unscaled = m_state == kDefault || m_state == kHub;
    const CameraPose& pose = unscaled ? m_targetPose : m_scaledTargetPose;
    // (The unscaled views stand back by the size of an animal bigger than 1, as above.)
    const float k = unscaled ? FramingSize() : m_currentSize;
    const Vector3 eye = unscaled ? pose.GetPosition() * k : pose.GetPosition();
    // The pivot scales with the eye, so the orbit keeps its shape. At size 2 a pivot of (1, 0, 0)
    // and an eye of (1, 2, 6) become (2, 0, 0) and (2, 4, 12); half a turn then puts the eye at
    // (2, 4, -12).
    const Vector3 pivot = m_viewPivot * k;
    GameCamera& camera = *GetCamera();
    camera.SetDirection(RotateAbout(pose.GetDirection(), kUp, m_yaw), false);
    camera.SetEye(pivot + RotateAbout(eye - pivot, kUp, m_yaw));
    camera.SetFieldOfView(pose.GetFieldOfView());
    Refresh();
}

void AnimalEditorCameraController::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::SwitchCameraView) {
        const auto* token = dynamic_cast<StringTokenMessage*>(message);
        SwitchCameraView(token != nullptr ? token->GetValue() : StringToken());
    } else if (type == MsgType::AdjustCameraScaleFactor) {
        AdjustScale(PayloadOf(message));
    } else if (type == MsgType::SwitchToSnapshotThumbnailMode) {
        ThumbnailSnapshot(PayloadOf(message));
    } else if (type == MsgType::SwitchToSnapshotButtonMode) {
        StringToken id;
        if (const auto* token = dynamic_cast<StringTokenMessage*>(message)) {
            id = token->GetValue();
        } else if (const IKRPropertyContainer* payload = PayloadOf(message)) {
            camera_settings::ReadToken(*payload, "CameraViewName", id);
        }
        ButtonSnapshot(id);
    } else if (type == MsgType::SwitchToSnapshotFullBodyMode) {
        EnterSnapshot();
        if (m_fullBodyButton.found) {
            TakeSquare(m_fullBodyButton.pose);
        }
    } else if (type == MsgType::SwitchToColorPickerCamera) {
        ColorPicker();
    } else if (type == MsgType::RevertFromSnapshotMode) {
        RevertSnapshot();
    } else if (type == MsgType::ActivateExhibitHubScreen) {
        ExhibitHub();
    } else if (type == MsgType::ActivateAnimalInfoScreen ||
               type == MsgType::ActivateAnimalImportScreen ||
               type == MsgType::ActivateAnimalEditor) {
        // The editor opens on its own view, also after the hub's (whose Edit opens it).
        ShowDefaultCut();
    }
}

void AnimalEditorCameraController::SwitchCameraView(const StringToken& id) {
    // Asking again for the part already shown must not start a flight, which would undo the
    // player's turn.
    if (m_state == kBodyPart && id == m_currentBodyPart) {
        return;
    }
    // Set first, so that kDefault after the loop means that no found part has this id.
    m_state = kDefault;
    for (const BodyPartCamera& part : m_bodyParts) {
        if (part.found && part.bodyPart == id) {
            m_state = kBodyPart;
            m_currentBodyPart = id;
            // The pivot's height can be dropped, since turning about a vertical axis does not
            // depend on it.
            m_viewPivot = {part.pivot.x, 0.0f, part.pivot.z};
            m_targetPose.CopyFrom(&part.pose);
            m_marginLeft = part.marginLeft;
            m_marginRight = part.marginRight;
            break;
        }
    }
    if (m_state == kDefault) {
        DefaultView();
    }
    StartTransition(m_state == kDefault);
}

// The state decides what a size message does: the hub and default views take the size over, while
// a body part or colour view flies back to the default view without reading the sizes.
void AnimalEditorCameraController::AdjustScale(const IKRPropertyContainer* sizes) {
    // The hub's animal changed: the hub's view stays, framing the new animal by its size.
    if (m_state == kHub) {
        float minimum = 0.0f;
        float maximum = 0.0f;
        float current = 0.0f;
        if (ReadSizes(sizes, minimum, maximum, current)) {
            m_currentSize = current;
            if (m_running) {
                m_endPose.SetPosition(m_targetPose.GetPosition() * FramingSize());
            } else {
                ApplyRotatedView();
            }
        }
        return;
    }
    if (m_state == kDefault) {
        float minimum = 0.0f;
        float maximum = 0.0f;
        float current = 0.0f;
        if (ReadSizes(sizes, minimum, maximum, current)) {
            m_currentSize = current;
            m_sizing = true;
            m_smallSize = minimum;
            m_largeSize = std::max(maximum, 1.01f);
            m_targetPose.CopyFrom(&m_defaultPose);
            ComputeScaledTarget();
            if (m_running) {
                m_endPose.CopyFrom(&m_scaledTargetPose);
            } else {
                ApplyRotatedView();
            }
        }
    } else if (m_state == kBodyPart || m_state == kColorPicker) {
        DefaultView();
        StartTransition(true);
    }
    m_state = kDefault;
}

// Snapshots may follow one another, and only the first saves the view: saving again would store a
// thumbnail's view as the one to go back to. The aspect is saved before it is made square.
void AnimalEditorCameraController::EnterSnapshot() {
    GameCamera& camera = *GetCamera();
    if (m_state != kSnapshot) {
        m_previousState = m_state;
        m_savedAspect = camera.GetAspect();
        m_savedPose.SetFromCamera(camera);
        m_state = kSnapshot;
    }
    camera.SetAspect(1.0f);
}

// Scales by m_currentSize as it is, so an animal under size 1 is taken from closer, unlike in the
// default view.
void AnimalEditorCameraController::TakeSquare(const CameraPose& pose) {
    GameCamera& camera = *GetCamera();
    camera.SetAspect(1.0f);
    camera.SetFieldOfView(pose.GetFieldOfView());
    camera.SetDirection(pose.GetDirection(), false);
    camera.SetEye(pose.GetPosition() * m_currentSize);
    Refresh();
}

// The three thumbnail cameras stand for the sizes 0.5, 1 and the largest; the view for the current
// size is interpolated between them.
void AnimalEditorCameraController::ThumbnailSnapshot(const IKRPropertyContainer* sizes) {
    EnterSnapshot();
    float minimum = 0.0f;
    float large = 0.0f;
    float c = 0.0f;
    // Missing sizes or cameras leave the view where it was, though already square and in the
    // snapshot state.
    if (!ReadSizes(sizes, minimum, large, c) || !m_thumbSmall.found || !m_thumbMedium.found ||
        !m_thumbBig.found) {
        return;
    }
    m_currentSize = c;
    m_sizing = true;
    m_smallSize = 0.5f;
    m_largeSize = large;
    const CameraPose& s = m_thumbSmall.pose;
    const CameraPose& m = m_thumbMedium.pose;
    const CameraPose& b = m_thumbBig.pose;
    Vector3 direction = Thumbnail(s.GetDirection(), m.GetDirection(), b.GetDirection(), large, c);
    direction.NormalizeSafe();
    GameCamera& camera = *GetCamera();
    camera.SetAspect(1.0f);
    camera.SetFieldOfView(
        Thumbnail(s.GetFieldOfView(), m.GetFieldOfView(), b.GetFieldOfView(), large, c));
    camera.SetDirection(direction, false);
    // No scaling by m_currentSize here, as the three positions already stand for their own sizes.
    camera.SetEye(Thumbnail(s.GetPosition(), m.GetPosition(), b.GetPosition(), large, c));
    Refresh();
}

// Needs the part's own camera as well as its button camera; without a match the view stays, but
// square.
void AnimalEditorCameraController::ButtonSnapshot(const StringToken& id) {
    EnterSnapshot();
    for (const BodyPartCamera& part : m_bodyParts) {
        if (part.found && part.buttonFound && part.bodyPart == id) {
            TakeSquare(part.buttonPose);
            return;
        }
    }
}

void AnimalEditorCameraController::RevertSnapshot() {
    if (m_state != kSnapshot) {
        return;
    }
    GameCamera& camera = *GetCamera();
    camera.SetAspect(m_savedAspect);
    m_savedPose.ApplyTo(camera);
    camera.Apply();
    camera.UpdateView();
    m_state = m_previousState;
}

void AnimalEditorCameraController::ColorPicker() {
    if (m_state == kColorPicker) {
        return;
    }
    if (m_colorPicker.found) {
        m_viewPivot = GroundPivot();
        m_state = kColorPicker;
        m_targetPose.CopyFrom(&m_colorPicker.pose);
        m_marginLeft = m_marginRight = kNoMargin;
        StartTransition(false);
    } else if (m_state != kDefault) {
        m_state = kDefault;
        DefaultView();
        StartTransition(true);
    }
}

// Cuts instead of flying. Without a hub camera it cuts to the default view, even when the state is
// already kDefault, which also drops the player's turn.
void AnimalEditorCameraController::ExhibitHub() {
    if (m_state == kHub) {
        return;
    }
    if (m_hub.found) {
        m_viewPivot = GroundPivot();
        m_state = kHub;
        m_targetPose.CopyFrom(&m_hub.pose);
        m_marginLeft = m_marginRight = kNoMargin;
    } else if (m_state != kDefault) {
        m_state = kDefault;
        DefaultView();
    }
    Cut();
}

// In the default state nothing happens, so a flight or a turn in progress there is left alone.
void AnimalEditorCameraController::ShowDefaultCut() {
    if (m_state == kDefault) {
        return;
    }
    m_state = kDefault;
    DefaultView();
    Cut();
}

// The first player to grab holds the view until EndDrag or Activate lets go; grabs by others or
// during a flight are ignored.
void AnimalEditorCameraController::BeginDrag(int32_t player) {
    if (m_holder == -1 && !m_running) {
        m_holder = player;
        m_firstSample = true;
    }
}

void AnimalEditorCameraController::Drag(int32_t player, int32_t x, bool pressed) {
    if (player != m_holder) {
        return;
    }
    // Without a back buffer the factor is 0 and nothing turns.
    if (pressed && m_pixelToUnit > 0.0f) {
        const float u = static_cast<float>(x) * m_pixelToUnit;
        if (m_firstSample) {
            m_anchor = u;
        }
        // With a width of 1920, a grab at 480 and the pointer now at 960, u is 0.5, the anchor
        // 0.25, and the yaw changes by -1 radian. Adding m_yawAtGrab lets a new drag go on from
        // the last one.
        m_yaw = (u - m_anchor) * -4.0f + m_yawAtGrab;
        if (m_state == kBodyPart) {
            // With margins of 0.7 a yaw of -1 stops at -0.7. std::clamp needs its lower bound not
            // to exceed the upper one, so the two margins must not add up to less than 0.
            m_yaw = std::clamp(m_yaw, -m_marginLeft, m_marginRight);
        }
        m_lastX = u;
        m_dirty = true;
    }
    m_firstSample = false;
}

// Returns the holder from before the call, or -1, so the caller can tell whether another player
// still holds the view.
int32_t AnimalEditorCameraController::EndDrag(int32_t player) {
    const int32_t previous = m_holder;
    if (player == m_holder) {
        m_holder = -1;
        m_yawAtGrab = m_yaw;
    }
    return previous;
}

void AnimalEditorCameraController::ResetRotation() {
    // The turn is undone at the next Update that has no flight to play.
    m_dirty = true;
    m_yaw = 0.0f;
    m_yawAtGrab = 0.0f;
}

// The free view is the default view turned about the pivot to the camera's present heading, so the
// player keeps looking the same way.
void AnimalEditorCameraController::ToggleFreeView() {
    if (m_running || m_state == kDefault) {
        return;
    }
    if (m_state == kFree) {
        // The state is kFree here, so SwitchCameraView does not take this for a repeated request;
        // if it finds no such part, it goes to the default view.
        SwitchCameraView(m_currentBodyPart);
        return;
    }
    m_state = kFree;
    m_targetPose.CopyFrom(&m_defaultPose);
    Vector3 c = GetCamera()->GetDirection();
    Vector3 t = m_targetPose.GetDirection();
    c.y = 0.0f;
    t.y = 0.0f;
    c.NormalizeSafe();
    t.NormalizeSafe();
    // For level unit vectors this is the sine of the angle between the headings, clamped because
    // rounding could push it past 1 and make asin return NaN. asin covers a quarter turn each way,
    // so opposed headings need the other solution: t (0, 0, 1) and c (0.6, 0, -0.8) give 0.644,
    // then 2.498.
    float a = std::asin(std::clamp(t.z * c.x - c.z * t.x, -1.0f, 1.0f));
    if (c.x * t.x + c.z * t.z < 0.0f) {
        a = 3.14159265f - a;
    }
    const Vector3 pivot = m_rotationPivot;
    m_targetPose.SetPosition(pivot + RotateAbout(m_targetPose.GetPosition() - pivot, kUp, a));
    m_targetPose.SetDirection(RotateAbout(m_targetPose.GetDirection(), kUp, a));
    m_viewPivot = GroundPivot();
    StartTransition(false);
}

std::unique_ptr<GameCameraController>
AnimalEditorControllerMaker::Make(const CameraControllerInputs& inputs) {
    // The constructor dereferences the camera, so a null one is refused here; a null description
    // is accepted and leaves the defaults.
    if (inputs.camera == nullptr) {
        return nullptr;
    }
    return std::make_unique<AnimalEditorCameraController>(inputs);
}
