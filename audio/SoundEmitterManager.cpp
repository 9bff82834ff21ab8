/*
 * Keeps sound emitters in named groups, updates them on each call of Update and lends one-time
 * emitters from a pool filled in the constructor. An emitter has one owner at a time, a group's
 * map or the free list: AcquireOneTimeEmitter moves it from the list into the one-time group, and
 * the "SoundFinishedPlaying" message with its name moves it back and tells the release listeners.
 * Pointers handed out are borrowed and die with the emitter.
 */
#include "audio/SoundEmitterManager.h"

#include "audio/SoundSystem.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"

#include <algorithm>
#include <string>

const StringToken& SoundEmitterManager::DefaultGroup() {
    static const StringToken group("7306C585-31D9-4EC2-B402-09285864D674");
    return group;
}

const StringToken& SoundEmitterManager::OneTimeGroup() {
    static const StringToken group("OneTimeUseSpotEmitters!!!");
    return group;
}

// The stop count starts at the system's present value, so a StopAll from before this manager
// existed does not set off a resume in the first Update.
SoundEmitterManager::SoundEmitterManager(SoundSystem* system, KRMessageManager* messages,
                                         IIdSource* ids, SoundEmitterFactory* factory,
                                         const FrameClock* clock)
    : KRUListener(messages), m_system(system), m_messages(messages), m_factory(factory), m_ids(ids),
      m_clock(clock), m_stopsSeen(system != nullptr ? system->GetStopAllCount() : 0) {
    CreateGroup(DefaultGroup());
    m_free.clear();
    // Without a factory the pool stays empty and AcquireOneTimeEmitter returns null. A failed
    // creation leaves a gap in the numbers: if n = 7 alone fails, 49 emitters are free and none is
    // called "OneTimeUseSpotEmitter7".
    for (int32_t n = 1; n <= kPoolSize && m_factory != nullptr; ++n) {
        std::unique_ptr<SoundEmitter> emitter(
            m_factory->CreateSpot(StringToken("SpotEmitter"), m_system, m_ids));
        if (emitter == nullptr) {
            continue;
        }
        emitter->SetOneTime(true);
        // The name is the key in the one-time group and what the finished message is matched by,
        // so it has to be unique within the pool.
        emitter->SetName(StringToken(("OneTimeUseSpotEmitter" + std::to_string(n)).c_str()));
        m_free.push_back(std::move(emitter));
    }
    if (m_messages != nullptr) {
        m_messages->Subscribe(MsgType::SoundFinishedPlaying, this);
    }
}

SoundEmitterManager::~SoundEmitterManager() {
    // Area emitters leave the listener list as they go; nobody is told any more.
    m_releaseListeners.clear();
    Groups groups;
    groups.swap(m_groups);
    groups.clear();
    m_free.clear();
    if (m_messages != nullptr) {
        m_messages->Unsubscribe(MsgType::SoundFinishedPlaying, this);
    }
}

void SoundEmitterManager::Update() {
    const float dt = m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
    // Everything was stopped: what is on plays again. One-time sounds were done with.
    if (m_system != nullptr && m_system->GetStopAllCount() != m_stopsSeen) {
        // One resume covers any number of stops since the last frame: a count that went from 3 to
        // 5 is stored as 5 and handled once.
        m_stopsSeen = m_system->GetStopAllCount();
        for (auto& [groupName, group] : m_groups) {
            for (auto& [name, emitter] : group) {
                if (!emitter->IsOneTime()) {
                    emitter->ResumeAfterStopAll();
                }
            }
        }
    }
    for (auto& [groupName, group] : m_groups) {
        for (auto& [name, emitter] : group) {
            emitter->Update(dt);
        }
    }
    ApplyEmitterState();
}

// The emitter is filed under the name it has now. Renamed later, it would stay under the old key,
// where RemoveEmitter, which looks up the current name, does not find it.
void SoundEmitterManager::AddEmitter(SoundEmitter* emitter, const StringToken& group) {
    if (emitter == nullptr) {
        return;
    }
    CreateGroup(group);
    Group& members = m_groups[group];
    auto found = members.find(emitter->GetName());
    if (found != members.end()) {
        // Already held: replacing it with itself would delete it.
        if (found->second.get() == emitter) {
            return;
        }
        found->second.reset(emitter);
        return;
    }
    members.emplace(emitter->GetName(), std::unique_ptr<SoundEmitter>(emitter));
}

// The name finds the candidate and the pointer decides, so a namesake in another group is left
// alone. Erasing the entry deletes the emitter; the caller's pointer is dead afterwards.
void SoundEmitterManager::RemoveEmitter(SoundEmitter* emitter) {
    if (emitter == nullptr) {
        return;
    }
    for (auto& [groupName, group] : m_groups) {
        auto found = group.find(emitter->GetName());
        if (found != group.end() && found->second.get() == emitter) {
            group.erase(found);
            return;
        }
    }
}

void SoundEmitterManager::RemoveEmitterByName(const StringToken& name) {
    for (auto& [groupName, group] : m_groups) {
        auto found = group.find(name);
        if (found != group.end()) {
            group.erase(found);
            return;
        }
    }
}

bool SoundEmitterManager::CreateGroup(const StringToken& group) {
    return m_groups.try_emplace(group).second;
}

void SoundEmitterManager::DeleteGroup(const StringToken& group) {
    auto found = m_groups.find(group);
    if (found == m_groups.end()) {
        return;
    }
    // Out of the map first: an area emitter leaving tells the manager on its way.
    Group members;
    members.swap(found->second);
    m_groups.erase(found);
    members.clear();
}

SoundEmitter* SoundEmitterManager::AcquireOneTimeEmitter() {
    if (m_free.empty()) {
        return nullptr;
    }
    std::unique_ptr<SoundEmitter> emitter = std::move(m_free.back());
    m_free.pop_back();
    // Taken before the move, which leaves emitter null. The borrower must not delete it: the
    // one-time group owns it from here on.
    SoundEmitter* lent = emitter.get();
    CreateGroup(OneTimeGroup());
    m_groups[OneTimeGroup()][lent->GetName()] = std::move(emitter);
    return lent;
}

// Removing first keeps a listener in the list once, so it is told once per release; adding it
// again moves it to the end.
void SoundEmitterManager::AddReleaseListener(SoundEmitterReleaseListener* listener) {
    RemoveReleaseListener(listener);
    m_releaseListeners.push_back(listener);
}

void SoundEmitterManager::RemoveReleaseListener(SoundEmitterReleaseListener* listener) {
    auto found = std::find(m_releaseListeners.begin(), m_releaseListeners.end(), listener);
    if (found != m_releaseListeners.end()) {
        m_releaseListeners.erase(found);
    }
}

void SoundEmitterManager::ApplyEmitterState() {
    for (auto& [groupName, group] : m_groups) {
        for (auto& [name, emitter] : group) {
            emitter->ApplyObstructionOcclusion(0);
            emitter->ApplyEnvironment();
        }
    }
}

void SoundEmitterManager::SetEmitterActive(const StringToken& name, bool active) {
    if (SoundEmitter* emitter = FindEmitter(name)) {
        emitter->SetActive(active);
    }
}

void SoundEmitterManager::SetGroupActive(const StringToken& group, bool active) {
    auto found = m_groups.find(group);
    if (found == m_groups.end()) {
        return;
    }
    for (auto& [name, emitter] : found->second) {
        emitter->SetActive(active);
    }
}

SoundEmitter* SoundEmitterManager::FindEmitter(const StringToken& name) const {
    for (const auto& [groupName, group] : m_groups) {
        auto found = group.find(name);
        if (found != group.end()) {
            return found->second.get();
        }
    }
    return nullptr;
}

const SoundEmitterManager::Group* SoundEmitterManager::GetGroup(const StringToken& group) const {
    auto found = m_groups.find(group);
    return found != m_groups.end() ? &found->second : nullptr;
}

bool SoundEmitterManager::IsEmitterInGroup(const StringToken& name,
                                           const StringToken& group) const {
    const Group* members = GetGroup(group);
    return members != nullptr && members->count(name) != 0;
}

// A finished sound is searched for by name in the one-time group alone, so the end of an ordinary
// emitter's sound changes nothing here.
void SoundEmitterManager::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::SoundFinishedPlaying) {
        return;
    }
    const auto* named = dynamic_cast<const StringTokenMessage*>(message);
    if (named == nullptr) {
        return;
    }
    auto group = m_groups.find(OneTimeGroup());
    if (group == m_groups.end()) {
        return;
    }
    auto found = group->second.find(named->GetValue());
    if (found == group->second.end()) {
        return;
    }
    SoundEmitter* emitter = found->second.get();
    // Moved to the pool before the entry is erased, since erasing an entry that still owned the
    // emitter would delete it. The listeners hear of it afterwards, when the emitter is already
    // free to be lent again.
    m_free.push_back(std::move(found->second));
    group->second.erase(found);
    // A copy: a listener may leave the list while it is told.
    const std::vector<SoundEmitterReleaseListener*> listeners = m_releaseListeners;
    for (SoundEmitterReleaseListener* listener : listeners) {
        listener->OnEmitterReleased(emitter);
    }
}
