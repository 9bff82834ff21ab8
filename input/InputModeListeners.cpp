/*
 * Carries out the messages that change what a player's input does: the mode of each player's
 * handler set, the name of the interaction mode, and the items taken from or put back into the
 * tool well. Most requests are property maps that name players by a list or a single ID, and a
 * player's ID is the index of the handler set. The exclusive listener, the tool selector and the
 * item spawner never touch the sets; they send SetInputMode, which InputModeMessageListener
 * applies. The spawner reads results right after sending, so it needs its messages handled before
 * Send returns.
 */
#include "input/InputModeListeners.h"

#include "app/flow/StoryDataReads.h"
#include "core/refs/EntityHandle.h"
#include "input/ActiveHandlerList.h"
#include "input/TargetEntityLatch.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ListPropertyValues.h"
#include "properties/PropertyValueMakers.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"
#include "world/Entity.h"
#include "world/spawn/EntityBuildServices.h"

#include <algorithm>

namespace {

// The mode with input off. It is used when a request names no mode and for the players an
// exclusive request leaves out.
constexpr int32_t kInactiveMode = 1;

// Null for a null message as well as for one that carries no property map, so a caller that has
// tested the result may use the message.
const IKRPropertyContainer* PayloadOf(KRMessage* message) {
    auto* mapMessage = dynamic_cast<KRPropertyMapMessage*>(message);
    return mapMessage != nullptr ? mapMessage->GetPayload() : nullptr;
}

// A pointer and not a value, so that a missing key differs from a zero: player 0 and mode 0 are
// both real. It points into the map, so callers copy the number before a switch that could change
// the map.
const int32_t* IntIn(const IKRPropertyContainer& map, const char* key) {
    return map.GetValueOrDefault<int32_t>(StringToken(key), nullptr);
}

// An int list as the game writes it, or a vector of ints as data files may; false when the
// key holds neither.
bool ReadIdList(const IKRPropertyContainer& map, std::vector<int32_t>& ids) {
    const KRPropertyValueRef* holder = map.Get(StringToken("PlayerIDList"));
    if (holder == nullptr || !holder->HasValue()) {
        return false;
    }
    if (const auto* list = dynamic_cast<const IntListPropertyValue*>(holder->GetValue())) {
        // Appended, not assigned; the callers clear the list first.
        ids.insert(ids.end(), list->Payload().begin(), list->Payload().end());
        return true;
    }
    if (KRPropertyVector* vector = story_data::VectorOf(holder)) {
        for (int32_t i = 0; i < vector->Count(); ++i) {
            if (const int32_t* id = story_data::IntOf(vector->HolderAt(i))) {
                ids.push_back(*id);
            }
        }
        // True even if the vector was empty or held no ints. The request then addresses nobody,
        // which is not the same as naming no players at all. Elements that are not ints are passed
        // over.
        return true;
    }
    return false;
}

void SetPlayerList(KRPropertyMap& map, std::vector<int32_t> ids) {
    map.Set(StringToken("PlayerIDList"), NewListPropertyValue(std::move(ids)));
}

// A type of 0 is not sent. The message is held for the length of the send, and the callers keep
// their own reference to the map, so they can fill it again for the next request.
void SendRequest(KRMessageManager* manager, int32_t type, KRPropertyMap* map) {
    if (manager == nullptr || type == 0) {
        return;
    }
    KRIntrusivePointer<KRMessage> message(new KRPropertyMapMessage(type, map));
    manager->Send(message.Get());
}

} // namespace

// The list wins over the single ID: with a PlayerIDList of {1} and a PlayerID of 0 the result is
// {1}. False means that no player was named, which SetInputMode takes to mean everyone.
bool ReadPlayerIds(const IKRPropertyContainer& map, std::vector<int32_t>& ids) {
    ids.clear();
    if (ReadIdList(map, ids)) {
        return true;
    }
    if (const int32_t* id = IntIn(map, "PlayerID")) {
        ids.push_back(*id);
        return true;
    }
    return false;
}

InputModeMessageListener::InputModeMessageListener(KRMessageManager* manager,
                                                   PlayerHandlerSets sets,
                                                   std::unique_ptr<IModalInputLock> lock)
    : KRUListener(manager), m_sets(std::move(sets)), m_lock(std::move(lock)) {
    if (m_lock == nullptr) {
        // With the do-nothing lock in place SetInputMode can call m_lock without a test.
        m_lock = std::make_unique<NullModalInputLock>();
    }
    if (manager != nullptr) {
        manager->Subscribe(MsgType::SetInputMode, this);
        manager->Subscribe(MsgType::SwapInputModes, this);
    }
}

PlayerInputHandlerSet* InputModeMessageListener::Player(int32_t id) const {
    // Negative ids would index before the sets.
    return id >= 0 && static_cast<size_t>(id) < m_sets.size() ? m_sets[id] : nullptr;
}

InputModeMessageListener::~InputModeMessageListener() = default;

void InputModeMessageListener::OnMessage(KRMessage* message) {
    const IKRPropertyContainer* request = PayloadOf(message);
    if (message == nullptr || request == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::SetInputMode) {
        SetInputMode(*request);
    } else if (message->GetTypeId() == MsgType::SwapInputModes) {
        SwapInputModes(*request);
    }
}

// There are three cases. Without an InputMode every player goes to the inactive mode, whoever the
// request names; with a mode but no players everyone switches; otherwise only those listed do.
// With two sets, mode 5 and the list {0, 7}, player 0 switches and 7 is passed over. The lock sees
// the request before any mode changes.
void InputModeMessageListener::SetInputMode(const IKRPropertyContainer& request) {
    m_lock->ForgetSaved(request);
    const int32_t* subMode = IntIn(request, "SubMode");
    const int32_t layer = subMode != nullptr ? *subMode : 0;
    const int32_t* mode = IntIn(request, "InputMode");
    if (mode == nullptr) {
        for (PlayerInputHandlerSet* set : m_sets) {
            set->SetMode(kInactiveMode, layer);
        }
        return;
    }
    const int32_t target = *mode;
    if (!ReadPlayerIds(request, m_ids)) {
        for (PlayerInputHandlerSet* set : m_sets) {
            set->SetMode(target, layer);
        }
        return;
    }
    // Taken out while switching: a request sent meanwhile reads into a list of its own.
    std::vector<int32_t> ids;
    ids.swap(m_ids);
    for (const int32_t id : ids) {
        if (PlayerInputHandlerSet* set = Player(id)) {
            set->SetMode(target, layer);
        }
    }
    // The emptied buffer goes back to the member so that the next request can use its storage.
    // Whatever a nested request left in m_ids goes away with the local.
    ids.clear();
    m_ids.swap(ids);
}

// Moves only the players now in the named mode: from 12 to 2 switches those building and leaves
// the others alone. The comparison looks at layer 0 even when SubMode names another layer for the
// switch. A missing InputMode means mode 0 here, not the inactive mode as in SetInputMode.
void InputModeMessageListener::SwapInputModes(const IKRPropertyContainer& request) {
    const int32_t* previous = IntIn(request, "PreviousInputMode");
    if (previous == nullptr) {
        return;
    }
    const int32_t from = *previous;
    const int32_t* subMode = IntIn(request, "SubMode");
    const int32_t* mode = IntIn(request, "InputMode");
    const int32_t layer = subMode != nullptr ? *subMode : 0;
    const int32_t target = mode != nullptr ? *mode : 0;
    for (PlayerInputHandlerSet* set : m_sets) {
        if (set->GetMode(0) == from) {
            set->SetMode(target, layer);
        }
    }
}

// m_saved takes its size from the member, because the parameter has been moved from by then;
// m_sets must therefore stay declared before m_saved. The value -1 means that nothing is saved.
InputModeSaveListener::InputModeSaveListener(KRMessageManager* manager, PlayerHandlerSets sets)
    : KRUListener(manager), m_sets(std::move(sets)), m_saved(m_sets.size(), -1) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::SaveInputModes, this);
        manager->Subscribe(MsgType::RestoreInputModes, this);
    }
}

int32_t InputModeSaveListener::GetSaved(int32_t player) const {
    return player >= 0 && static_cast<size_t>(player) < m_saved.size() ? m_saved[player] : -1;
}

void InputModeSaveListener::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::SaveInputModes) {
        for (size_t i = 0; i < m_sets.size(); ++i) {
            // A second save before a restore replaces the first; there is no stack of saved modes.
            m_saved[i] = m_sets[i]->GetMode(0);
        }
    } else if (message->GetTypeId() == MsgType::RestoreInputModes) {
        for (size_t i = 0; i < m_sets.size(); ++i) {
            if (m_saved[i] != -1) {
                const int32_t mode = m_saved[i];
                // Cleared before the switch. A restore sent while the mode changes then finds
                // nothing to repeat, and a save made in that time is not wiped afterwards.
                m_saved[i] = -1;
                m_sets[i]->SetMode(mode, 0);
            }
        }
    }
}

ExclusiveInputModeListener::ExclusiveInputModeListener(KRMessageManager* manager,
                                                       int32_t playerCount)
    : KRUListener(manager), m_count(std::max(0, playerCount)), m_named(new KRPropertyMap()),
      m_others(new KRPropertyMap()) {
    // The others' mode never changes, so it is set once here; only their player list is written
    // per request.
    KRPropertyMap::SetInt(*m_others, StringToken("InputMode"), kInactiveMode);
    if (manager != nullptr) {
        manager->Subscribe(MsgType::SetExclusiveInputMode, this);
    }
}

ExclusiveInputModeListener::~ExclusiveInputModeListener() = default;

// Splits the players in two and sends one SetInputMode for each part. With four players, mode 5
// and the list {2}, player 2 gets mode 5 and players 0, 1 and 3 get mode 1. If the request names
// no player both lists are empty, and as an empty list addresses nobody, no mode changes.
void ExclusiveInputModeListener::OnMessage(KRMessage* message) {
    const IKRPropertyContainer* request = PayloadOf(message);
    if (request == nullptr || message->GetTypeId() != MsgType::SetExclusiveInputMode) {
        return;
    }
    const int32_t* mode = IntIn(*request, "InputMode");
    if (mode == nullptr) {
        return;
    }
    KRPropertyMap::SetInt(*m_named, StringToken("InputMode"), *mode);
    std::vector<int32_t> named;
    std::vector<int32_t> others;
    m_ids.clear();
    if (ReadIdList(*request, m_ids)) {
        for (int32_t id = 0; id < m_count; ++id) {
            // Going through the known IDs, and not through the request's list, drops unknown and
            // repeated ones.
            const bool listed = std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end();
            (listed ? named : others).push_back(id);
        }
    } else if (const int32_t* player = IntIn(*request, "PlayerID")) {
        for (int32_t id = 0; id < m_count; ++id) {
            (id == *player ? named : others).push_back(id);
        }
    }
    SetPlayerList(*m_named, std::move(named));
    SetPlayerList(*m_others, std::move(others));
    SendRequest(GetManager(), MsgType::SetInputMode, m_named.Get());
    SendRequest(GetManager(), MsgType::SetInputMode, m_others.Get());
}

ToolSelector::ToolSelector(KRMessageManager* manager)
    : KRUListener(manager), m_request(new KRPropertyMap()), m_shovel("Shovel"),
      m_buildSound("Play_Tool_UI_SelectBuildTool"), m_toolSound("Play_Tool_UI_SelectTool") {
    // The numbers are the modes that InputModeTableBuilder fills, so the two must be changed
    // together. The names are what a click's ToolID is compared with.
    static constexpr std::pair<const char*, int32_t> kTools[] = {
        {"Hand", 2},
        {"Brush", 5},
        {"Soapy_Brush", 7},
        {"Muddy_Hand", 8},
        {"Hose", 6},
        {"Shovel", 12},
        {"Bubbles", 9},
        {"Animal_Caller", 15},
        {"Animal_Repellent", 16},
        {"Sleep_Tool", 28},
        {"Bottle", 17},
        {"Delete", 24},
        {"Camera", 26},
        {"PoopVac", 27},
        {"Treasure_Finder", 29},
        {"Medical_Scanner", 19},
        {"Smoke_Canister", 30},
    };
    for (const auto& [name, mode] : kTools) {
        m_tools.emplace_back(StringToken(name), mode);
    }
    if (manager != nullptr) {
        manager->Subscribe(MsgType::ToolWellCursorClicked, this);
    }
}

ToolSelector::~ToolSelector() = default;

// The -1 makes OnMessage drop the click of an unknown tool, with neither a switch nor a sound.
int32_t ToolSelector::FindMode(const StringToken& tool) const {
    for (const auto& [name, mode] : m_tools) {
        if (name == tool) {
            return mode;
        }
    }
    return -1;
}

// A click on "Hose" by player 1 sends SetInputMode with mode 6 for that player and then plays the
// tool sound. "Shovel" leads to mode 12, has its own sound and ends the camera's follow first. A
// click without a PlayerID counts as player 0's.
void ToolSelector::OnMessage(KRMessage* message) {
    const IKRPropertyContainer* request = PayloadOf(message);
    if (request == nullptr || message->GetTypeId() != MsgType::ToolWellCursorClicked) {
        return;
    }
    StringToken tool;
    if (!story_data::NameOf(request->Get(StringToken("ToolID")), tool)) {
        return;
    }
    const int32_t mode = FindMode(tool);
    if (mode < 0) {
        return;
    }
    const int32_t* player = IntIn(*request, "PlayerID");
    KRPropertyMap::SetInt(*m_request, StringToken("PlayerID"), player != nullptr ? *player : 0);
    KRPropertyMap::SetInt(*m_request, StringToken("InputMode"), mode);
    const StringToken& sound = tool == m_shovel ? m_buildSound : m_toolSound;
    if (tool == m_shovel && GetManager() != nullptr) {
        // The build slots are seen from the stage view, not from behind a followed animal: the
        // follow ends as building begins, as the player's own key to stop following ends it.
        KRIntrusivePointer<KRMessage> stop(new KRMessage(MsgType::StopAutoTracking));
        GetManager()->Send(stop.Get());
    }
    SendRequest(GetManager(), MsgType::SetInputMode, m_request.Get());
    if (GetManager() != nullptr && MsgType::PlayUISound != 0) {
        KRIntrusivePointer<KRMessage> play(new StringTokenMessage(MsgType::PlayUISound, sound));
        GetManager()->Send(play.Get());
    }
}

InteractionModeListener::InteractionModeListener(KRMessageManager* manager, StringToken* mode,
                                                 int32_t player)
    : KRUListener(manager), m_mode(mode), m_player(player) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::SetInteractionMode, this);
    }
}

void InteractionModeListener::OnMessage(KRMessage* message) {
    const IKRPropertyContainer* request = PayloadOf(message);
    if (request == nullptr || m_mode == nullptr ||
        message->GetTypeId() != MsgType::SetInteractionMode) {
        return;
    }
    StringToken mode;
    // An empty name is refused, so the current mode stays instead of being blanked.
    if (!story_data::NameOf(request->Get(StringToken("InteractionMode")), mode) || mode.IsEmpty()) {
        return;
    }
    m_ids.clear();
    // Either way of naming the player is enough: with the list {1} and a PlayerID of 0, players 0
    // and 1 both take the mode. Unlike in SetInputMode, a request that names no player reaches
    // nobody.
    bool addressed = ReadIdList(*request, m_ids) &&
                     std::find(m_ids.begin(), m_ids.end(), m_player) != m_ids.end();
    if (!addressed) {
        const int32_t* player = IntIn(*request, "PlayerID");
        addressed = player != nullptr && *player == m_player;
    }
    if (addressed) {
        *m_mode = mode;
    }
}

namespace {

// Names the entities a spawn request's operators are applied to. Weakly: the spawn request's
// values, this operator among them, are copied into the entity it builds.
class SpawnedEntityCatcher final : public IPropertyMapOperator {
public:
    bool Apply(IKRPropertyContainer& container) override {
        if (auto* entity = dynamic_cast<Entity*>(&container)) {
            caught.emplace_back(entity, nullptr);
        }
        return true;
    }
    std::vector<EntityHandle> caught;
};

// The mode that carries an object while the action button is held.
constexpr int32_t kCarryMode = 10;

} // namespace

ToolWellItemSpawner::ToolWellItemSpawner(KRMessageManager* manager, int32_t player,
                                         IEntityRemoval* removal)
    : KRUListener(manager), m_player(player), m_removal(removal) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::ToolWellItemClicked, this);
    }
}

ToolWellItemSpawner::~ToolWellItemSpawner() {
    if (GetManager() != nullptr) {
        GetManager()->Unsubscribe(MsgType::ToolWellItemClicked, this);
    }
}

// Each player has a spawner and all hear the click, so each first checks that it is meant. The
// item is then built, marked, put on the cursor in carry mode and checked. Each step relies on the
// message before it having been handled.
void ToolWellItemSpawner::OnMessage(KRMessage* message) {
    const IKRPropertyContainer* request = PayloadOf(message);
    if (request == nullptr || message->GetTypeId() != MsgType::ToolWellItemClicked ||
        GetManager() == nullptr) {
        return;
    }
    // A press that names no player is the first player's: one item, not one for every player.
    const int32_t* player = IntIn(*request, "PlayerID");
    KRUnicodeString item;
    if ((player != nullptr ? *player : 0) != m_player ||
        !story_data::WideTextAt(*request, StringToken("PlayerInventoryItemTemplate"), item) ||
        item.GetLength() == 0) {
        return;
    }
    KRIntrusivePointer<SpawnedEntityCatcher> catcher(new SpawnedEntityCatcher());
    KRIntrusivePointer<KRPropertyMap> spawn(new KRPropertyMap());
    KRPropertyMap::SetUnicodeString(*spawn, StringToken("Description"), item);
    KRPropertyMap::SetUnicodeString(*spawn, StringToken("DescriptionName"), item);
    // The catcher travels with the request as one of its operators, which is how the new entity
    // gets back here: the request itself returns nothing.
    spawn->Set(StringToken("PropertyMapOperators"),
               KRPropertyValueRef::Make(new OperatorObjectValue(catcher.Get())));
    SendRequest(GetManager(), MsgType::SpawnInstanceCappedEntityWithOperators, spawn.Get());
    // Nothing caught means that no entity was built, and the player's mode is left as it was.
    Entity* entity = catcher->caught.empty() ? nullptr : catcher->caught.front().Get();
    if (entity == nullptr) {
        return;
    }
    // Held across the messages below and the removal, which may let other references go.
    const KRIntrusivePointer<Entity> keep(entity);
    // The entity got a copy of the request's values, and without this it would go on carrying the
    // catcher.
    entity->Remove(StringToken("PropertyMapOperators"));
    // The mark by which ToolWellReturnListener later knows that the item may go back into the
    // well.
    KRPropertyMap::SetBool(*entity->GetPropertyMap(), StringToken("ToolWellSource"), true);
    // The carry mode first: the general mode's switch would put down what it carried.
    KRIntrusivePointer<KRPropertyMap> mode(new KRPropertyMap());
    KRPropertyMap::SetInt(*mode, StringToken("InputMode"), kCarryMode);
    KRPropertyMap::SetInt(*mode, StringToken("PlayerID"), m_player);
    SendRequest(GetManager(), MsgType::SetInputMode, mode.Get());
    KRIntrusivePointer<KRPropertyMap> carry(new KRPropertyMap());
    KRPropertyMap::SetInt(*carry, StringToken("PlayerID"), m_player);
    KRPropertyMap::SetEntityHandle(*carry, StringToken("Entity"), EntityHandle(entity, nullptr));
    SendRequest(GetManager(), MsgType::PutEntityOnCursor, carry.Get());
    // The entity's own flag is the only sign of whether the message led to a pick-up.
    const bool* onCursor = entity->GetValueOrDefault<bool>(StringToken("OnCursor"), nullptr);
    // An item no pick-up took would lie where it was made, counted against the caps, with no
    // press of the player's putting it there.
    if ((onCursor == nullptr || !*onCursor) && m_removal != nullptr) {
        m_removal->RemoveEntity(entity);
    }
}

ToolWellReturnListener::ToolWellReturnListener(KRMessageManager* manager, IEntityRemoval* world,
                                               int32_t player, ICarriedEntityHolder* carried)
    : KRUListener(manager), m_world(world), m_player(player), m_carried(carried) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::ToolWellItemReleased, this);
    }
}

void ToolWellReturnListener::OnMessage(KRMessage* message) {
    const IKRPropertyContainer* request = PayloadOf(message);
    if (request == nullptr || message->GetTypeId() != MsgType::ToolWellItemReleased ||
        m_world == nullptr || m_carried == nullptr) {
        return;
    }
    // A release without a PlayerID is taken up by every player's listener, each looking at its own
    // carried entity, whereas the spawner gives such a message to player 0.
    const int32_t* player = IntIn(*request, "PlayerID");
    if (player != nullptr && *player != m_player) {
        return;
    }
    Entity* carried = m_carried->GetCarried();
    IKRPropertyContainer* properties = carried != nullptr ? carried->GetPropertyMap() : nullptr;
    const KRPropertyValueRef* source =
        properties != nullptr ? properties->Get(StringToken("ToolWellSource")) : nullptr;
    // Only the presence of a value is tested, not whether it is true. Entities without the mark
    // are left in the player's hand.
    if (source == nullptr || !source->HasValue()) {
        return;
    }
    // The holder is cleared after the removal and asks its latch again. If the latch no longer
    // yields the entity by then, ClearCarried returns without sending anything.
    m_world->RemoveEntity(carried);
    m_carried->ClearCarried();
}

Entity* LatchCarriedEntityHolder::GetCarried() const {
    // A released latch counts as carrying nothing, whatever target it may still name.
    if (m_latch == nullptr || m_latch->IsReleased()) {
        return nullptr;
    }
    return m_latch->GetTarget().Get();
}

void LatchCarriedEntityHolder::ClearCarried() {
    Entity* carried = GetCarried();
    if (carried == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyMap> off(new KRPropertyMap());
    KRPropertyMap::SetEntityHandle(*off, StringToken("EntityHandle"),
                                   EntityHandle(carried, nullptr));
    SendRequest(m_manager, MsgType::TakeEntityOffCursor, off.Get());
    // Asked again because the message may already have led to the release. Only if the same entity
    // is still held are the flag and the latch cleared here, so a new target taken in the meantime
    // is not let go.
    if (GetCarried() == carried) {
        KRPropertyMap::SetBool(*carried->GetPropertyMap(), StringToken("OnCursor"), false);
        m_latch->ReleaseTarget();
    }
}

void BuildServicesEntityRemoval::RemoveEntity(Entity* entity) {
    // Without a builder the call does nothing, and the entity stays in the world.
    if (m_builder != nullptr && entity != nullptr) {
        m_builder->DeleteEntity(entity);
    }
}
