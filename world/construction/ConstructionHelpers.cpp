/*
 * Fills gaps in loaded descriptions and, separately, owns the hooks that run one after another on
 * a built entity.
 */
#include "world/construction/ConstructionHelpers.h"

#include "core/strings/StringToken.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyValueMakers.h"
#include "world/EntityInstanceBuilder.h"
#include "world/WorldKeys.h"

namespace {

// A missing key and a holder without a value count alike, so Apply fills both. A description that
// already holds a motion type of 3 keeps it.
bool HoldsNoValue(const IKRPropertyContainer& map, const StringToken& key) {
    const KRPropertyValueRef* holder = map.Get(key);
    return holder == nullptr || !holder->HasValue();
}

} // namespace

void DescriptionDefaults::Apply(IKRPropertyContainer& description) {
    if (HoldsNoValue(description, kWorldKeyMotionType)) {
        KRPropertyMap::SetInt(description, kWorldKeyMotionType, 1);
    }
    if (HoldsNoValue(description, kWorldKeyControllerType)) {
        KRPropertyMap::SetInt(description, kWorldKeyControllerType, 0);
    }
    if (HoldsNoValue(description, kWorldKeyModelName)) {
        description.Set(kWorldKeyModelName, MakeHeldObjectValue(UnicodeStringToken()));
    }
}

PostBuildHookList::PostBuildHookList() = default;

// Defined here because the header only forward-declares the hook type, and deleting through
// unique_ptr needs the complete one.
PostBuildHookList::~PostBuildHookList() = default;

void PostBuildHookList::Add(std::unique_ptr<IPostBuildHook> hook) {
    if (hook != nullptr) {
        m_hooks.push_back(std::move(hook));
    }
}

void PostBuildHookList::Run(const EntityHandle& entity) const {
    // A hook must not add to this list while it runs: growing the vector would invalidate the
    // iterators of this loop.
    for (const auto& hook : m_hooks) {
        // Each hook gets a copy: one may not change what the next sees.
        const EntityHandle copy = entity;
        hook->Run(copy);
    }
}
