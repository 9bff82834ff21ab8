/*
 * Turns device input into calls on the current camera and into messages for tracking, sounds,
 * cursors and a panel. The lock-on handler only requests tracking; it, the lock-on sounds and the
 * stage zoom learn the outcome from AutoTrackingStarted and AutoTrackingEnded. The handlers that
 * steer a stage view or the animal editor fetch that camera's input in Activate, keep a raw
 * pointer to it and compare it with the source's current one before using it. Without a message
 * manager nothing is sent, and without a camera source nothing is steered.
 */
#include "input/handlers/CameraHandlers.h"

#include "core/strings/StringToken.h"
#include "input/IPlayerInputDevice.h"
#include "input/handlers/CameraInputs.h"
#include "input/helpers/InputValueHelpers.h"
#include "input/helpers/LockOnSearch.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "render/ral/RALTypes.h"
#include "render/scene/RenderCamera.h"
#include "world/Entity.h"
#include "world/EntityTests.h"

#include <cmath>
#include <limits>

namespace {

// Given to WasReleased where the length of the press does not matter; kShortPress is given where
// it does.
constexpr float kAnyPressLength = std::numeric_limits<float>::max();

const StringToken kTrackedEntityKey("Entity");

// A type id of 0 stands for no message and is skipped here, as it is when unsubscribing and
// sending. A listener's destructor has to name the same types as its constructor.
void SubscribeTypes(KRMessageManager* messages, KRUListener* listener,
                    std::initializer_list<int32_t> types) {
    if (messages == nullptr) {
        return;
    }
    for (const int32_t type : types) {
        if (type != 0) {
            messages->Subscribe(type, listener);
        }
    }
}

// The manager comes from the listener itself, so one that has no manager leaves quietly.
void UnsubscribeTypes(KRUListener* listener, std::initializer_list<int32_t> types) {
    KRMessageManager* messages = listener->GetManager();
    if (messages == nullptr) {
        return;
    }
    for (const int32_t type : types) {
        if (type != 0) {
            messages->Unsubscribe(type, listener);
        }
    }
}

void SendCameraSignal(KRMessageManager* messages, int32_t type) {
    if (messages == nullptr || type == 0) {
        return;
    }
    KRIntrusivePointer<KRMessage> message(new KRMessage(type));
    messages->Send(message.Get());
}

// The kept stage view may have gone with its camera; only the current one is asked.
StageViewCameraInput* StillCurrent(StageViewCameraInput* kept, IGameCameraSource* cameras) {
    // The kept pointer is compared and never followed, so it may point to a view that is already
    // destroyed. A null source gives null as well.
    return kept != nullptr && cameras != nullptr && cameras->GetStageViewInput() == kept ? kept
                                                                                         : nullptr;
}

bool IsLiveEntity(const EntityHandle& entity) {
    return entity.Get() != nullptr;
}

} // namespace

// Reads the tracked entity from a message that may carry it under the same key as a handle or as a
// raw pointer. The handle is tried first, and one whose entity is gone gives an empty result
// without a look at the pointer form. Other kinds of message, a missing payload and a null pointer
// give an empty handle too.
EntityHandle TrackedEntityOf(KRMessage* message) {
    if (message == nullptr || !message->IsPropertyMapMessage()) {
        return EntityHandle();
    }
    // The cast is valid only because IsPropertyMapMessage was checked above.
    const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
    if (payload == nullptr) {
        return EntityHandle();
    }
    if (const EntityHandle* handle =
            payload->GetValueOrDefault<EntityHandle>(kTrackedEntityKey, nullptr)) {
        return IsLiveEntity(*handle) ? *handle : EntityHandle();
    }
    const KRPropertyValueRef* holder = payload->Get(kTrackedEntityKey);
    KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    if (Entity* const* pointer = PayloadAs<EntityPointerPropertyValue>(value)) {
        if (*pointer != nullptr) {
            return EntityHandle(*pointer, nullptr);
        }
    }
    return EntityHandle();
}

// --- LockOnHandler

LockOnHandler::LockOnHandler(KRMessageManager* messages, IGameCameraSource* cameras,
                             IPlayerInputDevice* device, ISettingEntityAccess* entities)
    : KRUListener(messages), m_messages(messages), m_cameras(cameras), m_device(device),
      m_entities(entities) {
    // The action numbers are the directions that Cycle and the request message use: -1 and 1 step
    // to either side, 0 picks afresh and 2 stops. Three keys share each action.
    for (const uint32_t key : {259u, 37u, 65u}) {
        m_keys.AddKey(-1, key);
    }
    for (const uint32_t key : {260u, 39u, 68u}) {
        m_keys.AddKey(1, key);
    }
    for (const uint32_t key : {262u, 38u, 87u}) {
        m_keys.AddKey(0, key);
    }
    for (const uint32_t key : {261u, 40u, 83u}) {
        m_keys.AddKey(2, key);
    }
    SubscribeTypes(messages, this, {MsgType::AutoTrackingStarted, MsgType::AutoTrackingEnded});
}

LockOnHandler::~LockOnHandler() {
    UnsubscribeTypes(this, {MsgType::AutoTrackingStarted, MsgType::AutoTrackingEnded});
}

void LockOnHandler::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::AutoTrackingStarted) {
        m_current = TrackedEntityOf(message);
        // A start message without a live entity does not count as tracking, so the next Cycle
        // searches from the view and not from a current target.
        m_tracking = IsLiveEntity(m_current);
    } else if (message->GetTypeId() == MsgType::AutoTrackingEnded) {
        m_current.Clear();
        m_tracking = false;
    }
}

// Takes the tracking state from the stage camera itself, since it may have changed while this
// handler was inactive. If tracking still runs, m_current keeps the entity of the last start
// message. Under another kind of camera both fields stay as they were.
void LockOnHandler::Activate() {
    if (m_cameras == nullptr || m_cameras->GetCurrentKind() != kSteeredCameraStageView) {
        return;
    }
    const StageViewCameraInput* stage = m_cameras->GetStageViewInput();
    m_tracking = stage != nullptr && IsAutoTracking(*stage);
    if (!m_tracking) {
        m_current.Clear();
    }
}

// Handles at most one action per call, tested in the order -1, 1, 0, 2. The two stepping actions
// accept a press of any length, the other two only a short one.
void LockOnHandler::Update() {
    if (m_device == nullptr || m_cameras == nullptr ||
        m_cameras->GetCurrentKind() != kSteeredCameraStageView) {
        return;
    }
    if (m_keys.WasReleased(-1, *m_device, kAnyPressLength)) {
        Cycle(-1);
    } else if (m_keys.WasReleased(1, *m_device, kAnyPressLength)) {
        Cycle(1);
    } else if (m_keys.WasReleased(0, *m_device, kShortPress)) {
        Cycle(0);
    } else if (m_keys.WasReleased(2, *m_device, kShortPress) && m_tracking) {
        SendCameraSignal(m_messages, MsgType::StopAutoTracking);
    }
}

// Finds the entity to track next and requests it. m_current and m_tracking are not touched here;
// they change when AutoTrackingStarted or AutoTrackingEnded reaches OnMessage, so a request that
// is not granted leaves the state right.
void LockOnHandler::Cycle(int32_t direction) {
    if (m_cameras == nullptr) {
        return;
    }
    Entity* candidate = nullptr;
    if (m_tracking) {
        if (direction == 2) {
            SendCameraSignal(m_messages, MsgType::StopAutoTracking);
            return;
        }
        const RenderCamera* camera = m_cameras->GetCurrentCamera();
        if (camera == nullptr || m_entities == nullptr) {
            return;
        }
        // While tracking, the search starts from the camera's eye and direction and the current
        // entity, so that Next is chosen relative to that entity.
        TrackingCycleSearch search(camera->GetEye(), camera->GetDirection(), direction,
                                   m_current.Get());
        m_entities->ForEach(search);
        candidate = search.Next();
    } else {
        if (direction == 2 || m_entities == nullptr) {
            return;
        }
        // With nothing tracked there is no entity to step from, so -1, 0 and 1 all search for the
        // entity closest to the view.
        TrackingStartSearch search = TrackingStartSearch::FromCamera(*m_cameras);
        m_entities->ForEach(search);
        candidate = search.ClosestToView();
    }
    // A step that comes back to the tracked entity would restart the same tracking, so -1 and 1
    // send nothing then. Direction 0 still sends the request for the same entity.
    if (candidate == nullptr || (candidate == m_current.Get() && direction != 0)) {
        return;
    }
    Send(MsgType::StartAutoTracking, candidate, direction);
}

// Packs the candidate under the key that TrackedEntityOf reads, in the handle form it tries first,
// with the direction beside it. The local references keep the map and the message alive until Send
// returns.
void LockOnHandler::Send(int32_t type, Entity* candidate, int32_t direction) {
    if (m_messages == nullptr || type == 0) {
        return;
    }
    KRIntrusivePointer<KRPropertyMap> request(new KRPropertyMap());
    KRPropertyMap::SetEntityHandle(*request, kTrackedEntityKey, EntityHandle(candidate, nullptr));
    KRPropertyMap::SetInt(*request, StringToken("CycleDirection"), direction);
    KRIntrusivePointer<KRMessage> message(new KRPropertyMapMessage(type, request.Get()));
    m_messages->Send(message.Get());
}

// --- LockOnSoundHandler

LockOnSoundHandler::LockOnSoundHandler(KRMessageManager* messages, IResourceRequester* resources)
    : KRUListener(messages), m_messages(messages) {
    // The sound map is requested synchronously, once, at construction. Without a requester
    // m_sounds stays null and no sound name is ever found.
    if (resources != nullptr) {
        m_sounds =
            resources->RequestPropertyMap(UnicodeStringToken(kSoundFile), kResourceLoadSynchronous);
    }
    SubscribeTypes(messages, this, {MsgType::AutoTrackingStarted, MsgType::AutoTrackingEnded});
}

LockOnSoundHandler::~LockOnSoundHandler() {
    UnsubscribeTypes(this, {MsgType::AutoTrackingStarted, MsgType::AutoTrackingEnded});
}

void LockOnSoundHandler::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::AutoTrackingEnded) {
        m_current.Clear();
        return;
    }
    if (message->GetTypeId() != MsgType::AutoTrackingStarted) {
        return;
    }
    static const StringToken kSwitch("SwitchLockOnSound");
    static const StringToken kInitiate("InitiateLockOnSound");
    // The entity of the previous lock decides the sound. A start on A after an end plays the
    // initiate sound, and a start on B with no end between plays the switch sound. If A has since
    // ceased to exist, B counts as a new lock.
    const StringToken& key = IsLiveEntity(m_current) ? kSwitch : kInitiate;
    // Stays a default token when the map or the key is missing; the message below is sent all the
    // same.
    StringToken sound;
    if (m_sounds != nullptr) {
        if (const StringToken* named = m_sounds->GetValueOrDefault<StringToken>(key, nullptr)) {
            sound = *named;
        }
    }
    if (m_messages != nullptr && MsgType::PlayUISound != 0) {
        KRIntrusivePointer<KRMessage> play(new StringTokenMessage(MsgType::PlayUISound, sound));
        m_messages->Send(play.Get());
    }
    // Stored last, because the choice of sound above needs the entity from before this message.
    m_current = TrackedEntityOf(message);
}

// --- CameraButtonsHandler

CameraButtonsHandler::CameraButtonsHandler(KRMessageManager* messages, IGameCameraSource* cameras,
                                           IPlayerInputDevice* device,
                                           const RALDeviceSettings* renderSize)
    : KRUListener(messages), m_cameras(cameras), m_device(device), m_renderSize(renderSize) {
    // Action 1 toggles the zoom and action 2 the alternate cameras, with two keys for each.
    m_keys.AddKey(1, kInputKeyRightMouse);
    m_keys.AddKey(1, kInputKeyWiiB);
    m_keys.AddKey(2, 9);
    m_keys.AddKey(2, 281);
    SubscribeTypes(
        messages, this,
        {MsgType::ResetCameraController, MsgType::AutoTrackingStarted, MsgType::AutoTrackingEnded});
}

CameraButtonsHandler::~CameraButtonsHandler() {
    UnsubscribeTypes(this, {MsgType::ResetCameraController, MsgType::AutoTrackingStarted,
                            MsgType::AutoTrackingEnded});
}

StageViewCameraInput* CameraButtonsHandler::Kept() const {
    return StillCurrent(m_stage, m_cameras);
}

void CameraButtonsHandler::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::ResetCameraController) {
        // Deactivate has to run first: it clears m_stage, and after Activate it would drop the
        // view just fetched.
        Deactivate();
        Activate();
    } else if (type == MsgType::AutoTrackingStarted) {
        m_tracking = true;
    } else if (type == MsgType::AutoTrackingEnded) {
        m_tracking = false;
    }
}

// Fetches the stage view and its tracking state afresh. With another kind of camera m_stage stays
// null, which makes Update do nothing, and m_tracking keeps its last value.
void CameraButtonsHandler::Activate() {
    m_stage = nullptr;
    if (m_cameras != nullptr && m_cameras->GetCurrentKind() == kSteeredCameraStageView) {
        m_stage = m_cameras->GetStageViewInput();
        if (m_stage != nullptr) {
            m_tracking = IsAutoTracking(*m_stage);
        }
    }
    // A press made before the activation must not toggle the zoom when it is released now.
    m_armed = false;
}

void CameraButtonsHandler::Deactivate() {
    // Only a stage view spins.
    if (StageViewCameraInput* stage = Kept()) {
        stage->StopSpin();
    }
    m_stage = nullptr;
}

// Once the stage view has been replaced, Kept gives null and input is ignored until Activate or a
// ResetCameraController message fetches the new one.
void CameraButtonsHandler::Update() {
    StageViewCameraInput* stage = Kept();
    if (stage == nullptr || m_device == nullptr) {
        return;
    }
    // The wheel narrows or widens the stage view; a stage camera without a manual zoom ignores
    // it.
    const float wheel = m_device->GetWheel();
    // NaN also differs from zero, so the finite test is what keeps it, and infinity, out of the
    // zoom.
    if (wheel != 0.0f && std::isfinite(wheel)) {
        stage->Zoom(wheel);
    }
    // Tested before the release, so a press and a release reported in the same Update still toggle
    // the zoom.
    if (m_keys.WasPressed(1, *m_device)) {
        m_armed = true;
    }
    if (m_armed && m_keys.WasReleased(1, *m_device, kAnyPressLength)) {
        m_armed = false;
        // A zoom during tracking takes no screen point, so the cursor is not read for it.
        if (m_tracking) {
            stage->ToggleTrackingZoom();
            return;
        }
        // Stays at 0, 0 when there is neither a pointer nor a render size. With a 1280 by 720 back
        // buffer and no pointer the zoom aims at 640, 360.
        int32_t x = 0;
        int32_t y = 0;
        if (m_device->GetFlag0()) {
            m_device->GetCursorPosition(x, y);
        } else if (m_renderSize != nullptr) {
            // Without a pointer the zoom aims at the middle of the screen.
            x = m_renderSize->backBufferWidth / 2;
            y = m_renderSize->backBufferHeight / 2;
        }
        stage->ToggleZoomAt(x, y);
    } else if (m_keys.WasReleased(2, *m_device, kAnyPressLength) && stage->HasAlternateCameras()) {
        // Unlike the zoom, this acts on the release alone and needs no armed press.
        stage->ToggleAlternateCameras();
    }
}

// --- RotationMaskHandler

RotationMaskHandler::RotationMaskHandler(KRMessageManager* messages, IGameCameraSource* cameras,
                                         IPlayerInputDevice* device)
    : KRUListener(messages), m_messages(messages), m_cameras(cameras), m_device(device),
      m_panel("ToolWellPanel") {
    SubscribeTypes(messages, this, {MsgType::ResetCameraController});
}

RotationMaskHandler::~RotationMaskHandler() {
    UnsubscribeTypes(this, {MsgType::ResetCameraController});
}

StageViewCameraInput* RotationMaskHandler::Kept() const {
    return StillCurrent(m_stage, m_cameras);
}

void RotationMaskHandler::OnMessage(KRMessage* message) {
    if (message != nullptr && message->GetTypeId() == MsgType::ResetCameraController) {
        // The order matters: Activate resets m_mask, so if it ran first the panel would miss the
        // stop that belongs to the earlier start.
        Deactivate();
        Activate();
    }
}

// Sends the named action to the one panel in m_panel, as a GUI message whose payload holds the
// action's name.
void RotationMaskHandler::ForcePanelAction(const char* action) {
    if (m_messages == nullptr || MsgType::ForceGUIAction == 0) {
        return;
    }
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    // The panel's action listener reads the action's name as a token.
    KRPropertyMap::SetStringToken(*payload, StringToken("GUIActionToForce"), StringToken(action));
    KRIntrusivePointer<KRMessage> message(
        new KRGUIMessage(MsgType::ForceGUIAction, m_panel, payload.Get()));
    m_messages->Send(message.Get());
}

void RotationMaskHandler::Activate() {
    m_stage = nullptr;
    m_mask = false;
    if (m_cameras == nullptr || m_cameras->GetCurrentKind() != kSteeredCameraStageView) {
        return;
    }
    m_stage = m_cameras->GetStageViewInput();
    // Remembered, because at Deactivate the stage view may be gone and can no longer be asked
    // whether the panel was told to start.
    m_mask = m_stage != nullptr && m_stage->UsesBitmapRotationMask();
    if (m_mask) {
        ForcePanelAction("StartRotationMaskTracking");
    }
}

void RotationMaskHandler::Deactivate() {
    // Loses no stop message, since m_mask is only true while m_stage is set. It also makes a
    // second Deactivate harmless to the panel, which hears one stop for each start.
    if (m_stage == nullptr) {
        return;
    }
    // The panel hears the end even when the controller went first.
    if (m_mask) {
        ForcePanelAction("StopRotationMaskTracking");
    }
    if (StageViewCameraInput* stage = Kept()) {
        stage->StopSpin();
    }
    m_stage = nullptr;
    m_mask = false;
}

// Passes the cursor on at every call, moved or not, together with the device flag that
// CameraButtonsHandler takes as the sign of a pointer.
void RotationMaskHandler::Update() {
    StageViewCameraInput* stage = Kept();
    if (stage == nullptr || m_device == nullptr) {
        return;
    }
    int32_t x = 0;
    int32_t y = 0;
    m_device->GetCursorPosition(x, y);
    stage->UpdateCursor(x, y, m_device->GetFlag0());
}

// --- TurntableHandler

TurntableHandler::TurntableHandler(KRMessageManager* messages, IGameCameraSource* cameras,
                                   IPlayerInputDevice* device, const RALDeviceSettings* renderSize,
                                   int32_t player)
    : KRUListener(messages), m_messages(messages), m_cameras(cameras), m_device(device),
      m_renderSize(renderSize), m_player(player), m_general("General"),
      m_rotateActive("RotateActive"), m_rotateIdle("RotateIdle") {
    // Action 0 holds and drags the turntable, action 1 toggles the free view.
    m_keys.AddKey(0, kInputKeyLeftMouse);
    m_keys.AddKey(0, kInputKeyWiiA);
    m_keys.AddKey(1, 34);
    m_keys.AddKey(1, 280);
    SubscribeTypes(messages, this,
                   {MsgType::ActivateTurntableAnimalEditor, MsgType::ActivateTurntableExhibitHub,
                    MsgType::ActivateTurntableTerravue, MsgType::DeactivateTurntable});
}

TurntableHandler::~TurntableHandler() {
    UnsubscribeTypes(this,
                     {MsgType::ActivateTurntableAnimalEditor, MsgType::ActivateTurntableExhibitHub,
                      MsgType::ActivateTurntableTerravue, MsgType::DeactivateTurntable});
}

// Like StillCurrent, it compares the kept pointer without following it, here against the animal
// editor's input.
AnimalEditorCameraInput* TurntableHandler::Kept() const {
    return m_editor != nullptr && m_cameras != nullptr &&
                   m_cameras->GetAnimalEditorInput() == m_editor
               ? m_editor
               : nullptr;
}

void TurntableHandler::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    int32_t area = kNone;
    if (type == MsgType::ActivateTurntableAnimalEditor) {
        area = kAnimalEditor;
    } else if (type == MsgType::ActivateTurntableExhibitHub) {
        area = kExhibitHub;
    } else if (type == MsgType::ActivateTurntableTerravue) {
        area = kPartnerScreen;
    } else if (type == MsgType::DeactivateTurntable) {
        Stop();
        return;
    } else {
        return;
    }
    // The latest activation sets the area, and the count lets screens overlap. After the hub and
    // then the editor the count is 2; the first DeactivateTurntable leaves 1 and the editor's
    // area, the second leaves 0 and no area.
    m_area = area;
    ++m_activations;
}

void TurntableHandler::SendCursor(int32_t type, const StringToken& cursor) {
    if (m_messages == nullptr || type == 0) {
        return;
    }
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*map, StringToken("CursorName"), cursor);
    KRPropertyMap::SetInt(*map, StringToken("PlayerID"), m_player);
    KRIntrusivePointer<KRMessage> message(new KRPropertyMapMessage(type, map.Get()));
    m_messages->Send(message.Get());
}

// Takes back the rotate cursor that is on the stack, by the name it was pushed under: state 1 is
// the idle one, 2 the active one, 0 none. Each push of a rotate cursor must set m_cursorState, or
// its pop is lost.
void TurntableHandler::PopRotateCursor() {
    if (m_cursorState == 1) {
        SendCursor(MsgType::PopCursor, m_rotateIdle);
    } else if (m_cursorState == 2) {
        SendCursor(MsgType::PopCursor, m_rotateActive);
    }
    m_cursorState = 0;
}

void TurntableHandler::Activate() {
    m_held = false;
    m_editor = nullptr;
    if (m_cameras != nullptr && m_cameras->GetCurrentKind() == kSteeredCameraAnimalEditor) {
        m_editor = m_cameras->GetAnimalEditorInput();
    }
    // The base cursor for the whole mode, popped in Deactivate; the rotate cursors come and go on
    // top of it.
    SendCursor(MsgType::PushCursor, m_general);
    m_cursorState = 0;
    // Only the count restarts. m_area is kept, so a turntable that was on before the mode was
    // taken away works again at once, and the next DeactivateTurntable finds the count at 0 and
    // clears the area.
    m_activations = 0;
    // The size is read only here, so a changed back buffer counts from the next activation on.
    m_width = m_renderSize != nullptr ? static_cast<float>(m_renderSize->backBufferWidth) : 0.0f;
    m_height = m_renderSize != nullptr ? static_cast<float>(m_renderSize->backBufferHeight) : 0.0f;
    // A size of zero leaves every point outside.
    m_inverseWidth = m_width > 0.0f ? 1.0f / m_width : 0.0f;
    m_inverseHeight = m_height > 0.0f ? 1.0f / m_height : 0.0f;
}

void TurntableHandler::Deactivate() {
    if (m_cameras != nullptr && m_cameras->GetCurrentKind() == kSteeredCameraAnimalEditor) {
        if (AnimalEditorCameraInput* editor = Kept()) {
            editor->ResetRotation();
        }
    }
    // The screens' activations stay: a modal screen over the editor takes this mode away and
    // gives it back, and the editor does not ask for its turntable again.
    EndDrag();
    // Comes after EndDrag, which pops the rotate cursor lying above this one. m_editor is cleared
    // last because EndDrag still needs it.
    SendCursor(MsgType::PopCursor, m_general);
    m_editor = nullptr;
}

// Ends the hold on the editor if that is still current, and takes the rotate cursor away in either
// case. The button may still be down; the next Update then sees it as a new press.
void TurntableHandler::EndDrag() {
    if (m_held) {
        if (AnimalEditorCameraInput* editor = Kept()) {
            editor->EndDrag(m_player);
        }
        m_held = false;
    }
    PopRotateCursor();
}

void TurntableHandler::Stop() {
    // The test keeps an extra DeactivateTurntable from taking the count below zero.
    if (m_activations > 0) {
        --m_activations;
    }
    if (m_activations == 0) {
        m_area = kNone;
    }
    EndDrag();
}

// Tests the cursor against the area of the active screen, in fractions of the screen's width and
// height. At 1600 by 900 rows 245 to 727 are inside; the hub then takes columns 554 to 1046, the
// other areas columns 264 to 863.
bool TurntableHandler::IsInside(int32_t cursorX, int32_t cursorY) const {
    if (m_area == kNone || m_inverseWidth == 0.0f || m_inverseHeight == 0.0f) {
        return false;
    }
    const float x = static_cast<float>(cursorX) * m_inverseWidth;
    const float y = static_cast<float>(cursorY) * m_inverseHeight;
    // Turns a length in screen heights into a fraction of the width, so the area keeps its shape
    // at other aspect ratios. 1600 by 900 gives 0.5625.
    const float r = m_height * m_inverseWidth;
    if (y < 0.272f || y > 0.808f) {
        return false;
    }
    if (m_area == kExhibitHub) {
        // A centred square 0.548 screen heights wide.
        const float half = 0.548f * r / 2.0f;
        return x >= 0.5f - half && x <= 0.5f + half;
    }
    // Input already consumed elsewhere blocks the editor and partner screens; the hub has returned
    // above without this test.
    if (m_device != nullptr && m_device->IsConsumed()) {
        return false;
    }
    return x >= 0.5f - 0.596f * r && x <= 0.5f + 0.071f * r;
}

// The pen loaded again while the editor's mode stays on (the hubs and the editor share it) has
// a controller of its own, which the handler would otherwise take only at its next activation.
AnimalEditorCameraInput* TurntableHandler::TakeCurrent() {
    if (m_cameras == nullptr || m_cameras->GetCurrentKind() != kSteeredCameraAnimalEditor) {
        return nullptr;
    }
    // A drag held through the change starts nothing on the new one: it was never begun there.
    m_editor = m_cameras->GetAnimalEditorInput();
    return m_editor;
}

// Follows the drag button, the rotate cursor and the free view key, in that order. An editor that
// is no longer current is replaced through TakeCurrent within the same call.
void TurntableHandler::Update() {
    AnimalEditorCameraInput* editor = Kept();
    if (editor == nullptr) {
        editor = TakeCurrent();
    }
    if (editor == nullptr || m_device == nullptr) {
        return;
    }
    int32_t x = 0;
    int32_t y = 0;
    m_device->GetCursorPosition(x, y);
    const bool inside = IsInside(x, y);
    const bool held = m_keys.IsHeld(0, *m_device, 0.0f);
    // Acts only when the button changes. m_held follows the button and not the drag, so a press
    // outside the area is recorded too but sends no BeginDrag and pushes no cursor.
    if (held != m_held) {
        m_held = held;
        if (held) {
            if (inside) {
                // The idle cursor has to go before the active one is pushed, since m_cursorState
                // can remember only one of them.
                PopRotateCursor();
                editor->BeginDrag(m_player);
                SendCursor(MsgType::PushCursor, m_rotateActive);
                m_cursorState = 2;
            }
        } else {
            editor->EndDrag(m_player);
            PopRotateCursor();
        }
    }
    // The active cursor stays for the whole drag, even outside the area. After a release inside,
    // the state is 0 here, so the idle cursor returns in the same Update.
    if (m_cursorState != 2) {
        if (inside && m_cursorState == 0) {
            SendCursor(MsgType::PushCursor, m_rotateIdle);
            m_cursorState = 1;
        } else if (!inside && m_cursorState == 1) {
            PopRotateCursor();
        }
    }
    // Runs in the same Update as BeginDrag, so the editor gets the starting x at once. Leaving the
    // area does not stop the drag.
    if (m_held) {
        editor->Drag(m_player, x, m_device->HasFocus());
    }
    if (m_keys.WasReleased(1, *m_device, kAnyPressLength)) {
        editor->ToggleFreeView();
    }
}

// --- FirstPersonCameraHandler

FirstPersonCameraHandler::FirstPersonCameraHandler(IGameCameraSource* cameras,
                                                   IPlayerInputDevice* device,
                                                   std::unique_ptr<IFlightInputReader> reader)
    : m_cameras(cameras), m_device(device), m_reader(std::move(reader)) {
    if (m_reader == nullptr) {
        m_reader = std::make_unique<NullFlightInputReader>();
    }
}

FirstPersonCameraHandler::~FirstPersonCameraHandler() = default;

void FirstPersonCameraHandler::Update() {
    // Set at every call and before the reader is asked anything, even when another kind of camera
    // is active.
    m_reader->SetDevice(m_device);
    if (m_cameras == nullptr || m_cameras->GetCurrentKind() != kSteeredCameraFirstPerson) {
        return;
    }
    FirstPersonCameraInput* camera = m_cameras->GetFirstPersonCamera();
    if (camera == nullptr) {
        return;
    }
    // Forward wins over backward and right over left when both are given. The two pairs are
    // independent, so forward and right together make two moves in one Update.
    if (m_reader->IsForward()) {
        camera->MoveForward(1.0f);
    } else if (m_reader->IsBackward()) {
        camera->MoveBackward(1.0f);
    }
    if (m_reader->IsRight()) {
        camera->MoveRight(1.0f);
    } else if (m_reader->IsLeft()) {
        camera->MoveLeft(1.0f);
    }
    if (m_reader->IsMoving()) {
        float yaw = 0.0f;
        float pitch = 0.0f;
        m_reader->GetTurn(yaw, pitch);
        camera->Turn(yaw, pitch);
    }
}
