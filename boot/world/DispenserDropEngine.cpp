/*
 * Spawns one randomly chosen description per drop and tracks the results in groups that can be
 * removed together. Drop goes from index to description map to spawned entity, and returns null as
 * soon as one of these steps yields nothing. The factory makes no engine without a builder and a
 * description list.
 */
#include "boot/world/DispenserDropEngine.h"

#include "core/util/IRandomGenerator.h"
#include "properties/KRPropertyVector.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"

#include <limits>
#include <vector>

namespace {

// All bits set means no limit; the tracker counts in signed places.
int32_t TrackerCapacity(uint32_t limit) {
    // A limit of 0xFFFFFFFF exceeds 2147483647 and is cut to that value, where a plain cast would
    // give -1; a limit of 20 stays 20.
    return limit > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
               ? std::numeric_limits<int32_t>::max()
               : static_cast<int32_t>(limit);
}

} // namespace

DispenserDropEngine::DispenserDropEngine(const EntityTrackerListArguments& arguments,
                                         IEntityBuildServices* builder, const FrameClock* clock)
    : m_random(arguments.random), m_descriptions(arguments.descriptions),
      m_tracker(arguments.messageManager, builder, clock, TrackerCapacity(arguments.limit)) {}

KRIntrusivePointer<IKRPropertyContainer> DispenserDropEngine::Drop(const Matrix44& transform) {
    // A missing list counts as an empty one, so both end in the same early return.
    const int32_t count = m_descriptions ? m_descriptions->Count() : 0;
    if (count <= 0) {
        return nullptr;
    }
    const int32_t index = m_random != nullptr ? m_random->RandomIndex(count) : 0;
    // An index outside the list falls back to the first entry: with three descriptions, -1 or 3
    // becomes 0.
    IKRPropertyContainer* description = rule_description::HeldMap(
        m_descriptions->HolderAt(index < 0 || index >= count ? 0 : index));
    if (description == nullptr) {
        return nullptr;
    }
    Entity* entity = m_tracker.Spawn(*description, &transform);
    if (entity == nullptr) {
        return nullptr;
    }
    return KRIntrusivePointer<IKRPropertyContainer>(entity->GetPropertyMap());
}

int32_t DispenserDropEngine::RemoveAll() {
    // The keys are collected first, because removing a group inside ForEachGroup would change the
    // groups while they are being walked.
    std::vector<SpawnGroupKey> keys;
    m_tracker.ForEachGroup([&keys](const SpawnGroupKey& key) { keys.push_back(key); });
    for (const SpawnGroupKey& key : keys) {
        m_tracker.RemoveGroup(key);
    }
    return static_cast<int32_t>(keys.size());
}

std::unique_ptr<IEntityTrackerList>
DispenserDropEngines::Create(const EntityTrackerListArguments& arguments) {
    if (m_builder == nullptr || arguments.descriptions == nullptr) {
        return nullptr;
    }
    return std::make_unique<DispenserDropEngine>(arguments, m_builder, m_clock);
}
