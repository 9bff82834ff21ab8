/*
 * Layers a behaviour file onto the setting's map, runs the setting's updatables, tracks entities
 * by group, switches play modes and makes percentage draws. Play modes carry the most state: a
 * request ends the current mode, announces the new one and runs its operators, while requests made
 * during that work are queued rather than nested. Tracked groups fill from world messages or from
 * Offer, and both ways pass the same test and capacity check. Missing data, such as an absent list
 * or a null roster, leaves the part concerned idle instead of failing.
 */
#include "world/SettingServices.h"

#include "app/flow/StoryDataReads.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"
#include "world/Entity.h"
#include "world/RandomSource.h"
#include "world/WorldKeys.h"

#include <new>

namespace {

const StringToken& SettingServicesFoliage() {
    static const StringToken name("Foliage");
    return name;
}

// The file name under the key, in any text type data writes a path in.
bool SettingServicesFileName(const IKRPropertyContainer& map, const StringToken& key,
                             KRUnicodeString& out) {
    UnicodeStringToken path;
    // A value that is no path and an empty path both count as no file name.
    if (!story_data::PathOf(map.Get(key), path) || path.IsEmpty()) {
        return false;
    }
    out = KRUnicodeString(path.CStr());
    return !out.IsEmpty();
}

bool SettingServicesPlayModeId(const IKRPropertyContainer& map, uint32_t& out) {
    if (const auto* id = map.GetValueOrDefault<uint32_t>(kWorldKeyPlayModeID, nullptr)) {
        out = *id;
        return true;
    }
    // A signed id keeps its bits, so -1 reads as 4294967295. Lookup and comparison of modes use
    // the unsigned form.
    if (const auto* id = map.GetValueOrDefault<int32_t>(kWorldKeyPlayModeID, nullptr)) {
        out = static_cast<uint32_t>(*id);
        return true;
    }
    return false;
}

// Applies each operator of the list under the key to the map, in order.
void SettingServicesRunOperators(IKRPropertyContainer& map, const StringToken& key) {
    KRIntrusivePointer<KRPropertyVector> list;
    if (!map.GetVectorOr(list, key, {}) || list.Get() == nullptr) {
        return;
    }
    // Held, so an operator that rewrites the map cannot free the list under the walk.
    for (int32_t i = 0; i < list->Count(); ++i) {
        // Count() is read again on each pass, so the walk follows a list that an operator
        // lengthens or shortens. Entries that hold no operator are skipped.
        KRPropertyValueRef* holder = list->HolderAt(i);
        const auto* op =
            PayloadAs<OperatorObjectValue>(holder != nullptr ? holder->GetValue() : nullptr);
        if (op != nullptr && op->Get() != nullptr) {
            // Applying an operator may remove its own entry from the list; this reference keeps it
            // alive until Apply returns.
            KRIntrusivePointer<IPropertyMapOperator> keep(op->Get());
            keep->Apply(map);
        }
    }
}

} // namespace

bool SettingBehaviorMapService::Apply(LayeredPropertyMap& settingMap) {
    KRIntrusivePointer<IKRPropertyContainer> behaviors;
    if (!settingMap.GetMapOr(behaviors, kWorldKeySettingBehaviorMap, {}) ||
        behaviors.Get() == nullptr) {
        return false;
    }
    KRUnicodeString file;
    if (m_loader == nullptr || !SettingServicesFileName(*behaviors, m_key, file)) {
        return false;
    }
    // Loaded synchronously because the layer is attached right below.
    KRIntrusivePointer<IKRPropertyContainer> layer =
        m_loader->RequestPropertyMap(UnicodeStringToken(file), kResourceLoadSynchronous);
    if (layer.Get() == nullptr) {
        return false;
    }
    settingMap.AddParent(layer.Get());
    // Written to the behaviour map, not to the setting map itself, and only after the layer is
    // attached, so a failed load leaves no note.
    KRPropertyMap::SetUnicodeString(*behaviors, kWorldKeyLoadedSettingFile, file);
    return true;
}

SettingUpdatableList::SettingUpdatableList(ISettingUpdatableMaker& maker,
                                           KRMessageManager* messages,
                                           IKRPropertyContainer* settingMap) {
    // A braced list is evaluated left to right, so the makers run in this order, which UpdateAll
    // and the destructor then follow.
    std::unique_ptr<IKRUpdatable> made[] = {
        maker.MakeChallengeTimer(messages), maker.MakeChallengeScore(messages),
        maker.MakeChallengeProgress(messages), maker.MakePlaysetPanel(messages, settingMap)};
    for (auto& object : made) {
        // Nulls are left out here, so UpdateAll can call each object without a check. With only a
        // score and a panel made, Count() is 2.
        if (object != nullptr) {
            m_objects.push_back(std::move(object));
        }
    }
}

SettingUpdatableList::~SettingUpdatableList() {
    // Reset one by one from the front, because the vector itself promises no order of destruction.
    for (auto& object : m_objects) {
        object.reset();
    }
    m_objects.clear();
}

void SettingUpdatableList::UpdateAll() {
    for (auto& object : m_objects) {
        object->Update();
    }
}

bool EntityGroupMembershipTest::Test(Entity& entity) {
    return m_roster != nullptr && m_roster->Contains(m_group, entity.GetDescriptionName());
}

TrackedEntityGroup::TrackedEntityGroup(KRMessageManager* messages,
                                       std::unique_ptr<IEntityMembershipTest> test,
                                       int32_t capacity)
    : KRUListener(messages), m_test(std::move(test)), m_capacity(capacity) {
    // A negative capacity cast to size_t would ask for a huge block. With zero or less nothing is
    // reserved, and Offer turns every entity away.
    if (capacity > 0) {
        m_members.reserve(static_cast<size_t>(capacity));
    }
    if (messages != nullptr) {
        messages->Subscribe(MsgType::EntityAddedToWorld, this);
        messages->Subscribe(MsgType::EntityRemovedFromWorld, this);
    }
}

void TrackedEntityGroup::Offer(const EntityHandle& handle) {
    Entity* entity = handle.Get();
    // Room is checked before the test, so a full group doesn't run it. With capacity 100 the 101st
    // entity is refused and not remembered: a place that frees up later goes to the next one
    // offered.
    if (entity == nullptr || Count() >= m_capacity || m_test == nullptr || !m_test->Test(*entity)) {
        return;
    }
    // An entity may be offered by hand and also announced by a message; the id check keeps it to
    // one place.
    for (const EntityHandle& member : m_members) {
        if (member.GetId() == handle.GetId()) {
            return;
        }
    }
    m_members.push_back(handle);
}

void TrackedEntityGroup::OnMessage(KRMessage* message) {
    const auto* carried = dynamic_cast<const EntityHandleMessage*>(message);
    if (carried == nullptr) {
        return;
    }
    const EntityHandle handle = carried->GetEntityHandle();
    if (message->GetTypeId() == MsgType::EntityAddedToWorld) {
        Offer(handle);
        return;
    }
    // Any other handle message counts as a removal, as only two types are subscribed. Offer keeps
    // ids unique, so the first match is the only one.
    for (size_t i = 0; i < m_members.size(); ++i) {
        if (m_members[i].GetId() == handle.GetId()) {
            m_members.erase(m_members.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

TrackedEntityGroups::TrackedEntityGroups(KRMessageManager* messages, IEntityGroupRoster* roster) {
    // If this allocation fails the test is null and the group admits nothing. If the group's own
    // allocation fails, Add ignores the null and Find returns null for the name.
    std::unique_ptr<IEntityMembershipTest> test(
        new (std::nothrow) EntityGroupMembershipTest(roster, SettingServicesFoliage()));
    Add(SettingServicesFoliage(),
        std::unique_ptr<TrackedEntityGroup>(
            new (std::nothrow) TrackedEntityGroup(messages, std::move(test), kFoliageCapacity)));
}

// The pointer is borrowed. It survives the adding of other groups, but not an Add under the same
// name, which destroys the old group.
TrackedEntityGroup* TrackedEntityGroups::Find(const StringToken& name) const {
    for (const auto& entry : m_groups) {
        if (entry.first == name) {
            return entry.second.get();
        }
    }
    return nullptr;
}

void TrackedEntityGroups::Add(const StringToken& name, std::unique_ptr<TrackedEntityGroup> group) {
    if (group == nullptr) {
        return;
    }
    for (auto& entry : m_groups) {
        if (entry.first == name) {
            entry.second = std::move(group);
            return;
        }
    }
    m_groups.emplace_back(name, std::move(group));
}

SettingPlayModes::SettingPlayModes(KRMessageManager* messages,
                                   const IKRPropertyContainer& settingMap)
    : KRUListener(messages) {
    KRIntrusivePointer<KRPropertyVector> modes;
    // Without the list the object never subscribes, so messages can't switch modes.
    if (!settingMap.GetVectorOr(modes, kWorldKeyPlayModes, {}) || modes.Get() == nullptr) {
        return;
    }
    // Entries without a mode: requesting one leaves the current mode and activates nothing.
    for (const uint32_t reserved : {0u, 1u}) {
        m_modes[reserved] = KRIntrusivePointer<IKRPropertyContainer>();
    }
    for (int32_t i = 0; i < modes->Count(); ++i) {
        KRPropertyValueRef* holder = modes->HolderAt(i);
        const auto* mode =
            PayloadAs<MapPropertyValue>(holder != nullptr ? holder->GetValue() : nullptr);
        uint32_t id = 0;
        // Entries without a map or a readable id are skipped. A repeated id replaces the earlier
        // mode: ids 5, 7, 5 leave four entries (0, 1, 5 and 7), with the last 5 in force.
        if (mode != nullptr && mode->Get() != nullptr && SettingServicesPlayModeId(**mode, id)) {
            m_modes[id] = *mode;
        }
    }
    if (messages != nullptr) {
        messages->Subscribe(MsgType::RequestSettingPlayMode, this);
    }
}

SettingPlayModes::~SettingPlayModes() {
    // Nothing the last deactivation asks for may start: no one would end it.
    m_switching = true;
    Deactivate();
}

IKRPropertyContainer* SettingPlayModes::FindMode(uint32_t id) const {
    const auto found = m_modes.find(id);
    return found != m_modes.end() ? found->second.Get() : nullptr;
}

void SettingPlayModes::OnMessage(KRMessage* message) {
    const auto* request = dynamic_cast<const KRPropertyMapMessage*>(message);
    uint32_t id = 0;
    if (request == nullptr || request->GetPayload() == nullptr ||
        !SettingServicesPlayModeId(*request->GetPayload(), id)) {
        return;
    }
    Request(id);
}

// Runs one switch at a time. A call that arrives from inside a switch only stores its id and
// returns; the outer call's loop picks it up once that switch is complete.
void SettingPlayModes::Request(uint32_t id) {
    if (m_switching) {
        // The latest request made meanwhile wins; every mode started is ended by the next.
        m_queued = id;
        m_hasQueued = true;
        return;
    }
    m_switching = true;
    for (int32_t chained = 0;; ++chained) {
        Switch(id);
        if (!m_hasQueued) {
            break;
        }
        m_hasQueued = false;
        id = m_queued;
        // chained starts at 0, so 16 switches run in one call. If the sixteenth asks for another,
        // that id is reported and dropped, and the sixteenth mode stays current.
        if (chained + 1 >= kMaxChainedRequests) {
            ReportPropertyError("PlayModes: play modes keep asking for one another; play mode "
                                "%u is not started.",
                                id);
            break;
        }
    }
    m_switching = false;
}

void SettingPlayModes::Switch(uint32_t id) {
    // Asking for the current mode again doesn't rerun its operators.
    if (id == m_current) {
        return;
    }
    Deactivate();
    // Set before the announcement and the operators, so both see the new id in GetCurrent(). An id
    // without a mode becomes current too: the old mode has ended and nothing starts.
    m_current = id;
    // Holds the map while listeners and operators run, whatever they do to other references to it.
    KRIntrusivePointer<IKRPropertyContainer> mode(FindMode(id));
    if (mode.Get() == nullptr) {
        return;
    }
    if (KRMessageManager* messages = GetManager()) {
        KRPropertyMapMessage changed(MsgType::SettingPlayModeChanged,
                                     dynamic_cast<KRPropertyMap*>(mode.Get()));
        messages->Send(&changed);
    }
    // Runs after the announcement, so listeners hear of the change before the mode's own operators
    // act.
    SettingServicesRunOperators(*mode, kWorldKeyActivate);
}

void SettingPlayModes::Deactivate() {
    // Id 0 stands for no mode, so there is nothing to end. Otherwise the operators run while
    // m_current still names the mode being left.
    if (m_current != 0) {
        KRIntrusivePointer<IKRPropertyContainer> mode(FindMode(m_current));
        if (mode.Get() != nullptr) {
            SettingServicesRunOperators(*mode, kWorldKeyDeactivate);
        }
    }
    m_current = 0;
}

bool PercentChanceTest::Test() const {
    // A percentage of 30 passes on draws 0 to 29. Zero or less never passes, 100 or more passes on
    // every draw, and without a random source the test fails.
    return m_random != nullptr && m_random->RandomInt(0, 99) < m_percentage;
}
