/*
 * Turns begin, end and interrupt messages into entries of an interaction registry and runs the
 * begin and end operators of those that have them. OnMessage picks the handler by message type;
 * Begin adds an entry and runs its begin phase, while Finish finds one and removes it, with or
 * without the end phase. Operators may send further messages while they run, so m_running records
 * which interactions are in a phase, and a request against one of those is held until the phase
 * returns. Single-frame interactions are also listed in m_singleFrame, which
 * EndSingleFrameInteractions empties.
 */
#include "world/EntityInteractions.h"

#include "core/refs/EntityHandle.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "world/OperatorEntityInteraction.h"

#include <algorithm>
#include <array>

namespace {

const StringToken kInteractionsKeyFirst("FirstEntity");
const StringToken kInteractionsKeySecond("SecondEntity");
const StringToken kInteractionsKeyType("EntityInteractionType");
const StringToken kInteractionsKeySingleFrame("SingleFrame");

// The ids are given out when the message types register, so they are read at each use.
std::array<int32_t, 3> InteractionMessages() {
    return {MsgType::BeginEntityInteraction, MsgType::EndEntityInteraction,
            MsgType::InterruptEntityInteraction};
}

// A missing key yields an empty handle, so callers test the handle and not a pointer.
EntityHandle HandleIn(const KRPropertyMap& payload, const StringToken& key) {
    const EntityHandle* handle = payload.GetValueOrDefault<EntityHandle>(key, nullptr);
    return handle != nullptr ? *handle : EntityHandle();
}

} // namespace

// The reserve only sets starting capacity; the list can grow past it. With a null manager nothing
// is subscribed, yet the registry and the queries still work.
EntityInteractionListener::EntityInteractionListener(KRMessageManager* messages,
                                                     IEntityInteractionMaker* maker,
                                                     size_t singleFrameReserve)
    : KRUListener(messages), m_messages(messages), m_registry(maker) {
    m_singleFrame.reserve(singleFrameReserve);
    if (m_messages != nullptr) {
        for (int32_t type : InteractionMessages()) {
            m_messages->Subscribe(type, this);
        }
    }
}

EntityInteractionListener::~EntityInteractionListener() {
    if (m_messages != nullptr) {
        for (int32_t type : InteractionMessages()) {
            m_messages->Unsubscribe(type, this);
        }
    }
}

void EntityInteractionListener::OnMessage(KRMessage* message) {
    auto* request = dynamic_cast<KRPropertyMapMessage*>(message);
    const KRPropertyMap* payload = request != nullptr ? request->GetPayload() : nullptr;
    // Messages that carry no property map are dropped here, so the handlers can rely on a payload.
    if (payload == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::BeginEntityInteraction) {
        Begin(*payload);
    } else if (type == MsgType::EndEntityInteraction) {
        Finish(*payload, true);
    } else if (type == MsgType::InterruptEntityInteraction) {
        Finish(*payload, false);
    }
}

void EntityInteractionListener::Begin(const KRPropertyMap& payload) {
    const EntityHandle first = HandleIn(payload, kInteractionsKeyFirst);
    const EntityHandle second = HandleIn(payload, kInteractionsKeySecond);
    const int32_t* type = payload.GetValueOrDefault<int32_t>(kInteractionsKeyType, nullptr);
    // Both entities must still resolve, since a handle can keep a nonzero id after its entity is
    // gone. kTypeNone is refused because a search treats it as a wildcard.
    if (first.GetId() == 0 || second.GetId() == 0 || first.Get() == nullptr ||
        second.Get() == nullptr || type == nullptr || *type == kTypeNone) {
        return;
    }
    EntityInteractionRegistry::Query query;
    query.initiator = first;
    query.target = second;
    query.kind = *type;
    query.excludedKind = kTypeNone;
    // A repeated begin for the same pair and type is ignored: the running interaction stays and
    // its begin operators do not run again.
    if (m_registry.Find(query) != nullptr) {
        return;
    }
    EntityInteraction* interaction = m_registry.Add(first, second, *type);
    if (interaction == nullptr) {
        return;
    }
    // A fresh address: any slot still naming it is left from one dropped without our seeing.
    ForgetSingleFrame(interaction);
    // Remembered before the begin operators run, since they may end it at once.
    const bool* singleFrame = payload.GetValueOrDefault<bool>(kInteractionsKeySingleFrame, nullptr);
    if (singleFrame != nullptr && *singleFrame) {
        m_singleFrame.push_back(interaction);
    }
    // This must come last: the begin operators can end the interaction, so the pointer may be
    // stale once the call returns.
    RunPhase(interaction, Phase::Begin);
}

void EntityInteractionListener::Finish(const KRPropertyMap& payload, bool runEndOperators) {
    const EntityHandle first = HandleIn(payload, kInteractionsKeyFirst);
    const int32_t* type = payload.GetValueOrDefault<int32_t>(kInteractionsKeyType, nullptr);
    // Looser than Begin: the second entity is not checked here, and kTypeNone is let through to
    // match whichever type is found. One message finishes at most one interaction.
    if (first.GetId() == 0 || first.Get() == nullptr || type == nullptr) {
        return;
    }
    EntityInteractionRegistry::Query query;
    query.initiator = first;
    query.target = HandleIn(payload, kInteractionsKeySecond);
    query.kind = *type;
    query.excludedKind = kTypeNone;
    EntityInteraction* interaction = m_registry.Find(query);
    if (interaction == nullptr) {
        return;
    }
    if (Running* running = FindRunning(interaction)) {
        // Its own operators asked: it goes once they are done. One already ending stays so.
        if (running->phase == Phase::Begin && running->pending == Pending::None) {
            running->pending = runEndOperators ? Pending::End : Pending::Interrupt;
        }
        return;
    }
    EndAndRemove(interaction, runEndOperators);
}

void EntityInteractionListener::RunPhase(EntityInteraction* interaction, Phase phase) {
    auto* withOperators = dynamic_cast<OperatorEntityInteraction*>(interaction);
    if (withOperators == nullptr) {
        return;
    }
    // The entry must exist before the operators run, because Finish looks for it to decide whether
    // to defer. For example, a begin operator that sends an end message only sets pending to End;
    // after OnBegin returns, the entry is erased and EndAndRemove runs OnEnd. With an interrupt
    // instead, the interaction is removed without OnEnd.
    m_running.push_back(Running{interaction, phase, Pending::None});
    if (phase == Phase::Begin) {
        withOperators->OnBegin();
    } else {
        withOperators->OnEnd();
    }
    // The entry is found again: nested phases of other interactions come and go above it.
    const auto it = std::find_if(m_running.begin(), m_running.end(),
                                 [&](const Running& r) { return r.interaction == interaction; });
    const Pending pending = it != m_running.end() ? it->pending : Pending::None;
    if (it != m_running.end()) {
        m_running.erase(it);
    }
    // The operators may have caused the registry to drop the interaction, so it is looked up again
    // before use. Pending is set only during the begin phase, so an end phase never starts a
    // second one.
    if (pending != Pending::None && Holds(interaction)) {
        EndAndRemove(interaction, pending == Pending::End);
    }
}

// The single-frame slot is cleared first, so the frame pass cannot end the interaction again.
// Removal comes after the end operators, which still need the object and still find it in the
// registry.
void EntityInteractionListener::EndAndRemove(EntityInteraction* interaction, bool runEndOperators) {
    ForgetSingleFrame(interaction);
    if (runEndOperators) {
        RunPhase(interaction, Phase::End);
    }
    m_registry.Remove(interaction);
}

void EntityInteractionListener::EndSingleFrameInteractions() {
    // By index: an end operator may begin another single-frame interaction, which is ended
    // in this same pass.
    for (size_t i = 0; i < m_singleFrame.size(); ++i) {
        // The pointer is copied out and its slot cleared before anything runs, since an end
        // operator can append to the list and move its storage.
        EntityInteraction* interaction = m_singleFrame[i];
        m_singleFrame[i] = nullptr;
        if (interaction == nullptr || !Holds(interaction) || FindRunning(interaction) != nullptr) {
            continue;
        }
        EndAndRemove(interaction, true);
    }
    m_singleFrame.clear();
}

void EntityInteractionListener::ForgetSingleFrame(const EntityInteraction* interaction) {
    for (EntityInteraction*& slot : m_singleFrame) {
        if (slot == interaction) {
            slot = nullptr;
        }
    }
}

// Compares addresses without dereferencing the argument, so it may be asked about a pointer whose
// interaction is already gone.
bool EntityInteractionListener::Holds(const EntityInteraction* interaction) const {
    for (int32_t i = 0; i < m_registry.Count(); ++i) {
        if (m_registry.At(i) == interaction) {
            return true;
        }
    }
    return false;
}

EntityInteractionListener::Running*
EntityInteractionListener::FindRunning(const EntityInteraction* interaction) {
    for (Running& running : m_running) {
        if (running.interaction == interaction) {
            return &running;
        }
    }
    return nullptr;
}

// Cleared slots remain in the list until the frame pass ends, so its size would count too many.
size_t EntityInteractionListener::GetSingleFrameCount() const {
    return static_cast<size_t>(
        std::count_if(m_singleFrame.begin(), m_singleFrame.end(),
                      [](const EntityInteraction* slot) { return slot != nullptr; }));
}

bool EntityInteractionListener::HasInteraction(const EntityHandle& first,
                                               const EntityHandle& second, int32_t type) {
    EntityInteractionRegistry::Query query;
    query.initiator = first;
    query.target = second;
    query.kind = type;
    query.excludedKind = kTypeNone;
    return m_registry.Find(query) != nullptr;
}

bool EntityInteractionListener::HasInteractionAsInitiator(const EntityHandle& entity) {
    return m_registry.FindByInitiator(entity, kTypeNone) != nullptr;
}

bool EntityInteractionListener::HasInteractionAsTarget(const EntityHandle& entity) {
    return m_registry.FindByTarget(entity, kTypeNone) != nullptr;
}
