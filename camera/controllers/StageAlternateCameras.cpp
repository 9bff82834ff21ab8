/*
 * Moves the stage camera while the player picks another one in the tool well panel. Open, Close
 * and Press set up a flight as a start pose, a target pose, a duration and a state, and tell the
 * panel through GUI messages; Update then moves the camera frame by frame and changes state when
 * the time is up. Opening leads to selecting, where Hover scores the icons and Update blends the
 * home view with the preview views by eased weights. From there Close flies back to idle, and a
 * press flies to the chosen camera and makes it the default.
 */
#include "camera/controllers/StageAlternateCameras.h"

#include "app/flow/StoryDataReads.h"
#include "camera/CameraSet.h"
#include "camera/GameCamera.h"
#include "camera/controllers/CameraMath.h"
#include "camera/controllers/CameraSettingReaders.h"
#include "camera/controllers/StageZoom.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/enums/KRPropertyType.h"

#include <algorithm>
#include <cmath>

namespace {

// Starts and ends with zero slope, so a flight eases in and out: t = 0.25 gives 2.5 * 0.0625 =
// 0.156, and t = 0.5 gives 0.5. It is meant for t in 0..1, which Update ensures by calling it only
// before the duration is over.
float Smoothstep(float t) {
    return (3.0f - 2.0f * t) * t * t;
}

void Append(KRPropertyVector& args, int32_t type, KRPropertyValue* value) {
    args.AppendValue(type, KRPropertyValueRef::Make(value));
}

// An entry needs all six keys; one without them is not offered at all.
bool ReadEntry(const IKRPropertyContainer& map, AlternateCamera& entry) {
    using namespace camera_settings;
    // The && chain stops at the first key that fails, so an entry may be left half filled; the
    // constructor drops it in that case.
    return ReadUnicode(map, "UnicodeCameraName", entry.displayName) &&
           ReadToken(map, "CameraId", entry.cameraId) &&
           ReadToken(map, "PreCameraId", entry.previewCameraId) &&
           ReadToken(map, "CameraIcon", entry.icon) &&
           ReadScaled(map, "IconPositionX", kPercent, entry.iconX) &&
           ReadScaled(map, "IconPositionY", kPercent, entry.iconY);
}

} // namespace

// The camera, set, message manager, orbit and zoom are kept as plain pointers and must outlive the
// engine. A default-built engine has a null camera instead, which is why Open and Update test for
// it.
AlternateCameraEngine::AlternateCameraEngine(GameCamera& camera, CameraSet* cameras,
                                             KRMessageManager* messages, StageOrbit& orbit,
                                             const DistanceZoom& zoom,
                                             const IKRPropertyContainer* description)
    : m_camera(&camera), m_cameras(cameras), m_messages(messages), m_orbit(&orbit), m_zoom(&zoom) {
    // Home is the view at construction. It is not taken again later, so opening and closing return
    // here however far the player has turned since.
    m_homePose.SetFromCamera(camera);
    KRIntrusivePointer<IKRPropertyContainer> keep;
    const IKRPropertyContainer* settings =
        FindSettingsMap(description, "AlternateCameraEngine", keep);
    // With no settings the entry list stays empty, and Open then does nothing.
    if (settings == nullptr) {
        return;
    }
    using namespace camera_settings;
    ReadScaled(*settings, "IconZoneSize", kPercent, m_iconZone);
    ReadScaled(*settings, "InnerIconSize", kPercent, m_innerIcon);
    ReadFloat(*settings, "TransitionTime", m_transitionTime);
    ReadFloat(*settings, "PreTransitionTime", m_preTransitionTime);
    ReadFloat(*settings, "ReverseTransitionTime", m_reverseTransitionTime);
    ReadFloat(*settings, "InterTransitionTime", m_interTransitionTime);
    if (m_interTransitionTime > 0.0f) {
        // This is the acceleration with which a weight goes from rest at 0 to rest at 1 in the
        // given time: 2 seconds give 2 / 4 = 0.5. Very short times are capped at 1000, and a time
        // of zero or less keeps the default and avoids the division.
        m_acceleration = std::min(1000.0f, 2.0f / (m_interTransitionTime * m_interTransitionTime));
    }
    const KRPropertyVector* list = story_data::VectorAt(*settings, StringToken("AlternateCameras"));
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        const IKRPropertyContainer* map = story_data::MapOf(list->HolderAt(i));
        AlternateCamera entry;
        if (map != nullptr && ReadEntry(*map, entry)) {
            // Scale 1 makes the weight's output equal to its value, so a weight reads directly as
            // a share of the view.
            entry.weight.Configure(m_acceleration, 1.0f);
            m_entries.push_back(std::move(entry));
        }
    }
}

AlternateCameraEngine::~AlternateCameraEngine() = default;

// Cameras of another kind count as missing, so Open disables their entries and Press ignores them.
GameCamera* AlternateCameraEngine::FindStageCamera(const StringToken& name) const {
    GameCamera* camera = m_cameras != nullptr ? m_cameras->FindByName(name.CStr()) : nullptr;
    return camera != nullptr && camera->GetKind() == kCameraKindStageView ? camera : nullptr;
}

// Sends a ForceGUIAction message that names the panel function to run. With null args the
// parameter key is left out of the payload altogether.
void AlternateCameraEngine::Call(const char* function, KRPropertyVector* args) const {
    if (m_messages == nullptr) {
        return;
    }
    KRIntrusivePointer<KRGUIMessage> message(
        new KRGUIMessage(MsgType::ForceGUIAction, StringToken("ToolWellPanel")));
    KRPropertyMap* payload = message->GetPayload();
    KRPropertyMap::SetStringToken(*payload, "GUIActionToForce", StringToken(function));
    if (args != nullptr) {
        payload->Set("GUIActionToForceParameters",
                     KRPropertyValueRef::Make(new VectorPropertyValue(args)));
    }
    m_messages->Send(message.Get());
}

void AlternateCameraEngine::CallDuration(const char* function, float seconds) const {
    KRIntrusivePointer<KRPropertyVector> args(new KRPropertyVector());
    Append(*args, KRPropertyType::Float, new FloatPropertyValue(seconds));
    Call(function, args.Get());
}

// The index is the position in m_entries, the same number that Open sent with addCamera.
void AlternateCameraEngine::Highlight(int32_t index, bool on) const {
    KRIntrusivePointer<KRPropertyVector> args(new KRPropertyVector());
    Append(*args, KRPropertyType::Int, new IntPropertyValue(index));
    Append(*args, KRPropertyType::Bool, new BoolPropertyValue(on));
    Call("cameraHighlight", args.Get());
}

void AlternateCameraEngine::Open() {
    if (m_camera == nullptr || m_entries.empty()) {
        return;
    }
    // With a single camera there is nothing to choose, so the panel is skipped and the flight
    // starts at once. If that camera can't be found, the normal opening below runs and disables
    // the entry.
    if (m_entries.size() == 1) {
        if (GameCamera* only = FindStageCamera(m_entries[0].cameraId)) {
            Select(*only, 0);
            return;
        }
    }
    if (m_state != kIdle) {
        return;
    }
    m_elapsed = 0.0f;
    m_duration = m_preTransitionTime;
    // The flight starts from wherever the camera is now, since the player may have turned or
    // zoomed it away from home.
    m_startPose.SetFromCamera(*m_camera);
    m_targetPose.CopyFrom(&m_homePose);
    m_state = kOpening;
    m_homeWeight = 1.0f;
    // The panel's list is emptied before the loop adds cameras again; otherwise a second opening
    // would add to the entries of the one before.
    Call("flushCameraData", nullptr);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        AlternateCamera& entry = m_entries[i];
        // The preview camera may be of any kind, so it is looked up directly and not through
        // FindStageCamera. Only its view is used; the camera switched to is the one named by
        // cameraId.
        GameCamera* preview =
            m_cameras != nullptr ? m_cameras->FindByName(entry.previewCameraId.CStr()) : nullptr;
        // Decided anew at each opening, because it depends on which cameras the set holds now.
        // Disabled entries are not sent, so the indices the panel gets can have gaps.
        entry.enabled = FindStageCamera(entry.cameraId) != nullptr && preview != nullptr;
        entry.weight.Reset();
        if (!entry.enabled) {
            continue;
        }
        // The controller's start pose is preferred, as the camera itself may have been moved
        // since; its current view is the fallback.
        const CameraPose* start = preview->GetController() != nullptr
                                      ? preview->GetController()->GetStartPose()
                                      : nullptr;
        if (start != nullptr) {
            entry.preview.CopyFrom(start);
        } else {
            entry.preview.SetFromCamera(*preview);
        }
        KRIntrusivePointer<KRPropertyVector> args(new KRPropertyVector());
        // The order of the arguments is the panel's calling convention: index, icon, name, x, y.
        Append(*args, KRPropertyType::UnsignedInt,
               new UnsignedIntPropertyValue(static_cast<uint32_t>(i)));
        Append(*args, KRPropertyType::String, new StringPropertyValue(KRString(entry.icon.CStr())));
        Append(*args, KRPropertyType::UnicodeString, new UnicodeStringValue(entry.displayName));
        Append(*args, KRPropertyType::Float, new FloatPropertyValue(entry.iconX));
        Append(*args, KRPropertyType::Float, new FloatPropertyValue(entry.iconY));
        Call("addCamera", args.Get());
    }
    CallDuration("cameraTransitionIn", m_duration);
}

// Refused during a flight, so a running opening or switch can't be turned around halfway.
bool AlternateCameraEngine::Close() {
    if (m_state != kSelecting) {
        return false;
    }
    m_elapsed = 0.0f;
    m_duration = m_reverseTransitionTime;
    m_startPose.SetFromCamera(*m_camera);
    m_targetPose.CopyFrom(&m_homePose);
    m_state = kClosing;
    CallDuration("cameraTransitionOut", m_duration);
    return true;
}

void AlternateCameraEngine::Hover(float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return;
    }
    // Only the score is cleared. m_best keeps the last icon, so that StepWeights eases its weight
    // down towards a score of 0 once the cursor has left.
    m_bestScore = 0.0f;
    int32_t found = -1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const AlternateCamera& entry = m_entries[i];
        if (!entry.enabled) {
            continue;
        }
        const float dist = std::hypot(x - entry.iconX, y - entry.iconY);
        if (dist >= m_iconZone) {
            continue;
        }
        // Full score inside the inner radius, then a linear fall to 0 at the zone's edge. With the
        // defaults 0.05 and 0.2, a distance of 0.125 gives 1 - 0.075 / 0.15 = 0.5. If the zone is
        // no larger than the inner radius, the test above leaves only distances that score 1, so
        // the division is never reached.
        const float score =
            dist <= m_innerIcon ? 1.0f : 1.0f - (dist - m_innerIcon) / (m_iconZone - m_innerIcon);
        // A strict comparison, so of two equal scores the entry earlier in the list wins.
        if (score > m_bestScore) {
            m_bestScore = score;
            m_best = static_cast<int32_t>(i);
            found = m_best;
        }
    }
    // The panel is told only about changes, with the old icon switched off before the new one is
    // switched on.
    if (found != m_highlighted) {
        if (m_highlighted >= 0) {
            Highlight(m_highlighted, false);
        }
        if (found >= 0) {
            Highlight(found, true);
        }
        m_highlighted = found;
    }
}

void AlternateCameraEngine::Press(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= m_entries.size() || !m_entries[index].enabled) {
        return;
    }
    // The camera is looked up again, because the set may have changed since Open enabled the
    // entry.
    if (GameCamera* chosen = FindStageCamera(m_entries[index].cameraId)) {
        Select(*chosen, index);
    }
}

// Picks the target view in order of preference: the chosen camera's own view of the point now in
// focus, its controller's start pose, or the camera as it stands. Only the first of these asks the
// controller for a restore.
void AlternateCameraEngine::Select(GameCamera& chosen, int32_t index) {
    const Vector3 focus = m_zoom->FocusTarget(m_camera->GetEye(), m_camera->GetDirection());
    GameCameraController* controller = chosen.GetController();
    const CameraPose* view =
        controller != nullptr ? controller->ComputeViewOfPoint(focus, nullptr) : nullptr;
    if (view != nullptr) {
        m_targetPose.CopyFrom(view);
        controller->RequestRestore();
    } else if (controller != nullptr && controller->GetStartPose() != nullptr) {
        m_targetPose.CopyFrom(controller->GetStartPose());
    } else {
        m_targetPose.SetFromCamera(chosen);
    }
    m_startPose.SetFromCamera(*m_camera);
    m_elapsed = 0.0f;
    m_duration = m_transitionTime;
    m_chosen = index;
    m_state = kSwitching;
    CallDuration("cameraTransitionOut", m_duration);
}

// Moves the weights one frame on and gives home what they leave of 1. Weights of 0.3 and 0.2 leave
// home 0.5; weights that add up to more than 1 leave it 0.
void AlternateCameraEngine::StepWeights(float dt) {
    m_homeWeight = 1.0f;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        AlternateCamera& entry = m_entries[i];
        if (!entry.enabled) {
            continue;
        }
        if (static_cast<int32_t>(i) == m_best) {
            entry.weight.Step(m_bestScore, dt);
        } else if (entry.weight.GetValue() > 0.0f) {
            // Icons hovered earlier fade out while the best one fades in, so going from icon to
            // icon blends previews without a jump.
            entry.weight.Step(0.0f, dt);
        }
        m_homeWeight -= entry.weight.GetValue();
    }
    m_homeWeight = std::max(0.0f, m_homeWeight);
}

bool AlternateCameraEngine::Update(float dt) {
    if (m_camera == nullptr || m_state == kIdle) {
        return false;
    }
    GameCamera& camera = *m_camera;
    m_elapsed += dt;
    const bool flying = m_state == kOpening || m_state == kClosing || m_state == kSwitching;
    // A duration of zero or less fails this test at once, so the division by m_duration below
    // can't be by zero.
    if (flying && m_elapsed < m_duration) {
        const float s = Smoothstep(m_elapsed / m_duration);
        const Vector3 a = m_startPose.GetPosition();
        const Vector3 b = m_targetPose.GetPosition();
        Vector3 direction;
        InterpolateDirection(direction, m_startPose.GetDirection(), m_targetPose.GetDirection(), s);
        CameraPose pose;
        pose.SetPosition(a + (b - a) * s);
        pose.SetDirection(direction);
        pose.SetFieldOfView(m_startPose.GetFieldOfView() +
                            (m_targetPose.GetFieldOfView() - m_startPose.GetFieldOfView()) * s);
        pose.ApplyTo(camera);
        return true;
    }
    if (m_state == kOpening) {
        m_state = kSelecting;
    } else if (m_state == kClosing) {
        m_state = kIdle;
    } else if (m_state == kSwitching) {
        // The target pose is not applied here, since the chosen camera takes over. Its name must
        // be made the default before SwitchToDefault is called.
        m_state = kIdle;
        if (m_cameras != nullptr && m_chosen >= 0 &&
            static_cast<size_t>(m_chosen) < m_entries.size()) {
            m_cameras->SetDefaultName(m_entries[m_chosen].cameraId.CStr());
            m_cameras->SwitchToDefault(true);
        }
        if (m_messages != nullptr) {
            KRIntrusivePointer<KRMessage> reset(new KRMessage(MsgType::ResetCameraController));
            m_messages->Send(reset.Get());
        }
        // Runs as long as some weight is left or an icon is scored. Once both are gone, the exact
        // home pose below applies again.
        return true;
    } else if (m_homeWeight < 1.0f || m_bestScore > 0.0f) {
        StepWeights(dt);
        // The total is 1 unless the entry weights exceed it. Weights of 0.7 and 0.6 leave home 0
        // and total 1.3, so position and field of view are divided by 1.3 to remain an average;
        // the direction is normalized instead.
        float total = m_homeWeight;
        Vector3 eye = m_homePose.GetPosition() * m_homeWeight;
        Vector3 direction = m_homePose.GetDirection() * m_homeWeight;
        float fieldOfView = m_homePose.GetFieldOfView() * m_homeWeight;
        for (const AlternateCamera& entry : m_entries) {
            const float w = entry.enabled ? entry.weight.GetValue() : 0.0f;
            if (w <= 0.0f) {
                continue;
            }
            total += w;
            eye = eye + entry.preview.GetPosition() * w;
            direction = direction + entry.preview.GetDirection() * w;
            fieldOfView += entry.preview.GetFieldOfView() * w;
        }
        if (total > 0.0f) {
            direction.NormalizeSafe();
            CameraPose pose;
            pose.SetPosition(eye * (1.0f / total));
            pose.SetDirection(direction);
            pose.SetFieldOfView(fieldOfView / total);
            pose.ApplyTo(camera);
            return true;
        }
    }
    // Reached when an opening or closing flight ends and while selecting with nothing hovered. The
    // orbit's angles go back to zero with the pose; otherwise the next spin would start from the
    // old angles and the view would jump.
    m_homePose.ApplyTo(camera);
    m_orbit->StopSpin();
    m_orbit->SetAngles(0.0f, 0.0f);
    return true;
}
