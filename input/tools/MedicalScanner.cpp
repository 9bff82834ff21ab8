/*
 * Runs a scanner that guides the player to an animal's symptom and cures it once a timer elapses
 * with the cursor held on the spot. The finder turns the stroke record into an animal, its nearest
 * symptom and an in-spot flag; the scanner and rumble operators read these, so the finder must be
 * updated before them in a frame. The scanner is a state machine: 0 has no cursor, 1 is not held,
 * 2 is off the animal, 3 shows no symptom, 4 points towards one and 5 is on its spot. Cursor,
 * sounds and particles follow from comparing the state before and after each update.
 */
#include "input/tools/MedicalScanner.h"

#include "core/math/Vector2.h"
#include "input/IPlayerInputDevice.h"
#include "input/helpers/RandomIntervalTimer.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "messages/rules/MessageRuleKinds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/rules/RuleDescription.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/SceneObjects.h"
#include "world/Entity.h"
#include "world/ParticleService.h"
#include "world/build/BuildFeedbackServices.h"

#include <cmath>
#include <numbers>

namespace {

const StringToken& PlayerKey() {
    static const StringToken key("PlayerID");
    return key;
}

// 0 stands for an animal that has gone, and is also what the scanner stores while it is not
// scanning.
uint32_t GuidOf(const EntityHandle& handle) {
    Entity* entity = handle.Get();
    return entity != nullptr ? entity->GetGUID() : 0;
}

} // namespace

// Results are rebuilt from nothing each frame. No hit clears everything; a failed lookup keeps the
// animal but no list; a successful lookup with an empty id means a known animal with no symptom to
// show. The scanner treats the last two differently.
void SymptomFinder::Update() {
    m_symptom = ScannerSymptom();
    m_hasList = false;
    m_inSpot = false;
    m_animal.Clear();
    if (m_stroke == nullptr || !m_stroke->hit || m_symptoms == nullptr) {
        return;
    }
    m_animal = m_stroke->target;
    if (m_animal.Get() == nullptr ||
        !m_symptoms->FindNearest(m_animal, m_stroke->position, m_symptom)) {
        // Cleared again in case the failed lookup had already written to it.
        m_symptom = ScannerSymptom();
        return;
    }
    m_hasList = true;
    if (m_symptom.id.IsEmpty()) {
        return;
    }
    float distance = 0.0f;
    // Only a distance of exactly 0 counts as being in the spot; 0.01 is still outside.
    m_inSpot = m_symptoms->DistanceToSpot(m_animal, m_symptom, m_stroke->position, distance) &&
               distance == 0.0f;
}

// Update finds a symptom only when m_symptoms is set, so the IsNone test covers the pointer as
// well.
bool SymptomFinder::GetLocatorPosition(Vector3& out) const {
    return !IsNone() && m_symptoms->GetLocatorPosition(m_animal, m_symptom, out);
}

void SymptomFinder::Cure() {
    if (!IsNone()) {
        m_symptoms->Cure(m_animal, m_symptom);
        // The finder's own copy is marked too, so code running later in the frame sees the cure
        // before the next Update looks the symptom up again.
        m_symptom.cured = true;
    }
}

TextPopUpRequester::TextPopUpRequester(KRMessageManager* messages)
    : m_messages(messages), m_map(new KRPropertyMap()) {
    KRPropertyMap::SetStringToken(*m_map, StringToken("DialogType"), StringToken("Scanner"));
}

TextPopUpRequester::~TextPopUpRequester() = default;

// The map is reused: the dialog type stays from the constructor, while the description and
// position are overwritten on each request. A cursor at (512, 384) becomes (0.5, 0.5).
void TextPopUpRequester::Request(const StringToken& description, int32_t x, int32_t y) {
    if (m_messages == nullptr) {
        return;
    }
    KRPropertyMap::SetStringToken(*m_map, StringToken("DescriptionLocID"), description);
    // The pop-ups lay themselves out on a 1024 × 768 stage whatever the window's size.
    m_map->Set(StringToken("ScreenPosition"),
               KRPropertyValueRef::Make(new Vector2PropertyValue(
                   Vector2(static_cast<float>(x) / 1024.0f, static_cast<float>(y) / 768.0f))));
    KRIntrusivePointer<KRMessage> message(
        new KRPropertyMapMessage(MsgType::ShowTextPopUp, m_map.Get()));
    m_messages->Send(message.Get());
}

// Separate maps keep the cursor name out of pop messages; SetState writes it to the push map only.
MedicalScannerOperator::MedicalScannerOperator(const StrokeRecord* stroke, int32_t player,
                                               SymptomFinder* finder, const Services& services)
    : m_stroke(stroke), m_player(player), m_finder(finder), m_services(services),
      m_popMap(new KRPropertyMap()), m_pushMap(new KRPropertyMap()) {
    KRPropertyMap::SetInt(*m_popMap, PlayerKey(), player);
    KRPropertyMap::SetInt(*m_pushMap, PlayerKey(), player);
}

MedicalScannerOperator::~MedicalScannerOperator() = default;

// Indexed by state. 0 and values outside the table give null, so SetState must be given 1 to 5, as
// Update does.
const char* MedicalScannerOperator::CursorName(int32_t state) {
    static const char* const names[] = {nullptr,
                                        "MedicalScanner_Off",
                                        "MedicalScanner_NotOverAnimal",
                                        "MedicalScanner_AnimalNotSick",
                                        "MedicalScanner_SicknessPointer",
                                        "MedicalScanner_CuringSickness"};
    return state >= 0 && state < 6 ? names[state] : nullptr;
}

void MedicalScannerOperator::SendCursor(int32_t type) {
    if (m_services.messages == nullptr) {
        return;
    }
    KRIntrusivePointer<KRMessage> message(new KRPropertyMapMessage(
        type, type == MsgType::PushCursor ? m_pushMap.Get() : m_popMap.Get()));
    m_services.messages->Send(message.Get());
}

void MedicalScannerOperator::CursorCall(const char* function, float value) {
    if (m_services.cursor != nullptr) {
        m_services.cursor->Call(function, m_player, value);
    }
}

// Answers true only on a real change. Update relies on that to start and stop sounds, particles
// and the timer once per transition instead of every frame.
bool MedicalScannerOperator::SetState(int32_t state) {
    if (state == m_state) {
        return false;
    }
    // The old cursor always goes before the new one comes.
    if (m_state != 0) {
        SendCursor(MsgType::PopCursor);
        // Rotation and progress are zeroed with the pop, so the next cursor does not begin with
        // the old one's values.
        CursorCall("setCursorRotation", 0.0f);
        CursorCall("setCursorProgress", 0.0f);
    }
    m_state = state;
    KRPropertyMap::SetStringToken(*m_pushMap, StringToken("CursorName"),
                                  StringToken(CursorName(state)));
    SendCursor(MsgType::PushCursor);
    return true;
}

void MedicalScannerOperator::PlaySound(const char* name) {
    if (m_services.messages == nullptr || name == nullptr || name[0] == '\0') {
        return;
    }
    // The message lives on the stack and is valid only during Send.
    StringTokenMessage message(MsgType::PlayUISound, StringToken(name));
    m_services.messages->Send(&message);
}

// The old state's sound is stopped before the new one's starts. From 1 to 4 plays PowerUp then
// Bad; from 5 to 1 stops the looping scan then plays PowerDown; from 3 to 5 stops AllGood then
// starts the loop. States 0 and 1 both count as off.
void MedicalScannerOperator::PlayStateSounds(bool changed, int32_t before, int32_t after) {
    static const char* const stops[] = {"Stop_Tool_Medical_Scanner_AllGood",
                                        "Stop_Tool_Medical_Scanner_Bad",
                                        "Stop_Tool_Medical_Scanner_Looping_ScanSound"};
    const bool offBefore = before == 0 || before == 1;
    const bool offAfter = after == 0 || after == 1;
    if (changed && before >= 3 && before <= 5) {
        PlaySound(stops[before - 3]);
    } else if (offBefore && !offAfter) {
        PlaySound("Play_Tool_Medical_Scanner_PowerUp");
    }
    if (!changed) {
        return;
    }
    switch (after) {
    case 1:
        // Coming from 0 the scanner was never on, so putting it in hand idle makes no power-down
        // sound.
        if (before != 0) {
            PlaySound("Play_Tool_Medical_Scanner_PowerDown");
        }
        break;
    case 3:
        PlaySound("Play_Tool_Medical_Scanner_AllGood");
        break;
    case 4:
        PlaySound("Play_Tool_Medical_Scanner_Bad");
        break;
    case 5:
        PlaySound("Play_Tool_Medical_Scanner_Looping_ScanSound");
        break;
    default:
        break;
    }
}

void MedicalScannerOperator::StopParticles(uint32_t guid) {
    if (m_services.messages == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
    KRPropertyMapMessage message(MsgType::ParticleStopEvent, map.Get());
    m_services.messages->Send(&message);
}

void MedicalScannerOperator::AttachParticles(uint32_t guid, const StringToken& locator) {
    if (m_services.messages == nullptr) {
        return;
    }
    ParticleAttachRequest request(guid, UnicodeStringToken(kParticles), locator, true);
    m_services.messages->Send(&request);
}

void MedicalScannerOperator::CureSymptom() {
    // The animal and description are copied before Cure, so the pop-up and hearts do not depend on
    // what it leaves in the finder.
    const EntityHandle animal = m_finder->GetAnimal();
    const StringToken description = m_finder->GetSymptom().id;
    m_finder->Cure();
    if (m_services.popUp != nullptr) {
        int32_t x = 0;
        int32_t y = 0;
        if (m_services.device != nullptr) {
            m_services.device->GetCursorPosition(x, y);
        }
        m_services.popUp->Request(description, x, y);
    }
    if (m_services.messages != nullptr) {
        KRMessage cured(MsgType::SymptomCured);
        m_services.messages->Send(&cured);
    }
    // One heart is the fallback for an animal that has gone, has no property map or does not set
    // the value.
    int32_t hearts = 1;
    if (Entity* entity = animal.Get()) {
        if (IKRPropertyContainer* map = entity->GetPropertyMap()) {
            hearts = rule_description::ReadInt(*map, StringToken("HeartsForCuredMinorSymptom"), 1);
        }
    }
    EarnedHeartsAction(m_services.messages, animal, hearts).Execute();
    PlaySound("Play_Tool_Medical_Scanner_Found");
}

// Sends the screen direction from the locator to the touched point as a fraction of a turn. With
// the locator at (100, 100), a touch at (150, 100) has angle 0 and gives 0.5; one at (100, 150)
// has a quarter turn and gives 0.75. If either point cannot be projected, nothing is sent and the
// cursor keeps its rotation.
void MedicalScannerOperator::Rotate() {
    Vector3 locator;
    if (!m_finder->GetLocatorPosition(locator) || m_services.cameras == nullptr) {
        return;
    }
    RenderCamera* camera = m_services.cameras->GetCurrentCamera();
    float sx = 0.0f;
    float sy = 0.0f;
    float px = 0.0f;
    float py = 0.0f;
    if (camera == nullptr || !camera->ProjectToScreen(locator, sx, sy) ||
        !camera->ProjectToScreen(m_stroke->position, px, py)) {
        return;
    }
    const float angle = std::atan2(py - sy, px - sx);
    CursorCall("setCursorRotation",
               (angle + std::numbers::pi_v<float>) / (2.0f * std::numbers::pi_v<float>));
}

// A full update at once, so the cursor appears without waiting for the next frame.
void MedicalScannerOperator::Begin() {
    Update();
}

void MedicalScannerOperator::End() {
    if (m_scanning) {
        // The tool put away mid-cure stops the cure as leaving the spot does: the time away
        // drains it, rather than counting towards it.
        if (m_services.timer != nullptr) {
            m_services.timer->Pause();
        }
        StopParticles(m_particleGuid);
        // The last symptom is deliberately not forgotten here: returning to the same one resumes
        // the timer, while another resets it.
        m_scanning = false;
    }
    static const char* const stops[] = {"Stop_Tool_Medical_Scanner_AllGood",
                                        "Stop_Tool_Medical_Scanner_Bad",
                                        "Stop_Tool_Medical_Scanner_Looping_ScanSound"};
    if (m_state >= 3 && m_state <= 5) {
        PlaySound(stops[m_state - 3]);
    }
    if (m_state != 0) {
        SendCursor(MsgType::PopCursor);
        CursorCall("setCursorRotation", 0.0f);
        CursorCall("setCursorProgress", 0.0f);
        // Back to 0, so the next SetState pushes a cursor without popping one that is already
        // gone.
        m_state = 0;
    }
}

void MedicalScannerOperator::Update() {
    // Saved before the fields are cleared, because the transitions below compare old and new
    // values.
    const uint32_t previousParticles = m_particleGuid;
    const int32_t previousState = m_state;
    const bool wasScanning = m_scanning;
    m_scanning = false;
    m_particleGuid = 0;
    bool changed = false;
    if (m_stroke == nullptr || m_finder == nullptr || !m_stroke->held) {
        changed = SetState(1);
    } else if (m_stroke->hit) {
        if (!m_finder->HasRecord()) {
            // Nothing known of this animal: everything stays as it was.
            m_scanning = wasScanning;
            m_particleGuid = previousParticles;
            PlayStateSounds(false, previousState, m_state);
            return;
        }
        if (m_finder->IsNone()) {
            Entity* animal = m_finder->GetAnimal().Get();
            IKRPropertyContainer* table =
                animal != nullptr && animal->GetPropertyMap() != nullptr
                    ? rule_description::ReadVariableTable(*animal->GetPropertyMap())
                    : nullptr;
            const bool magic =
                table != nullptr &&
                rule_description::ReadBool(*table, StringToken("IsInMagicMoment"), false);
            // An animal in its magic moment gets the pointer state even without a symptom.
            changed = SetState(magic ? 4 : 3);
        } else if (m_finder->IsInSpot()) {
            changed = SetState(5);
            const ScannerSymptom& symptom = m_finder->GetSymptom();
            // A cured symptom keeps the cursor in state 5, but no scan is begun for it.
            if (!symptom.cured) {
                m_scanning = true;
                m_particleGuid = GuidOf(m_finder->GetAnimal());
                RandomIntervalTimer* timer = m_services.timer;
                if (changed) {
                    if (timer != nullptr) {
                        timer->Resume();
                    }
                    AttachParticles(m_particleGuid, symptom.locator);
                } else if (m_particleGuid != previousParticles) {
                    if (timer != nullptr) {
                        timer->Reset();
                    }
                    StopParticles(previousParticles);
                }
                // A newly met symptom starts its time from zero. The answer of this first check is
                // dropped, so a cure cannot happen in the frame the symptom is first scanned;
                // later frames take the other branch and cure when the time has elapsed. Without a
                // timer there is no cure and progress stays 0.
                if (!m_hasLastSymptom || symptom.identity != m_lastSymptom) {
                    if (timer != nullptr) {
                        timer->Reset();
                        timer->CheckElapsed();
                    }
                    m_lastSymptom = symptom.identity;
                    m_hasLastSymptom = true;
                } else if (timer != nullptr && timer->CheckElapsed()) {
                    CureSymptom();
                }
                CursorCall("setCursorProgress", timer != nullptr ? timer->GetProgress() : 0.0f);
            }
        } else {
            changed = SetState(4);
        }
        Rotate();
    } else {
        changed = SetState(2);
    }
    // Reached when the cursor leaves the spot or the animal, or the tool is released. The saved id
    // is needed because m_particleGuid was cleared above.
    if (changed && wasScanning && !m_scanning) {
        if (m_services.timer != nullptr) {
            m_services.timer->Pause();
        }
        StopParticles(previousParticles);
    }
    // Comes last, as it needs the final state to compare with the one saved at the top.
    PlayStateSounds(changed, previousState, m_state);
}

void ScanRumbleOperator::Play(const StringToken& name) {
    if (m_rumble != nullptr) {
        m_rumble->PlayRumble(name, m_player);
    }
}

void ScanRumbleOperator::Stop() {
    Play(m_end);
    m_running = false;
}

// The start rumble plays once on entering the spot and the end rumble once on leaving, with
// m_running remembering which is due. The cured flag is not consulted, so the rumble follows the
// spot and not the timer.
void ScanRumbleOperator::Update() {
    const bool onSpot = m_stroke != nullptr && m_stroke->hit && m_finder != nullptr &&
                        m_finder->HasRecord() && m_finder->IsInSpot() && !m_finder->IsNone();
    if (onSpot) {
        if (!m_running) {
            Play(m_start);
            m_running = true;
        }
    } else if (m_running) {
        Play(m_end);
        m_running = false;
    }
}
