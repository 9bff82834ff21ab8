/*
 * Keeps a backdrop's cameras sorted by name and shows one of them through the holder. Three pieces
 * of state work together: the current camera, the one registered with the holder, and whether the
 * set is active. Switching, replacing and SetActive go through Deactivate and Activate, which both
 * act on the current camera, so Deactivate has to run before the current pointer changes and
 * Activate after it. An inactive set only notes which camera is current and shows it once
 * SetActive turns it on.
 */
#include "camera/CameraSet.h"

#include "camera/GameCamera.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyValueMakers.h"
#include "render/scene/ActiveCameraHolder.h"

#include <algorithm>
#include <cmath>

namespace {

bool NameBefore(const std::pair<std::string, std::unique_ptr<GameCamera>>& entry,
                const std::string& name) {
    return entry.first < name;
}

} // namespace

CameraSet::CameraSet(KRMessageManager* messages, ActiveCameraHolder* holder)
    : m_messages(messages), m_holder(holder) {}

CameraSet::~CameraSet() {
    // The holder must not keep a camera the set is about to delete.
    if (m_active) {
        Deactivate();
    }
    m_current = nullptr;
    m_remembered = nullptr;
    m_entries.clear();
}

// Acts only on a change of state, so repeated calls do nothing. The current camera stays current
// through deactivation and is shown again at the next activation.
void CameraSet::SetActive(bool active) {
    if (active && !m_active) {
        m_active = true;
        Activate();
    } else if (!active && m_active) {
        Deactivate();
        m_active = false;
    }
}

// Relies on the ascending order of names that AddCamera keeps; lower_bound may stop at a later
// name, hence the equality test.
std::vector<CameraSet::Entry>::iterator CameraSet::Find(const std::string& name) {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), name, NameBefore);
    return it != m_entries.end() && it->first == name ? it : m_entries.end();
}

std::vector<CameraSet::Entry>::const_iterator CameraSet::Find(const std::string& name) const {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), name, NameBefore);
    return it != m_entries.end() && it->first == name ? it : m_entries.end();
}

void CameraSet::AddCamera(const std::string& name, std::unique_ptr<GameCamera> camera) {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), name, NameBefore);
    bool replacedCurrent = false;
    if (it != m_entries.end() && it->first == name) {
        if (it->second.get() == m_current) {
            replacedCurrent = true;
            // Let go while the old camera still exists: its controller is called and the holder
            // must drop it before the assignment below deletes it.
            if (m_active) {
                Deactivate();
            }
            m_current = nullptr;
        }
        // Without this, IsCurrentRemembered would compare against the address of a deleted camera.
        if (m_remembered == it->second.get()) {
            m_remembered = nullptr;
        }
        it->second = std::move(camera);
    } else {
        // Inserting at the lower bound keeps the order: with "A" and "C" held, "B" goes in before
        // "C".
        it = m_entries.emplace(it, name, std::move(camera));
    }
    if (replacedCurrent) {
        m_current = it->second.get();
        if (m_active && m_current != nullptr) {
            Activate();
        }
    }
}

void CameraSet::SwitchTo(const std::string& name, bool force) {
    auto it = Find(name);
    if (it == m_entries.end()) {
        return;
    }
    GameCamera* camera = it->second.get();
    if (!force && camera == m_current) {
        return;
    }
    if (m_current != nullptr && m_active) {
        Deactivate();
    }
    m_current = camera;
    if (camera == nullptr || !m_active) {
        return;
    }
    SendHiddenMeshes(*camera);
    // A free-flying camera keeps where it was flown to unless the switch is forced.
    if (force || camera->GetKind() != kCameraKindFirstPerson) {
        camera->Reset();
    }
    Activate();
}

void CameraSet::Activate() {
    if (m_current == nullptr || m_holder == nullptr) {
        return;
    }
    if (m_registered != m_current) {
        if (m_registered != nullptr) {
            m_holder->RemoveCamera(m_registered);
        }
        m_holder->AddCamera(m_current);
        m_registered = m_current;
    }
    m_holder->SetActiveCamera(m_current, &m_current->GetShadowFocusBox());
}

void CameraSet::Deactivate() {
    if (m_current == nullptr) {
        return;
    }
    // Comes before the holder check, so the controller is told even in a set without a holder.
    if (GameCameraController* controller = m_current->GetController()) {
        controller->Deactivate();
    }
    if (m_holder == nullptr) {
        return;
    }
    if (m_registered != nullptr) {
        m_holder->RemoveCamera(m_registered);
        m_registered = nullptr;
    }
    // Another camera may have been made active in the meantime; that one is left alone.
    if (m_holder->GetActiveCamera() == m_current) {
        m_holder->SetActiveCamera(nullptr, nullptr);
    }
}

GameCamera* CameraSet::FindByName(const std::string& name) const {
    auto it = Find(name);
    return it != m_entries.end() ? it->second.get() : nullptr;
}

bool CameraSet::SwitchToKind(int32_t kind) {
    if (m_current != nullptr && m_current->GetKind() == kind) {
        return true;
    }
    // Entries run in name order, so among several cameras of the kind the first by name is taken.
    for (const Entry& entry : m_entries) {
        if (entry.second != nullptr && entry.second->GetKind() == kind) {
            SwitchTo(entry.first, false);
            return m_current != nullptr && m_current->GetKind() == kind;
        }
    }
    return false;
}

void CameraSet::ChooseDefaultByAspect(float aspect) {
    const std::string* best = nullptr;
    float bestDistance = 0.0f;
    for (const std::string& candidate : m_candidates) {
        const GameCamera* camera = FindByName(candidate);
        if (camera == nullptr) {
            continue;
        }
        // The difference is relative: for an aspect of 1.6, a camera of 1.333 is off by about
        // 0.167 and one of 1.778 by about 0.111, so the second wins. Equal distances keep the
        // earlier candidate.
        const float distance = std::fabs(aspect - camera->GetAspect()) / aspect;
        if (best == nullptr || distance < bestDistance) {
            best = &candidate;
            bestDistance = distance;
        }
    }
    if (best != nullptr) {
        m_defaultName = *best;
    }
}

const std::string& CameraSet::GetCurrentName() const {
    // The result is a reference, so the empty name has to outlive the call. A name taken from an
    // entry is only good until the entries change.
    static const std::string kNone;
    for (const Entry& entry : m_entries) {
        if (m_current != nullptr && entry.second.get() == m_current) {
            return entry.first;
        }
    }
    return kNone;
}

void CameraSet::SendHiddenMeshes(const GameCamera& camera) {
    if (m_messages == nullptr) {
        return;
    }
    // An empty id list is sent as well; SwitchTo calls this only on an active set.
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetInt(*payload, StringToken("IntValue"), 0);
    payload->Set(StringToken("IntListValue"), NewListPropertyValue(camera.GetHideIds()));
    KRIntrusivePointer<KRPropertyMapMessage> message(
        new KRPropertyMapMessage(MsgType::ToggleHiddenMeshes, payload.Get()));
    m_messages->Send(message.Get());
}
