/*
 * Flies a camera to a view authored beside an anchor node and re-placed on a live animal, then
 * flies it back. The start pose must be set before Activate, which copies it, and the end pose
 * while the controller is idle. Update moves the camera first and steps bars and blur second, so
 * the bars sit on the picture just computed. A stage-view message starts the way back, which ends
 * in Disengage. Flight state and letterbox phase are kept apart, so flying on to another camera
 * does not restart bars or blur.
 */
#include "camera/controllers/MagicMomentCameraController.h"

#include "app/flow/StoryDataReads.h"
#include "camera/CameraDescriptions.h"
#include "camera/CameraSet.h"
#include "camera/GameCamera.h"
#include "camera/controllers/CameraMath.h"
#include "camera/controllers/CameraSettingReaders.h"
#include "messages/EntityNameValueMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyVector.h"
#include "world/Entity.h"
#include "world/EntityWorldServices.h"
#include "world/WorldKeys.h"

#include <cmath>
#include <cstdio>
#include <numbers>

// Named, not anonymous: the folder's files are compiled together.
namespace magic_moment {

constexpr float kPi = std::numbers::pi_v<float>;
// The blur fades in over the first half second of a flight and out over the first of the
// way back.
constexpr float kBlurTime = 0.5f;
// A flight between two anchors lasts a little longer, so that its last frames settle on the
// final anchor.
constexpr float kFinalAnchorSettle = 0.05f;

// Matrices here act on row vectors: the translation is in row 3 and the axes are in rows 0 to 2.
Vector3 TranslationOf(const Matrix44& m) {
    return Vector3(m.At(3, 0), m.At(3, 1), m.At(3, 2));
}

void SetTranslation(Matrix44& m, const Vector3& t) {
    m.At(3, 0) = t.x;
    m.At(3, 1) = t.y;
    m.At(3, 2) = t.z;
}

// The inversion happens in place in the output, so after a false answer its contents must be
// replaced or thrown away, as the callers do.
bool Invertible(const Matrix44& m, Matrix44& inverse) {
    inverse.Copy(m);
    return inverse.Invert();
}

} // namespace magic_moment

// Row 2 is the z axis. For an axis of (sin a, 0, cos a) the atan2 gives a + pi / 2, and the
// subtraction leaves a. Results run from -3/2 pi to pi / 2, so two headings can lie almost a full
// turn apart.
float AnchorBlend::YawOf(const Matrix44& m) {
    return std::atan2(m.At(2, 2), -m.At(2, 0)) - 1.5707964f;
}

void AnchorBlend::Set(const Matrix44& first, const Matrix44& final) {
    if (!magic_moment::Invertible(first, m_current)) {
        m_current.SetIdentity();
    }
    if (!magic_moment::Invertible(final, m_inverseFinal)) {
        m_inverseFinal.SetIdentity();
    }
    m_startTranslation = magic_moment::TranslationOf(first);
    m_finalTranslation = magic_moment::TranslationOf(final);
    m_startYaw = YawOf(first);
    m_finalYaw = YawOf(final);
    // The shorter way round.
    if (m_startYaw - magic_moment::kPi > m_finalYaw) {
        // One correction is enough, as the headings differ by less than a full turn. From 1.5 to
        // -4.0 the final heading becomes 2.28, a turn of 0.78 instead of 5.5.
        m_finalYaw += 2.0f * magic_moment::kPi;
    }
    if (m_finalYaw > m_startYaw + magic_moment::kPi) {
        m_finalYaw -= 2.0f * magic_moment::kPi;
    }
    m_active = true;
}

void AnchorBlend::Evaluate(float t) {
    if (!m_active) {
        return;
    }
    // The stored inverse is used at the end because the blend below carries only heading and
    // translation; a tilt or scale of the final anchor would be missing from it.
    if (t >= 1.0f) {
        m_current.Copy(m_inverseFinal);
        return;
    }
    const Vector3 translation = m_startTranslation * (1.0f - t) + m_finalTranslation * t;
    const float yaw = m_startYaw * (1.0f - t) + m_finalYaw * t;
    Matrix44 reference;
    reference.RotationYawPitchRoll(yaw, 0.0f, 0.0f);
    magic_moment::SetTranslation(reference, translation);
    if (!magic_moment::Invertible(reference, m_current)) {
        m_current.SetIdentity();
    }
}

MagicMomentCameraController::MagicMomentCameraController(const CameraControllerInputs& inputs)
    : GameCameraController(inputs), m_moment(dynamic_cast<MagicMomentCamera*>(inputs.camera)),
      m_entities(inputs.entities), m_log(inputs.log), m_record(inputs.magicMoment) {
    // The camera must not be null here; MagicMomentControllerMaker ensures that with its cast.
    GameCamera& camera = *inputs.camera;
    m_describedPose.SetFromCamera(camera);
    if (inputs.description == nullptr) {
        return;
    }
    const IKRPropertyContainer& description = *inputs.description;
    // An anchor the scene cannot find leaves the view as authored: the identity.
    Matrix44 first;
    ResolveAnchor(description, "AnimalAnchor", inputs.scene, first);
    Matrix44 final;
    if (ResolveAnchor(description, "FinalAnimalAnchor", inputs.scene, final)) {
        // AnchorBlend::Set puts in the identity without a word, so both matrices are tried here
        // first to get the log line.
        Matrix44 checked;
        if (!magic_moment::Invertible(first, checked) ||
            !magic_moment::Invertible(final, checked)) {
            ReportSingular();
        }
        m_blend.Set(first, final);
    } else {
        // SetCurrent leaves the blend inactive, and FollowAnimal then tracks only the animal's
        // height.
        m_blend.SetCurrent(InverseOrIdentity(first));
    }
    Matrix44 plate;
    if (ResolveAnchor(description, "PlateAnchor", inputs.scene, plate)) {
        // Measured at the authored size; PlaceBars multiplies it by the animal's scale.
        m_plateDistance = Vector3Distance(camera.GetEye(), magic_moment::TranslationOf(plate));
    }
    // Starting from the present value keeps the default when the key is absent.
    float cutOff = m_bars.GetCutOff();
    camera_settings::ReadScaled(description, "LetterBoxCutOff", camera_settings::kPercent, cutOff);
    m_bars.SetCutOff(cutOff);
    camera_settings::ReadFloat(description, "TransitionTime", m_transitionTime);
    camera_settings::ReadFloat(description, "ReverseTransitionTime", m_reverseTime);
    float letterboxTime = m_bars.GetTransitionTime();
    camera_settings::ReadFloat(description, "LetterBoxTransitionTime", letterboxTime);
    m_bars.SetTransitionTime(letterboxTime);
    camera_settings::ReadFloat(description, "DisengageDelay", m_delay);
    ReadAdditionalCameras(description);
}

MagicMomentCameraController::~MagicMomentCameraController() = default;

bool MagicMomentCameraController::ResolveAnchor(const IKRPropertyContainer& description,
                                                const char* key, const SceneCameraSource* scene,
                                                Matrix44& out) const {
    // With no scene, no name or an empty name the answer is false and out is not touched.
    StringToken node;
    if (scene == nullptr || !camera_settings::ReadToken(description, key, node) || node.IsEmpty()) {
        return false;
    }
    return scene->FindNodeTransform(node, out);
}

void MagicMomentCameraController::ReportSingular() {
    if (m_singularReported) {
        return;
    }
    m_singularReported = true;
    if (m_log != nullptr) {
        char line[192];
        // A long camera name is cut short at the buffer's end.
        std::snprintf(line, sizeof(line),
                      "cameras: magic moment \"%s\" has an anchor without an inverse; the "
                      "identity is used",
                      GetCamera()->GetName().CStr());
        m_log->Line(line);
    }
}

Matrix44 MagicMomentCameraController::InverseOrIdentity(const Matrix44& m) {
    Matrix44 inverse;
    if (!magic_moment::Invertible(m, inverse)) {
        ReportSingular();
        inverse.SetIdentity();
    }
    return inverse;
}

void MagicMomentCameraController::ReadAdditionalCameras(const IKRPropertyContainer& description) {
    const KRPropertyVector* list =
        story_data::VectorAt(description, StringToken("AdditionalCameras"));
    if (list == nullptr) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        const IKRPropertyContainer* map = story_data::MapOf(list->HolderAt(i));
        AdditionalCamera camera;
        // Both names are needed: CameraId finds the camera in Activate, and Descriptor is what a
        // request is matched against. An entry lacking one is dropped, and the others keep their
        // order, so the first match wins.
        if (map == nullptr || !camera_settings::ReadToken(*map, "CameraId", camera.cameraId) ||
            !camera_settings::ReadToken(*map, "Descriptor", camera.descriptor)) {
            continue;
        }
        m_additional.push_back(std::move(camera));
    }
}

float MagicMomentCameraController::AnimalScale(const IKRPropertyContainer& animal) const {
    const float* scale = animal.GetValueOrDefault<float>(kWorldKeyEntityScale, nullptr);
    // A scale that is not a size would fold the view into the animal.
    if (scale == nullptr || !(*scale > 0.0f) || !std::isfinite(*scale)) {
        return 1.0f;
    }
    return *scale;
}

// Takes the view into the anchor's space, scales it there and carries it out through the animal's
// transform. With an unrotated anchor at (10, 0, 0), an eye at (10, 2, -5), scale 2 and an
// unrotated animal at (100, 0, 0), the local eye (0, 2, -5) becomes (0, 4, -10) and lands at (100,
// 4, -10).
void MagicMomentCameraController::Replace(const CameraPose& pose, const Matrix44& animal,
                                          float scale, CameraPose& out) const {
    out.CopyFrom(&pose);
    const Matrix44& anchor = m_blend.GetCurrent();
    Vector3 local;
    anchor.TransformPoint(local, pose.GetPosition());
    Vector3 position;
    animal.TransformPoint(position, local * scale);
    out.SetPosition(position);
    Vector3 direction;
    anchor.RotateVector(pose.GetDirection(), direction);
    Vector3 placed;
    animal.RotateVector(direction * scale, placed);
    // The scale factor, and any scale in the animal's matrix, changes the length, so the direction
    // is made a unit vector again.
    placed.NormalizeSafe();
    out.SetDirection(placed);
}

void MagicMomentCameraController::SetEndPose(const CameraPose& pose) {
    if (m_state == kIdle) {
        m_endPose.CopyFrom(&pose);
    }
}

// Without an animal nothing changes, and an idle controller stays idle, so Update and OnMessage do
// nothing.
void MagicMomentCameraController::Activate() {
    Entity* animal = m_moment != nullptr ? m_moment->GetAnimal().Get() : nullptr;
    if (animal == nullptr) {
        return;
    }
    m_additionalActive = false;
    // With a 2 s transition and two anchors the flight lasts 2.05 s.
    StartStage(kEngaging, kOpening,
               m_transitionTime + (m_blend.IsActive() ? magic_moment::kFinalAnchorSettle : 0.0f));
    const Matrix44& placed = animal->GetWorldMatrix();
    // This height and the target's height below are the base from which FollowAnimal measures how
    // far the animal has risen or sunk.
    m_animalHeight = placed.At(3, 1);
    m_animalScale = AnimalScale(*animal);
    Replace(m_describedPose, placed, m_animalScale, m_anchoredPose);
    m_targetHeight = m_anchoredPose.GetPosition().y;
    m_flightStart.CopyFrom(&m_startPose);
    m_flightTarget.CopyFrom(&m_anchoredPose);
    for (AdditionalCamera& extra : m_additional) {
        const GameCamera* camera =
            GetCameraSet() != nullptr ? GetCameraSet()->FindByName(extra.cameraId.CStr()) : nullptr;
        if (camera == nullptr) {
            // Marks the entry so that requests and FollowAnimal pass over it.
            extra.valid = false;
            continue;
        }
        extra.pose.SetFromCamera(*camera);
        Replace(extra.pose, placed, m_animalScale, extra.anchoredPose);
    }
    m_bars.Find(m_entities);
}

void MagicMomentCameraController::Deactivate() {
    m_bars.Rest();
    SendFinishedIfBlurred();
}

// Zeroes the three clocks together, so letterbox and blur fades begin with the new stage.
// HandleCameraRequest avoids this call because its flight must not replay them.
void MagicMomentCameraController::StartStage(int32_t state, int32_t phase, float duration) {
    m_flightElapsed = 0.0f;
    m_letterboxElapsed = 0.0f;
    m_blurElapsed = 0.0f;
    m_state = state;
    m_phase = phase;
    m_duration = duration;
}

void MagicMomentCameraController::OnMessage(KRMessage* message) {
    if (message == nullptr || m_state == kIdle) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::SwitchToStageViewCamera) {
        // While waiting, MoveCamera answers false, so neither the camera nor the bars and blur are
        // stepped until the delay is over.
        if (m_delay > 0.0f) {
            StartStage(kWaiting, kFull, m_delay);
        } else {
            StartStage(kReturning, kClosing, m_reverseTime);
        }
        // Taken from the camera as it stands, so a flight broken off halfway turns back without a
        // jump. Both ends are set now, even with a delay, because the later change to kReturning
        // restarts only the clocks.
        m_flightStart.SetFromCamera(*GetCamera());
        m_flightTarget.CopyFrom(&m_endPose);
    } else if (type == MsgType::CameraRequest) {
        HandleCameraRequest(message);
    }
}

void MagicMomentCameraController::HandleCameraRequest(KRMessage* message) {
    // Other senders of the name carry no request.
    const auto* request = dynamic_cast<const EntityNameValueMessage*>(message);
    if (request == nullptr || (m_state != kEngaging && m_state != kHolding) ||
        m_additional.empty()) {
        return;
    }
    for (const AdditionalCamera& extra : m_additional) {
        if (!extra.valid || extra.descriptor != request->GetName()) {
            continue;
        }
        // Only the flight clock restarts; bars and blur carry on from where they are. The
        // request's value is the new flight's duration in seconds, and 0 makes the move immediate.
        m_flightElapsed = 0.0f;
        m_state = kEngaging;
        m_duration = request->GetValue();
        m_flightStart.SetFromCamera(*GetCamera());
        m_flightTarget.CopyFrom(&extra.anchoredPose);
        m_targetHeight = extra.anchoredPose.GetPosition().y;
        // From here on MoveCamera no longer calls FollowAnimal, so the target stays at the pose
        // copied above even if the animal moves.
        m_additionalActive = true;
        return;
    }
}

// The second step is skipped when idle, while waiting and in the frame that ends the way back,
// where Disengage has already put the bars to rest.
void MagicMomentCameraController::Update(float seconds) {
    if (MoveCamera(seconds)) {
        StepLetterboxAndBlur(seconds);
    }
}

bool MagicMomentCameraController::MoveCamera(float dt) {
    if (m_state == kIdle) {
        return false;
    }
    m_flightElapsed += dt;
    if (m_state == kWaiting) {
        if (m_flightElapsed < m_duration) {
            return false;
        }
        // The flight clock goes back to 0, so this frame draws the return flight at its very
        // start.
        StartStage(kReturning, kClosing, m_reverseTime);
    }
    // Remembers that this frame is the one of arrival. Only then does kHolding write the target
    // pose; later holding frames leave eye, direction and field of view alone and just apply the
    // camera.
    bool engaging = false;
    if (m_state == kEngaging) {
        engaging = true;
        if (m_duration <= m_flightElapsed) {
            m_state = kHolding;
        }
    }
    if (m_state == kReturning && m_flightElapsed >= m_duration) {
        Disengage();
        return false;
    }
    // No time at all is an immediate move, never 0 / 0.
    const float t = m_duration > 0.0f ? m_flightElapsed / m_duration : 1.0f;
    GameCamera& camera = *GetCamera();
    if (m_state == kHolding) {
        if (engaging) {
            if (!m_additionalActive) {
                FollowAnimal(t);
            }
            camera.SetFieldOfView(m_flightTarget.GetFieldOfView());
            camera.SetDirection(m_flightTarget.GetDirection(), false);
            camera.SetEye(m_flightTarget.GetPosition());
        }
    } else {
        if (m_state == kEngaging && !m_additionalActive) {
            FollowAnimal(t);
        }
        // Eases both ends of the flight: t = 0.25 gives s = 0.156, so a field of view going from
        // 1.0 to 0.6 has reached 0.9375.
        const float s = Smoothstep(t);
        camera.SetFieldOfView(m_flightTarget.GetFieldOfView() * s +
                              m_flightStart.GetFieldOfView() * (1.0f - s));
        Vector3 direction;
        InterpolateDirection(direction, m_flightStart.GetDirection(), m_flightTarget.GetDirection(),
                             s);
        camera.SetDirection(direction, false);
        camera.SetEye(m_flightTarget.GetPosition() * s + m_flightStart.GetPosition() * (1.0f - s));
        camera.UpdateView();
    }
    camera.Apply();
    camera.UpdateView();
    return true;
}

// Refreshes the flight target from the animal's present transform. If the animal is gone, the
// target keeps its last value and the flight still finishes.
void MagicMomentCameraController::FollowAnimal(float t) {
    Entity* animal = m_moment != nullptr ? m_moment->GetAnimal().Get() : nullptr;
    if (animal == nullptr) {
        return;
    }
    Matrix44 placed(animal->GetWorldMatrix());
    // The frame that overshoots the flight's end takes the animal where it was at its end, so
    // that the view lands on the target of t = 1.
    if (t > 1.0f && m_lastFraction <= 1.0f) {
        // A step from fraction 0.9 to 1.1 gives c = 0.1 / 0.2 = 0.5, the point halfway between the
        // last and the present position. The condition above keeps the divisor greater than 0.
        // Only the translation is blended; the rotation is this frame's.
        const float c = (1.0f - m_lastFraction) / (t - m_lastFraction);
        magic_moment::SetTranslation(placed,
                                     magic_moment::TranslationOf(m_lastAnimal) * (1.0f - c) +
                                         magic_moment::TranslationOf(placed) * c);
    }
    if (m_blend.IsActive()) {
        // The blend must move before Replace, which reads its current inverse. The additional
        // poses are redone as well, so that a later request flies to a view matching the present
        // anchor and animal.
        m_blend.Evaluate(t);
        Replace(m_describedPose, placed, m_animalScale, m_flightTarget);
        for (AdditionalCamera& extra : m_additional) {
            if (extra.valid) {
                Replace(extra.pose, placed, m_animalScale, extra.anchoredPose);
            }
        }
    } else {
        Vector3 position = m_flightTarget.GetPosition();
        // With a single anchor only height is followed: an animal that has risen by 0.5 since
        // Activate lifts the target by 0.5, while its sideways movement is ignored.
        position.y = m_targetHeight + (placed.At(3, 1) - m_animalHeight);
        m_flightTarget.SetPosition(position);
    }
    m_lastAnimal.Copy(placed);
    m_lastFraction = t;
}

// The mode is passed explicitly because LetterboxPhase and LetterboxBars::Mode number their values
// differently; a cast would pick the wrong one.
void MagicMomentCameraController::PlaceBars(LetterboxBars::Mode mode) {
    const GameCamera& camera = *GetCamera();
    m_bars.Place(mode, camera, camera.GetFieldOfView(), m_animalScale * m_plateDistance,
                 m_letterboxElapsed, m_duration);
}

void MagicMomentCameraController::StepLetterboxAndBlur(float dt) {
    if (m_phase == kNone) {
        return;
    }
    m_letterboxElapsed += dt;
    // Kept to recognise the one frame in which the closing fade passes kBlurTime, so that the
    // finished message goes out then and not again.
    const float blurBefore = m_blurElapsed;
    m_blurElapsed += dt;
    const bool opening = m_phase == kOpening;
    bool full = false;
    if (opening && m_letterboxElapsed > m_duration) {
        m_phase = kFull;
        full = true;
    }
    if (m_phase == kFull) {
        PlaceBars(LetterboxBars::kFull);
        // Full blur is sent only in the frame that completes the opening; later frames in this
        // phase just place the bars.
        if (full) {
            SendBlur(1.0f);
        }
        return;
    }
    PlaceBars(opening ? LetterboxBars::kOpening : LetterboxBars::kClosing);
    if (m_blurElapsed < magic_moment::kBlurTime) {
        // The factor 2 is 1 / kBlurTime, so the two must change together. At 0.2 s the blur is 0.4
        // when opening and 0.6 when closing.
        SendBlur(opening ? 2.0f * m_blurElapsed : 1.0f - 2.0f * m_blurElapsed);
    } else if (opening) {
        SendBlur(1.0f);
    } else if (blurBefore < magic_moment::kBlurTime) {
        SendFinishedIfBlurred();
    }
}

void MagicMomentCameraController::Disengage() {
    // Going idle first means that messages arriving during the calls below are ignored and that
    // SetEndPose takes a new pose again.
    m_state = kIdle;
    m_phase = kNone;
    const std::string name =
        m_moment != nullptr ? std::string(m_moment->GetReturnCameraName().CStr()) : std::string();
    CameraSet* cameras = GetCameraSet();
    GameCamera* back = cameras != nullptr && !name.empty() ? cameras->FindByName(name) : nullptr;
    if (back != nullptr && back->GetController() != nullptr) {
        // Asked for before the switch, so the request is already in place when the return camera
        // takes over.
        back->GetController()->RequestRestore();
    }
    m_bars.Rest();
    SendFinishedIfBlurred();
    // A moment entered by name, not handed over, has nowhere to go back to.
    if (cameras != nullptr && !name.empty()) {
        // The name has to be set first, since SwitchToDefault goes by it.
        cameras->SetDefaultName(name);
        cameras->SwitchToDefault(true);
    }
    Send(MsgType::ResetCameraController);
}

void MagicMomentCameraController::SendBlur(float amount) {
    // Set even when there is no message manager; it records that a finished message is owed.
    m_blurSent = true;
    if (GetMessages() != nullptr) {
        FloatMessage message(MsgType::UpdateMagicMomentBlur, amount);
        GetMessages()->Send(&message);
    }
}

void MagicMomentCameraController::SendFinishedIfBlurred() {
    if (!m_blurSent) {
        return;
    }
    // Cleared before sending, so that the end of the fade, Disengage and Deactivate can each call
    // this and only the first one sends.
    m_blurSent = false;
    Send(MsgType::MagicMomentCameraFinished);
}

void MagicMomentCameraController::Send(int32_t type) const {
    if (GetMessages() != nullptr) {
        KRMessage message(type);
        GetMessages()->Send(&message);
    }
}

// Answers null for a camera of another kind and for a null camera, so the constructor can rely on
// having a MagicMomentCamera.
std::unique_ptr<GameCameraController>
MagicMomentControllerMaker::Make(const CameraControllerInputs& inputs) {
    if (dynamic_cast<MagicMomentCamera*>(inputs.camera) == nullptr) {
        return nullptr;
    }
    return std::make_unique<MagicMomentCameraController>(inputs);
}
